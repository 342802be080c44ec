// The waterfall worked with the mouse and keys as a user works it, on a shown stream browser (offscreen):
// rectangle selection, the zoom and selection modes of the strip chart's buttons, dragging a selection, the
// element pop-up while hovering, and the context menu's editing commands.
#include "../../discrimination/DriftingFibre.h"

#include "browser/BrowseContext.h"
#include "browser/ElementInfo.h"
#include "browser/TreeOpeners.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "run_data/V7RunData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

using namespace kivex_test;

namespace
{
constexpr int kSelectModeButton = 1568;
constexpr int kZoomModeButton = 1569;

class WaterfallMouseTest : public ::testing::Test
{
protected:
    WaterfallMouseTest()
    {
        InstallStripChart();
        InstallWaterfall();
        m_dialog = new CV7BrowserDlg(&m_fibre.runData, m_fibre.folder);
        m_dialog->GetContext().SetFocusNode(m_fibre.focus);
        m_dialog->RefreshViews(0);
        m_dialog->setGeometry(50, 50, 1200, 900);
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
    }
    ~WaterfallMouseTest() override
    {
        // With it the browsers a command opened (deleting one deletes other top-level windows, its pop-ups).
        std::vector<QPointer<CV7BrowserDlg>> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* browser = qobject_cast<CV7BrowserDlg*>(w); browser && browser != m_dialog)
                opened.emplace_back(browser);
        for (const QPointer<CV7BrowserDlg>& browser : opened)
            delete browser.data();
        delete m_dialog;
        CStripChartView::SetFactory(nullptr);
        CWaterfallView::SetFactory(nullptr);
        CV7BrowserDlg::SetToolOpeners(nullptr, nullptr);
    }
    CV7WaterfallChild& Waterfall() { return *dynamic_cast<CV7WaterfallChild*>(m_dialog->GetWaterfall()); }
    CCWGraph& Graph() { return Waterfall().GetMainGraph(); }
    bool Replotted()
    {
        return WaitFor([&] { return !Waterfall().IsReplotRunning() && !Waterfall().GetPlot().GetPlots().empty(); });
    }
    void ShowOverlapped()
    {
        platform::FindControl<QComboBox>(&Waterfall(), CV7WaterfallChild::IDC_TYPE)->setCurrentIndex(1);
        ASSERT_TRUE(WaitFor([&] { return Waterfall().GetPlot().IsOverlapped(); }));
        ASSERT_TRUE(Replotted());
    }
    // The graph pixel of a point in axis units (ms, value).
    QPoint At(double x, double y)
    {
        const CWMapping m = Graph().Mapping();
        return QPoint(static_cast<int>(m.PixelX(x) + 0.5), static_cast<int>(m.PixelY(y) + 0.5));
    }
    // The pixel of sample k of a current trace, where the pointer finds that trace.
    QPoint OnTrace(int trace, int k)
    {
        const auto* w = static_cast<const CWaveformElement*>(m_fibre.focus->GetElement(trace));
        return At(k * DriftingFibre::kPeriod * 1000.0,
                  w->SampleValue(k) + Waterfall().GetPlot().GetTraceBaseline(trace));
    }
    void ClickButton(int id)
    {
        QTest::mouseClick(platform::FindControl<CCWButton>(m_dialog->GetStripChart(), id), Qt::LeftButton);
    }
    // A left-button drag on the graph from one pixel to another, with the pointer brought there first.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseMove(&Graph(), from);
        QTest::mousePress(&Graph(), Qt::LeftButton, keys, from);
        QTest::mouseMove(&Graph(), (from + to) / 2);
        QTest::mouseMove(&Graph(), to);
        QTest::mouseRelease(&Graph(), Qt::LeftButton, keys, to);
    }
    std::set<int> SelectedTraces()
    {
        std::set<int> traces;
        for (const CStreamCursor& c : m_dialog->GetContext().m_selection.GetCursorList())
            traces.insert(m_fibre.focus->IndexOfElementID(static_cast<std::uint32_t>(c.GetElementID())));
        return traces;
    }
    void Select(const std::vector<int>& traces)
    {
        std::list<CStreamCursor> cursors;
        for (int i : traces)
            cursors.emplace_back(m_fibre.focus, m_fibre.focus->GetElementID(i));
        m_dialog->GetContext().m_selection.SetSelectedList(cursors, true);
    }

    DriftingFibre m_fibre{12};
    CV7BrowserDlg* m_dialog = nullptr;
};

