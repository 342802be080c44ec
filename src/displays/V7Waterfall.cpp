/*
 * Runs the waterfall window: it places the controls, turns edits, scroll bars and graph events
 * into changes of the shared browse context, and has a CWaterfallPlot draw the traces. A change
 * usually marks flags in the plot and then asks for a replot, either directly or through the
 * browser dialog's refresh. Interruptible requests collapse into one posted message, which starts
 * the plot; a zero-interval timer then runs it slice by slice, so that the window stays
 * responsive. While m_bUpdatingControls is set, the guarded handlers and RequestReplot return at
 * once, which lets the code write to controls without starting a replot. The plot reads its inputs
 * back through the small getters near the end.
 */
#include "displays/V7Waterfall.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "discrimination/ManualClassificationDlg.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <cstdio>

using platform::WithId;

namespace
{
// The position in this list is the type number the plot reads through GetTypeSelection, and index
// 0 is also what OnShowAll selects, so the order must not change.
constexpr const char* kTypes[] = {
    "Autoselect", "Overlapped", "Waterfall", "Tracks (high filter)", "Tracks (medium filter)", "Tracks (low filter)"};

// The step of a scroll bar's action (ScrollAction), or -1 for one that moves nothing.
int ScrollStep(int action)
{
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub: return CV7WaterfallChild::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return CV7WaterfallChild::LineDown;
    case QAbstractSlider::SliderPageStepSub: return CV7WaterfallChild::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return CV7WaterfallChild::PageDown;
    default: return -1;
    }
}

// The steady clock does not jump when the system time is set, which makes it fit for measuring how
// long a plot takes. Its values mean something only as differences.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// The order of the steps counts: the graphs must exist before the plot that takes references to
// them, and the plot and timers before the signals that use them. An empty clock is replaced by
// SteadySeconds.
CV7WaterfallChild::CV7WaterfallChild(CV7RunData* runData, CBrowseContext* context, CV7BrowserDlg* dialog,
                                     std::uint32_t seed, std::function<double()> clock)
    : CWaterfallView(runData, context, dialog), m_random(seed)
{
    setObjectName(platform::ControlName(IDD));
    m_hWnd = platform::RegisterWindow(this);
    BuildControls();
    IWaterfallContext& self = *this;
    m_pPlot = std::make_unique<CWaterfallPlot>(*m_pGraph, *m_pSide, self, m_random,
                                               clock ? std::move(clock) : std::function<double()>(SteadySeconds));
    m_pSliceTimer = new QTimer(this);
    m_pSliceTimer->setSingleShot(true);
    // With an interval of 0 the next slice runs once the pending events are handled, so input gets
    // its turn between slices. The timer is single-shot: RunReplotSlice starts it again while
    // there is work left.
    m_pSliceTimer->setInterval(0);
    connect(m_pSliceTimer, &QTimer::timeout, this, &CV7WaterfallChild::RunReplotSlice);
    m_pAgainTimer = new QTimer(this);
    m_pAgainTimer->setSingleShot(true);
    m_pAgainTimer->setInterval(kModalRetryMs);
    connect(m_pAgainTimer, &QTimer::timeout, this, [this] {
        // The mark is cleared before the replot, because OnReplot sets it again when it still has
        // to wait. When the mark was taken back meanwhile, the timer does nothing.
        if (std::exchange(m_bAgain, false))
            OnReplot(true);
    });
    ConnectControls();

    // The first replot resolves everything: every flag is set and the type is not yet known.
    m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    m_pSide->SetTrackMode(CWTrackMode::PlainEvents);
    m_pGraph->SetAxisCaption(CWAxis::X, "Time from trace start (ms)");
    // The side graph shares the traces' rows with the main graph, whose axis names them.
    m_pSide->SetAxisVisible(CWAxis::Y, false);
    m_pSide->SetAxisCaption(CWAxis::X, "Marks (s before)");
    // Marks lie anywhere in the gaps before the traces, from milliseconds to minutes: the axis spans them.
    m_pSide->SetAxisAutoScale(CWAxis::X, true);
    m_pGraph->SetCursorCount(CWaterfallPlot::kCursors);
    for (int pair = 0; pair < CWaterfallPlot::kCursorPairs; ++pair)
        m_pPlot->ShowCursorPair(pair, false);
    m_pPlot->HideCursor(9);
    CreateReferences();
    // From here to the end of the setup the flag keeps the guarded handlers from treating these
    // first values as user input.
    m_bUpdatingControls = 1;
    OnCursorsCheck();
    m_pWidth->SetMaximum(kMaxWidthMs);
    m_pAutoscale->setChecked(true);
    if (m_pContext)
    {
        m_pContext->SetCurrentCount(10);
        m_pContext->SetCurrentElement(0);
        m_pContext->ScrollToCurrentElements();
        m_pContext->ShowSpan(-1, -1);
        // The count is read back from the context, so the edit shows what the context holds rather
        // than what was asked for.
        m_pCount->SetValue(m_pContext->GetCurrentCount());
    }
    UpdateControls();
    m_bUpdatingControls = 0;
    show();
}

