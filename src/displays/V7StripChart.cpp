#include "displays/V7StripChart.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/CopyDlg.h"
#include "browser/ElementInfo.h"
#include "browser/SaveSubsetDlg.h"
#include "browser/V7BrowserDlg.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/RunDataHost.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

using platform::WithId;

namespace
{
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
constexpr int IDR_STRIP_CHART_MENU = 315;
constexpr int kBottomRow = 30;
constexpr int kTextKind = 3;
constexpr double kMinWidth = 1e-4;
constexpr double kMinValueRange = 0.001;
constexpr double kHoverSeconds = 1.0;
} // namespace

CV7StripChartChild::CV7StripChartChild(CV7RunData* runData, CBrowseContext* context, QWidget* parent)
    : CStripChartView(runData, context, parent)
{
    setObjectName(QString::number(IDD_STRIP_CHART));
    BuildControls();
    m_pPlotter = std::make_unique<CStripChartPlotter>(*m_pGraph, *m_pOverview, *context, *runData, *this,
                                                      [this](const CV7Substream* s) { return IsHidden(s); });
    m_pPlotter->SetUpGraphs();
    ConnectGraphs();
    SetModeButtons(context->GetSelectMode());
    m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    m_pOverview->SetTrackMode(CWTrackMode::PlainEvents);
    m_pAutoScroll->setChecked(context->GetAutoScroll() != 0);
    const CKVXDoc* document = runData ? runData->GetDocument() : nullptr;
    m_pAutoScroll->setVisible(!(document && !runData->IsLive()));
    m_pAuto->setChecked(true);
    show();
}

CV7StripChartChild::~CV7StripChartChild() = default;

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

    connect(m_pPageBack, &QPushButton::clicked, this, &CV7StripChartChild::OnPageBack);
    connect(m_pPageForward, &QPushButton::clicked, this, &CV7StripChartChild::OnPageForward);
    connect(m_pHistoryBack, &QPushButton::clicked, this, &CV7StripChartChild::OnHistoryBack);
    connect(m_pHistoryForward, &QPushButton::clicked, this, &CV7StripChartChild::OnHistoryForward);
    connect(m_pSelectMode, &CCWButton::Click, this, &CV7StripChartChild::OnSelectMode);
    connect(m_pZoomMode, &CCWButton::Click, this, &CV7StripChartChild::OnZoomMode);
    connect(m_pAuto, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            RefreshDialog();
    });
    connect(m_pAutoScroll, &QCheckBox::toggled, this, [this](bool on) {
        if (CV7BrowserDlg* dialog = GetBrowserDlg())
            platform::SendMessage(dialog->GetHandle(), WM_BROWSER_AUTOSCROLL, on ? 1 : 0, 0);
    });
    connect(m_pCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (m_bUpdatingControls)
            return;
        if (CV7BrowserDlg* dialog = GetBrowserDlg())
            platform::SendMessage(dialog->GetHandle(), WM_BROWSER_FOCUS_COMBO, 0, 0);
    });
    connect(m_pYMax, &CCWNumEdit::ValueChanged, this, &CV7StripChartChild::OnYMaxChanged);
    connect(m_pYMin, &CCWNumEdit::ValueChanged, this, &CV7StripChartChild::OnYMinChanged);
    connect(m_pWidth, &CCWNumEdit::ValueChanged, this, &CV7StripChartChild::OnWidthChanged);
    connect(m_pStart, &CCWNumEdit::ValueChanged, this, &CV7StripChartChild::OnStartChanged);
}

void CV7StripChartChild::ConnectGraphs()
{
    HookGraphKeys(*m_pGraph);
    CWGraphEvents& g = m_pGraph->Events();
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
    const int v = std::clamp(h * 20 / 100, 20, 75);
    m_pOverview->setGeometry(0, 0, w, v);
    const int y = h - kBottomRow;
    const int editWidth = 70;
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
    const int comboWidth = std::max(60, std::min(220, w - 90 - x - 20));
    place(m_pCombo, x + std::max(0, (w - 90 - x - comboWidth) / 2), comboWidth);
    m_pYMin->setGeometry(0, y - m_pYMin->sizeHint().height(), editWidth, m_pYMin->sizeHint().height());
    m_pYMax->setGeometry(0, v, editWidth, m_pYMax->sizeHint().height());
    m_pAuto->setGeometry(0, (v + h - kBottomRow) / 2 - 35, editWidth, m_pAuto->sizeHint().height());
    m_pGraph->setGeometry(editWidth, v, std::max(1, w - editWidth), std::max(1, h - kBottomRow - v));
}

