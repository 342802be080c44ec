#include "RunDataTestSupport.h"
#include "run_data/StorageShortcut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kivex_test;

namespace
{
std::vector<float> Samples(int n, float first)
{
    std::vector<float> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = first + static_cast<float>(i);
    return samples;
}

CWaveformElement& WaveformAt(CV7Substream& substream, int index)
{
    return static_cast<CWaveformElement&>(*substream.GetElement(index));
}
} // namespace

TEST(StorageShortcut, ContinuousRecordingAppendsUntilCleared)
{
    LiveDocument live;
    CStorageShortcut shortcut("Unit 1\\Raw", "Continuous Recording", 2, "Recorder");
    LogWindow window(live.runData);
    std::uint32_t first = shortcut.AddElement(MakeWaveform(0.0, 0.1, Samples(3, 0)), 0);
    EXPECT_EQ(shortcut.AddElement(MakeWaveform(0.3, 0.1, Samples(3, 3)), 0), first);
    EXPECT_EQ(shortcut.AddElement(MakeWaveform(0.6, 0.1, Samples(3, 6)), 0), first);
    CV7Substream* substream = shortcut.GetSubstream(false);
    ASSERT_NE(substream, nullptr);
    EXPECT_EQ(substream->GetPath(), "\\Unit 1\\Raw\\Continuous Recording");
    EXPECT_EQ(substream->GetShortcutName(), "Recorder");
    ASSERT_EQ(substream->GetElementCount(), 1);
    EXPECT_EQ(WaveformAt(*substream, 0).GetCount(), 9);
    EXPECT_EQ(WaveformAt(*substream, 0).SampleValue(8), 8.0f);
    EXPECT_EQ(live.runData.GetStore().GetCount(), 1);
    EXPECT_EQ(WaveformAt(*substream, 0).GetOwner(), &live.runData);
    EXPECT_GT(WaveformAt(*substream, 0).GetCapacity(), 9); // still growing

    for (int i = 0; i < 3; ++i)
    {
        shortcut.ClearCurrentElement();
        shortcut.AddElement(MakeWaveform(1.0 + i, 0.1, Samples(2, 0)), 0);
    }
    EXPECT_EQ(substream->GetElementCount(), 4);
    // The recording ended with the first new element: it holds exactly its samples now, as each spike does.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WaveformAt(*substream, i).GetCapacity(), WaveformAt(*substream, i).GetCount()) << i;
    // The tree view was woken once for the new folders and stream; the elements wait for the batch's end.
    platform::PumpMessages();
    EXPECT_EQ(window.wakeUps, 1);
    EXPECT_EQ(window.TakeTypes().size(), 6u + 6u); // the tree's and the batch's so far
    shortcut.AddElement(MakeWaveform(9.0, 0.1, Samples(2, 0)), 0);
    platform::PumpMessages();
    EXPECT_EQ(window.wakeUps, 1);
    shortcut.NotifyViews();
    platform::PumpMessages();
    EXPECT_EQ(window.wakeUps, 2);
}

// A day's continuous recording grows one element to hundreds of millions of samples. Neither its growth nor the
// end of its growth (the next element starts) copies what it holds under the store's lock: each store costs the
// storing thread the same processor time at any length, while a reader reads the growing samples under the lock.
TEST(StorageShortcut, ALongRecordingGrowsAndStopsGrowingWithoutCopyingItsSamplesUnderTheLock)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kSamples = 10'000'000;
#else
    constexpr int kSamples = 100'000'000; // 2.8 hours at 10 kHz