CV7WaterfallChild::~CV7WaterfallChild()
{
    // A replot between two slices simply ends: its timer and its state go with the window.
    m_pPlot->Cancel();
    platform::UnregisterWindow(m_hWnd);
    // A browser whose document closed may go later (a deferred delete): its own streams then forget the freed
    // document before they go.
    if (!RunDataAlive())
        for (const std::unique_ptr<CV7Substream>& reference : m_references)
            if (reference)
                reference->ForgetRunData();
}

// Runs before ConnectControls, so the values and list entries set here reach no handler.
void CV7WaterfallChild::BuildControls()
{
    m_pGraph = WithId(new CCWGraph(this), IDC_MAIN_GRAPH);
    m_pSide = WithId(new CCWGraph(this), IDC_SIDE_GRAPH);
    m_pWidth = WithId(new CCWNumEdit(this), IDC_WIDTH);
    m_pStart = WithId(new CCWNumEdit(this), IDC_START);
    m_pSpacing = WithId(new CCWNumEdit(this), IDC_SPACING);
    m_pCount = WithId(new CCWNumEdit(this), IDC_COUNT);
    m_pTraceBar = WithId(new QScrollBar(Qt::Vertical, this), IDC_TRACE_BAR);
    m_pTimeBar = WithId(new QScrollBar(Qt::Horizontal, this), IDC_TIME_BAR);
    m_pType = WithId(new QComboBox(this), IDC_TYPE);
    m_pBack = WithId(new QPushButton("<<", this), IDC_PAGE_BACK);
    m_pForward = WithId(new QPushButton(">>", this), IDC_PAGE_FORWARD);
    m_pShowAll = WithId(new QPushButton("Show All", this), IDC_SHOW_ALL);
    m_pAutoscale = WithId(new QCheckBox("Autoscale time", this), IDC_AUTOSCALE);
    m_pCursors = WithId(new QCheckBox("Cursors", this), IDC_CURSORS);
    m_pReadout = WithId(new QLabel(this), IDC_READOUT);
    for (const char* type : kTypes)
        m_pType->addItem(type);
    m_pType->setCurrentIndex(0);
    m_pStart->SetFormat(".###");
    m_pWidth->SetFormat(".###");
    m_pWidth->SetMinMax(0.0, kMaxWidthMs);
    m_pSpacing->SetFormat(".###");
    m_pSpacing->SetMinMax(0.0, kMaxSpacing);
    m_pSpacing->SetValue(1.0);
    m_pCount->SetFormat("#");
    m_pCount->SetMinMax(1, CBrowseContext::kMaxShownCount);
    // The bar has a fixed scale of 1000 steps whatever the trace length; OnTimeBar turns a
    // position back into milliseconds.
    m_pTimeBar->setRange(0, 1000);
}

