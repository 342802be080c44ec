// Sorting waveforms into bins by hand: the bin items and their marks, toggling with undo, the correlation
// suffix, the information line and what change notifications do to the bins.
#include "../run_data/RunDataTestSupport.h"

#include "discrimination/ManualClassification.h"
#include "run_data/DocChange.h"
#include "run_data/V7Folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kivex_test;

namespace
{
// A folder "Sorted" with the waveform substream "A" (four spikes) and the bins "B" and "C"; what the browser
// shows and selects is set by the test.
struct Sorting
{
    Sorting() : runData("Root Folder")
    {
        folder = runData.GetRootFolder().AddFolder(0, "Sorted");
        // New streams stand at the top of their folder: made in reverse, they read A, B, C.
        c = folder->AddSubstream(2, 0, "C");
        b = folder->AddSubstream(2, 0, "B");
        a = folder->AddSubstream(2, 0, "A");
        for (int i = 0; i < 4; ++i)
        {
            ids.push_back(StoreWave(runData, i * 1.0, 1e-4, {0.0f, 1.0f, float(i), 2.0f, 0.0f}));
            a->AddElementID(ids.back(), 0, 0);
        }
        ClassificationContext context;
        context.runData = &runData;
        context.selection = [this](CStoreLock*) { return selection; };
        context.cursor = [this] { return cursor; };
        context.displayed = [this] { return shown; };
        context.binsChanged = [this](const std::vector<int>& bins) { sent.push_back(bins); };
        model = std::make_unique<CManualClassification>(context);
        shown = {a};
    }
    void Select(std::initializer_list<int> which)
    {
        selection.clear();
        for (int i : which)
            selection.emplace_back(a, static_cast<int>(ids[i]));
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const BinItem& item : model->GetItems())
            texts.push_back(item.text + (item.marked ? " [x]" : ""));
        return texts;
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Folder* folder;
    CV7Substream *a, *b, *c;
    std::vector<std::uint32_t> ids;
    std::vector<CStreamCursor> selection;
    CStreamCursor cursor;
    std::vector<CV7Substream*> shown;
    std::vector<std::vector<int>> sent;
    std::unique_ptr<CManualClassification> model;
};

TEST(ManualClassificationTest, BinsComeFromTheFirstShownWaveformStreamsFolder)
{
    Sorting s;
    s.model->Initialize();
    EXPECT_EQ(s.model->GetBins(), (std::vector<int>{s.a->GetNodeID(), s.b->GetNodeID(), s.c->GetNodeID()}));
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_FALSE(s.model->IsListEnabled());
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"Key 1  A: (nothing selected)", "Key 2  B: (nothing selected)",
                                                   "Key 3  C: (nothing selected)"}));
    EXPECT_EQ(s.model->GetInfoLine(), "No elements selected");
}

TEST(ManualClassificationTest, ItemsCountAndMarkTheSelection)
{
    Sorting s;
    s.model->Initialize();
    s.b->AddElementID(s.ids[0], 0, 0);
    s.b->AddElementID(s.ids[1], 0, 0);
    s.c->AddElementID(s.ids[2], 0, 0);
    s.Select({0, 1, 2});
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"Key 1  A: (3/3) [x]", "Key 2  B: (2/3) [x]", "Key 3  C [x]"}));
    EXPECT_EQ(s.model->GetSelectedBinNames(), "A, B, C");
    EXPECT_EQ(s.model->GetInfoLine(), "3 elements selected from 0.000000 to 2.000000");

    // No selection: the element under the cursor is the working selection.
    s.selection.clear();
    s.cursor = CStreamCursor(s.a, static_cast<int>(s.ids[3]));
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"Key 1  A [x]", "Key 2  B", "Key 3  C"}));
    EXPECT_EQ(s.model->GetSelectedBinNames(), "A");
    EXPECT_EQ(s.model->GetInfoLine(),
              "Start Time: 3.0000   Element Duration: 0.4 ms   ID: " + std::to_string(s.ids[3]));
}

// The browser refreshes the open dialog at every view refresh of a recording: counting a day's selection in each
// bin lets a storing thread in through the refresh's lock, and counts what one hold would count.
TEST(ManualClassificationTest, CountingALongSelectionLetsAStoringThreadIn)
{
    Sorting s;
    s.model->Initialize();
    s.b->AddElementID(s.ids[0], 0, 0);
    s.selection.assign(100'000, CStreamCursor(s.a, static_cast<int>(s.ids[0])));
    CStoreLock lock = s.runData.GetStore().Lock(__LINE__, "test");
    std::atomic<bool> stored{false};
    std::thread storer([&] {
        // A store gives up after 10 s.
        const CStoreLock storing = s.runData.GetStore().Lock(__LINE__, "storer");
        stored = storing.owns_lock();
    });
    // The storer waits from some moment on: each refresh from then on lets it in. The deadline is a hang's.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeBoundsHold ? 60 : 600);
         !stored && std::chrono::steady_clock::now() < until;)
        s.model->RefreshElementInfo(&lock);
    EXPECT_TRUE(stored) << "the storing thread waited for the whole refresh";
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"Key 1  A: (100000/100000) [x]", "Key 2  B: (100000/100000) [x]",
                                                   "Key 3  C"}));
    lock.unlock();
    storer.join();
}

