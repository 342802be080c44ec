/*
 * Builds the strip chart's window around two graphs and connects its controls and mouse events to
 * handlers that run under the store's lock. Drawing is left to the plotter, which writes to the
 * graphs directly and comes back to this window, through the controls interface, for the edits,
 * the Auto box and the beep. Values the program writes into the edits are bracketed by
 * m_bUpdatingControls, so that handlers can tell them from the user's. InstallStripChart has to
 * run before the views' factory is used, since it supplies the function that creates this window.
 */
#include "displays/V7StripChart.h"

#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7RunData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

using platform::WithId;

namespace
{
// BuildControls gives each control its number through WithId, and the window takes 300 as its
// object name, so code that finds them by number depends on these values.
constexpr int IDD_STRIP_CHART = 300;
constexpr int IDC_MAIN_GRAPH = 211;
constexpr int IDC_OVERVIEW = 1010;
constexpr int IDC_START = 213;
constexpr int IDC_WIDTH = 214;
constexpr int IDC_YMAX = 216;
constexpr int IDC_YMIN = 215;
constexpr int IDC_AUTO = 231;
constexpr int IDC_AUTO_SCROLL = 234;
constexpr int IDC_PAGE_BACK = 219;
constexpr int IDC_PAGE_FORWARD = 220;
constexpr int IDC_HISTORY_BACK = 1555;
constexpr int IDC_HISTORY_FORWARD = 1554;
constexpr int IDC_SELECT_MODE = 1568;
constexpr int IDC_ZOOM_MODE = 1569;
constexpr int IDC_WATERFALL_COMBO = 1489;
// Height in pixels of the control row. Layout uses it to place the row and to end the graph above
// it, so the two cannot drift apart.
constexpr int kBottomRow = 30;
} // namespace

CV7StripChartChild::CV7StripChartChild(CV7RunData* runData, CBrowseContext* context, QWidget* parent)
    : CStripChartView(runData, context, parent)
{
    setObjectName(QString::number(IDD_STRIP_CHART));
    BuildControls();
    // The plotter keeps references to both graphs and to this window, so BuildControls must have
    // created the graphs first. The callback captures this, which is sound because the window owns
    // the plotter.
    m_pPlotter = std::make_unique<CStripChartPlotter>(*m_pGraph, *m_pOverview, *context, *runData, *this,
                                                      [this](const CV7Substream* s) { return IsHidden(s); });
    m_pPlotter->SetUpGraphs();
    ConnectGraphs();
    SetModeButtons(context->GetSelectMode());
    m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    m_pOverview->SetTrackMode(CWTrackMode::PlainEvents);
    m_pAutoScroll->setChecked(context->GetAutoScroll() != 0);
    const CKVXDoc* document = runData ? runData->GetDocument() : nullptr;
    // The box is hidden only for run data that has a document and is not live; without a document
    // it stays visible.
    m_pAutoScroll->setVisible(!(document && !runData->IsLive()));
    // The toggled handler is already connected, so checking the box here also runs RefreshDialog.
    m_pAuto->setChecked(true);
    show();
}

CV7StripChartChild::~CV7StripChartChild() = default;

