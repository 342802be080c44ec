// The waterfall window in a real stream browser (offscreen): it opens on the focus substream and replots in
// slices, its controls keep their limits, and a user creates a latency track by double-clicking a response
// and drags a mark; the classification dialogs close through the browser.
#include "../../discrimination/DriftingFibre.h"
#include "FramedWindow.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "discrimination/ClassificationBase.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "discrimination/LatencyDlg.h"
#include "discrimination/ManualClassificationDlg.h"
#include "discrimination/SONParamDlg.h"
#include "displays/LatencyTrackEdit.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "run_data/NodeHandle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

using namespace kivex_test;

namespace
{
int Reports(CKivexApp& app) { return app.GetSettingInt("Debug", "Number", 0); }

class WaterfallWindowTest : public ::testing::Test
{
protected:
    WaterfallWindowTest()
    {
        InstallStripChart();
        InstallWaterfall();
        m_dialog = new CV7BrowserDlg(&m_fibre.runData, m_fibre.folder);
        m_dialog->GetContext().SetFocusNode(m_fibre.focus);
        m_dialog->RefreshViews(0);
    }
    ~WaterfallWindowTest() override
    {
        delete m_dialog;
        CStripChartView::SetFactory(nullptr);
        CWaterfallView::SetFactory(nullptr);
        CV7BrowserDlg::SetToolOpeners(nullptr, nullptr);
    }
    CV7WaterfallChild& Waterfall() { return *dynamic_cast<CV7WaterfallChild*>(m_dialog->GetWaterfall()); }
    bool Replotted()
    {
        return WaitFor([&] { return !Waterfall().IsReplotRunning() && !Waterfall().GetPlot().GetPlots().empty(); });
    }
    // The browser shown as a user sees it, its waterfall replotted.
    bool ShownAndReplotted()
    {
        m_dialog->setGeometry(50, 50, 1200, 900);
        m_dialog->show();
        return QTest::qWaitForWindowExposed(m_dialog) && Replotted();
    }
    // A left-button drag on the waterfall's graph from one pixel to another, with the pointer brought there first.
    void Drag(QPoint from, QPoint to)
    {
        CCWGraph& graph = Waterfall().GetMainGraph();
        QTest::mouseMove(&graph, from);
        QTest::mousePress(&graph, Qt::LeftButton, {}, from);
        QTest::mouseMove(&graph, (from + to) / 2);
        QTest::mouseMove(&graph, to);
        QTest::mouseRelease(&graph, Qt::LeftButton, {}, to);
    }
    // A latency track made as a user makes one: a double-click on the trace's response.
    CV7Substream* MakeTrack(int trace, const char* name)
    {
        if (!m_dialog->GetLatencyTracks())
            m_dialog->OnCommand(ID_CREATE_LATENCY_TRACKS);
        auto* tracks = dynamic_cast<CCreateLatencyTrackDlg*>(m_dialog->GetLatencyTracks());
        if (!tracks)
            return nullptr;
        tracks->GetMaker().Settings().excludeMissing = false;
        CV7WaterfallChild& w = Waterfall();
        w.OnGraphAreaHover(m_fibre.truth[trace] * 1000.0, w.GetPlot().GetTraceBaseline(trace));
        w.OnGraphDblClick();
        return dynamic_cast<CV7Substream*>(
            m_fibre.runData.GetRootFolder().FindNode(std::string("Root Folder/Recording/Tracks for Spikes/") + name));
    }
    // A trace stored as a recording stores it: from another thread, under the store's lock. From then on every
    // read of the store without the lock is counted.
    void StoreTraceFromAnotherThread()
    {
        std::thread([&] {
            const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "recording");
            const double start = m_fibre.focus->GetElementCount() * DriftingFibre::kInterval;
            const std::vector<float> samples(static_cast<int>(DriftingFibre::kTraceLength / DriftingFibre::kPeriod));
            m_fibre.focus->AddElementID(StoreWave(m_fibre.runData, start, DriftingFibre::kPeriod, samples), 0, 0);
        }).join();
    }
    int FocusCount()
    {
        const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
        return m_fibre.focus->GetElementCount();
    }
    template <typename W>
    W* Control(int id)
    {
        return platform::FindControl<W>(&Waterfall(), id);
    }

    DriftingFibre m_fibre{30};
    CV7BrowserDlg* m_dialog = nullptr;
};

TEST_F(WaterfallWindowTest, OpensOnTheFocusAndDrawsItsCurrentTraces)
{
    ASSERT_NE(m_dialog->GetWaterfall(), nullptr);
    ASSERT_TRUE(Replotted());
    // Ten current traces of 50 ms: the waterfall, autoscaled to the traces.
    EXPECT_EQ(Waterfall().GetPlot().GetPlotType(), 2);
    int traces = 0;
    for (const CWFPlotDescriptor& d : Waterfall().GetPlot().GetPlots())
        traces += d.m_cursor.GetSubstream() == m_fibre.focus;
    EXPECT_EQ(traces, 10);
    EXPECT_NEAR(Waterfall().GetMainGraph().GetAxisMaximum(CWAxis::X), 49.95, 1e-6);
    EXPECT_EQ(m_fibre.env.app.App().HasErrorLog(), false);
}

// Once a recording thread has taken the store's lock, every read of the focus must hold it: the trace bar and
// the wheel move the current traces under it.
TEST_F(WaterfallWindowTest, TraceBarAndWheelReadTheLiveFocusUnderTheLock)
{
    ASSERT_TRUE(Replotted());
    std::thread([&] { const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "recording"); }).join();
    auto* bar = Control<QScrollBar>(CV7WaterfallChild::IDC_TRACE_BAR);
    ASSERT_NE(bar, nullptr);
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), Waterfall().mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Waterfall(), &event);
    };
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int moved;
    };
    const Case cases[] = {
        {"line down", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 1},
        {"page down", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 10},
        {"line up", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }, -1},
        {"wheel towards the user", [&] { wheel(-120); }, 1},
        {"wheel away", [&] { wheel(240); }, -2},
    };
    const int unlocked = CV7Stream::UnlockedReads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int before = m_dialog->GetContext().GetCurrentElement();
        c.act();
        EXPECT_EQ(m_dialog->GetContext().GetCurrentElement(), before + c.moved);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    }
}

