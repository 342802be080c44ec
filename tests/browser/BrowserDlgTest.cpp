// The stream browser on the offscreen platform: clicks and keys, caption, placement, synchronised browsers,
// deleting the focus, editing with undo, drops, and the strip chart's own gestures on the real graph widgets.
#include "../run_data/RunDataTestSupport.h"
#include "SpikeRecording.h"
#include "browser/BrowserMessages.h"
#include "browser/SelectStreams.h"
#include "browser/V7BrowserDlg.h"
#include "browser/WaterfallView.h"
#include "discrimination/ManualClassificationDlg.h"
#include "displays/V7StripChart.h"
#include "platform/VirtualKeys.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "run_data/V7Folder.h"
#include "run_data/V7UndoManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <thread>
#include <utility>

using namespace kivex_test;

namespace
{
constexpr int kWaveform = 2;
constexpr int kText = 3;
constexpr int kShift = 1;
constexpr int kCtrl = 2;

// A waterfall that only counts what the browser asks of it.
class FakeWaterfall : public CWaterfallView
{
public:
    using CWaterfallView::CWaterfallView;
    int OnUpdateCursor() override { return 0; }
    void RequestReplot(int) override { ++replots; }
    void UpdateControls() override {}
    void Layout(const QRect& rect) override { setGeometry(rect); }
    int replots = 0;
};

class BrowserDlgTest : public ::testing::Test
{
protected:
    BrowserDlgTest()
    {
        InstallStripChart();
        CWaterfallView::SetFactory(
            [](CV7RunData& r, CBrowseContext& c, CV7BrowserDlg& d) { return new FakeWaterfall(&r, &c, &d); });
        waves = run.GetRootFolder().AddSubstream(kWaveform, 0, "Waves");
        for (double t : {1.0, 2.0, 3.0, 4.0})
            waves->AddElementID(StoreWave(run, t, 0.01, {1, 2, 3}), 0, 0);
        marks = run.GetRootFolder().AddSubstream(kText, 0, "Marks");
        for (double t : {1.5, 2.5})
            marks->AddElementID(StoreText(run, t, "m"), 0, 0);
    }
    ~BrowserDlgTest() override
    {
        browsers.clear();
        CStripChartView::SetFactory(nullptr);
        CWaterfallView::SetFactory(nullptr);
        CV7BrowserDlg::SetSyncViewsQuery(nullptr);
    }
    CV7BrowserDlg& Open(CV7TreeNode* node, CV7RunData* data = nullptr)
    {
        browsers.push_back(std::make_unique<CV7BrowserDlg>(data ? data : &run, node));
        return *browsers.back();
    }
    static CV7StripChartChild& StripChart(CV7BrowserDlg& b)
    {
        return *qobject_cast<CV7StripChartChild*>(b.GetStripChart());
    }
    CStreamCursor At(CV7Substream* s, int i) { return CStreamCursor(s, s->GetElementID(i)); }
    // A latency track on the waves with a mark at each time.
    CV7Substream* Track(std::initializer_list<double> times)
    {
        CV7Substream* track = run.GetRootFolder().AddSubstream(kText, 0, "Track");
        CV7DisplaySettings d = track->GetDisplaySettings();
        d.m_nPlotType = PLOT_LATENCY;
        d.m_nLatencyRefID = waves->GetNodeID();
        track->SetDisplaySettings(d, 0);
        for (double t : times)
            track->AddElementID(StoreText(run, t), 0, 0);
        return track;
    }
    static std::vector<int> Selected(CV7BrowserDlg& b)
    {
        std::vector<int> out;
        for (const CStreamCursor& c : b.GetContext().m_selection.GetCursorList())
            out.push_back(c.GetIndex());
        return out;
    }
    void Click(CV7BrowserDlg& b, int shift, const CStreamCursor& c)
    {
        platform::SendMessage(b.GetHandle(), WM_BROWSER_CLICK, static_cast<WPARAM>(shift),
                              reinterpret_cast<LPARAM>(&c));
    }
    int Drop(CV7BrowserDlg& b, int move, const std::list<CStreamCursor>& list)
    {
        return static_cast<int>(platform::SendMessage(b.GetHandle(), WM_BROWSER_DROP, static_cast<WPARAM>(move),
                                                      reinterpret_cast<LPARAM>(&list)));
    }

    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CV7Substream* waves;
    CV7Substream* marks;
    std::vector<std::unique_ptr<CV7BrowserDlg>> browsers;
};

TEST_F(BrowserDlgTest, OpensOnAFolderOrAnEmptySubstream)
{
    CV7BrowserDlg& all = Open(&run.GetRootFolder());
    EXPECT_EQ(2, all.GetContext().GetDisplayedCount());
    EXPECT_EQ("Waves, Marks", all.windowTitle().toStdString());
    CV7Substream* empty = run.GetRootFolder().AddSubstream(kText, 0, "Empty");
    CV7BrowserDlg& one = Open(empty);
    EXPECT_DOUBLE_EQ(0.0, one.GetContext().GetViewStart());
    EXPECT_DOUBLE_EQ(20.0, one.GetContext().GetViewEnd());
}

TEST_F(BrowserDlgTest, AnEditCommittedAsTheWindowClosesAfterItsRunDataWentReadsNothingOfIt)
{
    // The document closes; the browser learns it from its next message and closes, and the strip chart's edit
    // that had the focus commits its value on the way out.
    auto data = std::make_unique<CV7RunData>("Root Folder");
    CV7Substream* own = data->GetRootFolder().AddSubstream(kWaveform, 0, "Waves");
    own->AddElementID(StoreWave(*data, 1.0, 0.01, {1, 2, 3}), 0, 0);
    CV7BrowserDlg& browser = Open(own, data.get());
    browser.show();
    QApplication::setActiveWindow(&browser);
    auto* edit = browser.findChild<CCWNumEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    data.reset();
    platform::SendMessage(browser.GetHandle(), WM_BROWSER_CAPTION, 0, 0);
    EXPECT_FALSE(browser.isVisible());
    EXPECT_FALSE(env.app.App().HasErrorLog());
}

TEST_F(BrowserDlgTest, ClicksTable)
{
    CV7BrowserDlg& b = Open(marks);
    CV7Substream* s = waves;
    b.AddToDisplay(s);
    struct Case
    {
        int shift;
        int index;
        std::vector<int> selected;
    } cases[] = {
        {0, 1, {}}, // a plain click moves cursor and anchor, selects nothing
        {kShift, 3, {1, 2, 3}},
        {kCtrl, 0, {0, 1, 2, 3}},
        {kCtrl, 2, {0, 1, 3}},
        {0, 2, {}},
    };
    for (const Case& c : cases)
    {
        Click(b, c.shift, At(s, c.index));
        EXPECT_EQ(c.selected, Selected(b)) << c.shift << " " << c.index;
        EXPECT_EQ(c.index, b.GetContext().m_cursor.GetIndex());
    }
    platform::SendMessage(b.GetHandle(), WM_BROWSER_CLICK, 0, 0);
    EXPECT_FALSE(b.GetContext().m_cursor.IsValid());
}

TEST_F(BrowserDlgTest, KeyboardTable)
{
    CV7BrowserDlg& b = Open(waves);
    Click(b, 0, At(waves, 1));
    struct Case
    {
        int key;
        int shift;
        int cursor;
        std::vector<int> selected;
    } cases[] = {
        {VK_RIGHT, kShift, 2, {1, 2}}, {VK_RIGHT, kShift, 3, {1, 2, 3}},
        {VK_LEFT, 0, 2, {}},           {'A', kCtrl, 2, {0, 1, 2, 3}},
        {VK_RIGHT, 0, 3, {}},          {VK_RIGHT, 0, 3, {}},
    };
    for (const Case& c : cases)
    {
        b.OnBrowserKey(c.key, c.shift);
        EXPECT_EQ(c.cursor, b.GetContext().m_cursor.GetIndex()) << c.key;
        EXPECT_EQ(c.selected, Selected(b)) << c.key;
    }
    EXPECT_EQ(b.GetContext().m_cursor.Describe(-1.0, 0.0), b.windowTitle().toStdString());
}

// Keys pressed in the strip chart of a document a recording stores into reach the browser, which reads under
// the store's lock; Ctrl+V with two streams to paste into asks which one with the lock let go.
TEST_F(BrowserDlgTest, StripChartKeysOnALiveDocumentHoldTheLockOnlyWhileReading)
{
    CV7Substream* more = run.GetRootFolder().AddSubstream(kWaveform, 0, "More Waves");
    more->AddElementID(StoreWave(run, 5.0, 0.01, {1, 2, 3}), 0, 0);
    CV7BrowserDlg& b = Open(waves);
    b.AddToDisplay(more);
    Click(b, 0, At(waves, 1));
    const auto record = [&] { RecordWave(run, *waves); };
    record();
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int cursor;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {"right", Qt::Key_Right, Qt::NoModifier, 2, {}},
        {"shift right", Qt::Key_Right, Qt::ShiftModifier, 3, {2, 3}},
        {"left", Qt::Key_Left, Qt::NoModifier, 2, {}},
        {"select all", Qt::Key_A, Qt::ControlModifier, 2, {0, 1, 2, 3, 4}},
    };
    CCWGraph& graph = StripChart(b).GetMainGraph();
    const int unlocked = CV7Stream::UnlockedReads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&graph, c.key, c.modifiers);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(b.GetContext().m_cursor.GetIndex(), c.cursor);
        EXPECT_EQ(Selected(b), c.selected);
    }
    {
        const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        run.GetClipboard().CopyElements(b.GetContext().m_selection.GetCursorList(), false);
    }
    bool asked = false;
    bool heldWhileAsked = true;
    QTimer::singleShot(0, [&] {
        QWidget* chooser = QApplication::activeModalWidget();
        asked = chooser != nullptr;
        heldWhileAsked = run.GetStore().IsHeldByThisThread();
        // Held, the recording would wait for the user (and time out): it only stores when it can.
        if (!heldWhileAsked)
            record();
        if (auto* dialog = qobject_cast<QDialog*>(chooser))
            dialog->reject();
    });
    QTest::keyClick(&graph, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(heldWhileAsked);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
    EXPECT_EQ(waves->GetElementCount(), 6);
    EXPECT_EQ(more->GetElementCount(), 1);
}