TEST_F(WaterfallMouseTest, ARectangleSelectsTheTracesItCovers)
{
    ASSERT_TRUE(Replotted());
    const double s = Waterfall().GetTraceSpacing();
    ASSERT_GT(s, 0.0);
    // Around traces 2 and 3 over most of their time.
    Drag(At(2.0, -2.05 * s), At(48.0, -3.95 * s));
    EXPECT_EQ(SelectedTraces(), (std::set<int>{2, 3}));
    // The graph shows what it showed before.
    EXPECT_NEAR(Graph().GetAxisMaximum(CWAxis::X), 49.95, 1e-6);
    // With Ctrl the next rectangle adds to the selection.
    Drag(At(2.0, -6.05 * s), At(48.0, -6.95 * s), Qt::ControlModifier);
    EXPECT_EQ(SelectedTraces(), (std::set<int>{2, 3, 6}));
}

TEST_F(WaterfallMouseTest, PointerModesFollowTheModeButtonsAtOnce)
{
    ASSERT_TRUE(Replotted());
    const double s = Waterfall().GetTraceSpacing();
    ClickButton(kZoomModeButton);
    // The first drag after choosing zoom mode zooms to traces 2 to 4 and 10 to 30 ms.
    Drag(At(10.0, -2.2 * s), At(30.0, -4.8 * s));
    EXPECT_EQ(Waterfall().GetCursorType(), CV7BrowserChild::kZoom);
    EXPECT_TRUE(SelectedTraces().empty());
    EXPECT_NEAR(Graph().GetAxisMinimum(CWAxis::X), 10.0, 0.1);
    EXPECT_NEAR(Graph().GetAxisMaximum(CWAxis::X), 30.0, 0.1);
    EXPECT_EQ(m_dialog->GetContext().GetCurrentElement(), 2);
    ASSERT_TRUE(Replotted());

    // Back in selection mode, the first drag selects and leaves the axes alone.
    ClickButton(kSelectModeButton);
    const double xMin = Graph().GetAxisMinimum(CWAxis::X);
    const double xMax = Graph().GetAxisMaximum(CWAxis::X);
    const double yMin = Graph().GetAxisMinimum(CWAxis::Y);
    const double yMax = Graph().GetAxisMaximum(CWAxis::Y);
    Drag(At(xMin + 0.05 * (xMax - xMin), yMax - 0.05 * (yMax - yMin)),
         At(xMax - 0.05 * (xMax - xMin), yMin + 0.05 * (yMax - yMin)));
    EXPECT_EQ(Waterfall().GetCursorType(), CV7BrowserChild::kDefaultArrow);
    EXPECT_FALSE(SelectedTraces().empty());
    EXPECT_EQ(Graph().GetAxisMinimum(CWAxis::X), xMin);
    EXPECT_EQ(Graph().GetAxisMaximum(CWAxis::X), xMax);
}