// The graph's keys move the current traces of a focus that a recording stores into: each reads it under the
// store's lock, and End finds the trace stored last.
TEST_F(WaterfallWindowTest, GraphKeysReadTheLiveFocusUnderTheLock)
{
    ASSERT_TRUE(Replotted());
    StoreTraceFromAnotherThread();
    ASSERT_EQ(FocusCount(), 31);
    CCWGraph& graph = Waterfall().GetMainGraph();
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int first, count;
    };
    const Case cases[] = {
        {"down", Qt::Key_Down, Qt::NoModifier, 1, 10},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, 11, 10},
        {"up", Qt::Key_Up, Qt::NoModifier, 10, 10},
        {"page up", Qt::Key_PageUp, Qt::NoModifier, 0, 10},
        {"end", Qt::Key_End, Qt::NoModifier, 21, 10},
        {"home", Qt::Key_Home, Qt::NoModifier, 0, 10},
        {"zoom out", Qt::Key_Minus, Qt::ControlModifier, 0, 11},
    };
    const int unlocked = CV7Stream::UnlockedReads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&graph, c.key, c.modifiers);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(m_dialog->GetContext().GetCurrentElement(), c.first);
        EXPECT_EQ(m_dialog->GetContext().GetCurrentRangeSize(), c.count);
    }
}