// Select Sorting Bins of the manual classification on a document a recording stores into finds the bins it ticks,
// and takes the chosen ones, under the store's lock.
TEST_F(BrowserDlgTest, SelectSortingBinsOfALiveDocumentReadsTheBinsUnderTheLock)
{
    CV7BrowserDlg& b = Open(waves);
    // Its bins are the waveform streams beside the one browsed.
    CManualClassificationDlg manual(&run, &b.GetContext(), &b, b.GetHandle());
    ASSERT_EQ(manual.GetModel().GetBins(), std::vector<int>{waves->GetNodeID()});
    RecordWave(run, *waves);
    const int unlocked = CV7Stream::UnlockedReads();
    bool ticked = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<CSelectStreams*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        const auto items = chooser->GetTree()->findItems("Waves", Qt::MatchExactly | Qt::MatchRecursive);
        ticked = items.size() == 1 && items.front()->checkState(0) == Qt::Checked;
        chooser->accept();
    });
    manual.OnSelectSortingBins();
    EXPECT_TRUE(ticked);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
    EXPECT_EQ(manual.GetModel().GetBins(), std::vector<int>{waves->GetNodeID()});
}

// Ctrl+C and Ctrl+X pressed in the strip chart of a document a recording stores into read the selected elements
// under the store's lock; a selection that cannot be copied is refused in a box shown without the lock, and the
// document may close while that box is up.
TEST_F(BrowserDlgTest, CopyAndCutKeysReadTheLiveSelectionUnderTheLock)
{
    auto data = std::make_unique<CV7RunData>("Root Folder");
    CV7Substream* live = data->GetRootFolder().AddSubstream(kWaveform, 0, "Waves");
    for (double t : {1.0, 2.0, 3.0, 4.0})
        live->AddElementID(StoreWave(*data, t, 0.01, {1, 2, 3}), 0, 0);
    CV7BrowserDlg& b = Open(&data->GetRootFolder(), data.get());
    const auto record = [&] { RecordWave(*data, *live); };
    RecordingWhileAsked boxes(data->GetStore(), record);
    CCWGraph& graph = StripChart(b).GetMainGraph();
    // Selects elements of "Waves" by index, as clicks would; returns their IDs.
    const auto select = [&](const std::vector<int>& indexes) {
        const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
        std::vector<std::uint32_t> ids;
        b.GetContext().m_selection.Clear(true);
        for (int i : indexes)
        {
            b.GetContext().m_selection.SetSelected(At(live, i), true);
            ids.push_back(static_cast<std::uint32_t>(live->GetElementID(i)));
        }
        return ids;
    };
    const int unlocked = CV7Stream::UnlockedReads();
    struct Case
    {
        const char* name;
        Qt::Key key;
        std::vector<int> selected; // none: the cursor on element 1
        int left;                  // elements in "Waves" afterwards, with the one stored before the key
    };
    const Case cases[] = {
        {"copy", Qt::Key_C, {1, 2}, 5},
        {"cut", Qt::Key_X, {1, 2}, 4},
        {"cut at the cursor", Qt::Key_X, {}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        record();
        std::vector<std::uint32_t> ids = select(c.selected);
        if (c.selected.empty())
        {
            const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
            Click(b, 0, At(live, 1));
            ids = {static_cast<std::uint32_t>(live->GetElementID(1))};
        }
        QTest::keyClick(&graph, c.key, Qt::ControlModifier);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(data->GetClipboard().GetElementIDs(), ids);
        EXPECT_EQ(live->GetElementCount(), c.left);
        // What was cut is no longer selected.
        EXPECT_EQ(b.GetContext().m_selection.IsEmpty(), c.key == Qt::Key_X);
    }
    EXPECT_EQ(boxes.Count(), 0u);

    // A selected element removed from its stream before the browser heard of it cannot be copied. The refusal
    // lets the recording store, and the document closes while it is up: the browser then reads nothing of it.
    const std::vector<std::uint32_t> ids = select({0, 1});
    int before = 0;
    {
        const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
        live->RemoveElementID(ids[1], 0, 0);
        before = live->GetElementCount();
    }
    bool recorded = false;
    boxes.meanwhile = [&] {
        {
            const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
            recorded = live->GetElementCount() == before + 1;
        }
        data.reset();
    };
    QTest::keyClick(&graph, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to copy the selection into the clipboard"});
    EXPECT_FALSE(boxes.heldWhileAsked);
    EXPECT_TRUE(recorded);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    // The browser learns of the closed document from its next message, and closes.
    platform::SendMessage(b.GetHandle(), WM_BROWSER_CAPTION, 0, 0);
    EXPECT_FALSE(env.app.App().HasErrorLog());
}

// Ctrl+V with two streams of the clipboard's kind displayed asks which one to paste into; the recording stores
// while the user chooses. The choice is pasted under the store's lock, unless the chosen stream was deleted or
// the document closed while the chooser was up.
TEST_F(BrowserDlgTest, PasteThroughTheChooserFindsTheChoiceAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(std::unique_ptr<CV7RunData>&, CV7Substream*& chosen)> meanwhile;
        int pasted;
    };
    const Case cases[] = {
        {"pasted", [](std::unique_ptr<CV7RunData>&, CV7Substream*&) {}, 2},
        {"the chosen stream deleted",
         [](std::unique_ptr<CV7RunData>& data, CV7Substream*& chosen) {
             // Deleted as the tree deletes it: storing threads look their streams up in the same folder.
             const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
             delete std::exchange(chosen, nullptr);
         },
         0},
        {"the document closed", [](std::unique_ptr<CV7RunData>& data, CV7Substream*&) { data.reset(); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto data = std::make_unique<CV7RunData>("Root Folder");
        CV7Substream* live = data->GetRootFolder().AddSubstream(kWaveform, 0, "Waves");
        CV7Substream* chosen = data->GetRootFolder().AddSubstream(kWaveform, 0, "More Waves");
        for (double t : {1.0, 2.0, 3.0})
            live->AddElementID(StoreWave(*data, t, 0.01, {1, 2, 3}), 0, 0);
        CV7BrowserDlg& b = Open(&data->GetRootFolder(), data.get());
        RecordWave(*data, *live);
        {
            const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
            ASSERT_TRUE(data->GetClipboard().CopyElements({At(live, 0), At(live, 1)}, true));
        }
        const int unlocked = CV7Stream::UnlockedReads();
        bool asked = false;
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* list = chooser ? chooser->findChild<QListWidget*>() : nullptr;
            asked = list && list->currentItem() && list->currentItem()->text() == "More Waves";
            if (!data->GetStore().IsHeldByThisThread())
                RecordWave(*data, *live);
            c.meanwhile(data, chosen);
            if (chooser)
                chooser->accept();
        });
        QTest::keyClick(&StripChart(b).GetMainGraph(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(asked);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        if (data)
        {
            const CStoreLock lock = data->GetStore().Lock(__LINE__, "test");
            EXPECT_EQ(live->GetElementCount(), 5); // the recording stored while the user chose
            if (chosen)
            {
                EXPECT_EQ(chosen->GetElementCount(), c.pasted);
            }
        }
        const bool pasted = !env.host.infos.empty() && env.host.infos.back() == "2 elements pasted into More Waves";
        EXPECT_EQ(pasted, c.pasted > 0);
        env.host.infos.clear();
        b.close();
        EXPECT_FALSE(env.app.App().HasErrorLog());
    }
}

// The caption a Save As renames, on a document a recording stores into: read under the store's lock.
TEST_F(BrowserDlgTest, TheCaptionOfARenamedLiveDocumentIsReadUnderTheLock)
{
    CV7BrowserDlg& b = Open(waves);
    Click(b, 0, At(waves, 1));
    RecordWave(run, *waves);
    const int unlocked = CV7Stream::UnlockedReads();
    run.TellDocumentRenamed();
    while (platform::PumpMessages() > 0)
    {
    }
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_FALSE(b.windowTitle().isEmpty());
}

TEST_F(BrowserDlgTest, DeleteOnTheLastElementAndUndo)
{
    CV7BrowserDlg& b = Open(waves);
    Click(b, 0, At(waves, 3));
    b.OnBrowserKey(VK_DELETE, 0);
    EXPECT_EQ(3, waves->GetElementCount());
    EXPECT_EQ(2, b.GetContext().m_cursor.GetIndex());
    EXPECT_EQ("1 element deleted. Undo with Ctrl-Z.", env.host.infos.back());
    // Ctrl+Z pressed in the strip chart's graph reaches the dialog with its shift state.
    StripChart(b).GetMainGraph().Events().keyDown('Z', kCtrl);
    EXPECT_EQ(4, waves->GetElementCount());

    // The live document keeps no undo records: no hint to undo.
    CV7RunData::SetLive(&run);
    Click(b, 0, At(waves, 0));
    b.OnBrowserKey(VK_DELETE, 0);
    CV7RunData::SetLive(nullptr);
    EXPECT_EQ(3, waves->GetElementCount());
    EXPECT_EQ("1 element deleted.", env.host.infos.back());
    CV7RunData::SetLive(&run);
    Click(b, 0, At(waves, 0));
    b.OnBrowserKey('X', kCtrl);
    CV7RunData::SetLive(nullptr);
    EXPECT_EQ("1 element cut and placed into clipboard.", env.host.infos.back());
    Click(b, 0, At(waves, 0));
    b.OnBrowserKey('X', kCtrl);
    EXPECT_EQ("1 element cut and placed into clipboard. Undo with Ctrl-Z.", env.host.infos.back());
}

TEST_F(BrowserDlgTest, DeletingATrackDownToOneMarkRemovesItAndItsUndoRecords)
{
    CV7Substream* track = Track({1.001, 2.001});
    ASSERT_TRUE(track->IsLatencyTrack());
    CV7BrowserDlg& b = Open(track);
    const int trackID = track->GetNodeID();
    Click(b, 0, At(track, 1));
    {
        CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(1, b.DeleteElements(lock));
    }
    EXPECT_EQ(nullptr, run.GetRootFolder().FindNodeByID(trackID));
    EXPECT_EQ(0, b.GetContext().GetDisplayedCount());
    for (const CEditInfo& r : run.GetUndoManager().GetRecords())
        EXPECT_NE(trackID, r.m_nSubstreamID);
}

TEST_F(BrowserDlgTest, DropsMoveWithOneUndoAndRefusedDropsChangeNothing)
{
    CV7Substream* target = run.GetRootFolder().AddSubstream(kWaveform, 0, "Target");
    CV7BrowserDlg& source = Open(waves);
    CV7BrowserDlg& into = Open(target);
    const std::list<CStreamCursor> dragged{At(waves, 0), At(waves, 1), At(waves, 2)};
    EXPECT_EQ(1, Drop(into, 1, dragged));
    EXPECT_EQ(3, target->GetElementCount());
    EXPECT_EQ(1, waves->GetElementCount());
    run.GetUndoManager().Undo();
    EXPECT_EQ(4, waves->GetElementCount());
    EXPECT_EQ(0, target->GetElementCount());

    // Refused: back onto the source substream, and from another document.
    const auto records = run.GetUndoManager().GetRecords().size();
    const std::list<CStreamCursor> own{At(waves, 0)};
    EXPECT_EQ(0, Drop(source, 1, own));
    CV7RunData other("Root Folder");
    CV7Substream* foreign = other.GetRootFolder().AddSubstream(kWaveform, 0, "Foreign");
    foreign->AddElementID(StoreWave(other, 1.0, 0.01, {1, 2, 3}), 0, 0);
    EXPECT_EQ(0, Drop(into, 1, {At(foreign, 0)}));
    EXPECT_EQ(4, waves->GetElementCount());
    EXPECT_EQ(0, target->GetElementCount());
    EXPECT_EQ(1, foreign->GetElementCount());
    EXPECT_EQ(records, run.GetUndoManager().GetRecords().size());
}

// Copy-drop three elements, then move-drop the same ones: the move only removes them from the source, and Undo
// takes back one drop at a time.
TEST_F(BrowserDlgTest, AMoveDropOfElementsTheTargetHoldsIsUndoneOnItsOwn)
{
    CV7Substream* target = run.GetRootFolder().AddSubstream(kWaveform, 0, "Target");
    CV7BrowserDlg& into = Open(target);
    const std::list<CStreamCursor> dragged{At(waves, 0), At(waves, 1), At(waves, 2)};
    EXPECT_EQ(1, Drop(into, 0, dragged));
    EXPECT_EQ(1, Drop(into, 1, dragged));
    EXPECT_EQ(1, waves->GetElementCount());
    EXPECT_EQ(3, target->GetElementCount());
    const std::pair<int, int> steps[] = {{4, 3}, {4, 0}};
    for (const auto& [left, right] : steps)
    {
        ASSERT_TRUE(run.GetUndoManager().Undo());
        EXPECT_EQ(left, waves->GetElementCount());
        EXPECT_EQ(right, target->GetElementCount());
    }
}

TEST_F(BrowserDlgTest, DropWithoutACompatibleStreamMakesDroppedElements)
{
    CV7BrowserDlg& b = Open(marks);
    EXPECT_EQ(1, Drop(b, 0, {At(waves, 0), At(waves, 1)}));
    CV7TreeNode* made = run.GetRootFolder().GetChild("Dropped Elements");
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(2, static_cast<CV7Substream*>(made)->GetElementCount());
    EXPECT_EQ(4, waves->GetElementCount()); // a copy: the source keeps them
    EXPECT_TRUE(b.GetContext().IsDisplayed(made));
    EXPECT_EQ("No compatible stream was found for the drop. The stream \"Dropped Elements\" was created and the "
              "new elements were added to it.",
              env.boxes.Texts().back());
}

// Elements dragged out of a document a recording stores into: the drop reads and changes the substreams under
// the store's lock, and its box is shown with the lock let go once the move is done.
TEST_F(BrowserDlgTest, DropsIntoALiveDocumentTellTheUserWithTheLockLetGo)
{
    CV7Substream* more = run.GetRootFolder().AddSubstream(kWaveform, 0, "More Waves");
    CV7Substream* third = run.GetRootFolder().AddSubstream(kWaveform, 0, "Third Waves");
    CV7BrowserDlg& onMarks = Open(marks);
    CV7BrowserDlg& onTwo = Open(more);
    onTwo.AddToDisplay(third);
    RecordWave(run, *waves);
    struct Case
    {
        const char* name;
        CV7BrowserDlg& into;
        int dropped;
        const char* told;
        int left; // in "Waves", with the wave recorded while the box was up
    };
    const Case cases[] = {
        {"into a new stream", onMarks, 1,
         "No compatible stream was found for the drop. The stream \"Dropped Elements\" was created and the new "
         "elements were added to it.",
         4},
        {"into one of two streams", onTwo, 0,
         "This browser has more than one possible stream into which to drop these elements.\nNo elements were "
         "dropped.",
         5},
    };
    const int unlocked = CV7Stream::UnlockedReads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingWhileAsked boxes(run.GetStore(), [&] { RecordWave(run, *waves); });
        std::list<CStreamCursor> dragged;
        {
            const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
            dragged = {At(waves, 0), At(waves, 1)};
        }
        EXPECT_EQ(Drop(c.into, 1, dragged), c.dropped);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.told});
        EXPECT_FALSE(boxes.heldWhileAsked);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(waves->GetElementCount(), c.left);
    }
}