// Handlers are connected through Locked or ConnectLocked, because they read substreams that may
// still be growing. A handler added here needs the same wrapper.
void CV7WaterfallChild::ConnectControls()
{
    HookGraphKeys(*m_pGraph);
    CWGraphEvents& g = m_pGraph->Events();
    g.plotMouseMove =
        Locked([this](int b, int, double x, double y, int plot, int) { OnGraphPlotHover(b, x, y, plot); });
    g.plotAreaMouseMove = Locked([this](int, int, double x, double y) { OnGraphAreaHover(x, y); });
    g.mouseDown = Locked([this](int b, int s, int x, int y) { OnGraphMouseDown(b, s, x, y); });
    g.mouseMove = Locked([this](int b, int s, int x, int y) { OnGraphMouseMove(b, s, x, y); });
    g.mouseUp = Locked([this](int b, int s, int x, int y) { OnGraphMouseUp(b, s, x, y); });
    g.dblClick = Locked([this] { OnGraphDblClick(); });
    g.cursorChange = Locked([this](int cursor, double x, double y, bool) { OnGraphCursorChange(cursor, x, y); });
    g.cursorMouseMove =
        Locked([this](int, int, double x, double y, int cursor, int) { OnGraphCursorHover(cursor, x, y); });
    CWGraphEvents& side = m_pSide->Events();
    side.plotMouseMove =
        Locked([this](int, int, double x, double y, int plot, int) { OnSideGraphPlotHover(x, y, plot); });
    side.mouseUp = Locked([this](int, int shift, int, int) { OnSideGraphMouseUp(shift); });
    // Every control reads the focus substream, which may be the live one.
    ConnectLocked(m_pStart, &CCWNumEdit::ValueChanged, [this](double v) { OnStartChanged(v); });
    ConnectLocked(m_pWidth, &CCWNumEdit::ValueChanged, [this](double v) { OnWidthChanged(v); });
    ConnectLocked(m_pSpacing, &CCWNumEdit::ValueChanged, [this] { OnSpacingChanged(); });
    ConnectLocked(m_pCount, &CCWNumEdit::ValueChanged, [this](double v) { OnCountChanged(v); });
    ConnectLocked(m_pType, &QComboBox::currentIndexChanged, [this] { OnPlotTypeChanged(); });
    // clicked is emitted for the user's clicks but not for setChecked, so code that changes a box
    // itself has to do the follow-up work of these handlers too.
    ConnectLocked(m_pAutoscale, &QCheckBox::clicked, [this] { OnAutoscaleTime(); });
    ConnectLocked(m_pCursors, &QCheckBox::clicked, [this] { OnCursorsCheck(); });
    ConnectLocked(m_pBack, &QPushButton::clicked, [this] { OnPageBack(); });
    ConnectLocked(m_pForward, &QPushButton::clicked, [this] { OnPageForward(); });
    ConnectLocked(m_pShowAll, &QPushButton::clicked, [this] { OnShowAll(); });
    // actionTriggered comes before the bar's value is updated, so a thumb drag is read from
    // sliderPosition. Steps are passed on as steps and worked out from the context's current
    // element. Writing the bar with setValue does not raise this signal, so updating it causes no
    // loop.
    ConnectLocked(m_pTraceBar, &QScrollBar::actionTriggered, [this](int action) {
        if (action == QAbstractSlider::SliderMove)
            OnTraceBar(ThumbTrack, m_pTraceBar->sliderPosition());
        else if (const int step = ScrollStep(action); step >= 0)
            OnTraceBar(step);
    });
    ConnectLocked(m_pTimeBar, &QScrollBar::actionTriggered, [this](int action) {
        if (action == QAbstractSlider::SliderMove)
            OnTimeBar(ThumbTrack, m_pTimeBar->sliderPosition());
        else if (const int step = ScrollStep(action); step >= 0)
            OnTimeBar(step);
    });
}

// The window owns the reference substreams and the plot gets bare pointers to them, so they must
// live as long as the plot uses them. Their names count from 1, their colours from 0.
void CV7WaterfallChild::CreateReferences()
{
    std::array<CV7Substream*, CWaterfallPlot::kReferences> references{};
    for (int j = 0; j < CWaterfallPlot::kReferences; ++j)
    {
        char name[64];
        std::snprintf(name, sizeof name, "Reference Waveform %d", j + 1);
        m_references[j] = std::make_unique<CV7Substream>(name, kWaveformKind, m_pRunData);
        CV7DisplaySettings settings = m_references[j]->GetDisplaySettings();
        settings.m_crPlotColor = GetPlotColor(j);
        m_references[j]->SetDisplaySettings(settings, 0);
        m_references[j]->SetUndoOff();
        references[j] = m_references[j].get();
    }
    m_pPlot->SetReferences(references);
}

// ---- placement and controls