// Ctrl+Delete on a mark of a latency track asks before it splits the track. The recording stores while the
// question is up, and the split then goes ahead on the track as it stands.
TEST_F(WaterfallWindowTest, SplittingATrackByKeyLetsTheRecordingStoreWhileItAsks)
{
    ASSERT_TRUE(Replotted());
    CV7Substream* track = MakeTrack(4, "Track1");
    ASSERT_NE(track, nullptr);
    const int marks = track->GetElementCount();
    ASSERT_GE(marks, 20);
    ASSERT_TRUE(m_dialog->SetCursor(CStreamCursor(track, static_cast<int>(track->GetElementID(4))), 1));
    StoreTraceFromAnotherThread();
    RecordingWhileAsked boxes(m_fibre.runData.GetStore(), [&] { StoreTraceFromAnotherThread(); });
    boxes.Answer(IDYES);
    const int unlocked = CV7Stream::UnlockedReads();

    QTest::keyClick(&Waterfall().GetMainGraph(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Split this latency track into two tracks?"});
    EXPECT_FALSE(boxes.heldWhileAsked);
    EXPECT_EQ(FocusCount(), 32);
    const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
    auto* part = dynamic_cast<CV7Substream*>(
        m_fibre.runData.GetRootFolder().FindNode("Root Folder/Recording/Tracks for Spikes/Track2"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(track->GetElementCount(), 5);
    EXPECT_EQ(part->GetElementCount(), marks - 5);
}

// A mark dragged onto the end of another track asks whether to join the two. The recording stores while the
// question is up. The question's event loop may delete the focus, which closes the waterfall: the window goes
// once its mouse handling has returned, and nothing is joined.
TEST_F(WaterfallWindowTest, JoiningByDragAsksWithoutTheLockAndOutlivesTheWaterfallClosing)
{
    ASSERT_TRUE(ShownAndReplotted());
    CV7Substream* track = MakeTrack(4, "Track1");
    ASSERT_NE(track, nullptr);
    ASSERT_GE(track->GetElementCount(), 20);
    CCWGraph& graph = Waterfall().GetMainGraph();
    const QPointer<CV7BrowserChild> waterfall(&Waterfall());
    bool closedWhileAsked = false;
    bool asking = false;
    QObject::connect(waterfall.data(), &QObject::destroyed, [&] { closedWhileAsked = asking; });
    // Where a mark of a track is on the graph: its trace's baseline at its latency.
    const auto at = [&](CV7Substream* s, int index) {
        const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
        const CStreamElement* mark = s->GetElement(index);
        const int trace = m_fibre.focus->IndexOfElementID(static_cast<std::uint32_t>(mark->GetReferenceID()));
        const double ms = (mark->GetStartTime() - m_fibre.focus->GetElement(trace)->GetStartTime()) * 1000.0;
        const CWMapping m = graph.Mapping();
        return QPoint(static_cast<int>(m.PixelX(ms) + 0.5),
                      static_cast<int>(m.PixelY(Waterfall().GetPlot().GetTraceBaseline(trace)) + 0.5));
    };
    struct Case
    {
        const char* name;
        bool deleteFocus;
        bool joined;
    };
    for (const Case& c : {Case{"joined", false, true}, Case{"the focus deleted", true, false}})
    {
        SCOPED_TRACE(c.name);
        // The track split after its fifth mark; the part's first mark dragged onto the track's last.
        m_fibre.env.boxes.Answer(IDYES);
        CV7Substream* part = nullptr;
        {
            const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
            part = SplitTrack(*track, 4, 0x0000ff, nullptr);
            ASSERT_NE(part, nullptr);
            m_dialog->AddToDisplay(part);
        }
        m_dialog->RefreshViews(0);
        const CNodeHandle<CV7Substream> tracks[] = {track, part};
        const QPoint from = at(part, 0);
        const QPoint to = at(track, 4);
        // The part is drawn once the pointer finds its first mark (a node deleted before may have left a plot
        // under the same node ID).
        ASSERT_TRUE(WaitFor([&] {
            QTest::mouseMove(&graph, from + QPoint(0, 5));
            QTest::mouseMove(&graph, from);
            return Waterfall().GetHoverCursor().GetSubstream() == part;
        }));
        RecordingWhileAsked boxes(m_fibre.runData.GetStore(), [&] { StoreTraceFromAnotherThread(); });
        boxes.Answer(IDYES);
        if (c.deleteFocus)
            boxes.meanwhile = [&] {
                {
                    // Deleted as the tree deletes it: storing threads look their streams up in its folder.
                    const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
                    delete m_fibre.focus;
                }
                EXPECT_TRUE(WaitFor([&] { return m_dialog->GetWaterfall() == nullptr; }));
            };
        asking = true;
        Drag(from, to);
        asking = false;
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0].rfind("Do you wish to join ", 0), 0u) << boxes.Texts()[0];
        EXPECT_FALSE(boxes.heldWhileAsked);
        // Joined, the dragged track takes the other's marks and the other goes.
        EXPECT_EQ(!tracks[0], c.joined);
        EXPECT_TRUE(tracks[1]);
        track = part;
    }
    EXPECT_FALSE(closedWhileAsked);
    // It goes as the event loop the mouse release came from takes its deferred deletions.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waterfall.isNull(); }, 60000));
    EXPECT_FALSE(m_fibre.env.app.App().HasErrorLog());
}

// A refresh runs under the store's lock while a recording waits for it: the graphs it changes are painted
// afterwards, by the event loop, once for all its changes, never from within it.
TEST_F(WaterfallWindowTest, ARefreshLeavesItsPaintingToTheEventLoop)
{
    ASSERT_TRUE(Replotted());
    m_dialog->show();
    QApplication::processEvents();
    struct PaintWatch : QObject
    {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                (store->IsHeldByThisThread() ? underLock : afterwards) += 1;
            return false;
        }
        const CV7Stream* store = nullptr;
        int underLock = 0;
        int afterwards = 0;
    } watch;
    watch.store = &m_fibre.runData.GetStore();
    auto* chart = dynamic_cast<CV7StripChartChild*>(m_dialog->GetStripChart());
    ASSERT_NE(chart, nullptr);
    for (QWidget* graph :
         {static_cast<QWidget*>(&chart->GetMainGraph()), static_cast<QWidget*>(&chart->GetOverviewGraph()),
          static_cast<QWidget*>(&Waterfall().GetMainGraph())})
        graph->installEventFilter(&watch);
    // A wider view replots the strip chart, its overview's selection band and the waterfall.
    CBrowseContext& context = m_dialog->GetContext();
    context.SetViewWindow(context.GetViewStart(), context.GetViewEnd() + 1, 1);
    m_dialog->RefreshViews(0);
    EXPECT_EQ(watch.underLock, 0);
    EXPECT_TRUE(WaitFor([&] { return watch.afterwards > 0; }));
}

// The traces of selected elements stand out (the widest line), whichever and however many are selected.
TEST_F(WaterfallWindowTest, SelectedTracesAreDrawnWidest)
{
    ASSERT_TRUE(Replotted());
    CSelection& selection = m_dialog->GetContext().m_selection;
    std::set<int> chosen;
    for (int k : {1, 4, 25, 29})
    {
        const auto id = static_cast<int>(m_fibre.focus->GetElementID(k));
        chosen.insert(id);
        selection.SetSelected(CStreamCursor(m_fibre.focus, id), true);
    }
    m_dialog->RefreshViews(0);
    ASSERT_TRUE(Replotted());
    const std::vector<CWFPlotDescriptor>& plots = Waterfall().GetPlot().GetPlots();
    int widest = 0;
    for (std::size_t i = 0; i < plots.size(); ++i)
    {
        if (plots[i].m_cursor.GetSubstream() != m_fibre.focus)
            continue;
        const bool selected = chosen.contains(plots[i].m_cursor.GetElementID());
        EXPECT_EQ(Waterfall().GetMainGraph().GetPlotStyle(static_cast<int>(i) + 1).lineWidth == 5, selected) << i;
        widest += selected;
    }
    EXPECT_GT(widest, 0); // some chosen trace is among the current ones
}

TEST_F(WaterfallWindowTest, WidthAndStartKeepTheirLimits)
{
    ASSERT_TRUE(Replotted());
    auto* width = Control<CCWNumEdit>(CV7WaterfallChild::IDC_WIDTH);
    auto* start = Control<CCWNumEdit>(CV7WaterfallChild::IDC_START);
    // Autoscale off: the edits show the axis as it stands, its minimum and its width.
    Waterfall().GetMainGraph().SetAxisRange(CWAxis::X, 10.0, 40.0);
    Control<QCheckBox>(CV7WaterfallChild::IDC_AUTOSCALE)->click();
    EXPECT_EQ(start->GetValue(), 10.0);
    EXPECT_EQ(width->GetValue(), 30.0);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(Control<QScrollBar>(CV7WaterfallChild::IDC_TIME_BAR)->isHidden());
    struct Case
    {
        double typed, width, small, large;
    };
    for (const Case& c :
         {Case{0.05, 0.1, 0.001, 0.01}, Case{0.5, 0.5, 0.01, 0.1}, Case{50, 50, 0.1, 1}, Case{20000, 10000, 100, 1000}})
    {
        width->SetValue(c.typed);
        EXPECT_DOUBLE_EQ(width->GetValue(), c.width) << c.typed;
        EXPECT_DOUBLE_EQ(start->GetIncrement(), c.small) << c.typed;
        EXPECT_DOUBLE_EQ(start->GetLargeIncrement(), c.large) << c.typed;
    }
    width->SetValue(20);
    start->SetValue(5);
    Control<QPushButton>(CV7WaterfallChild::IDC_PAGE_BACK)->click();
    EXPECT_EQ(start->GetValue(), 0.0);
    Control<QPushButton>(CV7WaterfallChild::IDC_PAGE_FORWARD)->click();
    EXPECT_EQ(start->GetValue(), 20.0);
    EXPECT_EQ(Waterfall().GetMainGraph().GetAxisMinimum(CWAxis::X), 20.0);
}

TEST_F(WaterfallWindowTest, CursorsReadOutAndWindowPairsShareTheirX)
{
    ASSERT_TRUE(Replotted());
    CV7WaterfallChild& w = Waterfall();
    auto* readout = Control<QLabel>(CV7WaterfallChild::IDC_READOUT);
    Control<QCheckBox>(CV7WaterfallChild::IDC_CURSORS)->click();
    const double xMax = w.GetMainGraph().GetAxisMaximum(CWAxis::X);
    EXPECT_NEAR(w.GetMainGraph().GetCursorX(1), 0.3 * xMax, 1e-9);
    EXPECT_EQ(readout->text(),
              QString::asprintf("Left: %.1f  Right: %.1f  Difference: %.1f ms", 0.3 * xMax, 0.6 * xMax, 0.3 * xMax));
    for (int c = 3; c <= 9; ++c)
        EXPECT_FALSE(w.GetMainGraph().GetCursorVisible(c)) << c;
    w.OnGraphCursorChange(5, 12.0, -3.0);
    EXPECT_EQ(w.GetMainGraph().GetCursorX(6), 12.0);
    // Both cursors of the pair remember the shared x, so that the pair shows there again.
    EXPECT_EQ(w.GetPlot().GetCursorPos(5), std::pair(12.0, -3.0));
    EXPECT_EQ(w.GetPlot().GetCursorPos(6).first, 12.0);
    w.OnGraphCursorChange(8, 7.0, -3.0);
    EXPECT_EQ(w.GetMainGraph().GetCursorX(7), 7.0);
    Control<QCheckBox>(CV7WaterfallChild::IDC_CURSORS)->click();
    EXPECT_EQ(w.GetMainGraph().GetCursorX(1), -10000.0);
    EXPECT_TRUE(readout->text().isEmpty());
}

TEST_F(WaterfallWindowTest, ClosingMidReplotStopsIt)
{
    ASSERT_TRUE(Replotted());
    Waterfall().GetPlot().GetFlags().rebuild = true;
    Waterfall().RequestReplot(1);
    platform::PumpMessages(); // the replot starts; its slices wait for the event loop
    m_dialog->CloseWaterfall();
    QApplication::processEvents();
    EXPECT_EQ(m_dialog->GetWaterfall(), nullptr);
}

// The waterfall closed (its box in the strip chart set to "Open/Close Waterfall") while its replot asks whether to
// go on: it goes once the replot has returned from the question, and the answer plots nothing more.
// The waterfall closed from the strip chart, or the whole browser deleted, while the waterfall's replot asks
// whether to go on: the waterfall goes once the question's call has returned.
TEST_F(WaterfallWindowTest, AWaterfallClosedWhileItsReplotAsksGoesAfterTheAnswer)
{
    struct Case
    {
        const char* name;
        bool wholeBrowser;
    };
    for (const Case c : {Case{"waterfall closed", false}, Case{"browser deleted", true}})
    {
        SCOPED_TRACE(c.name);
        // A clock that, once running, is a second later at every reading: the question comes within one replot.
        double now = 0.0;
        bool running = false;
        CWaterfallView::SetFactory([&](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) {
            return new CV7WaterfallChild(&runData, &context, &dialog, 7, [&] { return running ? now += 1.0 : now; });
        });
        delete std::exchange(m_dialog, new CV7BrowserDlg(&m_fibre.runData, m_fibre.folder));
        // The waterfall opened as a user opens it: its stream chosen in the strip chart's box.
        QComboBox& combo = dynamic_cast<CV7StripChartChild*>(m_dialog->GetStripChart())->GetWaterfallCombo();
        combo.setCurrentIndex(combo.findData(m_fibre.focus->GetNodeID()));
        ASSERT_TRUE(ShownAndReplotted());
        const QPointer<CV7WaterfallChild> waterfall(&Waterfall());
        platform::InstallQtPlatform(); // the program's own box
        std::string asked;
        bool keptUnderTheQuestion = false;
        QTimer answerer;
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = platform::FromQString(box->text());
            running = false;
            if (c.wholeBrowser)
                delete std::exchange(m_dialog, nullptr);
            else
                combo.setCurrentIndex(0);
            keptUnderTheQuestion = !waterfall.isNull();
            box->button(QMessageBox::Yes)->click();
        });
        answerer.start();
        running = true;
        Control<CCWNumEdit>(CV7WaterfallChild::IDC_SPACING)->SetValue(2.0); // every trace plotted again
        EXPECT_TRUE(WaitFor([&] { return waterfall.isNull(); }));
        answerer.stop();
        platform::SetMessageBoxBackend(&m_fibre.env.boxes);
        EXPECT_EQ(asked, "The waterfall plot is taking a long time. Continue plot?");
        EXPECT_TRUE(keptUnderTheQuestion);
        if (m_dialog)
        {
            EXPECT_EQ(m_dialog->GetWaterfall(), nullptr);
        }
        EXPECT_FALSE(m_fibre.env.app.App().HasErrorLog());
        if (!m_dialog)
            m_dialog = new CV7BrowserDlg(&m_fibre.runData, m_fibre.folder);
    }
}