TEST_F(BrowserDlgTest, DeletingTheFocusClosesTheWaterfallAndLeavesTheCaption)
{
    CV7BrowserDlg& b = Open(&run.GetRootFolder());
    b.GetStripChart()->SelectComboNode(waves->GetNodeID());
    platform::SendMessage(b.GetHandle(), WM_BROWSER_FOCUS_COMBO, 0, 0);
    ASSERT_NE(nullptr, b.GetWaterfall());
    EXPECT_EQ(600, b.minimumHeight());
    b.resize(900, 800);
    b.DragSplitter(400); // 0.5
    b.DragSplitter(640); // 0.8: beyond the limit, the split stays
    EXPECT_DOUBLE_EQ(0.5, b.GetSplitFraction());
    delete waves;
    ASSERT_TRUE(WaitFor([&] { return b.GetWaterfall() == nullptr; }));
    EXPECT_EQ("Marks", b.windowTitle().toStdString());
    EXPECT_EQ(400, b.minimumHeight());
}

TEST_F(BrowserDlgTest, SynchronisedBrowsersFollowTheOneRefreshedLast)
{
    CV7BrowserDlg::SetSyncViewsQuery([] { return true; });
    CV7BrowserDlg& a = Open(waves);
    CV7BrowserDlg& b = Open(&run.GetRootFolder());
    StripChart(a).ShowTimeWindow(30, 45, 1);
    EXPECT_DOUBLE_EQ(30.0, b.GetContext().GetViewStart());
    EXPECT_DOUBLE_EQ(45.0, b.GetContext().GetViewEnd());
    Click(a, 0, At(waves, 2));
    EXPECT_TRUE(b.GetContext().m_cursor == a.GetContext().m_cursor);
}