void CV7WaterfallChild::Layout(const QRect& rect)
{
    // Kept for UpdateControls, which lays the window out again when a scroll bar appears or goes,
    // but not before there has been a first placement.
    m_rcLayout = rect;
    setGeometry(rect);
    const int w = rect.width();
    const int h = rect.height();
    // isHidden tells whether the bar itself was hidden, also while the whole window is not on
    // screen yet; isVisible would be false for both bars then.
    const bool traceBar = !m_pTraceBar->isHidden();
    const bool timeBar = !m_pTimeBar->isHidden();
    // The spacing edit's preferred width sets the left column, which it shares with the side graph
    // above it.
    const int left = m_pSpacing->sizeHint().width();
    int right = w;
    if (traceBar)
        right -= m_pTraceBar->sizeHint().width();
    // Rows are placed from the bottom up, with y moving up by each row; the graphs get the height
    // that is left.
    int y = h - m_pType->sizeHint().height() - 3;
    int x = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pType, m_pCount, m_pShowAll})
    {
        widget->move(x, y);
        widget->resize(widget->sizeHint());
        x += widget->sizeHint().width();
    }
    const int rowHeight = m_pBack->sizeHint().height();
    y -= rowHeight + 3;
    x = 0;
    // Places a widget at x, centres it in the row's height and moves x past it, so the order of
    // the calls is the order on screen.
    auto place = [&](QWidget* widget, int gap) {
        const QSize size = widget->sizeHint();
        widget->setGeometry(x, y + (rowHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + gap;
    };
    place(m_pBack, 0);
    place(m_pStart, 0);
    place(m_pForward, 6);
    place(m_pAutoscale, 3);
    place(m_pCursors, 3);
    const QSize widthSize = m_pWidth->sizeHint();
    m_pWidth->setGeometry(right - widthSize.width(), y + (rowHeight - widthSize.height()) / 2, widthSize.width(),
                          widthSize.height());
    // The readout takes what is left between the last check box and the width edit, and shrinks to
    // 0 in a narrow window rather than going negative.
    m_pReadout->setGeometry(x, y, std::max(0, right - widthSize.width() - x), m_pReadout->sizeHint().height());
    if (timeBar)
    {
        y -= rowHeight + 3;
        m_pTimeBar->setGeometry(left, y, right - left, m_pTimeBar->sizeHint().height());
    }
    const int bottom = y - 3;
    m_pSpacing->setGeometry(0, bottom - m_pSpacing->sizeHint().height(), left, m_pSpacing->sizeHint().height());
    m_pGraph->setGeometry(left, 0, right - left, bottom);
    if (traceBar)
        m_pTraceBar->setGeometry(right, 0, w - right, bottom);
    m_pSide->setGeometry(0, 0, left, std::max(0, bottom - 25));
}

// Brings the controls in line with the autoscale box: the time edits, the page buttons and the
// time bar are usable only while autoscale is off. The trace bar is hidden while the context
// scrolls by itself.
void CV7WaterfallChild::UpdateControls()
{
    // The old value is restored at the end instead of 0, because the constructor calls this with
    // the flag already up and must keep it up.
    const int saved = m_bUpdatingControls;
    m_bUpdatingControls = 1;
    const bool manual = !m_pAutoscale->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pStart, m_pWidth, m_pBack, m_pForward})
        widget->setEnabled(manual);
    if (manual)
    {
        // The axis as it stands: its minimum and its width, also when it does not start at 0.
        const double lo = m_pGraph->GetAxisMinimum(CWAxis::X);
        m_pStart->SetValue(lo);
        m_pWidth->SetValue(m_pGraph->GetAxisMaximum(CWAxis::X) - lo);
    }
    const bool traceBar = !(m_pContext && m_pContext->GetAutoScroll());
    bool relayout = false;
    for (auto [bar, visible] : {std::pair{static_cast<QWidget*>(m_pTraceBar), traceBar},
                                std::pair{static_cast<QWidget*>(m_pTimeBar), manual}})
        if (bar->isHidden() == visible)
        {
            // Reached only when the bar's state differs from the wanted one, so the window is laid
            // out again only after a real change.
            bar->setVisible(visible);
            relayout = true;
        }
    if (relayout && !m_rcLayout.isEmpty())
        Relayout();
    m_bUpdatingControls = saved;
}

// Moves the axis, the scroll bar and the context's trace window together. The edits hold
// milliseconds and the context takes seconds: a start of 250 with a width of 500 gives 0.25 to
// 0.75.
void CV7WaterfallChild::OnStartChanged(double v)
{
    if (m_bUpdatingControls)
        return;
    const double w = m_pWidth->GetValue();
    m_pGraph->SetAxisRange(CWAxis::X, v, v + w);
    UpdateTimeScrollBar(false);
    m_pContext->SetTraceWindow(v / 1000.0, (v + w) / 1000.0);
    m_pPlot->GetFlags().rebuild = true;
    RequestReplot(1);
}