#endif
    constexpr int kBlock = 5000;
    constexpr double kPeriod = 1e-4;
    auto value = [](int i) { return static_cast<float>(i % 4093); };
    LiveDocument live;
    CStorageShortcut shortcut("", "Continuous", 2, "Recorder");
    std::vector<float> block(kBlock);
    auto storeBlock = [&](int first) {
        for (int i = 0; i < kBlock; ++i)
            block[i] = value(first + i);
        const double began = ThreadCpuSeconds();
        shortcut.AddElement(MakeWaveform(first * kPeriod, kPeriod, block), 0);
        return ThreadCpuSeconds() - began;
    };
    storeBlock(0);
    CV7Substream& s = *shortcut.GetSubstream(false);
    std::atomic<double> longest{0.0};
    std::atomic<int> stored{1};
    std::thread recorder([&] {
        double most = 0.0;
        for (int first = kBlock; first < kSamples; first += kBlock, ++stored)
            most = std::max(most, storeBlock(first));
        longest = most;
    });
    // A reader follows the recording's end wherever its samples lie: once after each store.
    int reads = 0, bad = 0;
    for (int seen = 1; seen < kSamples / kBlock;)
    {
        if (stored == seen)
        {
            std::this_thread::yield();
            continue;
        }
        seen = stored;
        const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "reader");
        if (!lock.owns_lock())
            break; // the time-out is reported
        const CWaveformElement& w = WaveformAt(s, 0);
        bad += w.GetSamples()[w.GetCount() - 1] != value(w.GetCount() - 1);
        ++reads;
    }
    recorder.join();
    ASSERT_EQ(WaveformAt(s, 0).GetCount(), kSamples);
    EXPECT_GT(WaveformAt(s, 0).GetCapacity(), kSamples);
    // Acquisition restarts into a new element: the long one gives back its room for growth.
    shortcut.ClearCurrentElement();
    const double restart = storeBlock(0);
    const CWaveformElement& day = WaveformAt(s, 0);
    EXPECT_EQ(day.GetCapacity(), kSamples);
    for (int i : {0, 1, kSamples / 3, kSamples - 1})
        EXPECT_EQ(day.GetSamples()[i], value(i)) << i;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0);
    // Copying the samples held the lock 13 s at 288 million samples; 50 ms is where any hold becomes a fault.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(longest, 0.05);
        EXPECT_LT(restart, 0.05);
    }
}

TEST(StorageShortcut, TextElementsAlwaysStartANewElement)
{
    LiveDocument live;
    CStorageShortcut shortcut("", "Events", 3, "Events");
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.insert(shortcut.AddElement(std::make_unique<CTextElement>(i, "e"), 1));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(shortcut.GetSubstream(false)->GetElementCount(), 3);
    EXPECT_EQ(shortcut.GetSubstream(false)->GetParent(), &live.runData.GetRootFolder());
}