TEST_F(BrowserDlgTest, PlacementFitsTheWorkAreaAndStaggersNewBrowsers)
{
    const QRect work(0, 0, 1600, 1000);
    EXPECT_EQ(QRect(1000, 300, 600, 600), CV7BrowserDlg::FitIntoWorkArea(QRect(1500, 300, 600, 600), work));
    EXPECT_EQ(QRect(0, 400, 600, 600), CV7BrowserDlg::FitIntoWorkArea(QRect(-50, 900, 600, 600), work));
    CV7BrowserDlg& first = Open(waves);
    CV7BrowserDlg& second = Open(marks);
    EXPECT_EQ(10, second.geometry().left() - first.geometry().left());
}

TEST_F(BrowserDlgTest, ReopensAtTheSizeItWasClosedAt)
{
    CV7BrowserDlg& first = Open(waves);
    first.show();
    first.resize(700, 500);
    first.move(0, 60);
    // Within the window's minimum size; the frame's corner, which is where the window is put back.
    const auto placement = [](const QWidget& w) { return QRect(w.frameGeometry().topLeft(), w.size()); };
    const QRect closedAt = placement(first);
    first.close();
    for (int again = 0; again < 3; ++again)
    {
        CV7BrowserDlg& next = Open(waves);
        EXPECT_EQ(closedAt, placement(next)) << again;
        next.show();
        next.close();
    }
}

