/*
 * Exercises the element store and the change logs that carry edits to windows. A CV7Stream takes
 * ownership of elements and finds them by ID; between BeginSnapshot and EndSnapshot it also
 * answers for them as they were at the start. The change-log tests broadcast to a document's
 * CDocChangeLogSet and pump messages to see which windows wake and what they receive. In the
 * threaded tests a second thread stores into the document, and CV7Stream::UnlockedReads() is
 * compared with a value taken earlier, because the count outlives a single test.
 */
#include "RunDataTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kivex_test;

TEST(ElementStore, AddMergesIntoATargetWaveformAndReplaceKeepsTheTargetID)
{
    RunDataEnvironment env;
    CV7Stream store;
    EXPECT_EQ(store.GetMaxElementID(), 0u);
    auto first = MakeWaveform(0.0, 0.001, {1, 2});
    // The ID is read before the move, which leaves the pointer null.
    const std::uint32_t firstID = first->GetID();
    EXPECT_TRUE(store.AddElement(std::move(first), firstID)); // target equal to its own ID: inserted
    // The chunk starts at 0.002, two periods of 0.001 after the target's start, so it continues
    // the two stored samples and becomes index 2.
    EXPECT_TRUE(store.AddElement(MakeWaveform(0.002, 0.001, {3}), firstID));
    EXPECT_EQ(store.GetCount(), 1);
    auto* merged = static_cast<CWaveformElement*>(store.GetElement(firstID));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetCount(), 3);
    EXPECT_EQ(merged->SampleValue(2), 3.0f);

    auto replacement = MakeWaveform(5.0, 0.001, {9});
    const std::uint32_t replacementID = replacement->GetID();
    EXPECT_TRUE(store.ReplaceElement(std::move(replacement), firstID));
    EXPECT_EQ(store.GetElement(firstID)->GetStartTime(), 5.0);
    EXPECT_EQ(store.GetElement(replacementID), nullptr);
    EXPECT_EQ(store.GetCount(), 1);
    // The replacement took over firstID, so its own ID neither finds an element nor raises the
    // maximum.
    EXPECT_EQ(store.GetMaxElementID(), firstID);
}

TEST(ElementStore, RefusedElementsAreReportedAndDeleted)
{
    RunDataEnvironment env;
    CV7Stream store;
    auto text = std::make_unique<CTextElement>(1.0, "a");
    const std::uint32_t textID = text->GetID();
    store.AddElement(std::move(text), 0);
    auto twin = std::make_unique<CTextElement>(2.0, "b");
    // Forces a clash of IDs with an element already stored. The stored one must win: its start
    // time of 1.0 tells it from the twin's 2.0.
    twin->SetID(textID);
    EXPECT_FALSE(store.AddElement(std::move(twin), 0));
    EXPECT_EQ(store.GetElement(textID)->GetStartTime(), 1.0);
    EXPECT_TRUE(env.app.App().HasErrorLog());
    // Merging a waveform onto a text element is refused too.
    EXPECT_FALSE(store.AddElement(MakeWaveform(0.0, 0.001, {1}), textID));
    EXPECT_EQ(store.GetCount(), 1);
}