void CV7WaterfallChild::OnWidthChanged(double d)
{
    if (m_bUpdatingControls)
        return;
    m_pPlot->GetFlags().rebuild = true;
    if (d < kMinWidthMs)
    {
        // Writing the limit changes the edit, which calls this handler again with a valid width.
        // That second call does the work, so this one returns.
        m_pWidth->SetValue(kMinWidthMs);
        return;
    }
    if (d > kMaxWidthMs)
    {
        m_pWidth->SetValue(kMaxWidthMs);
        return;
    }
    // The edits step with the size of the width: at 250 ms the exponent is 2, which gives a small
    // step of 1 ms and a large one of 10 ms.
    const int e = static_cast<int>(std::log10(d));
    for (CCWNumEdit* edit : {m_pStart, m_pWidth})
    {
        edit->SetIncrement(std::pow(10.0, e - 2));
        edit->SetLargeIncrement(std::pow(10.0, e - 1));
    }
    const double v = m_pStart->GetValue();
    m_pGraph->SetAxisRange(CWAxis::X, v, v + d);
    // A new width also changes the bar's page step, unlike a new start, which only moves its
    // position.
    UpdateTimeScrollBar(true);
    m_pContext->SetTraceWindow(v / 1000.0, (v + d) / 1000.0);
    RequestReplot(1);
}

void CV7WaterfallChild::OnSpacingChanged()
{
    m_pPlot->GetFlags().rebuild = true;
    m_pPlot->GetFlags().yRangeChanged = true;
    RequestReplot(1);
}

void CV7WaterfallChild::OnCountChanged(double n)
{
    if (m_bUpdatingControls)
        return;
    m_pContext->SetCurrentCount(static_cast<int>(n));
    m_pContext->ScrollToCurrentElements();
    m_pContext->ShowSpan(-1, -1);
    m_pPlot->GetFlags().yRangeChanged = true;
    // The count belongs to the context the browser's views share, so all of them are refreshed and
    // not just this window.
    RefreshViews();
}

void CV7WaterfallChild::OnPlotTypeChanged()
{
    if (m_bUpdatingControls)
        return;
    m_pPlot->GetFlags().rebuild = true;
    m_pPlot->GetFlags().yRangeChanged = true;
    UpdateControls();
    RefreshViews();
}

void CV7WaterfallChild::OnAutoscaleTime()
{
    m_pPlot->GetFlags().checkAutoscale = true;
    UpdateControls();
    UpdateTimeScrollBar(true);
    RequestReplot(1);
}

// Paging writes only the start edit; OnStartChanged then moves the axis and asks for the replot.
// Paging back stops at 0.
void CV7WaterfallChild::OnPageBack() { m_pStart->SetValue(std::max(0.0, m_pStart->GetValue() - m_pWidth->GetValue())); }

void CV7WaterfallChild::OnPageForward() { m_pStart->SetValue(m_pStart->GetValue() + m_pWidth->GetValue()); }

void CV7WaterfallChild::OnShowAll()
{
    // Under the flag the type change does not run OnPlotTypeChanged, so the views are refreshed
    // once, at the end.
    m_bUpdatingControls = 1;
    m_pType->setCurrentIndex(0);
    m_bUpdatingControls = 0;
    m_pContext->ShowAllElements();
    m_pContext->ScrollToCurrentElements();
    m_pContext->ShowSpan(-1, -1);
    m_pAutoscale->setChecked(true);
    RefreshViews();
}

void CV7WaterfallChild::ShowCurrentFrom(int first)
{
    m_pContext->SetCurrentElement(first);
    m_pContext->ScrollToCurrentElements();
    m_pContext->ShowSpan(-1, -1);
}