TEST(StorageShortcut, ResolvesAgainInTheNextLiveDocumentAndWithoutOneStoresNothing)
{
    RunDataEnvironment env;
    CStorageShortcut shortcut("A\\B", "S", 2, "S");
    EXPECT_EQ(shortcut.AddElement(MakeWaveform(0.0, 0.1, {1}), 1), 0u);
    {
        CV7RunData first("Live Data");
        CV7RunData::SetLive(&first);
        EXPECT_NE(shortcut.AddElement(MakeWaveform(0.0, 0.1, {1}), 1), 0u);
        EXPECT_NE(first.GetRootFolder().FindNode("Live Data\\A\\B\\S"), nullptr);
        CV7RunData::SetLive(nullptr);
        shortcut.Reset();
    }
    CV7RunData second("Live Data");
    CV7RunData::SetLive(&second);
    shortcut.AddElement(MakeWaveform(1.0, 0.1, {1}), 1);
    auto* s = static_cast<CV7Substream*>(second.GetRootFolder().FindNode("Live Data\\A\\B\\S"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetElementCount(), 1);
    CV7RunData::SetLive(nullptr);
}

TEST(StorageShortcut, AStreamNameTakenByAFolderGivesNoTarget)
{
    LiveDocument live;
    live.runData.GetRootFolder().AddFolder(0, "Taken");
    CStorageShortcut shortcut("", "Taken", 2, "Taken");
    EXPECT_EQ(shortcut.AddElement(MakeWaveform(0.0, 0.1, {1}), 1), 0u);
    EXPECT_EQ(live.runData.GetStore().GetCount(), 0);
    EXPECT_TRUE(live.env.app.App().HasErrorLog());
}

// A split at a recording's first or last sample, or of an element that is not the one being recorded, must
// neither lose nor overwrite data.
TEST(StorageShortcut, SplittingTheRecordingKeepsEverySample)
{
    LiveDocument live;
    CStorageShortcut shortcut("", "Raw", 2, "Raw");
    const std::uint32_t recording = shortcut.AddElement(MakeWaveform(1.0, 0.1, Samples(5, 0)), 0);
    CV7Substream& s = *shortcut.GetSubstream(false);

    EXPECT_TRUE(shortcut.SplitCurrentElementAt(1.0)); // the first sample: nothing before it to cut off
    EXPECT_EQ(shortcut.GetCurrentElementID(), recording);
    ASSERT_EQ(s.GetElementCount(), 1);
    EXPECT_EQ(WaveformAt(s, 0).GetCount(), 5);

    EXPECT_TRUE(shortcut.SplitCurrentElementAt(1.2));
    ASSERT_EQ(s.GetElementCount(), 2);
    EXPECT_EQ(WaveformAt(s, 0).GetID(), recording);
    EXPECT_EQ(WaveformAt(s, 0).GetCount(), 2);
    EXPECT_EQ(WaveformAt(s, 1).GetCount(), 3);
    const std::uint32_t tail = WaveformAt(s, 1).GetID();
    EXPECT_EQ(shortcut.GetCurrentElementID(), tail);

    // Splitting the earlier piece leaves the recording where it is.
    EXPECT_TRUE(shortcut.SplitCurrentElementAt(1.1));
    EXPECT_EQ(shortcut.GetCurrentElementID(), tail);
    ASSERT_EQ(s.GetElementCount(), 3);
    EXPECT_EQ(WaveformAt(s, 0).GetCount(), 1);
    EXPECT_EQ(WaveformAt(s, 1).GetCount(), 1);
    EXPECT_EQ(WaveformAt(s, 2).GetCount(), 3);

    // Just after the last sample: nothing moves, and the next chunk starts a new element.
    EXPECT_TRUE(shortcut.SplitCurrentElementAt(1.44));
    EXPECT_EQ(WaveformAt(s, 2).GetCount(), 3);
    EXPECT_EQ(shortcut.GetCurrentElementID(), 0u);
    shortcut.AddElement(MakeWaveform(1.5, 0.1, Samples(2, 5)), 0);
    ASSERT_EQ(s.GetElementCount(), 4);

    std::vector<float> all;
    for (int i = 0; i < s.GetElementCount(); ++i)
        for (int k = 0; k < WaveformAt(s, i).GetCount(); ++k)
            all.push_back(WaveformAt(s, i).SampleValue(k));
    EXPECT_EQ(all, Samples(7, 0));
    // More than half a period outside every element: false, nothing changes.
    EXPECT_FALSE(shortcut.SplitCurrentElementAt(2.0));
    EXPECT_EQ(s.GetElementCount(), 4);
}

TEST(StorageShortcut, RemoveCurrentElementUnlistsItAndAddElementIDListsAStoredOne)
{
    LiveDocument live;
    CStorageShortcut main("", "Main", 2, "Main");
    CStorageShortcut filter("", "Filter", 2, "Filter");
    const std::uint32_t id = main.AddElement(MakeWaveform(0.0, 0.1, {1}), 1);
    filter.AddElementID(id, 1);
    EXPECT_EQ(filter.GetSubstream(false)->GetElementIDs(), (std::vector<std::uint32_t>{id}));
    main.RemoveCurrentElement(1);
    EXPECT_TRUE(main.GetSubstream(false)->IsEmpty());
    EXPECT_NE(live.runData.GetStore().GetElement(id), nullptr); // until the next purge
    EXPECT_EQ(main.CopyCurrentElement(), nullptr);
}

TEST(StorageShortcut, ARecordingWhoseElementWasPurgedGoesOnInANewElement)
{
    LiveDocument live;
    CStorageShortcut shortcut("", "Raw", 2, "Raw");
    const std::uint32_t first = shortcut.AddElement(MakeWaveform(0.0, 0.1, {1, 2}), 0);
    shortcut.GetSubstream(false)->RemoveElementID(first, 0, 0); // the user deleted it; a save purged it
    EXPECT_EQ(live.runData.RemoveUnreferencedElements(), 1);
    const std::uint32_t next = shortcut.AddElement(MakeWaveform(0.2, 0.1, {3, 4}), 0);
    EXPECT_NE(next, first);
    ASSERT_NE(live.runData.GetStore().GetElement(next), nullptr);
    EXPECT_EQ(shortcut.GetSubstream(false)->GetElementIDs(), (std::vector<std::uint32_t>{next}));
}

TEST(StorageShortcut, DisplaySettingsAreSavedAppliedAndAnnounced)
{
    LiveDocument live;
    CStorageShortcut shortcut("", "Spikes", 2, "Spike Store");
    shortcut.AddElement(MakeWaveform(0.0, 0.1, {1}), 1);
    EXPECT_EQ(shortcut.GetDisplaySettings().m_strUnits, "volts");
    shortcut.SetColor(0x123456);
    EXPECT_EQ(shortcut.GetSubstream(false)->GetDisplaySettings().m_crPlotColor, 0x123456u);
    EXPECT_EQ(live.env.host.readerMessages, (std::vector<UINT>{WM_SHORTCUT_SETTINGS_CHANGED}));
    CStorageShortcut again("", "Spikes", 2, "Spike Store");
    EXPECT_EQ(again.GetDisplaySettings().m_crPlotColor, 0x123456u);
}

TEST(StorageShortcut, ALockHeldTooLongIsReportedAndNothingIsStored)
{
    LiveDocument live;
    CStorageShortcut shortcut("", "Spikes", 2, "Held");
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        std::lock_guard lock(shortcut.GetMutex());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(shortcut.AddElement(MakeWaveform(0.0, 0.1, {1}), 1), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9900));
    release = true;
    holder.join();
    ASSERT_EQ(live.env.boxes.Count(), 1u);
    EXPECT_EQ(live.env.boxes.Texts()[0].rfind("Warning: Mutex lock failed at line ", 0), 0u);
    EXPECT_NE(live.env.boxes.Texts()[0].find("in StorageShortcut"), std::string::npos);
    EXPECT_EQ(live.runData.GetStore().GetCount(), 0);
}