TEST(ElementStore, SparseIDsAcrossPagesKeepAscendingOrderAndPurgeReleasesThem)
{
    RunDataEnvironment env;
    CV7Stream store;
    // Deliberately out of order, so the ascending visit below cannot come from arrival order. 4095
    // and 4096 are neighbours on either side of a page boundary, and the large IDs leave wide
    // gaps.
    const std::uint32_t ids[] = {9000000, 5, 70000, 4096, 4095, 123456789};
    for (std::uint32_t id : ids)
    {
        auto text = std::make_unique<CTextElement>(id, "x");
        text->SetID(id);
        store.AddElement(std::move(text), 0);
    }
    std::vector<std::uint32_t> visited;
    store.ForEachElement([&](const CStreamElement& element) { visited.push_back(element.GetID()); });
    EXPECT_EQ(visited, (std::vector<std::uint32_t>{5, 4095, 4096, 70000, 9000000, 123456789}));
    EXPECT_EQ(store.GetMaxElementID(), 123456789u);
    // Six equal elements of 13 each give 78; after the purge below, two are left and the total
    // must fall to 26.
    EXPECT_EQ(store.GetTotalSize(), 6 * (4 + 1 + 8));

    EXPECT_EQ(store.RemoveElementsNotIn({4096, 70000}), 4);
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.GetElement(5), nullptr);
    EXPECT_NE(store.GetElement(70000), nullptr);
    // The maximum follows what is stored now, so it drops from 123456789 to 70000 instead of
    // staying at the highest ID ever seen.
    EXPECT_EQ(store.GetMaxElementID(), 70000u);
    EXPECT_EQ(store.GetTotalSize(), 2 * (4 + 1 + 8));
    auto text = std::make_unique<CTextElement>(0.0, "back");
    // ID 1 falls in the range from which the purge took both 5 and 4095, so this checks that an
    // emptied page can be filled again.
    text->SetID(1);
    EXPECT_TRUE(store.AddElement(std::move(text), 0));
    EXPECT_NE(store.GetElement(1), nullptr);
}