int CV7StripChartChild::OnDocChange(const CDocChange& change) { return m_pPlotter->OnDocChange(change); }

void CV7StripChartChild::ShowTimeEdits(double start, double width, double smallStep, double largeStep)
{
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
        edit->SetLargeIncrement(10 * step);
    }
    m_bUpdatingControls = 0;
}

bool CV7StripChartChild::IsAutoRange() const { return m_pAuto->isChecked(); }

void CV7StripChartChild::Beep() { RunDataHost().Beep(MB_OK); }

void CV7StripChartChild::RefreshDialog()
{
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        dialog->RefreshViews(0);
}

void CV7StripChartChild::OnYMaxChanged()
{
    if (m_bUpdatingControls)
        return;
    m_pAuto->setChecked(false);
    double lo = m_pYMin->GetValue();
    const double hi = m_pYMax->GetValue();
    if (lo > hi - kMinValueRange)
    {
        lo = hi - kMinValueRange;
        m_bUpdatingControls = 1;
        m_pYMin->SetValue(lo);
        m_bUpdatingControls = 0;
    }
    m_pGraph->SetAxisRange(CWAxis::Y, lo, hi);
}

void CV7StripChartChild::OnYMinChanged()
{
    if (m_bUpdatingControls)
        return;
    m_pAuto->setChecked(false);
    const double lo = m_pYMin->GetValue();
    double hi = m_pYMax->GetValue();
    if (lo > hi - kMinValueRange)
    {
        hi = lo + kMinValueRange;
        m_bUpdatingControls = 1;
        m_pYMax->SetValue(hi);
        m_bUpdatingControls = 0;
    }
    m_pGraph->SetAxisRange(CWAxis::Y, lo, hi);
}

void CV7StripChartChild::OnWidthChanged()
{
    if (m_bUpdatingControls)
        return;
    m_bUpdatingControls = 1;
    if (m_pWidth->GetValue() < kMinWidth)
        m_pWidth->SetValue(kMinWidth);
    m_bUpdatingControls = 0;
    ShowTimeWindow(m_pStart->GetValue(), m_pStart->GetValue() + m_pWidth->GetValue(), 1);
}

void CV7StripChartChild::OnStartChanged()
{
    if (m_bUpdatingControls)
        return;
    m_bUpdatingControls = 1;
    if (m_pStart->GetValue() < 0)
        m_pStart->SetValue(0);
    m_bUpdatingControls = 0;
    ShowTimeWindow(m_pStart->GetValue(), m_pStart->GetValue() + m_pWidth->GetValue(), 1);
}

void CV7StripChartChild::ShowTimeWindow(double start, double end, int record)
{
    CBrowseContext& c = *m_pContext;
    c.SetViewWindow(start, end, record);
    if (c.HasFocus())
    {
        const double width = c.GetViewWidth();
        double a = c.GetSpanStart();
        double b = c.GetSpanEnd();
        const double a0 = a;
        const double b0 = b;
        if (a < c.GetViewStart())
            a = c.GetViewStart() + 0.01 * width;
        else if (a > c.GetViewEnd())
            a = c.GetViewStart() + 0.5 * width;
        if (b < c.GetViewStart())
            b = c.GetViewStart() + 0.5 * width;
        else if (b > c.GetViewEnd())
            b = c.GetViewStart() + 0.99 * width;
        if (a != a0 || b != b0)
        {
            c.ShowSpan(a, b);
            c.SetCurrentFromSpan();
        }
    }
    RefreshDialog();
}

void CV7StripChartChild::OnPageBack()
{
    m_pStart->SetValue(std::max(0.0, m_pStart->GetValue() - m_pWidth->GetValue()));
    m_pGraph->setFocus();
}

void CV7StripChartChild::OnPageForward()
{
    m_pStart->SetValue(m_pStart->GetValue() + m_pWidth->GetValue());
    m_pGraph->setFocus();
}