// A browser outlives its document when its deletion was deferred (a close asked inside one of its handlers, or
// File > Exit closing the documents while a device's wait runs the event loop): its waterfall's own streams then
// go without reaching the freed document (a use after free under the address sanitizer).
TEST_F(WaterfallWindowTest, AWaterfallDeletedAfterItsDocumentWentReachesNothingOfIt)
{
    // The program's storage shortcuts read the store of each stream that goes: the document each one names.
    struct ReleaseWatch : RecordingHost
    {
        void ReleaseStorageShortcut(CV7Substream* substream) override { documents.push_back(substream->GetRunData()); }
        std::vector<const CV7RunData*> documents;
    } host;
    auto runData = std::make_unique<CV7RunData>("Root Folder");
    CV7Folder* folder = runData->GetRootFolder().AddFolder(0, "Recording");
    CV7Substream* spikes = folder->AddSubstream(2, 0, "Spikes");
    for (int i = 0; i < 20; ++i)
        spikes->AddElementID(StoreWave(*runData, 0.5 * i, 5e-5, std::vector<float>(333, 0.1f)), 0, 0);
    auto* dialog = new CV7BrowserDlg(runData.get(), folder);
    dialog->GetContext().SetFocusNode(spikes);
    dialog->RefreshViews(0);
    ASSERT_NE(dialog->GetWaterfall(), nullptr);
    const CV7RunData* freed = runData.get();
    runData.reset();
    host.documents.clear();
    delete dialog;
    EXPECT_FALSE(host.documents.empty()) << "the waterfall's own streams went";
    EXPECT_EQ(std::count(host.documents.begin(), host.documents.end(), freed), 0);
    EXPECT_FALSE(m_fibre.env.app.App().HasErrorLog());
}