// Every widget gets this window as its Qt parent, which deletes it; the members are plain
// pointers. Signals are connected last, when all the controls a handler may touch exist.
void CV7StripChartChild::BuildControls()
{
    m_pStart = WithId(new CCWNumEdit(this), IDC_START);
    m_pWidth = WithId(new CCWNumEdit(this), IDC_WIDTH);
    m_pYMax = WithId(new CCWNumEdit(this), IDC_YMAX);
    m_pYMin = WithId(new CCWNumEdit(this), IDC_YMIN);
    for (CCWNumEdit* edit : {m_pStart, m_pWidth})
    {
        edit->SetMinMax(-1e12, 1e12);
        edit->SetFormat(".#####");
    }
    for (CCWNumEdit* edit : {m_pYMax, m_pYMin})
    {
        edit->SetMinMax(-1e12, 1e12);
        edit->SetFormat(".###");
    }
    m_pGraph = WithId(new CCWGraph(this), IDC_MAIN_GRAPH);
    m_pOverview = WithId(new CCWGraph(this), IDC_OVERVIEW);
    m_pAuto = WithId(new QCheckBox("Auto", this), IDC_AUTO);
    m_pAutoScroll = WithId(new QCheckBox("Auto\nscroll", this), IDC_AUTO_SCROLL);
    m_pPageBack = WithId(new QPushButton("<<", this), IDC_PAGE_BACK);
    m_pPageForward = WithId(new QPushButton(">>", this), IDC_PAGE_FORWARD);
    m_pHistoryBack = WithId(new QPushButton(this), IDC_HISTORY_BACK);
    m_pHistoryForward = WithId(new QPushButton(this), IDC_HISTORY_FORWARD);
    m_pHistoryBack->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_pHistoryForward->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_pSelectMode = WithId(new CCWButton(this), IDC_SELECT_MODE);
    m_pZoomMode = WithId(new CCWButton(this), IDC_ZOOM_MODE);
    for (CCWButton* b : {m_pSelectMode, m_pZoomMode})
        b->SetMode(CCWButton::Mode::Command);
    m_pSelectMode->SetImage(style()->standardIcon(QStyle::SP_ArrowUp));
    m_pZoomMode->SetImage(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_pCombo = WithId(new QComboBox(this), IDC_WATERFALL_COMBO);

    // The time window, the history and the focus change the browse context, which reads the displayed
    // substreams: every control reads under the store's lock.
    ConnectLocked(m_pPageBack, &QPushButton::clicked, [this] { OnPageBack(); });
    ConnectLocked(m_pPageForward, &QPushButton::clicked, [this] { OnPageForward(); });
    ConnectLocked(m_pHistoryBack, &QPushButton::clicked, [this] { OnHistoryBack(); });
    ConnectLocked(m_pHistoryForward, &QPushButton::clicked, [this] { OnHistoryForward(); });
    ConnectLocked(m_pSelectMode, &CCWButton::Click, [this] { OnSelectMode(); });
    ConnectLocked(m_pZoomMode, &CCWButton::Click, [this] { OnZoomMode(); });
    // Only switching on refreshes the views. Switching off calls nothing, so the range shown stays
    // until something else changes it.
    ConnectLocked(m_pAuto, &QCheckBox::toggled, [this](bool on) {
        if (on)
            RefreshDialog();
    });
    ConnectLocked(m_pAutoScroll, &QCheckBox::toggled, [this](bool on) {
        if (CV7BrowserDlg* dialog = GetBrowserDlg())
            platform::SendMessage(dialog->GetHandle(), WM_BROWSER_AUTOSCROLL, on ? 1 : 0, 0);
    });
    ConnectLocked(m_pCombo, &QComboBox::currentIndexChanged, [this] {
        // The signal also fires when the program changes the combo's current entry. Changes made
        // while the flag is set must not reach the browser as a choice of the user.
        if (m_bUpdatingControls)
            return;
        // The browser reads the new focus under a lock of its own, and stores its placement without it.
        ReleaseForNestedLoop();
        if (CV7BrowserDlg* dialog = GetBrowserDlg())
            platform::SendMessage(dialog->GetHandle(), WM_BROWSER_FOCUS_COMBO, 0, 0);
    });
    ConnectLocked(m_pYMax, &CCWNumEdit::ValueChanged, [this] { OnYMaxChanged(); });
    ConnectLocked(m_pYMin, &CCWNumEdit::ValueChanged, [this] { OnYMinChanged(); });
    ConnectLocked(m_pWidth, &CCWNumEdit::ValueChanged, [this] { OnWidthChanged(); });
    ConnectLocked(m_pStart, &CCWNumEdit::ValueChanged, [this] { OnStartChanged(); });
}

void CV7StripChartChild::ConnectGraphs()
{
    HookGraphKeys(*m_pGraph);
    CWGraphEvents& g = m_pGraph->Events();
    // The plot number is passed on as the graph counts it: 1 is the selection band and descriptor
    // 0 arrives as 2.
    g.plotMouseMove = Locked([this](int, int, double x, double y, int plot, int) { OnGraphPlotHover(x, y, plot); });
    g.plotAreaMouseMove = Locked([this](int, int, double x, double y) { OnGraphAreaHover(x, y); });
    g.cursorMouseMove = Locked([this](int, int, double, double, int cursor, int) { OnGraphCursorHover(cursor); });
    g.mouseDown = Locked([this](int b, int s, int x, int y) { OnGraphMouseDown(b, s, x, y); });
    g.mouseMove = Locked([this](int b, int s, int x, int y) { OnGraphMouseMove(b, s, x, y); });
    g.mouseUp = Locked([this](int b, int s, int x, int y) { OnGraphMouseUp(b, s, x, y); });
    CWGraphEvents& o = m_pOverview->Events();
    o.cursorMouseMove =
        Locked([this](int, int, double x, double, int cursor, int) { OnOverviewCursorHover(x, cursor); });
    o.plotMouseMove = Locked([this](int, int, double x, double y, int, int) { OnOverviewPlotHover(x, y); });
    o.plotAreaMouseMove = Locked([this](int, int, double x, double) { OnOverviewAreaHover(x); });
    // The overview's button and move handlers receive the button alone; a time position reaches
    // this window only through the three hover events above.
    o.mouseDown = Locked([this](int b, int, int, int) { OnOverviewMouseDown(b); });
    o.mouseMove = Locked([this](int b, int, int, int) { OnOverviewMouseMove(b); });
    o.mouseUp = Locked([this](int b, int, int, int) { OnOverviewMouseUp(b); });
    o.dblClick = Locked([this] { OnOverviewDblClick(); });
}

void CV7StripChartChild::Layout(const QRect& r)
{
    setGeometry(r);
    const int h = r.height();
    const int w = r.width();
    // The overview takes a fifth of the height within 20 to 75 pixels: a height of 200 gives 40,
    // 60 gives 20 instead of 12, and from 375 on it stays at 75.
    const int v = std::clamp(h * 20 / 100, 20, 75);
    m_pOverview->setGeometry(0, 0, w, v);
    const int y = h - kBottomRow;
    const int editWidth = 70;
    // Centres a widget of its preferred height in the bottom row and returns its right edge, from
    // which the next one is placed. A height of 24 starts 3 pixels down; one above 30 starts at
    // the row's top.
    auto place = [y](QWidget* widget, int x, int width) {
        const int height = widget->sizeHint().height();
        widget->setGeometry(x, y + std::max(0, (kBottomRow - height) / 2), width, height);
        return x + width;
    };
    int x = place(m_pAutoScroll, 0, editWidth);
    x = std::max(x, editWidth);
    x = place(m_pPageBack, x, 30);
    x = place(m_pStart, x, 90);
    x = place(m_pPageForward, x, 30) + 10;
    x = place(m_pHistoryBack, x, 30);
    x = place(m_pHistoryForward, x, 30) + 10;
    x = place(m_pSelectMode, x, 50);
    x = place(m_pZoomMode, x, 50);
    place(m_pWidth, w - 90, 90);
    // The combo is centred in what the zoom button and the width edit leave free, 60 to 220 pixels
    // wide. With w = 800, x is 400 and 290 pixels would fit, so it gets 220 and starts at 445.
    const int comboWidth = std::max(60, std::min(220, w - 90 - x - 20));
    place(m_pCombo, x + std::max(0, (w - 90 - x - comboWidth) / 2), comboWidth);
    m_pYMin->setGeometry(0, y - m_pYMin->sizeHint().height(), editWidth, m_pYMin->sizeHint().height());
    m_pYMax->setGeometry(0, v, editWidth, m_pYMax->sizeHint().height());
    m_pAuto->setGeometry(0, (v + h - kBottomRow) / 2 - 35, editWidth, m_pAuto->sizeHint().height());
    // In a very low or narrow window the difference can be negative: h = 40 gives 40 - 30 - 20 =
    // -10. The graph then keeps a size of one pixel.
    m_pGraph->setGeometry(editWidth, v, std::max(1, w - editWidth), std::max(1, h - kBottomRow - v));
}

int CV7StripChartChild::OnDocChange(const CDocChange& change) { return m_pPlotter->OnDocChange(change); }

void CV7StripChartChild::ShowTimeEdits(double start, double width, double smallStep, double largeStep)
{
    // Raised before the first SetValue and dropped after the last increment. It is a plain flag,
    // not a counter, so a nested update would clear it too early for the outer one.
    m_bUpdatingControls = 1;
    m_pStart->SetValue(start);
    m_pWidth->SetValue(width);
    for (CCWNumEdit* edit : {m_pStart, m_pWidth})
    {
        edit->SetIncrement(smallStep);
        edit->SetLargeIncrement(largeStep);
    }
    m_bUpdatingControls = 0;
}

void CV7StripChartChild::ShowYEdits(double lo, double hi, double step)
{
    m_bUpdatingControls = 1;
    m_pYMin->SetValue(lo);
    m_pYMax->SetValue(hi);
    for (CCWNumEdit* edit : {m_pYMin, m_pYMax})
    {
        edit->SetIncrement(step);
        // The interface passes only the small step; the large one is derived, so a step of 0.5
        // gives 5.
        edit->SetLargeIncrement(10 * step);
    }
    m_bUpdatingControls = 0;
}

bool CV7StripChartChild::IsAutoRange() const { return m_pAuto->isChecked(); }

void CV7StripChartChild::Beep() { RunDataHost().Beep(MB_OK); }

void CV7StripChartChild::RefreshDialog()
{
    // Without a browser dialog there is nothing to refresh, and the call does nothing.
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        dialog->RefreshViews(0);
}

// ---- the program's wiring

void InstallStripChart()
{
    // The function captures nothing, so it can be kept for the whole run. The dialog becomes the
    // new window's parent and deletes it; the caller must not delete the returned pointer after
    // that.
    CStripChartView::SetFactory([](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) {
        return new CV7StripChartChild(&runData, &context, &dialog);
    });
}