TEST(ManualClassificationTest, TogglingPutsTheWholeSelectionInAndOutWithUndo)
{
    Sorting s;
    s.model->Initialize();
    s.b->AddElementID(s.ids[0], 0, 0);
    s.Select({0, 1, 2});
    s.model->RefreshElementInfo();
    ASSERT_TRUE(s.model->GetItems()[1].marked);
    s.model->ToggleBin(1); // off: every selected element leaves B
    EXPECT_EQ(s.b->GetElementCount(), 0);
    s.model->ToggleBin(2); // on: all three join C
    EXPECT_EQ(s.c->GetElementCount(), 3);
    s.model->ToggleBin(7); // no such item
    ASSERT_TRUE(s.runData.GetUndoManager().Undo());
    EXPECT_EQ(s.c->GetElementCount(), 0);
    ASSERT_TRUE(s.runData.GetUndoManager().Undo());
    EXPECT_EQ(s.b->GetElementCount(), 3);
}

TEST(ManualClassificationTest, TenthBinHasNoKeyAndEmptyBinsAreNumbered)
{
    Sorting s;
    s.model->Initialize();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(s.model->CreateEmptyBin());
    EXPECT_EQ(s.model->GetBinNode(3)->GetName(), "Bin 1");
    EXPECT_EQ(s.model->GetBinNode(3)->GetParent(), s.folder);
    EXPECT_EQ(s.Texts()[8], "Key 9  Bin 6: (nothing selected)");
    EXPECT_EQ(s.Texts()[9], "Bin 7: (nothing selected)");
}

TEST(ManualClassificationTest, CorrelationOnlyForOneWaveformAgainstAnAverageWithShape)
{
    Sorting s;
    s.model->Initialize();
    s.model->SetShowCorrelation(true);
    s.b->AddElementID(s.ids[3], 0, 0);
    s.Select({2});
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts()[1], "Key 2  B 96% corr. to this stream");
    EXPECT_EQ(s.Texts()[2], "Key 3  C"); // no waveform, no average
    s.Select({2, 3});
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts()[1], "Key 2  B [x]");
    // A flat waveform: no correlation, rather than a number made of a division by zero.
    const std::uint32_t flat = StoreWave(s.runData, 9.0, 1e-4, {1.0f, 1.0f, 1.0f});
    s.a->AddElementID(flat, 0, 0);
    s.selection = {CStreamCursor(s.a, static_cast<int>(flat))};
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts()[1], "Key 2  B");
    const std::uint32_t single = StoreWave(s.runData, 10.0, 1e-4, {3.0f});
    s.a->AddElementID(single, 0, 0);
    s.selection = {CStreamCursor(s.a, static_cast<int>(single))};
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.Texts()[1], "Key 2  B");
}

TEST(ManualClassificationTest, ALongElementIsShownInSecondsFromAboveOneSecond)
{
    Sorting s;
    const std::uint32_t second = StoreWave(s.runData, 20.0, 0.1, std::vector<float>(11, 1.0f));
    const std::uint32_t longer = StoreWave(s.runData, 30.0, 0.1, std::vector<float>(12, 1.0f));
    s.a->AddElementID(second, 0, 0);
    s.a->AddElementID(longer, 0, 0);
    s.cursor = CStreamCursor(s.a, static_cast<int>(second));
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.model->GetInfoLine(),
              "Start Time: 20.0000   Element Duration: 1000.0 ms   ID: " + std::to_string(second));
    s.cursor = CStreamCursor(s.a, static_cast<int>(longer));
    s.model->RefreshElementInfo();
    EXPECT_EQ(s.model->GetInfoLine(),
              "Start Time: 30.0000   Element Duration: 1.1000 s   ID: " + std::to_string(longer));
}

TEST(ManualClassificationTest, NotificationsOfShownBinsRefreshAndPrune)
{
    Sorting s;
    s.model->Initialize();
    s.shown = {s.a, s.b};
    // A change of a stream that is not shown is not this dialog's business.
    EXPECT_EQ(s.model->HandleNotification(CDocChange(DocChangeType::RenameNode, s.c, nullptr, -1)), 0);
    EXPECT_EQ(s.model->HandleNotification(CDocChange(DocChangeType::ElementModified, s.b, nullptr, -1)), 1);
    const int cID = s.c->GetNodeID();
    CV7Substream* b = s.b;
    s.folder->ExtractChild(b, 0);
    std::unique_ptr<CV7TreeNode> gone(b);
    EXPECT_EQ(s.model->HandleNotification(CDocChange(DocChangeType::DeleteNode, b, nullptr, -1)), 1);
    gone.reset();
    s.sent.clear();
    s.model->RefreshIfChanged(false);
    EXPECT_EQ(s.model->GetBins(), (std::vector<int>{s.a->GetNodeID(), cID}));
    EXPECT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.Texts().size(), 2u);
    s.sent.clear();
    s.model->RefreshIfChanged(false); // flags cleared: nothing to do
    EXPECT_TRUE(s.sent.empty());
}
} // namespace