TEST_F(WaterfallMouseTest, OverlappedDragTakesTheWholeSelectionAndCtrlMakesItACopy)
{
    ASSERT_TRUE(Replotted());
    ShowOverlapped();
    Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const QPoint press = OnTrace(4, 400);
    QTest::mouseMove(&Graph(), press);
    ASSERT_EQ(Waterfall().GetHoverCursor().GetSubstream(), m_fibre.focus);
    ASSERT_TRUE(Waterfall().GetInfo().isVisible()); // the hovered trace's text
    QTest::mousePress(&Graph(), Qt::LeftButton, {}, press);
    QTest::mouseMove(&Graph(), OnTrace(4, 600));
    EXPECT_EQ(Waterfall().GetDragList().size(), 10u);
    EXPECT_EQ(Waterfall().GetCursorType(), CV7BrowserChild::kMoveElements);
    // No element text pops up while the button is held.
    EXPECT_FALSE(Waterfall().GetInfo().isVisible());

    QTest::keyPress(&Graph(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Waterfall().GetCursorType(), CV7BrowserChild::kCopyElements);
    QTest::keyRelease(&Graph(), Qt::Key_Control); // the state after the release, as the system reports it
    EXPECT_EQ(Waterfall().GetCursorType(), CV7BrowserChild::kMoveElements);
    // Released inside its own graph the drag moves nothing.
    QTest::mouseRelease(&Graph(), Qt::LeftButton, {}, OnTrace(4, 600));
    EXPECT_TRUE(Waterfall().GetDragList().empty());
    EXPECT_EQ(m_fibre.focus->GetElementCount(), 12);
}

TEST_F(WaterfallMouseTest, LeavingATraceHidesItsTextAndEndsTheGesture)
{
    ASSERT_TRUE(Replotted());
    const double s = Waterfall().GetTraceSpacing();
    QTest::mouseMove(&Graph(), OnTrace(1, 100));
    ASSERT_EQ(Waterfall().GetHoverCursor().GetSubstream(), m_fibre.focus);
    ASSERT_TRUE(Waterfall().GetInfo().isVisible());
    // Far from any trace: between traces 5 and 6, beyond the traces' end.
    Graph().SetAxisRange(CWAxis::X, 0.0, 100.0);
    QTest::mouseMove(&Graph(), At(90.0, -6.0 * s));
    EXPECT_FALSE(Waterfall().GetHoverCursor().IsValid());
    EXPECT_FALSE(Waterfall().GetInfo().isVisible());
    EXPECT_EQ(Graph().GetTrackMode(), CWTrackMode::PlainEvents);
}

// Counts a widget's switches between enabled and disabled.
class EnabledChanges : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::EnabledChange;
        return false;
    }
    int count = 0;
};

// Each line or page step is one step however long the replot takes: the bar is disabled around it, which ends
// its own repeat.
TEST_F(WaterfallMouseTest, TimeBarStepsEndTheBarsRepeat)
{
    ASSERT_TRUE(Replotted());
    QTest::mouseClick(platform::FindControl<QCheckBox>(&Waterfall(), CV7WaterfallChild::IDC_AUTOSCALE), Qt::LeftButton);
    auto* bar = platform::FindControl<QScrollBar>(&Waterfall(), CV7WaterfallChild::IDC_TIME_BAR);
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible() && bar->width() > 40; }));
    auto* start = platform::FindControl<CCWNumEdit>(&Waterfall(), CV7WaterfallChild::IDC_START);
    const double before = start->GetValue();
    EnabledChanges changes;
    bar->installEventFilter(&changes);
    const QPoint rightArrow(bar->width() - 4, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, rightArrow);
    EXPECT_GT(start->GetValue(), before);
    EXPECT_EQ(changes.count, 2);
    EXPECT_TRUE(bar->isEnabled());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, rightArrow);
    bar->removeEventFilter(&changes);
}