void CV7StripChartChild::OnHistoryBack()
{
    auto& position = m_pContext->HistoryPosition();
    if (position == m_pContext->HistoryBegin())
        return;
    --position;
    ShowTimeWindow(position->m_dStart, position->m_dStart + position->m_dWidth, 0);
}

void CV7StripChartChild::OnHistoryForward()
{
    auto& position = m_pContext->HistoryPosition();
    if (position == m_pContext->HistoryEnd())
        return;
    if (++position == m_pContext->HistoryEnd())
    {
        --position;
        return;
    }
    ShowTimeWindow(position->m_dStart, position->m_dStart + position->m_dWidth, 0);
}

void CV7StripChartChild::SetModeButtons(int mode)
{
    m_pSelectMode->SetValue(mode != 0);
    m_pZoomMode->SetValue(mode == 0);
}

void CV7StripChartChild::OnSelectMode()
{
    SetModeButtons(1);
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        platform::SendMessage(dialog->GetHandle(), WM_BROWSER_MOUSE_MODE, 1, 0);
}

void CV7StripChartChild::OnZoomMode()
{
    SetModeButtons(0);
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        platform::SendMessage(dialog->GetHandle(), WM_BROWSER_MOUSE_MODE, 0, 0);
}

void CV7StripChartChild::FillWaterfallCombo()
{
    m_bUpdatingControls = 1;
    m_pCombo->clear();
    m_pCombo->addItem("Open/Close Waterfall", 0);
    for (CV7Substream* s : m_pContext->GetDisplayed())
        if (s->GetKind() != kTextKind)
            m_pCombo->addItem(platform::ToQString(s->GetName()), s->GetNodeID());
    m_bUpdatingControls = 0;
    const CV7Substream* focus = m_pContext->GetFocusNode();
    SelectComboNode(focus ? focus->GetNodeID() : 0);
}

void CV7StripChartChild::SelectComboNode(int nodeID)
{
    m_bUpdatingControls = 1;
    const int index = m_pCombo->findData(nodeID);
    m_pCombo->setCurrentIndex(index >= 0 ? index : 0);
    m_bUpdatingControls = 0;
}

int CV7StripChartChild::GetComboNode() const
{
    if (m_pCombo->currentIndex() < 0)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    return m_pCombo->currentData().toInt();
}

bool CV7StripChartChild::MouseOverGraph(const QWidget& graph) const
{
    return graph.rect().contains(graph.mapFromGlobal(QCursor::pos()));
}

int CV7StripChartChild::OnUpdateCursor()
{
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (m_nPointerAction == 3)
    {
        const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
        SetCursorType(!GetBrowserChildUnderCursor() ? kNoDrop : ctrl ? kCopyElements : kMoveElements);
        return 0;
    }
    if (!under)
        return 0;
    if (under == m_pGraph)
    {
        if (m_nHoverState == 2)
            SetCursorType(kIBeam);
        else if (!m_pContext->GetSelectMode())
            SetCursorType(kZoom);
        else
            return 0;
        return 1;
    }
    if (under == m_pOverview && m_nOverviewMouseState == 2)
    {
        SetCursorType(kIBeam);
        return 1;
    }
    return 0;
}

void CV7StripChartChild::ShowElementInfoAt(const CStreamCursor& cursor, double x, double y)
{
    ShowInfo(cursor.Describe(x, y), kHoverSeconds);
}

void CV7StripChartChild::OnGraphPlotHover(double x, double y, int plotIndex)
{
    m_nHoverState = 1;
    const auto& plots = m_pPlotter->GetPlots();
    if (plotIndex <= 0 || plotIndex - 1 >= static_cast<int>(plots.size()))
    {
        m_nHoverState = 0;
        return;
    }
    CV7Substream* s = plots[plotIndex - 1].GetSubstream();
    if (!s)
    {
        m_nHoverState = 0;
        return;
    }
    const int i = s->FindElementIndex(x, GET_TIME_NEAREST);
    if (i < 0)
        return;
    if (m_hoverCursor.GetSubstream() == s && m_hoverCursor.GetIndex() == i && m_pInfo->isVisible())
        return;
    m_hoverCursor.Set(s, s->GetElementID(i));
    ShowElementInfoAt(m_hoverCursor, x, y);
}