TEST_F(BrowserDlgTest, StripChartEditsAndGesturesCorrectValues)
{
    CV7BrowserDlg& b = Open(waves);
    CV7StripChartChild& chart = StripChart(b);
    CBrowseContext& c = b.GetContext();
    chart.GetWidthEdit().SetValue(0.0);
    EXPECT_DOUBLE_EQ(1e-4, c.GetViewWidth());
    chart.GetStartEdit().SetValue(-5.0);
    EXPECT_DOUBLE_EQ(0.0, c.GetViewStart());
    chart.ShowTimeWindow(3, 13, 1);
    chart.OnPageBack();
    EXPECT_DOUBLE_EQ(0.0, c.GetViewStart());

    // Overview cursors dragged to 731.2 and 250.5 show 250 to 732.
    CCWGraph& overview = chart.GetOverviewGraph();
    overview.SetCursorX(1, 731.2);
    overview.SetCursorX(2, 250.5);
    chart.OnOverviewCursorHover(731.2, 0);
    chart.OnOverviewMouseDown(CWMouse::Left);
    chart.OnOverviewMouseMove(CWMouse::Left);
    chart.OnOverviewMouseUp(CWMouse::Left);
    EXPECT_DOUBLE_EQ(250.0, c.GetViewStart());
    EXPECT_DOUBLE_EQ(732.0, c.GetViewEnd());

    // A double click at 37.4 s with a width of 10 s shows 32 to 42 s.
    chart.ShowTimeWindow(0, 10, 1);
    chart.OnOverviewAreaHover(37.4);
    chart.OnOverviewDblClick();
    EXPECT_DOUBLE_EQ(32.0, c.GetViewStart());
    EXPECT_DOUBLE_EQ(42.0, c.GetViewEnd());

    // History: forward at the newest entry and back at the oldest do nothing.
    chart.OnHistoryForward();
    EXPECT_DOUBLE_EQ(32.0, c.GetViewStart());
    for (int i = 0; i < 20; ++i)
        chart.OnHistoryBack();
    EXPECT_DOUBLE_EQ(0.0, c.GetViewStart());
    EXPECT_DOUBLE_EQ(20.0, c.GetViewEnd());
}