// A device thread stores through a shortcut while the UI side walks the substream and drains its change log.
TEST(StorageShortcut, ProducerThreadAndReaderLoseNothing)
{
    LiveDocument live;
    constexpr int kSpikes = 20000;
    CStorageShortcut shortcut("Unit", "All Responses", 2, "Producer");
    LogWindow window(live.runData, 16291);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        const std::vector<float> samples = Samples(64, 0);
        for (int i = 0; i < kSpikes; ++i)
        {
            shortcut.ClearCurrentElement();
            shortcut.AddElement(MakeWaveform(i * 0.001, 5e-5, samples), 0);
            if (i % 100 == 99)
                shortcut.NotifyViews();
        }
        shortcut.NotifyViews();
        done = true;
    });
    int appended = 0;
    int walked = 0;
    bool wellFormed = true;
    auto drain = [&] {
        platform::PumpMessages();
        for (const CDocChange& change : window.received)
            appended += change.Is(DocChangeType::ElementAppended);
        window.received.clear();
        // The shortcut's lock comes before the store's, never after it.
        CV7Substream* s = shortcut.GetSubstream(false);
        if (!s)
            return;
        auto lock = live.runData.GetStore().Lock(__LINE__, "test");
        for (; walked < s->GetElementCount(); ++walked)
        {
            const CStreamElement* element = s->GetElement(walked);
            wellFormed = wellFormed && element && element->GetCount() == 64 &&
                         std::abs(element->GetStartTime() - walked * 0.001) < 1e-9;
        }
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return done && appended == kSpikes;
        },
        std::chrono::seconds(60)));
    producer.join();
    drain();
    EXPECT_EQ(walked, kSpikes);
    EXPECT_EQ(appended, kSpikes);
    EXPECT_TRUE(wellFormed);
    EXPECT_GE(window.wakeUps, 1);
}