// The recording goes on under any dialog the user opens (preferences, a rating preview, a scale editor): while
// one runs its modal loop the waterfall draws each trace as it is stored.
TEST_F(WaterfallWindowTest, TracesStoredUnderAModalDialogAreDrawnWhileItIsOpen)
{
    ASSERT_TRUE(Replotted());
    m_dialog->GetContext().SetAutoScroll(1);
    auto drawn = [&](int id) {
        const std::vector<CWFPlotDescriptor>& plots = Waterfall().GetPlot().GetPlots();
        return std::any_of(plots.begin(), plots.end(), [&](const CWFPlotDescriptor& d) {
            return d.m_cursor.GetSubstream() == m_fibre.focus && d.m_cursor.GetElementID() == id;
        });
    };
    bool underDialog = false;
    bool drawnUnderDialog = false;
    QDialog preferences;
    QTimer::singleShot(0, &preferences, [&] {
        underDialog = QApplication::activeModalWidget() == &preferences;
        StoreTraceFromAnotherThread();
        m_fibre.runData.GetChangeLogSet().NotifyWindows(1);
        int id = 0;
        {
            const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
            id = static_cast<int>(m_fibre.focus->GetElementID(m_fibre.focus->GetElementCount() - 1));
        }
        drawnUnderDialog = WaitFor([&] { return drawn(id); });
        preferences.reject();
    });
    preferences.exec();
    EXPECT_TRUE(underDialog);
    EXPECT_TRUE(drawnUnderDialog);
}

TEST_F(WaterfallWindowTest, ANewUserMakesATrackAndDragsAMark)
{
    ASSERT_TRUE(Replotted());
    // A double-click on trace 4's response.
    CV7Substream* track = MakeTrack(4, "Track1");
    auto* tracks = m_dialog->GetLatencyTracks();
    ASSERT_NE(tracks, nullptr);
    m_dialog->OnCommand(ID_CREATE_LATENCY_TRACKS); // already open: the same window
    EXPECT_EQ(m_dialog->GetLatencyTracks(), tracks);
    CV7WaterfallChild& w = Waterfall();
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(m_dialog->GetContext().IsDisplayed(track)); // the browser shows the new track
    ASSERT_GE(track->GetElementCount(), 20);
    ASSERT_TRUE(WaitFor([&] { return w.GetPlot().FindSubstreamDescriptor(track->GetNodeID()) >= 0; }));

    // Drag its first mark (trace 0) a millisecond later.
    const int plot = w.GetPlot().FindSubstreamDescriptor(track->GetNodeID());
    const CStreamElement* first = track->GetElement(0);
    const double t0 = m_fibre.focus->GetElement(0)->GetStartTime();
    const double x = (first->GetStartTime() - t0) * 1000.0;
    w.OnGraphPlotHover(0, x, w.GetPlot().GetTraceBaseline(0), plot);
    w.OnGraphMouseDown(1, 0, 10, 10);
    w.OnGraphMouseMove(1, 0, 20, 10);
    w.OnGraphAreaHover(x + 1.0, w.GetPlot().GetTraceBaseline(0));
    w.OnGraphMouseUp(1, 0, 20, 10);
    EXPECT_NEAR((track->GetElement(0)->GetStartTime() - t0) * 1000.0, x + 1.0, 1e-6);
    EXPECT_TRUE(m_fibre.env.boxes.Texts().empty());
}