void CV7StripChartChild::OnGraphAreaHover(double x, double)
{
    m_dMouseTime = x;
    const double tolerance = m_pContext->GetViewWidth() / 250;
    for (CV7Substream* s : m_pContext->GetDisplayed())
    {
        if (s->GetKind() != kTextKind || s->GetDisplaySettings().m_nPlotType != PLOT_NORMAL)
            continue;
        // An empty text substream has nothing to find here.
        const int i = s->FindElementIndex(x, GET_TIME_NEAREST);
        const CStreamElement* e = i >= 0 ? s->GetElement(i) : nullptr;
        if (!e)
            continue;
        if (m_nHoverState == 1 && m_hoverCursor.GetSubstream() == s && m_hoverCursor.GetIndex() == i &&
            m_pInfo->isVisible())
            return;
        if (std::fabs(e->GetStartTime() - x) < tolerance)
        {
            m_nHoverState = 1;
            m_hoverCursor.Set(s, s->GetElementID(i));
            ShowElementInfoAt(m_hoverCursor, e->GetStartTime(), -1);
            return;
        }
    }
    if (m_nHoverState != 0)
    {
        m_pInfo->Hide();
        m_hoverCursor.Reset();
        m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
        m_nHoverState = 0;
    }
}

void CV7StripChartChild::OnGraphCursorHover(int cursorIndex)
{
    m_nHoverState = 2;
    m_nGraphCursor = static_cast<short>(cursorIndex + 1);
    m_pInfo->Hide();
}

void CV7StripChartChild::OnGraphMouseDown(int button, int, int x, int y)
{
    if (button == CWMouse::Right)
        return;
    m_nPointerAction = 0;
    m_dragList.clear();
    m_pressPoint = QPoint(x, y);
    GetGraphRange(*m_pGraph, m_savedRange);
    if (m_pContext->GetSelectMode() && m_nHoverState != 2)
    {
        if (m_pPlotter->IsInSelectedRun(m_dMouseTime))
        {
            m_dragList = m_pContext->m_selection.GetCursorList();
            return;
        }
        if (m_nHoverState == 1 && m_hoverCursor.IsValid())
        {
            m_dragList.push_back(m_hoverCursor);
            return;
        }
    }
    if (m_nHoverState == 2)
        m_pGraph->SetTrackMode(CWTrackMode::DragCursor);
    else if (!m_pContext->GetSelectMode() && m_pAuto->isChecked())
        m_pGraph->SetTrackMode(CWTrackMode::RectZoom);
    else
        m_pGraph->SetTrackMode(CWTrackMode::RectSelect);
}

void CV7StripChartChild::OnGraphMouseMove(int button, int, int x, int y)
{
    if (!(button & CWMouse::Left))
    {
        UpdatePointerShape();
        return;
    }
    if (m_nHoverState == 2)
        m_bCursorMoved = 1;
    else if (QPoint(x, y) != m_pressPoint)
    {
        m_nPointerAction = m_dragList.empty() ? 1 : 3;
        if (m_nPointerAction == 3)
            OnUpdateCursor();
    }
}