TEST_F(BrowserDlgTest, AnOverviewHoverBeyondTheStreamsShownShowsNothing)
{
    CV7BrowserDlg& b = Open(&run.GetRootFolder());
    CV7StripChartChild& chart = StripChart(b);
    // The second band is the marks': the pointer on its mark at 2.5 s shows it.
    chart.OnOverviewPlotHover(2.5, 2.2);
    ASSERT_TRUE(chart.GetHoverCursor().IsValid());
    EXPECT_EQ(chart.GetHoverCursor().GetSubstream(), marks);
    // Below the last band.
    chart.OnOverviewPlotHover(2.5, 3.2);
    EXPECT_FALSE(chart.GetHoverCursor().IsSet());
    // On the band of a stream deleted since the overview was drawn.
    chart.OnOverviewPlotHover(2.5, 2.2);
    delete std::exchange(marks, nullptr);
    chart.OnOverviewPlotHover(2.5, 2.2);
    EXPECT_FALSE(chart.GetHoverCursor().IsSet());
    EXPECT_FALSE(env.app.App().HasErrorLog()) << ReadFile(env.app.App().GetErrorLogPath());
}

TEST_F(BrowserDlgTest, ZoomRectangleNarrowerThanTheLimitShowsTheLimit)
{
    CV7BrowserDlg& b = Open(waves);
    CV7StripChartChild& chart = StripChart(b);
    b.resize(900, 500);
    b.LayoutChildren();
    chart.OnZoomMode();
    EXPECT_EQ(0, b.GetContext().GetSelectMode());
    CCWGraph& g = chart.GetMainGraph();
    g.SetAxisRange(CWAxis::Y, 0, 10);
    chart.OnGraphMouseDown(CWMouse::Left, 0, 100, 100);
    g.SetAxisRange(CWAxis::X, 5.0, 5.00001); // what the graph shows after the drawn rectangle
    chart.OnGraphMouseMove(CWMouse::Left, 0, 101, 120);
    chart.OnGraphMouseUp(CWMouse::Left, 0, 101, 120);
    EXPECT_DOUBLE_EQ(5.0, b.GetContext().GetViewStart());
    EXPECT_NEAR(1e-4, b.GetContext().GetViewWidth(), 1e-12);
}
} // namespace