// A mark dragged with the mouse on the shown waterfall is one undo step, which Ctrl+Z and Ctrl+Y take back and
// do again from the browser and from the tree alike.
TEST_F(WaterfallWindowTest, ADraggedMarkIsOneUndoStepInTheBrowserAndTheTree)
{
    ASSERT_TRUE(ShownAndReplotted());
    CV7Substream* track = MakeTrack(4, "Track1");
    ASSERT_NE(track, nullptr);
    CV7WaterfallChild& w = Waterfall();
    ASSERT_TRUE(WaitFor([&] { return w.GetPlot().FindSubstreamDescriptor(track->GetNodeID()) >= 0; }));
    ASSERT_TRUE(Replotted());
    CCWGraph& graph = w.GetMainGraph();
    const auto at = [&](double ms, int trace) {
        const CWMapping m = graph.Mapping();
        return QPoint(static_cast<int>(m.PixelX(ms) + 0.5),
                      static_cast<int>(m.PixelY(w.GetPlot().GetTraceBaseline(trace)) + 0.5));
    };
    const auto id = static_cast<std::uint32_t>(track->GetElementID(1));
    const auto place = [&] {
        const CStreamElement* mark = m_fibre.runData.GetStore().GetElement(id);
        return std::pair(mark->GetStartTime(), mark->GetReferenceID());
    };
    const auto before = place();
    const double t1 = m_fibre.focus->GetElement(1)->GetStartTime();
    const double x = (before.first - t1) * 1000.0;
    const int recordsBefore = static_cast<int>(m_fibre.runData.GetUndoManager().GetRecords().size());

    // The second mark (on trace 1) pressed, carried and released 3 ms later.
    Drag(at(x, 1), at(x + 3.0, 1));
    const auto after = place();
    ASSERT_EQ(after.second, before.second);
    const double pixelMs = 1.0 / (graph.Mapping().PixelX(1.0) - graph.Mapping().PixelX(0.0));
    EXPECT_NEAR((after.first - t1) * 1000.0, x + 3.0, pixelMs);
    EXPECT_EQ(m_fibre.runData.GetUndoManager().GetRecords().size(), recordsBefore + 1u);

    CV7TreeView tree(m_fibre.runData, nullptr);
    tree.show();
    struct Step
    {
        QWidget* where;
        Qt::Key key;
        std::pair<double, int> expected;
    };
    for (const Step& step : {Step{&graph, Qt::Key_Z, before}, Step{&tree, Qt::Key_Y, after},
                             Step{&tree, Qt::Key_Z, before}, Step{&graph, Qt::Key_Y, after}})
    {
        QTest::keyClick(step.where, step.key, Qt::ControlModifier);
        EXPECT_EQ(place(), step.expected) << step.key;
        // The mark stays where the track lists its marks: in time order.
        EXPECT_EQ(track->IndexOfElementID(id), 1);
    }
    EXPECT_TRUE(m_fibre.env.boxes.Texts().empty());
}

// Changes reach the window queued: by the time it reads them, the node of any of them may be gone. Each
// deletion here happens before the window reads the changes that came before it.
TEST_F(WaterfallWindowTest, NodesDeletedWhileItsChangesWaitLeaveThePlotWhole)
{
    ASSERT_TRUE(Replotted());
    CV7Substream* first = MakeTrack(4, "Track1");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Waterfall().GetPlot().FindSubstreamDescriptor(first->GetNodeID()) >= 0; }));
    CV7Folder* tracks = first->GetParent();
    const auto markedTrack = [&](const char* name) {
        CV7Substream* track = tracks->AddSubstream(first->GetKind(), 0, name);
        track->AddElementID(first->GetElementIDs().back(), 0, 0);
        return track;
    };
    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a folder the waterfall does not show",
         [&] {
             CV7Folder* other = m_fibre.runData.GetRootFolder().AddFolder(0, "Other");
             other->AddSubstream(2, 0, "Unused");
             delete other;
         }},
        {"a track it shows, right after marks were appended",
         [&] {
             CV7Substream* track = markedTrack("Shown");
             m_dialog->GetContext().SetDisplayed({m_fibre.focus, first, track});
             platform::PumpMessages();
             track->AddElementID(first->GetElementIDs().front(), 0, 0);
             delete track;
         }},
        {"a track joined to another", [&] { JoinTracks(m_fibre.runData, *first, *markedTrack("Joined"), false); }},
        {"a track whose marks were removed down to one",
         [&] {
             CV7Substream* track = markedTrack("Short");
             track->AddElementID(first->GetElementIDs().front(), 0, 0);
             track->RemoveElementRange(1, 1, 1, 1);
             delete track;
         }},
        {"the focus itself", [&] { delete m_fibre.focus; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.act();
        platform::PumpMessages();
        // Without its focus the browser may close the waterfall.
        const auto waterfall = [&] { return dynamic_cast<CV7WaterfallChild*>(m_dialog->GetWaterfall()); };
        EXPECT_TRUE(WaitFor([&] { return !waterfall() || !waterfall()->IsReplotRunning(); }));
        if (waterfall())
        {
            for (const CWFPlotDescriptor& d : waterfall()->GetPlot().GetPlots())
                EXPECT_TRUE(!d.m_cursor.IsSet() || d.m_cursor.GetSubstream() != nullptr);
        }
    }
    EXPECT_EQ(Reports(m_fibre.env.app.App()), 0);
}

TEST_F(WaterfallWindowTest, ClassificationDialogsCloseThroughTheBrowserOnce)
{
    m_dialog->OnCommand(ID_BROWSER_MANUAL_CLASSIFICATION);
    auto* manual = dynamic_cast<CManualClassificationDlg*>(m_dialog->GetManualClassification());
    ASSERT_NE(manual, nullptr);
    m_dialog->OnCommand(ID_BROWSER_MANUAL_CLASSIFICATION); // already open: no second one
    EXPECT_EQ(m_dialog->GetManualClassification(), manual);
    QTest::keyClick(manual, Qt::Key_Escape);
    EXPECT_EQ(m_dialog->GetManualClassification(), nullptr);
    EXPECT_EQ(manual->Close(), 0); // a second close sends nothing more
}

// A classification that records how it was run.
class TestClassification : public CAutomaticClassification
{
public:
    using CAutomaticClassification::CAutomaticClassification;
    std::string GetName() const override { return "Test"; }
    void Classify() override
    {
        ++runs;
        label = platform::FindControl<QPushButton>(this, IDC_CLASSIFY)->text().toStdString();
        folder = GetResultFolder();
        m_bRunning = 1;
        platform::FindControl<QPushButton>(this, IDC_CLASSIFY)->click(); // a second click: cancel only
        m_bRunning = 0;
    }
    int runs = 0;
    std::string label;
    CV7Folder* folder = reinterpret_cast<CV7Folder*>(1);
};