void CV7StripChartChild::OnGraphMouseUp(int button, int shift, int x, int)
{
    m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    CV7BrowserDlg* target = nullptr;
    const bool outside = x < 0 || x >= m_pGraph->width();
    if (outside)
    {
        target = GetBrowserChildUnderCursor();
        if (!(m_nPointerAction == 3 && target))
        {
            m_nPointerAction = 0;
            return;
        }
    }
    if (m_bCursorMoved && m_nHoverState == 2)
    {
        if (m_pContext->HasFocus())
        {
            m_pContext->ShowSpan(m_pGraph->GetCursorX(1), m_pGraph->GetCursorX(2));
            m_pContext->SetCurrentFromSpan();
            RefreshDialog();
        }
        m_bCursorMoved = 0;
    }
    else if (button == CWMouse::Right)
    {
        m_hoverCursor.Reset();
        ShowContextMenu();
    }
    else if (m_nPointerAction == 3)
    {
        if (!m_dragList.empty() && outside && target)
        {
            const std::list<CStreamCursor> dragged = m_dragList;
            m_dragList.clear();
            m_nPointerAction = 0;
            platform::SendMessage(target->GetHandle(), WM_BROWSER_DROP, shift == CWShift::Ctrl ? 0 : 1,
                                  reinterpret_cast<LPARAM>(&dragged));
        }
    }
    else if (m_nPointerAction == 1)
    {
        GraphRange r;
        GetGraphRange(*m_pGraph, r);
        if (!m_pContext->GetSelectMode())
        {
            if (r.xMax - r.xMin < kMinWidth)
                r.xMax = r.xMin + kMinWidth;
            if (r.yMax - r.yMin < kMinValueRange)
                r.yMax = r.yMin + kMinValueRange;
            if (!m_pAuto->isChecked())
            {
                double step = 0.0;
                CStripChartPlotter::NiceRange(r.yMin, r.yMax, step);
                m_pPlotter->SetYRange(r.yMin, r.yMax, step);
            }
            m_pGraph->SetAxisRange(CWAxis::X, r.xMin, r.xMax);
            ShowTimeWindow(r.xMin, r.xMax, 1);
        }
        else
        {
            SetGraphRange(*m_pGraph, m_savedRange);
            if (m_pAuto->isChecked())
                m_pGraph->SetAxisAutoRangeHint(CWAxis::Y, true);
            std::list<CStreamCursor> found;
            for (CV7Substream* s : m_pContext->GetDisplayed())
            {
                if (IsHidden(s))
                    continue;
                std::vector<std::uint32_t> ids;
                if (s->GetElementIDsInWindow(ids, r.xMin, r.xMax, r.yMin, r.yMax) <= 0 || ids.empty())
                    continue;
                for (std::uint32_t id : ids)
                    found.emplace_back(s, static_cast<int>(id));
                break;
            }
            SendSelectElements(shift & CWShift::Ctrl, found);
        }
    }
    else if (m_nHoverState == 1 && m_hoverCursor.IsValid())
    {
        const CStreamCursor clicked = m_hoverCursor;
        SendElementClick(shift, &clicked);
    }
    else
        SendElementClick(0, nullptr);
    m_nPointerAction = 0;
}

void CV7StripChartChild::OnOverviewCursorHover(double x, int cursorIndex)
{
    m_nGraphCursor = static_cast<short>(cursorIndex + 1);
    m_pInfo->Hide();
    m_dOverviewMouseTime = x;
    m_nOverviewMouseState = 2;
}

void CV7StripChartChild::OnOverviewMouseDown(int)
{
    m_bOverviewCursorMoved = 0;
    if (m_nOverviewMouseState == 2)
        m_pOverview->SetTrackMode(CWTrackMode::DragCursor);
}

void CV7StripChartChild::OnOverviewMouseMove(int button)
{
    if ((button & CWMouse::Left) && m_nOverviewMouseState == 2)
        m_bOverviewCursorMoved = 1;
}

void CV7StripChartChild::OnOverviewMouseUp(int button)
{
    if (m_bOverviewCursorMoved && m_nOverviewMouseState == 2)
    {
        double a = m_pOverview->GetCursorX(1);
        double b = m_pOverview->GetCursorX(2);
        if (a > b)
            std::swap(a, b);
        if (b - a < kMinWidth)
            b = a + kMinWidth;
        const double q = std::pow(10.0, std::trunc(std::log10(b - a)) - 2);
        a = std::trunc(a / q) * q;
        b = (std::trunc(b / q) + 1) * q;
        ShowTimeWindow(a, b, 1);
    }
    else if (button == CWMouse::Right)
    {
        m_hoverCursor.Reset();
        ShowContextMenu();
    }
    m_pOverview->SetTrackMode(CWTrackMode::PlainEvents);
    m_bOverviewCursorMoved = 0;
}