// What a save's snapshot sees of each element, whatever happened to it after the snapshot began.
TEST(ElementStore, ASnapshotSeesEveryElementAsItWasWhenItBegan)
{
    RunDataEnvironment env;
    CV7Stream store;
    const auto add = [&store](std::vector<float> samples) {
        auto waveform = MakeWaveform(0.0, 0.001, std::move(samples));
        const std::uint32_t id = waveform->GetID();
        store.AddElement(std::move(waveform), 0);
        return id;
    };
    const std::uint32_t untouched = add({1, 2}), grown = add({3, 4}), replaced = add({5, 6}), both = add({7, 8});
    // Held to the end of the test, so the snapshot begins, is read and ends within one hold, with
    // every change between made by this thread.
    CStoreLock lock = store.Lock(__LINE__, "test");
    store.BeginSnapshot();
    EXPECT_TRUE(store.AddElement(MakeWaveform(0.002, 0.001, {9}), grown));
    EXPECT_TRUE(store.ReplaceElement(MakeWaveform(4.0, 0.001, {0}), replaced));
    EXPECT_TRUE(store.AddElement(MakeWaveform(0.002, 0.001, {9, 9}), both));
    // This element is grown first and then replaced, so the snapshot has to keep the original two
    // samples through both kinds of change: the store goes from {7, 8} to four samples, then to
    // the replacement.
    EXPECT_TRUE(store.ReplaceElement(MakeWaveform(4.0, 0.001, {0}), both));
    EXPECT_TRUE(store.AddElement(MakeWaveform(0.004, 0.001, {9}), both)); // grows the replacement only
    const std::uint32_t later = add({10});

    struct Case
    {
        std::uint32_t id;
        std::vector<float> seen; // empty: not in the snapshot
    };
    const Case cases[] = {{untouched, {1, 2}}, {grown, {3, 4}}, {replaced, {5, 6}}, {both, {7, 8}}, {later, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Starting at -1 means a count that the call failed to set cannot pass for a real length.
        int count = -1;
        const auto* element = static_cast<const CWaveformElement*>(store.GetSnapshotElement(c.id, count));
        // An empty list stands for an element stored after the snapshot began, for which the
        // lookup must give null.
        ASSERT_EQ(element != nullptr, !c.seen.empty());
        if (!element)
            continue;
        ASSERT_EQ(count, static_cast<int>(c.seen.size()));
        // Reads only as many samples as the snapshot's count says. For the grown element that is
        // 2, although the store's element has 3 by now.
        EXPECT_EQ(std::vector<float>(element->GetSamples(), element->GetSamples() + count), c.seen);
        EXPECT_EQ(element->GetStartTime(), 0.0);
    }
    // The store itself has moved on.
    EXPECT_EQ(store.GetElement(grown)->GetCount(), 3);
    EXPECT_EQ(store.GetElement(replaced)->GetStartTime(), 4.0);
    EXPECT_EQ(store.GetElement(both)->GetCount(), 2);
    store.EndSnapshot();
    int count = -1;
    // The element is still stored, but once the snapshot has ended it can no longer be reached
    // through it.
    EXPECT_EQ(store.GetSnapshotElement(untouched, count), nullptr);
}

// A save drops what nothing referred to when its snapshot began, in pieces; what was stored or listed since
// stays.
TEST(ElementStore, ASnapshotDropsInPiecesOnlyWhatNothingReferredToAndNothingListedSince)
{
    RunDataEnvironment env;
    CV7Stream store;
    for (std::uint32_t id : {5u, 4095u, 4096u, 70000u, 9000000u, 9000001u})
    {
        auto text = std::make_unique<CTextElement>(id, "x");
        text->SetID(id);
        store.AddElement(std::move(text), 0);
    }
    CStoreLock lock = store.Lock(__LINE__, "test");
    store.BeginSnapshot();
    // 70000 is not in the keep list below; only this note, made after the snapshot began, saves it
    // from being dropped.
    store.NoteListed(70000);
    auto later = std::make_unique<CTextElement>(1.0, "later");
    // 4097 shares a page with 4096, so the sweep passes over it and must spare it as newer than
    // the snapshot. It also adds no page to the count of calls.
    later->SetID(4097);
    store.AddElement(std::move(later), 0);
    const std::vector<std::uint32_t> keep = {4096, 9000001};
    int holds = 0;
    std::uint32_t from = 0;
    do
    {
        // Each call returns where the next one resumes, and 0 once the last page is done. With
        // 4096 IDs to a page, the occupied ones hold {5, 4095}, {4096, 4097}, {70000} and
        // {9000000, 9000001}, hence four calls. The limit of 100 only stops a loop that makes no
        // progress.
        from = store.RemoveSnapshotElementsNotIn(keep, from, 1);
        ++holds;
    } while (from != 0 && holds < 100);
    EXPECT_EQ(holds, 4); // one occupied page per call
    store.EndSnapshot();
    std::vector<std::uint32_t> left;
    store.ForEachElement([&](const CStreamElement& element) { left.push_back(element.GetID()); });
    EXPECT_EQ(left, (std::vector<std::uint32_t>{4096, 4097, 70000, 9000001}));
    EXPECT_EQ(store.GetCount(), 4);
}

TEST(ChangeLogs, MaskFiltersAndABatchWakesEachWindowOnce)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    LogWindow all(runData);
    LogWindow renames(runData, static_cast<std::uint16_t>(DocChangeType::RenameNode));
    // Clears messages left from setting up, so that the counts below start from nothing.
    platform::PumpMessages();
    CDocChangeLogSet& set = runData.GetChangeLogSet();
    for (int i = 0; i < 10; ++i)
        set.Broadcast(0, CDocChange(DocChangeType::ElementAppended, nullptr, nullptr, i));
    // Broadcasting with 0 queues the changes without posting a message; NotifyWindows then wakes a
    // window once for all ten.
    EXPECT_EQ(platform::PumpMessages(), 0);
    set.NotifyWindows(1);
    platform::PumpMessages();
    EXPECT_EQ(all.wakeUps, 1);
    EXPECT_EQ(renames.wakeUps, 0); // nothing of its type queued
    EXPECT_EQ(all.received.size(), 10u);
    EXPECT_TRUE(renames.log.IsEmpty());
    EXPECT_TRUE(runData.IsModified());

    // A window is woken once for changes that arrive before it reads; once it has read, the next batch wakes
    // it.
    set.Broadcast(1, CDocChange(DocChangeType::ElementAppended, nullptr, nullptr, 10));
    set.Broadcast(1, CDocChange(DocChangeType::ElementAppended, nullptr, nullptr, 11));
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_EQ(all.received.size(), 12u);
    set.Broadcast(1, CDocChange(DocChangeType::ElementAppended, nullptr, nullptr, 12));
    EXPECT_EQ(platform::PumpMessages(), 1);
}