// A classification that pumps until it is told to end; what it saw is kept outside it, as it may be deleted.
class PumpingClassification : public CAutomaticClassification
{
public:
    struct Seen
    {
        bool running = false;
        bool ended = false;
        int pumps = 0;
    };
    PumpingClassification(Seen& seen, CV7RunData* runData, CBrowseContext* context, QWidget* parent, HWND owner)
        : CAutomaticClassification(190, runData, context, parent, owner), m_seen(seen)
    {
    }
    std::string GetName() const override { return "Pumping"; }
    void Classify() override
    {
        Seen& seen = m_seen;
        m_bRunning = 1;
        seen.running = true;
        while (seen.pumps < 1000)
        {
            ++seen.pumps;
            if (!PumpMessages())
            {
                seen.ended = true;
                break;
            }
        }
        seen.running = false;
        if (seen.ended)
            return; // the dialog may be gone
        m_bRunning = 0;
    }

private:
    Seen& m_seen;
};

// Records when a dialog's close reaches its owner.
class CloseRecorder : public platform::IMessageTarget
{
public:
    explicit CloseRecorder(const PumpingClassification::Seen& seen) : m_seen(seen) {}
    ~CloseRecorder() override { platform::UnregisterWindow(handle); }
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_BROWSER_TOOL_CLOSED)
            closedWhileRunning.push_back(m_seen.running);
        return 1;
    }
    const PumpingClassification::Seen& m_seen;
    HWND handle = platform::RegisterWindow(this);
    std::vector<bool> closedWhileRunning;
};

// What happens while a classification pumps: it is closed, its result folder is deleted, its browser (with the
// document) goes. Each ends the run at the next pump, and the dialog is not deleted under its own run.
TEST_F(WaterfallWindowTest, ClassificationRunEndsWhenItsWorldChangesDuringItsPump)
{
    enum class Event
    {
        DialogClosed,
        ResultFolderDeleted,
        BrowserDeleted
    };
    for (const Event event : {Event::DialogClosed, Event::ResultFolderDeleted, Event::BrowserDeleted})
    {
        SCOPED_TRACE(static_cast<int>(event));
        if (!m_dialog)
        {
            m_dialog = new CV7BrowserDlg(&m_fibre.runData, m_fibre.folder);
            m_dialog->GetContext().SetFocusNode(m_fibre.focus);
        }
        m_dialog->GetContext().m_cursor = CStreamCursor(m_fibre.focus, m_fibre.focus->GetElementID(0));
        PumpingClassification::Seen seen;
        CloseRecorder owner(seen);
        auto* c = new PumpingClassification(seen, &m_fibre.runData, &m_dialog->GetContext(), m_dialog, owner.handle);
        const QPointer<PumpingClassification> alive(c);
        QTimer::singleShot(0, [&] {
            switch (event)
            {
            case Event::DialogClosed: QTest::keyClick(c, Qt::Key_Escape); break;
            case Event::ResultFolderDeleted:
            {
                CV7Folder* folder = c->GetResultFolder();
                ASSERT_NE(folder, nullptr);
                ASSERT_EQ(folder->GetParent()->ExtractChild(folder, 1), 0);
                delete folder;
                break;
            }
            case Event::BrowserDeleted:
                delete m_dialog;
                m_dialog = nullptr;
                break;
            }
        });
        platform::FindControl<QPushButton>(c, CAutomaticClassification::IDC_CLASSIFY)->click();
        EXPECT_TRUE(seen.ended);
        EXPECT_LT(seen.pumps, 1000);
        EXPECT_EQ(alive.isNull(), event == Event::BrowserDeleted);
        // The owner learns of the close once the run has returned.
        EXPECT_EQ(owner.closedWhileRunning,
                  event == Event::DialogClosed ? std::vector<bool>{false} : std::vector<bool>{});
        delete alive.data();
    }
}

TEST_F(WaterfallWindowTest, ClassifyWithoutASourceReportsAndStillRuns)
{
    m_dialog->GetContext().m_cursor.Reset();
    const int before = Reports(m_fibre.env.app.App());
    TestClassification c(190, &m_fibre.runData, &m_dialog->GetContext(), nullptr, 0);
    platform::FindControl<QPushButton>(&c, CAutomaticClassification::IDC_CLASSIFY)->click();
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(c.label, "Cancel");
    EXPECT_EQ(c.folder, nullptr);
    EXPECT_TRUE(c.IsCancelRequested());
    EXPECT_EQ(Reports(m_fibre.env.app.App()), before + 1);
    EXPECT_EQ(platform::FindControl<QPushButton>(&c, CAutomaticClassification::IDC_CLASSIFY)->text(), "Classify");

    // With a cursor on the focus, the result goes into a new folder "Test" beside it.
    m_dialog->GetContext().m_cursor = CStreamCursor(m_fibre.focus, m_fibre.focus->GetElementID(0));
    platform::FindControl<QPushButton>(&c, CAutomaticClassification::IDC_CLASSIFY)->click();
    ASSERT_NE(c.folder, nullptr);
    EXPECT_EQ(c.folder->GetName(), "Test");
    EXPECT_EQ(c.folder->GetParent(), m_fibre.folder);
}