void CV7StripChartChild::OnOverviewPlotHover(double x, double y)
{
    if (m_nOverviewMouseState == 2 && m_nGraphCursor >= 1 && m_nGraphCursor <= 2)
    {
        const double span = m_pOverview->GetAxisMaximum(CWAxis::X) - m_pOverview->GetAxisMinimum(CWAxis::X);
        if (std::fabs(m_pOverview->GetCursorX(m_nGraphCursor) - x) <= 0.01 * span)
            return;
    }
    m_nOverviewMouseState = 1;
    const auto displayed = m_pContext->GetDisplayed();
    const int row = static_cast<int>(std::trunc(y - 1)) + 1;
    if (row < 1 || row > static_cast<int>(displayed.size()))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CV7Substream* s = displayed[row - 1];
    const int i = s->FindElementIndex(x, GET_TIME_NEAREST);
    const CStreamElement* e = i >= 0 ? s->GetElement(i) : nullptr;
    std::string text;
    if (!e)
        m_hoverCursor.Set(s, -1);
    else
    {
        m_hoverCursor.Set(s, s->GetElementID(i));
        text = e->GetType() == static_cast<int>(ElementType::Text)
                   ? platform::FormatC("%s: %s", s->GetName().c_str(),
                                       static_cast<const CTextElement*>(e)->GetText().c_str())
                   : platform::FormatC("%s: %f", s->GetName().c_str(), x);
    }
    ShowInfo(text, kHoverSeconds);
    m_dOverviewMouseTime = x;
}

void CV7StripChartChild::OnOverviewAreaHover(double x)
{
    if (m_nOverviewMouseState != 0)
    {
        m_pInfo->Hide();
        m_pOverview->SetTrackMode(CWTrackMode::PlainEvents);
    }
    m_nOverviewMouseState = 0;
    m_dOverviewMouseTime = x;
    m_hoverCursor.Reset();
}

void CV7StripChartChild::OnOverviewDblClick()
{
    const double w = m_pContext->GetViewWidth();
    double t = m_dOverviewMouseTime - w / 2;
    const double q = std::pow(10.0, std::trunc(std::log10(w)) - 1);
    t = std::max(0.0, std::trunc(t / q) * q);
    ShowTimeWindow(t, t + w, 1);
}

QMenu* CV7StripChartChild::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(IDR_STRIP_CHART_MENU));
    AddCommonCommands(menu);
    AddCommand(menu, "Play Selection", ID_PLAY_SELECTION);
    return menu;
}

void CV7StripChartChild::ShowContextMenu()
{
    QMenu* menu = MakeContextMenu();
    ReleaseForNestedLoop();
    QAction* chosen = menu->exec(QCursor::pos());
    const QVariant id = chosen ? chosen->data() : QVariant();
    delete menu;
    if (id.isValid())
        OnCommand(id.toInt());
}

bool CV7StripChartChild::OnCommand(int id)
{
    if (id == ID_COPY_EXPORT)
        OnCopyExport();
    else if (id == ID_SAVE_TO_FILE)
        OnSaveToFile();
    else
        return CV7BrowserChild::OnCommand(id);
    return true;
}

void CV7StripChartChild::OnCopyExport()
{
    std::vector<CV7Substream*> streams;
    for (CV7Substream* s : m_pContext->GetDisplayed())
        if (!IsHidden(s))
            streams.push_back(s);
    const double start = m_pStart->GetValue();
    const std::list<CStreamCursor>& selected = m_pContext->m_selection.GetCursorList();
    CCopyDlg::Show(*m_pRunData, streams, start, start + m_pWidth->GetValue(), selected.empty() ? nullptr : &selected);
}

void CV7StripChartChild::OnSaveToFile()
{
    CSaveSubsetDlg dialog(m_pRunData, this);
    dialog.m_Filter.m_bTimeRange = 1;
    dialog.m_Filter.m_dStartTime = m_pStart->GetValue();
    dialog.m_Filter.m_dEndTime = m_pStart->GetValue() + m_pWidth->GetValue();
    dialog.m_Filter.m_bStreamSelection = 1;
    for (CV7Substream* s : m_pContext->GetDisplayed())
        dialog.m_Filter.m_SelectedStreams.push_back(s);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (CKVXDoc* document = m_pRunData->GetDocument())
        document->DoSave(std::string(), &dialog.m_Filter);
}

// ---- the program's wiring

void InstallStripChart()
{
    CStripChartView::SetFactory([](CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog) {
        return new CV7StripChartChild(&runData, &context, &dialog);
    });
}