// Moves the first current trace. With 10 traces shown, a page up from trace index 3 stops at 0. A
// target past the last element is dropped rather than cut back: with 50 elements, a page down from
// 45 does nothing.
void CV7WaterfallChild::OnTraceBar(int action, int thumb)
{
    CV7Substream* focus = GetFocus();
    if (!focus)
        return;
    const int c = m_pContext->GetCurrentElement();
    const int n = m_pContext->GetCurrentRangeSize();
    int next = c;
    switch (action)
    {
    case LineUp: next = c - 1; break;
    case LineDown: next = c + 1; break;
    case PageUp: next = std::max(c - n, 0); break;
    case PageDown: next = c + n; break;
    case ThumbTrack: next = thumb; break;
    default: return;
    }
    if (next < 0 || next >= focus->GetElementCount() || next == c)
        return;
    ShowCurrentFrom(next);
    // The bar is set from the context, so it shows the element really reached, also when the move
    // came from the wheel.
    m_pTraceBar->setValue(m_pContext->GetCurrentElement());
    char text[128];
    // The user sees traces counted from 1, while the index counts from 0.
    std::snprintf(text, sizeof text, "Trace %d at %.4f seconds", next + 1, focus->GetElement(next)->GetStartTime());
    ShowInfo(text, 5.0);
    RefreshViews();
}

void CV7WaterfallChild::wheelEvent(QWheelEvent* event)
{
    // A wheel notch reports 120 units, so 240 moves two traces back, and turning the other way
    // moves forward. Movements of less than a full notch give 0 and are ignored.
    const int k = event->angleDelta().y() / 120;
    if (k != 0)
        Locked([this, k] { OnTraceBar(ThumbTrack, m_pContext->GetCurrentElement() - k); })();
    QWidget::wheelEvent(event);
}

void CV7WaterfallChild::OnTimeBar(int action, int thumb)
{
    // Scrolling in time makes sense only with a fixed axis, so it ends autoscaling first.
    // setChecked does not run OnAutoscaleTime, which is why the flag and the controls are updated
    // here.
    if (m_pAutoscale->isChecked())
    {
        m_pAutoscale->setChecked(false);
        m_pPlot->GetFlags().checkAutoscale = true;
        UpdateControls();
    }
    const double xMin = m_pGraph->GetAxisMinimum(CWAxis::X);
    const double w = m_pGraph->GetAxisMaximum(CWAxis::X) - xMin;
    const double d = m_pPlot->GetMaxTraceDuration();
    // The thumb covers the range from half a window before the trace to half a window after its
    // end. With a 100 ms trace and a 20 ms window that is -10 to 110, and the thumb at 500 gives a
    // start of 50.
    const double lo = -0.5 * w;
    const double hi = d + 0.5 * w;
    const double step = std::floor(10.0 * w * 0.05) * 0.1;
    double s = xMin;
    switch (action)
    {
    case LineUp: s -= step; break;
    case LineDown: s += step; break;
    case PageUp: s -= w; break;
    case PageDown: s += w; break;
    case ThumbTrack: s = thumb / 1000.0 * (hi - lo) + lo; break;
    default: break;
    }
    // Keeps the trace edge no further than the middle of the window: in the example above the
    // start stays between -10 and 90. For a duration of 0 both limits meet at minus half a window.
    s = std::max(std::min(s, d - 0.5 * w), lo);
    // A step ends the bar's own repeat: one press moves one step, however long the replot takes.
    const bool stepped = action == LineUp || action == LineDown || action == PageUp || action == PageDown;
    if (stepped)
        m_pTimeBar->setEnabled(false);
    // OnStartChanged does the rest: axis, bar position, context and replot.
    m_pStart->SetValue(s);
    if (stepped)
        m_pTimeBar->setEnabled(true);
}

void CV7WaterfallChild::UpdateTimeScrollBar(bool setRange)
{
    int position = 0, page = 0;
    TimeScrollBarPosition(m_pGraph->GetAxisMinimum(CWAxis::X), m_pGraph->GetAxisMaximum(CWAxis::X),
                          m_pPlot->GetMaxTraceDuration(), position, page);
    if (setRange)
    {
        m_pTimeBar->setRange(0, 1000);
        m_pTimeBar->setPageStep(page);
    }
    m_pTimeBar->setValue(position);
}

// In a browser the dialog refreshes its views; a window without a dialog just replots itself.
void CV7WaterfallChild::RefreshViews()
{
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        dialog->RefreshViews(0);
    else
        RequestReplot(1);
}

// ---- changes and the replot

int CV7WaterfallChild::OnDocChange(const CDocChange& change)
{
    // The lookup of the substreams holding an element is made only when an element was modified;
    // for other changes the plot gets an empty list.
    CBrowseContext::SubstreamList holding;
    if (change.Is(DocChangeType::ElementModified))
        m_pContext->FindSubstreamsWithElement(change.GetElementID(), &holding);
    return m_pPlot->OnDocChange(change, holding);
}