namespace
{
// Acquisition stores marks from its own thread while the browser on the live document follows them.
TEST_F(BrowserDlgTest, LiveDataFromAnotherThreadIsFollowedAndCountedOnce)
{
    CV7RunData::SetLive(&run);
    CV7BrowserDlg& b = Open(marks);
    EXPECT_EQ(1, b.GetContext().GetAutoScroll());
    std::thread producer([this] {
        for (int i = 0; i < 200; ++i)
            run.AddTextElement("Marks", "live", 3.0 + 0.2 * i, 1);
    });
    // The window follows while the producer is still storing.
    const bool caughtUp = WaitFor([&] { return b.GetContext().GetViewEnd() >= 42.8; });
    producer.join();
    CV7RunData::SetLive(nullptr);
    ASSERT_TRUE(caughtUp);
    const CStripChartPlotter& plotter = StripChart(b).GetPlotter();
    const int p = plotter.FindPlotOf(marks);
    ASSERT_GE(p, 0);
    // Every mark in view is drawn, and each once: 17 points per bar.
    const CSCPlotDescriptor& plot = plotter.GetPlots()[p];
    const int inView = marks->CountInRange(b.GetContext().GetViewStart(), b.GetContext().GetViewEnd());
    EXPECT_GE(plot.GetElementCount(), inView);
    EXPECT_EQ(plot.GetElementCount() * 17, plot.GetPoints().GetCount());
}
} // namespace