TEST(ChangeLogs, QueueReadsInArrivalOrder)
{
    // Changes are added straight to the log here, with no document or window involved.
    CDocChangeLog log(0);
    log.AddChange(DocChangeType::ElementInserted, nullptr, nullptr, 1);
    log.AddChange(DocChangeType::ElementRemoved, nullptr, nullptr, 2);
    log.AddChange(DocChangeType::ElementInserted, nullptr, nullptr, 3);
    EXPECT_EQ(log.Front().GetElementID(), 1);
    log.PopFront();
    EXPECT_EQ(log.Front().GetElementID(), 2);
    // Removal by type reaches into the queue: 1 was popped, 2 goes here, and 3 stays because its
    // type differs.
    log.RemoveType(DocChangeType::ElementRemoved);
    EXPECT_EQ(log.HasChanges(), 1);
    EXPECT_EQ(log.Front().GetElementID(), 3);
    log.Clear();
    EXPECT_TRUE(log.IsEmpty());
}

TEST(ChangeLogs, WithoutLogsTheDocumentIsStillModifiedAndGoneWindowsAreDropped)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    // No log is registered yet, so the modified flag has to be set independently of any listener.
    runData.GetChangeLogSet().Broadcast(1, CDocChange(DocChangeType::ElementRemoved, nullptr, nullptr, 0));
    EXPECT_TRUE(runData.IsModified());

    LogWindow window(runData);
    EXPECT_EQ(runData.GetChangeLogCount(), 1);
    window.Close();
    runData.GetChangeLogSet().Broadcast(1, CDocChange(DocChangeType::ElementRemoved, nullptr, nullptr, 0));
    // The count is checked only after another broadcast, by which time the closed window's log
    // must be gone. The log object itself still exists as a member of window, so its address can
    // be looked up.
    EXPECT_EQ(runData.GetChangeLogCount(), 0);
    EXPECT_FALSE(runData.IsChangeLogRegistered(&window.log));
}

TEST(ChangeLogs, DescribeNamesNodesExceptForDeletedOnes)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder* unit = runData.GetRootFolder().AddFolder(0, "Unit 1");
    // Both nodes are alive here, yet both print as NULL: a reader may get to a deletion after the
    // node is freed, so its name must not be fetched. In the insertion below, NULL stands for a
    // pointer that really is null.
    EXPECT_EQ(CDocChange(DocChangeType::DeleteNode, unit, &runData.GetRootFolder(), 7).Describe(),
              "DocChange: Delete Node Node1: \"NULL\" Node2: \"NULL\"  ID: 7");
    EXPECT_EQ(CDocChange(DocChangeType::InsertNode, unit, nullptr, 0).Describe(),
              "DocChange: Insert Node Node1: \"Unit 1\" Node2: \"NULL\"  ID: 0");
}

// Live data: a storing thread and a reader on another thread, the rule the store checks.
TEST(ElementStore, AReaderThatLetsStorersInNeverHoldsThemOff)
{
    RunDataEnvironment env;
    CV7RunData run("Live Data");
    CV7Substream* s = run.GetRootFolder().AddSubstream(2, 0, "Spikes");
    constexpr int kSpikes = 2000;
    const int unlocked = CV7Stream::UnlockedReads();
    // A long read holds the lock the whole time and only lets storers in between its items: the producer
    // still finishes, and every pause that let it in shows in the list growing. The producer starts while the lock
    // is held, so that it cannot store everything before the read begins.
    bool grewWhileHeld = false;
    // Declared outside the block so that it is joined after the lock is released; joining under
    // the lock could wait for a producer that is itself waiting for that lock.
    std::thread producer;
    {
        CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        // A failure returns before the thread starts, so no joinable thread is left to be
        // destroyed, which would end the process.
        ASSERT_TRUE(lock.owns_lock());
        producer = std::thread([&] {
            const std::vector<float> samples(333, 1.0f);
            for (int i = 0; i < kSpikes; ++i)
            {
                // Taken anew for each spike and held over both storing and listing, so the reader
                // sees the list grow by whole spikes.
                const auto storing = run.GetStore().Lock(__LINE__, "test");
                s->AddElementID(StoreWave(run, i * 0.001, 5e-5, samples), 0, 0);
            }
        });
        EXPECT_TRUE(WaitFor(
            [&] {
                const int before = s->GetElementCount();
                // The counts before and after are both read with the lock held, so a difference
                // can only come from the pause between them.
                if (CV7Stream::LetStorersIn(lock))
                    grewWhileHeld = grewWhileHeld || s->GetElementCount() > before;
                return s->GetElementCount() == kSpikes;
            },
            std::chrono::seconds(60)));
        EXPECT_TRUE(lock.owns_lock());
    }
    producer.join();
    EXPECT_TRUE(grewWhileHeld);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
}