// The browser and the latency tool are kept above the main window, as a dialog is above its owner: as plain
// windows they dropped behind it whenever it was clicked.
TEST_F(WaterfallWindowTest, ToolWindowsStayAboveTheMainWindow)
{
    QMainWindow main;
    CV7BrowserDlg browser(&m_fibre.runData, m_fibre.folder, &main);
    CLatencyDlg latency(&main, {});
    for (const QWidget* tool : std::initializer_list<const QWidget*>{&browser, &latency})
    {
        SCOPED_TRACE(tool->windowTitle().toStdString());
        EXPECT_EQ(tool->windowType(), Qt::Dialog);
        EXPECT_TRUE(tool->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }
}

// A browser stays above the main window, so where it first opens decides whether the main window's menu can still
// be reached: at the main window's top it covered the menu bar, and clicking the main window did not bring it back.
TEST_F(WaterfallWindowTest, ABrowserFirstOpensInTheMainWindowsClientAreaBelowItsMenu)
{
    QMainWindow main;
    main.menuBar()->addMenu("File");
    main.addToolBar("File")->addAction("New");
    main.setCentralWidget(new QWidget);
    main.setGeometry(100, 100, 1200, 900);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    if (main.screen()->availableGeometry().bottom() < main.centralWidget()->mapToGlobal(QPoint(0, 600)).y())
        GTEST_SKIP() << "The screen is too small for a browser below the menu (ctest runs this on a larger one)";
    // On the spikes, whose browser has no stored placement yet (the fixture's browser shows their folder).
    CV7BrowserDlg browser(&m_fibre.runData, m_fibre.focus, &main);
    ASSERT_TRUE(kivex_test::WaitForFramedWindow(browser));
    const QRect bars(main.menuBar()->mapToGlobal(QPoint(0, 0)),
                     main.centralWidget()->mapToGlobal(QPoint(main.width() - 1, -1)));
    // The title bar too: over the tool bar it hid the tool bar's buttons.
    EXPECT_FALSE(browser.frameGeometry().intersects(bars));
    EXPECT_EQ(browser.frameGeometry().top(), main.centralWidget()->mapToGlobal(QPoint(0, 0)).y());
}

// A browser comes back with its frame where the user left it and at the size it had, opening after opening: the
// inside's corner stored and restored as the frame's came back one title bar lower than it was left, and a frame's
// size restored as the inside's grew the window by the frame each time. Under a window manager (KIVEX_TEST_FRAMED set)
// the frame is real and the test waits for it.
TEST_F(WaterfallWindowTest, ABrowserReopensWithItsFrameWhereItWasLeft)
{
    const QPoint corner(300, 229);
    const QSize size(900, 650);
    if (!QGuiApplication::primaryScreen()->availableGeometry().contains(QRect(corner, size + QSize(50, 50))))
        GTEST_SKIP() << "The screen is too small for the browser (ctest runs this on a larger one)";
    for (int opening = 1; opening <= 3; ++opening)
    {
        SCOPED_TRACE(opening);
        CV7BrowserDlg browser(&m_fibre.runData, m_fibre.focus, nullptr);
        ASSERT_TRUE(kivex_test::WaitForFramedWindow(browser));
        if (opening == 1)
        {
            browser.move(corner);
            browser.resize(size);
            ASSERT_TRUE(WaitFor([&browser, corner] { return browser.frameGeometry().topLeft() == corner; }));
        }
        EXPECT_EQ(browser.frameGeometry().topLeft(), corner);
        EXPECT_EQ(browser.size(), size);
        browser.close();
    }
}

// A tool dialog that works on what a window shows (the latency tracks on the waterfall, the pulse definitions on
// the stimulator) stands beside that window where the screen has room, and otherwise against the screen's edge on
// the side with more room, level with the window's top: it then covers least of the window.
TEST(PlaceBesideTest, ADialogStandsBesideItsWindowOrCoversLeastOfIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() < 1600)
        GTEST_SKIP() << "The screen is too small for these windows (ctest runs this on a larger one)";
    enum class Side
    {
        RightOfIt,
        LeftOfIt,
        ScreensRightEdge,
        ScreensLeftEdge
    };
    const std::vector<std::tuple<const char*, QRect, Side>> cases = {
        {"room on the right", QRect(50, 60, 900, 700), Side::RightOfIt},
        {"room on the left", QRect(640, 60, 900, 700), Side::LeftOfIt},
        {"none, more on the right", QRect(310, 60, 800, 700), Side::ScreensRightEdge},
        {"none, more on the left", QRect(500, 60, 800, 700), Side::ScreensLeftEdge},
    };
    for (const auto& [name, placed, side] : cases)
    {
        SCOPED_TRACE(name);
        QWidget window;
        window.move(placed.topLeft());
        window.resize(placed.size());
        window.show();
        QWidget dialog(&window, Qt::Dialog);
        dialog.resize(540, 300);
        dialog.show();
        ASSERT_TRUE(kivex_test::WaitForFramedWindow(window) && kivex_test::WaitForFramedWindow(dialog));
        platform::PlaceBeside(&dialog, &window);
        const QRect beside = window.frameGeometry();
        const int width = dialog.frameGeometry().width();
        const int left = side == Side::RightOfIt          ? beside.right() + 1
                         : side == Side::LeftOfIt         ? beside.left() - width
                         : side == Side::ScreensRightEdge ? area.right() + 1 - width
                                                          : area.left();
        EXPECT_TRUE(WaitFor([&] { return dialog.frameGeometry().topLeft() == QPoint(left, beside.top()); }))
            << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " for " << left << ","
            << beside.top();
    }
}

TEST(SONParamDlgTest, TheRangeKeepsAtLeastTwoSamples)
{
    AppEnvironment env;
    CSONParamDlg dlg;
    dlg.m_nFirstSample = 0;
    dlg.m_nLastSample = 39;
    dlg.m_dSamplePeriod = 5e-5;
    dlg.OnInitDialog();
    auto* from = platform::FindControl<CCWNumEdit>(&dlg, CSONParamDlg::IDC_FROM_SAMPLE);
    auto* to = platform::FindControl<CCWNumEdit>(&dlg, CSONParamDlg::IDC_TO_SAMPLE);
    EXPECT_EQ(from->GetMaximum(), 38.0);
    EXPECT_EQ(to->GetMaximum(), 40.0);
    EXPECT_EQ(platform::FindControl<QLabel>(&dlg, CSONParamDlg::IDC_TO_TIME)->text(), "2.0 ms");
    from->SetValue(10);
    to->SetValue(11); // one more than "From sample": moves to two more
    EXPECT_EQ(to->GetValue(), 12.0);
    dlg.accept();
    EXPECT_EQ(dlg.m_nFirstSample, 9);
    EXPECT_EQ(dlg.m_nLastSample, 11);
}
} // namespace