// The pasted stream opens in a browser of its own and its name is edited in the tree, whichever node the tree
// showed before.
// A rectangle over three responses and Cut: nothing is selected or drawn white afterwards (the response moving up
// into their place was drawn as the cursor's), so a second Cut removes nothing the user did not choose.
TEST_F(WaterfallMouseTest, ACutLeavesNothingSelectedOrDrawnAsSelected)
{
    ASSERT_TRUE(Replotted());
    const double s = Waterfall().GetTraceSpacing();
    Drag(At(2.0, -2.05 * s), At(48.0, -4.95 * s));
    ASSERT_EQ(SelectedTraces(), (std::set<int>{2, 3, 4}));
    const auto noneWhite = [&] {
        for (std::size_t i = 0; i < Waterfall().GetPlot().GetPlots().size(); ++i)
            if (Graph().GetPlotStyle(static_cast<int>(i) + 1).lineColor == 0xFFFFFFu)
                return false;
        return !Waterfall().IsReplotRunning();
    };
    const int before = m_fibre.focus->GetElementCount();
    for (int cut = 1; cut <= 2; ++cut)
    {
        SCOPED_TRACE(cut);
        QTest::keyClick(&Graph(), Qt::Key_X, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor(noneWhite));
        EXPECT_EQ(m_fibre.focus->GetElementCount(), before - 3);
        EXPECT_TRUE(m_dialog->GetContext().m_selection.IsEmpty());
    }
}

// The context menu's Edit > Undo and Redo: enabled on a document that keeps an undo history, greyed on the live
// recording, which keeps none.
TEST_F(WaterfallMouseTest, UndoAndRedoAreGreyedOnTheLiveRecording)
{
    ASSERT_TRUE(Replotted());
    const auto undoRedoEnabled = [&] {
        std::vector<bool> enabled;
        QTimer reader;
        reader.setInterval(10);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            reader.stop();
            for (QAction* a : menu->actions())
                if (a->text() == "Edit" && a->menu())
                    for (QAction* item : a->menu()->actions())
                        if (item->text().startsWith("Undo") || item->text().startsWith("Redo"))
                            enabled.push_back(item->isEnabled());
            menu->close();
        });
        reader.start();
        const QPoint at = At(45.0, -8.5 * Waterfall().GetTraceSpacing());
        QTest::mouseMove(&Graph(), at);
        QTest::mouseClick(&Graph(), Qt::RightButton, {}, at);
        return enabled;
    };
    EXPECT_EQ(undoRedoEnabled(), (std::vector<bool>{true, true}));
    CV7RunData::SetLive(&m_fibre.runData);
    EXPECT_EQ(undoRedoEnabled(), (std::vector<bool>{false, false}));
    CV7RunData::SetLive(nullptr);
}

TEST_F(WaterfallMouseTest, ContextMenuEditPastesIntoANewStreamThatOpensAndIsRenamed)
{
    CV7TreeView::SetOpeners(MakeTreeOpeners());
    auto tree = std::make_unique<CV7TreeView>(m_fibre.runData, nullptr);
    tree->show();
    ASSERT_NE(tree->SelectNode(m_fibre.folder), nullptr);
    ASSERT_TRUE(Replotted());
    const double s = Waterfall().GetTraceSpacing();
    Select({2, 3});
    QTest::keyClick(&Graph(), Qt::Key_C, Qt::ControlModifier);

    const QPoint at = At(45.0, -8.5 * s);
    QTest::mouseMove(&Graph(), at);
    QStringList editItems;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* edit = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Edit")
                edit = a;
        if (!edit || !edit->menu())
        {
            menu->close();
            return;
        }
        menu->setActiveAction(edit);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* sub = edit->menu();
        for (QAction* a : sub->actions())
            if (!a->isSeparator())
                editItems << a->text();
        for (QAction* a : sub->actions())
            if (a->text().startsWith("Paste into New Stream"))
                sub->setActiveAction(a);
        QTest::keyClick(sub, Qt::Key_Return);
    });
    QTest::mouseClick(&Graph(), Qt::RightButton, {}, at);
    EXPECT_EQ(editItems, (QStringList{"Cut\tCtrl+X", "Copy\tCtrl+C", "Paste\tCtrl+V", "Paste into New Stream\tCtrl+N",
                                      "Undo\tCtrl+Z", "Redo\tCtrl+Y"}));
    auto* pasted = dynamic_cast<CV7Substream*>(m_fibre.runData.GetRootFolder().FindNode("Root Folder/Pasted Elements"));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetElementCount(), 2);
    std::vector<CV7BrowserDlg*> opened;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<CV7BrowserDlg*>(w); browser && browser != m_dialog)
            opened.push_back(browser);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0]->GetContext().IsDisplayed(pasted));
    EXPECT_FALSE(opened[0]->GetContext().IsDisplayed(m_fibre.focus));
    const auto editor = [&]() -> QLineEdit* {
        for (QLineEdit* edit : tree->viewport()->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    };
    ASSERT_TRUE(WaitFor([&] { return editor() != nullptr; }));
    EXPECT_EQ(editor()->text(), "Pasted Elements");
    QTest::keyClick(editor(), Qt::Key_Escape);
    tree.reset();
    CV7TreeView::SetOpeners({});
}