// Entry point for replots. An uninterruptible request calls OnReplot before returning; an
// interruptible one is posted. When posting fails, the flag stays false and the next request tries
// again.
void CV7WaterfallChild::RequestReplot(int interruptible)
{
    if (m_bUpdatingControls || m_bStopped)
        return;
    // A request during the long-plot question only asks for one more replot once it is answered.
    if (m_bInQuestion)
    {
        m_bAgain = true;
        return;
    }
    if (!interruptible)
    {
        OnReplot(false);
        return;
    }
    // Requests coalesce: one posted message serves them all.
    if (!m_bReplotPosted)
        m_bReplotPosted = platform::PostMessage(m_hWnd, WM_WATERFALL_REPLOT, 1, 0);
}

LRESULT CV7WaterfallChild::OnWindowMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_WATERFALL_REPLOT)
    {
        // Cleared before the replot, so that a request made while it runs can post a new message
        // instead of being lost.
        m_bReplotPosted = false;
        OnReplot(wParam != 0);
    }
    return 0;
}

void CV7WaterfallChild::OnReplot(bool interruptible)
{
    // A request run by a box that this window's own replot shows (its long-plot question, an error report)
    // would start the plot again under the running slice: it waits until that slice has returned. Any other
    // dialog holds nothing up: the traces of a recording keep coming while it is open.
    if (m_bInReplot)
    {
        m_bAgain = true;
        m_pAgainTimer->start();
        return;
    }
    // The rollback restores the flag on each way out, also when the plot throws.
    const QScopedValueRollback inReplot(m_bInReplot, true);
    m_pPlot->Request(interruptible);
    // Only interruptible plots go on in slices; the timer runs the first one after this call has
    // returned.
    if (interruptible)
        m_pSliceTimer->start();
}

// RunSlice returns true while another slice is due. The flag covers the whole slice, so a replot
// asked for by a box shown inside it is put off by OnReplot.
void CV7WaterfallChild::RunReplotSlice()
{
    const QScopedValueRollback inReplot(m_bInReplot, true);
    if (m_pPlot->RunSlice())
        m_pSliceTimer->start();
}

// Called in the middle of a slice. The message box runs its own event loop, so documents can
// change and the window can be told to stop before the answer comes.
bool CV7WaterfallChild::AskContinue()
{
    m_bInQuestion = true;
    const bool goOn = KivexMessageBox("The waterfall plot is taking a long time. Continue plot?", MB_YESNO) == IDYES;
    // Must be cleared before RequestReplot below, which would otherwise only set m_bAgain again.
    m_bInQuestion = false;
    // Let go meanwhile, the window plots nothing more: it goes once this slice has returned.
    if (m_bStopped)
        return false;
    // Requests that came during the question become a single posted one, which is handled after
    // this slice has returned, whatever the user answered.
    if (std::exchange(m_bAgain, false))
        RequestReplot(1);
    return goOn;
}

// After this RequestReplot refuses further requests, and an open long-plot question makes
// AskContinue return false whatever the answer.
void CV7WaterfallChild::StopReplot()
{
    m_bStopped = true;
    m_bAgain = false;
    m_pPlot->Cancel();
    m_pSliceTimer->stop();
    m_pAgainTimer->stop();
}

// ---- what the replot reads

CV7Substream* CV7WaterfallChild::GetFocus() { return m_pContext ? m_pContext->GetFocusNode() : nullptr; }
int CV7WaterfallChild::GetCurrentElement() { return m_pContext->GetCurrentElement(); }
int CV7WaterfallChild::GetLastCurrentElement() { return m_pContext->GetLastCurrentElement(); }
int CV7WaterfallChild::GetCurrentRangeSize() { return m_pContext->GetCurrentRangeSize(); }
int CV7WaterfallChild::GetCurrentCount() { return m_pContext->GetCurrentCount(); }

// Substreams hidden in this window are left out, so the plot draws only the visible ones, in the
// context's order.
std::vector<CV7Substream*> CV7WaterfallChild::GetDisplayed()
{
    std::vector<CV7Substream*> shown;
    for (CV7Substream* s : m_pContext->GetDisplayed())
        if (!IsHidden(s))
            shown.push_back(s);
    return shown;
}