namespace
{
// Ctrl+A, and a rectangle in the strip chart's selection mode, over an hour of spike marks while acquisition
// stores a mark every millisecond: the selection holds the store's lock only for pieces, so no store waits on it
// for long and none is lost. The lock itself judges each hold by the holding thread's processor time; a store's
// wait, which load stretches, is bounded only at a thousand times a piece's: it catches a hold that waits for
// something instead of working.
#if defined(KIVEX_SANITIZED)
constexpr std::int64_t kLongestStoreWaitUs = 10'000'000;
#else
constexpr std::int64_t kLongestStoreWaitUs = 1'000'000;
#endif

TEST_F(BrowserDlgTest, SelectingAHundredThousandLiveMarksKeepsTheRecordingStoring)
{
    constexpr int kMarks = 100'000;
    CV7Substream* spikes = run.GetRootFolder().AddSubstream(kText, 0, "Spikes");
    spikes->SetUndoOff();
    CV7DisplaySettings frequency = spikes->GetDisplaySettings();
    frequency.m_nPlotType = PLOT_FREQUENCY;
    spikes->SetDisplaySettings(frequency, 0);
    for (int i = 0; i < kMarks; ++i)
        spikes->AddElementID(StoreText(run, i * 0.005), 0, 0);
    struct Case
    {
        const char* name;
        std::function<void(CV7StripChartChild&)> select;
    };
    const Case cases[] = {
        {"select all",
         [](CV7StripChartChild& chart) { QTest::keyClick(&chart.GetMainGraph(), Qt::Key_A, Qt::ControlModifier); }},
        {"rectangle",
         [](CV7StripChartChild& chart) {
             chart.ShowTimeWindow(-50.0, 600.0, 1);
             chart.OnSelectMode();
             CCWGraph& graph = chart.GetMainGraph();
             graph.Events().mouseDown(CWMouse::Left, 0, 100, 100);
             graph.Events().mouseMove(CWMouse::Left, 0, 120, 120);
             // What the graph shows after the drawn rectangle: every mark, at 200 Hz.
             graph.SetAxisRange(CWAxis::X, -1.0, 600.0);
             graph.SetAxisRange(CWAxis::Y, 0.0, 1000.0);
             graph.Events().mouseUp(CWMouse::Left, 0, 120, 120);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CV7BrowserDlg& b = Open(spikes);
        int before = 0;
        {
            const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
            before = spikes->GetElementCount();
        }
        std::atomic<bool> recording{true};
        std::atomic<int> stored{0};
        std::atomic<int> failed{0};
        std::atomic<std::int64_t> longestWait{0};
        std::thread producer([&] {
            for (int i = 0; recording; ++i)
            {
                const auto asked = std::chrono::steady_clock::now();
                {
                    const CStoreLock lock = run.GetStore().Lock(__LINE__, "recording");
                    const auto waited =
                        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
                    longestWait = std::max<std::int64_t>(longestWait, waited.count());
                    if (!lock.owns_lock())
                    {
                        ++failed;
                        continue;
                    }
                    spikes->AddElementID(StoreText(run, 600.0 + i * 0.001), 0, 0);
                    ++stored;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int unlocked = CV7Stream::UnlockedReads();
        while (stored < 5)
            std::this_thread::yield();
        c.select(StripChart(b));
        recording = false;
        producer.join();
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        EXPECT_EQ(failed, 0);
        const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(spikes->GetElementCount(), before + stored);
        EXPECT_GE(b.GetContext().m_selection.GetCount(), kMarks);
        EXPECT_LT(longestWait, kLongestStoreWaitUs) << "the longest store waited " << longestWait << " us";
    }
    EXPECT_FALSE(env.app.App().HasErrorLog());
}
} // namespace

namespace
{
// The Delete key on a selection of 100,000 live spikes, and a drop of them moved into another stream, while
// acquisition stores 200 spikes a second: the removal and the addition go in pieces, so no store waits long or
// fails, and each stream lists, in order and once, what it should with every spike stored meanwhile.
TEST_F(BrowserDlgTest, DeletingOrDroppingAHundredThousandLiveSpikesKeepsTheRecordingStoring)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kSpikes = 20'000; // the sanitizer looks for races, which fewer spikes show as well
#else
    constexpr int kSpikes = 100'000;
#endif
    CV7RunData::SetLive(&run);
    struct Case
    {
        const char* name;
        // Opens the browser the command is given in.
        std::function<CV7BrowserDlg&(CV7Substream& spikes)> open;
        std::function<void(CV7BrowserDlg&, const std::list<CStreamCursor>& spikes)> command;
    };
    const Case cases[] = {
        {"delete",
         [&](CV7Substream& spikes) -> CV7BrowserDlg& {
             CV7BrowserDlg& b = Open(&spikes);
             b.OnBrowserKey('A', kCtrl);
             EXPECT_EQ(b.GetContext().m_selection.GetCount(), kSpikes);
             return b;
         },
         [](CV7BrowserDlg& b, const std::list<CStreamCursor>&) { b.OnBrowserKey(VK_DELETE, 0); }},
        {"drop moving them",
         [&](CV7Substream&) -> CV7BrowserDlg& {
             CV7Substream* into = nullptr;
             {
                 const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
                 into = run.GetRootFolder().AddSubstream(kWaveform, 0, "Dropped Into");
             }
             return Open(into);
         },
         [](CV7BrowserDlg& b, const std::list<CStreamCursor>& all) { EXPECT_EQ(b.OnDrop(1, &all), 1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            SpikeRecording first; // makes the stream, as acquisition does
            ASSERT_TRUE(first.AwaitStores(1));
        }
        std::list<CStreamCursor> all;
        std::vector<std::uint32_t> spikeIDs;
        CV7Substream* spikes = nullptr;
        {
            CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
            spikes = static_cast<CV7Substream*>(run.GetRootFolder().GetChild("Spikes"));
            ASSERT_NE(spikes, nullptr);
            spikes->RemoveAllElements(0, 0);
        }
        // Stored in pieces, as a recording stores them: one hold of them all would be a long hold of the test's own.
        for (int first = 0; first < kSpikes; first += 1000)
        {
            const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
            for (int i = first; i < std::min(first + 1000, kSpikes); ++i)
            {
                spikeIDs.push_back(StoreWave(run, 0.005 * i, kSpikeSamplePeriod, {1, 2, 3}));
                spikes->AddElementID(spikeIDs.back(), 0, 0);
                all.emplace_back(spikes, static_cast<int>(spikeIDs.back()));
            }
        }
        CV7BrowserDlg& b = c.open(*spikes);
        const int unlocked = CV7Stream::UnlockedReads();
        SpikeRecording recording(2);
        ASSERT_TRUE(recording.AwaitStores(3));
        c.command(b, all);
        ASSERT_TRUE(recording.AwaitStores(3));
        recording.Stop();
        EXPECT_EQ(recording.failed, 0);
        EXPECT_LT(recording.longestUs, kLongestStoreWaitUs) << "the longest store took " << recording.longestUs;
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
        // The stream lists just what the recording stored, in time order; a drop's target every spike.
        std::vector<std::uint32_t> stored = recording.StoredIDs();
        std::sort(stored.begin(), stored.end(), [&](std::uint32_t x, std::uint32_t y) {
            return run.GetStore().GetElement(x)->GetStartTime() < run.GetStore().GetElement(y)->GetStartTime();
        });
        EXPECT_TRUE(spikes->GetElementIDs() == stored);
        if (auto* target = static_cast<CV7Substream*>(run.GetRootFolder().GetChild("Dropped Into")))
        {
            EXPECT_TRUE(target->GetElementIDs() == spikeIDs);
        }
        browsers.clear();
        for (const char* name : {"Spikes", "Dropped Into"})
            if (CV7TreeNode* node = run.GetRootFolder().GetChild(name))
            {
                run.GetRootFolder().ExtractChild(node, 0);
                delete node;
            }
    }
    CV7RunData::SetLive(nullptr);
    EXPECT_FALSE(env.app.App().HasErrorLog());
}
} // namespace

namespace
{
TEST_F(BrowserDlgTest, ALatencyTracksValueAxisNamesTheLatency)
{
    CV7Substream* track = Track({1.002, 2.002});
    CV7DisplaySettings d = waves->GetDisplaySettings();
    d.m_strUnits = "volts";
    waves->SetDisplaySettings(d, 0);
    // The responses' browser opens with their track: both quantities share the axis.
    const std::pair<CV7Substream*, const char*> cases[] = {{track, "latency (s)"}, {waves, "volts, latency (s)"}};
    for (const auto& [opened, caption] : cases)
    {
        CV7BrowserDlg& b = Open(opened);
        b.show();
        EXPECT_EQ(caption, StripChart(b).GetMainGraph().GetAxisCaption(CWAxis::Y)) << opened->GetName();
    }
}

TEST_F(BrowserDlgTest, HoveringAnEmptyTextStreamIsNoError)
{
    CV7Substream* empty = run.GetRootFolder().AddSubstream(kText, 0, "Empty");
    CV7BrowserDlg& b = Open(empty);
    StripChart(b).OnGraphAreaHover(5.0, 0.5);
    EXPECT_FALSE(env.app.App().HasErrorLog());
}
} // namespace

namespace
{
TEST_F(BrowserDlgTest, PasteAsksForTheTargetAmongSeveralAndCancelPastesNothing)
{
    CV7Substream* other = run.GetRootFolder().AddSubstream(kWaveform, 0, "Other");
    CV7BrowserDlg& b = Open(&run.GetRootFolder());
    Click(b, 0, At(waves, 0));
    b.OnBrowserKey('A', kCtrl);
    b.OnBrowserKey('C', kCtrl);
    bool asked = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget())
        {
            asked = true;
            static_cast<QDialog*>(modal)->reject();
        }
    });
    b.OnBrowserKey('V', kCtrl);
    EXPECT_TRUE(asked);
    EXPECT_EQ(0, other->GetElementCount());

    // Text elements in the clipboard and only waveform streams shown: nothing happens, nothing is said.
    CV7BrowserDlg& wavesOnly = Open(other);
    Click(b, 0, At(marks, 0));
    Click(b, kCtrl, At(marks, 0));
    b.OnBrowserKey('C', kCtrl);
    ASSERT_EQ(3, run.GetClipboard().GetContentType());
    const auto boxes = env.boxes.Count();
    wavesOnly.OnBrowserKey('V', kCtrl);
    EXPECT_EQ(0, other->GetElementCount());
    EXPECT_EQ(boxes, env.boxes.Count());
}
} // namespace