// The latency-track dialog opened from the waterfall's context menu leaves the responses in view: centred on the
// browser it covered them, so that a double-click meant for a response reached the dialog. A double-click on a
// response then makes a track through it, drawn on the waterfall, even a track of one mark.
TEST_F(WaterfallMouseTest, ADoubleClickOnAResponseBesideTheLatencyDialogMakesADrawnTrack)
{
    m_dialog->setGeometry(50, 50, 900, 800);
    if (!m_dialog->screen()->availableGeometry().contains(m_dialog->frameGeometry().adjusted(0, 0, 500, 0)))
        GTEST_SKIP() << "The screen is too small for a browser and its tool (ctest runs this on a larger one)";
    ASSERT_TRUE(Replotted());
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == "Create Latency Tracks...")
                menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(&Graph(), Qt::RightButton, {}, At(10.0, Waterfall().GetPlot().GetTraceBaseline(0)));
    auto* tracks = dynamic_cast<CCreateLatencyTrackDlg*>(m_dialog->GetLatencyTracks());
    ASSERT_NE(tracks, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tracks));
    const auto response = [&](int trace) {
        return At(m_fibre.truth[trace] * 1000.0, Waterfall().GetPlot().GetTraceBaseline(trace));
    };
    const auto doubleClick = [&](QPoint at) {
        QTest::mouseMove(&Graph(), at);
        QTest::mouseDClick(&Graph(), Qt::LeftButton, {}, at);
        // QTest's double-click leaves the button down; the user lets go, or the next test hovers as a drag.
        QTest::mouseRelease(&Graph(), Qt::LeftButton, {}, at);
    };
    const auto track = [&](const char* name) {
        return dynamic_cast<CV7Substream*>(
            m_fibre.runData.GetRootFolder().FindNode(std::string("Root Folder/Recording/Tracks for Spikes/") + name));
    };
    const auto drawn = [&](const CV7Substream* t) {
        return WaitFor([&] { return Waterfall().GetPlot().FindSubstreamDescriptor(t->GetNodeID()) >= 0; });
    };
    EXPECT_EQ(QApplication::widgetAt(Graph().mapToGlobal(response(4))), &Graph());

    // With a shift per stimulus too small to follow the fibre, the first trace's response stands alone: made anyway,
    // its track of one mark is drawn where the user double-clicked, not left out of the waterfall.
    auto* shift = platform::FindControl<CCWNumEdit>(tracks, CCreateLatencyTrackDlg::IDC_MAX_SHIFT);
    const double usual = shift->GetValue();
    shift->SetValue(0.1);
    m_fibre.env.boxes.Answer(IDYES);
    doubleClick(response(0));
    EXPECT_EQ(m_fibre.env.boxes.Texts(), (std::vector<std::string>{"No track was found. Create one anyway?"}));
    CV7Substream* single = track("Track1");
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->GetElementCount(), 1);
    EXPECT_TRUE(drawn(single));

    m_fibre.env.boxes.Clear();
    shift->SetValue(usual);
    doubleClick(response(4));
    CV7Substream* followed = track("Track2");
    ASSERT_NE(followed, nullptr);
    EXPECT_GE(followed->GetElementCount(), 6);
    EXPECT_TRUE(drawn(followed));
    EXPECT_TRUE(m_fibre.env.boxes.Texts().empty());
}

} // namespace