bool CV7WaterfallChild::FocusChanged() { return m_pContext->m_bFocusChanged != 0; }
bool CV7WaterfallChild::CurrentRangeChanged() { return m_pContext->m_bCurrentChanged != 0; }
bool CV7WaterfallChild::CountChanged() { return m_pContext->m_bCountChanged != 0; }
bool CV7WaterfallChild::DisplayedChanged() { return m_pContext->m_bListChangedWaterfall != 0; }

void CV7WaterfallChild::ClearReplotChanges()
{
    m_pContext->m_bCursorChanged = 0;
    m_pContext->m_bFocusChanged = 0;
    m_pContext->m_bCurrentChanged = 0;
    m_pContext->m_bListChangedWaterfall = 0;
}

void CV7WaterfallChild::SetTraceWindow(double start, double end) { m_pContext->SetTraceWindow(start, end); }

// A current element that is already set is kept; the span is used only when the index is negative,
// which means there is none.
void CV7WaterfallChild::SetCurrentFromSpanIfNone()
{
    if (m_pContext->GetCurrentElement() < 0)
        m_pContext->SetCurrentFromSpan();
}

bool CV7WaterfallChild::IsDisplayed(const CV7Substream* substream) { return m_pContext->IsDisplayed(substream); }
int CV7WaterfallChild::GetTypeSelection() { return m_pType->currentIndex(); }
bool CV7WaterfallChild::IsAutoscaleTime() { return m_pAutoscale->isChecked(); }
double CV7WaterfallChild::GetSpacingValue() { return m_pSpacing->GetValue(); }
double CV7WaterfallChild::GetWidthValue() { return m_pWidth->GetValue(); }

// Used by the plot to show the width it has worked out. Without the flag, OnWidthChanged would
// take the write for a user's edit and ask for another rebuild. The flag is 0 afterwards whatever
// it was before, so this does not belong inside a section that holds it up.
void CV7WaterfallChild::WriteWidth(double ms)
{
    m_bUpdatingControls = 1;
    m_pWidth->SetValue(ms);
    m_bUpdatingControls = 0;
}

void CV7WaterfallChild::WriteCount(int count)
{
    m_bUpdatingControls = 1;
    m_pCount->SetValue(count);
    m_bUpdatingControls = 0;
}

void CV7WaterfallChild::SetTraceScrollBar(int maximum, int page, int position)
{
    // An empty trace list can give a negative maximum, which becomes a range of 0 to 0; the page
    // step is kept at 1 or more.
    m_pTraceBar->setRange(0, std::max(maximum, 0));
    m_pTraceBar->setPageStep(std::max(page, 1));
    m_pTraceBar->setValue(position);
}

void CV7WaterfallChild::ShowSideGraph(bool show)
{
    // isHidden equal to show means the state is the wrong one, so setVisible is called only for a
    // change.
    if (m_pSide->isHidden() == show)
        m_pSide->setVisible(show);
}

void CV7WaterfallChild::ShowSelectedBinNames()
{
    CV7BrowserDlg* dialog = GetBrowserDlg();
    // Without a dialog, or without an open manual classification window, the pointer is null and
    // nothing is shown.
    if (auto* manual = dialog ? dynamic_cast<CManualClassificationDlg*>(dialog->GetManualClassification()) : nullptr)
        ShowInfo(manual->GetSelectedBinNames(), 10.0);
}

// ---- the program's wiring

void InstallWaterfall()
{
    // The factory and the two tool openers hand the dialog bare pointers to new widgets, each
    // given the dialog at construction. The browser code can thus open these windows without
    // knowing their classes.
    CWaterfallView::SetFactory([](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) {
        return new CV7WaterfallChild(&runData, &context, &dialog);
    });
    CV7BrowserDlg::SetToolOpeners(
        [](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) -> QWidget* {
            auto* tool = new CManualClassificationDlg(&runData, &context, &dialog, dialog.GetHandle());
            tool->show();
            return tool;
        },
        [](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) -> QWidget* {
            auto* tool = new CCreateLatencyTrackDlg(&runData, &context, &dialog, dialog.GetHandle());
            tool->show();
            // Beside the browser: centred on it, it hid the responses that a double-click on the waterfall marks.
            platform::PlaceBeside(tool, &dialog);
            return tool;
        });
}