TEST(ElementStore, AReadWithoutTheLockIsCaughtOnceAnotherThreadStores)
{
    RunDataEnvironment env;
    CV7RunData run("Live Data");
    CV7Substream* s = run.GetRootFolder().AddSubstream(3, 0, "Marks");
    s->AddElementID(StoreText(run, 1.0), 0, 0);
    const int before = CV7Stream::UnlockedReads();
    EXPECT_EQ(s->GetElementCount(), 1); // one thread only: nothing to check yet
    EXPECT_EQ(CV7Stream::UnlockedReads(), before);
    // Joined at once, so nothing runs concurrently; it only makes the store one that a second
    // thread has written to, from which point unlocked reads count.
    std::thread([&] {
        const auto lock = run.GetStore().Lock(__LINE__, "test");
        s->AddElementID(StoreText(run, 2.0), 0, 0);
    }).join();
    {
        const auto lock = run.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(s->GetElementCount(), 2);
        EXPECT_NE(s->GetElement(1), nullptr);
    }
    EXPECT_EQ(CV7Stream::UnlockedReads(), before);
    EXPECT_EQ(s->GetElementCount(), 2); // the forgotten lock
    EXPECT_NE(run.GetStore().GetElement(s->GetElementIDs()[0]), nullptr);
    // Three reads went without the lock: GetElementCount, GetElementIDs and the store's
    // GetElement.
    EXPECT_EQ(CV7Stream::UnlockedReads(), before + 3);
    // An earlier unlocked read in the same process would have used up the single report, leaving
    // this test's error log empty.
    if (before == 0) // reported once per process
    {
        EXPECT_TRUE(env.app.App().HasErrorLog());
    }
}

// The document's size the status line shows, asked while a recording stores: read under the store's lock.
TEST(ElementStore, TheTotalSizeIsReadUnderTheLockWhileAThreadStores)
{
    RunDataEnvironment env;
    CV7RunData run("Live Data");
    CV7Substream* s = run.GetRootFolder().AddSubstream(3, 0, "Marks");
    s->AddElementID(StoreText(run, 1.0), 0, 0);
    // Taken with one text already stored, so it is a baseline for growth and not the size of an
    // empty document.
    const std::int64_t empty = run.GetTotalSize();
    std::atomic<bool> recording{true};
    std::atomic<int> stored{0};
    std::thread producer([&] {
        for (int i = 0; recording; ++i)
        {
            {
                const auto lock = run.GetStore().Lock(__LINE__, "recording");
                s->AddElementID(StoreText(run, 2.0 + i * 0.001, "spike"), 0, 0);
                ++stored;
            }
            // Sleeps outside the lock's scope, giving the reader a chance to take the lock between
            // two stores.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Unlocked reads are not counted until another thread has stored, so the measurement waits for
    // the first store.
    while (stored == 0)
        std::this_thread::yield();
    const int unlocked = CV7Stream::UnlockedReads();
    std::int64_t size = empty;
    // Runs until there have been both 200 reads and 20 stores, so a fast reader cannot finish
    // before the size has grown. Nothing is removed meanwhile, so the size may never shrink.
    for (int i = 0; i < 200 || stored < 20; ++i)
    {
        const std::int64_t now = run.GetTotalSize();
        EXPECT_GE(now, size);
        size = now;
    }
    recording = false;
    producer.join();
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_GT(size, empty);
}
