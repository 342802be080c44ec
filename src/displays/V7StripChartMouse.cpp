// CV7StripChartChild's mouse: hovering over elements, zooming, selecting and dragging in the graph and the
// overview.
#include "displays/V7StripChart.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/ElementInfo.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChartInternal.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWGraph.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Substream.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <algorithm>
#include <cmath>

using strip_chart::kMinValueRange;
using strip_chart::kMinWidth;

namespace
{
// How long the hover text of both graphs stays up, in seconds as ShowInfo takes it.
constexpr double kHoverSeconds = 1.0;
} // namespace

bool CV7StripChartChild::MouseOverGraph(const QWidget& graph) const
{
    return graph.rect().contains(graph.mapFromGlobal(QCursor::pos()));
}

// While elements are dragged, the shape foretells the drop: no browser under the pointer means no
// drop, Ctrl means copy, anything else means move. This must agree with the flag OnGraphMouseUp
// sends along with WM_BROWSER_DROP.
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
        // Hovering over a cursor line comes before the mouse mode, as it does when the button is
        // pressed.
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

// Plot numbers count from 1, so plot 1 is the plotter's entry 0. A number outside the list, or a
// plot without a substream, puts the hover state back to 0.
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
    // The pointer is still on the element whose text is showing, so the text is not put up again
    // at each mouse move.
    if (m_hoverCursor.GetSubstream() == s && m_hoverCursor.GetIndex() == i && m_pInfo->isVisible())
        return;
    m_hoverCursor.Set(s, s->GetElementID(i));
    ShowElementInfoAt(m_hoverCursor, x, y);
}

// Finds text elements by time alone, for the text substreams with the normal plot type. The
// pointer must be within 1/250 of the view width of the start time: 0.04 s in a 10 s view. The
// first substream with a match wins.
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
    // Nothing is near the pointer any more: the text, the remembered element and the track mode of
    // the last hover are undone together.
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
    // The stored number counts from 1, as GetCursorX does.
    m_nGraphCursor = static_cast<short>(cursorIndex + 1);
    m_pInfo->Hide();
}

// The press decides what the gesture can become, the first move settles it and the release carries
// it out. A filled m_dragList stands for dragging elements; an empty one leaves the gesture to a
// rectangle or a cursor line.
void CV7StripChartChild::OnGraphMouseDown(int button, int, int x, int y)
{
    if (button == CWMouse::Right)
        return;
    m_nPointerAction = 0;
    m_dragList.clear();
    m_pressPoint = QPoint(x, y);
    // The rectangle modes leave their result in the graph's axes, so the range before the gesture
    // is kept for OnGraphMouseUp to restore after a selection.
    GetGraphRange(*m_pGraph, m_savedRange);
    if (m_pContext->GetSelectMode() && m_nHoverState != 2)
    {
        // In select mode, a press inside the selected run drags the whole selection, and a press
        // on a hovered element drags that one. Both return before a track mode is set, so no
        // rectangle is drawn.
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
        // Only a move away from the pressed pixel counts. A press and release on the same spot
        // keeps action 0 and ends as a click.
        m_nPointerAction = m_dragList.empty() ? 1 : 3;
        if (m_nPointerAction == 3)
            OnUpdateCursor();
    }
}

// The order of the branches matters: a moved cursor line comes first, then the right button, then
// a drop, a rectangle and last a plain click. A release to the left or right of the graph counts
// only as a drop on another browser; other gestures are given up there.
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
        // Both cursor positions become the focus span, and the current elements follow from it.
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
            // The handler receives a pointer to this local copy, which lives until SendMessage
            // returns. The member list and the action are cleared first, so events handled during
            // the drop find no drag under way.
            const std::list<CStreamCursor> dragged = m_dragList;
            m_dragList.clear();
            m_nPointerAction = 0;
            // The drop takes the lock itself, and tells the user in a box with it let go.
            ReleaseForNestedLoop();
            platform::SendMessage(target->GetHandle(), WM_BROWSER_DROP, shift == CWShift::Ctrl ? 0 : 1,
                                  reinterpret_cast<LPARAM>(&dragged));
        }
    }
    else if (m_nPointerAction == 1)
    {
        // After a rectangle gesture the axes hold the rectangle, which is read before anything
        // restores them.
        GraphRange r;
        GetGraphRange(*m_pGraph, r);
        if (!m_pContext->GetSelectMode())
        {
            // A rectangle with no width or height is widened to the smallest range the chart zooms
            // to: 5 to 5 becomes 5 to 5.0001 in time.
            if (r.xMax - r.xMin < kMinWidth)
                r.xMax = r.xMin + kMinWidth;
            if (r.yMax - r.yMin < kMinValueRange)
                r.yMax = r.yMin + kMinValueRange;
            // With the automatic range on, the rectangle's height is ignored and only the time is
            // zoomed.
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
            // The view goes back to what it was before the rectangle; r still holds the rectangle
            // for the search below.
            SetGraphRange(*m_pGraph, m_savedRange);
            if (m_pAuto->isChecked())
                m_pGraph->SetAxisAutoRangeHint(CWAxis::Y, true);
            std::list<CStreamCursor> found;
            for (CV7Substream* s : m_pContext->GetDisplayed())
            {
                if (IsHidden(s))
                    continue;
                std::vector<std::uint32_t> ids;
                if (s->GetElementIDsInWindow(ids, r.xMin, r.xMax, r.yMin, r.yMax, GetEventLock()) <= 0 || ids.empty())
                    continue;
                // The cursors are handles and IDs: storing threads may store between pieces.
                for (std::size_t i = 0; i < ids.size(); ++i)
                {
                    found.emplace_back(s, static_cast<int>(ids[i]));
                    // After each kPiece cursors the storing threads get a turn, if this event
                    // holds a lock at all.
                    if ((i + 1) % CSelection::kPiece == 0 && GetEventLock())
                        CV7Stream::LetStorersIn(*GetEventLock());
                }
                // The selection comes from one substream: the first visible one with elements in
                // the rectangle ends the search. When none has any, the empty list is sent.
                break;
            }
            SendSelectElements(shift & CWShift::Ctrl, found);
        }
    }
    else if (m_nHoverState == 1 && m_hoverCursor.IsValid())
    {
        // The click is sent with a copy, so it does not depend on m_hoverCursor staying unchanged
        // meanwhile. A click that hit no element sends null instead.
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
    // Cleared at the press, so that a click on a cursor line without a drag leaves the time window
    // as it is.
    m_bOverviewCursorMoved = 0;
    if (m_nOverviewMouseState == 2)
        m_pOverview->SetTrackMode(CWTrackMode::DragCursor);
}

void CV7StripChartChild::OnOverviewMouseMove(int button)
{
    if ((button & CWMouse::Left) && m_nOverviewMouseState == 2)
        m_bOverviewCursorMoved = 1;
}

// Dragged overview cursors set the time window. They may have crossed, so they are sorted first
// and kept at least kMinWidth apart.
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
        // The window is rounded outwards to a step taken from its length. For 12.345 to 17.891 the
        // step is 0.01, which gives 12.34 to 17.90. The end moves up a step even when it already
        // lies on one.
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
    // Near a cursor line, within 1% of the axis span (6 s of 600 s), the cursor hover is kept, so
    // a plot under the line does not take the drag away. The number is checked because the main
    // graph's hover writes the same field.
    if (m_nOverviewMouseState == 2 && m_nGraphCursor >= 1 && m_nGraphCursor <= 2)
    {
        const double span = m_pOverview->GetAxisMaximum(CWAxis::X) - m_pOverview->GetAxisMinimum(CWAxis::X);
        if (std::fabs(m_pOverview->GetCursorX(m_nGraphCursor) - x) <= 0.01 * span)
            return;
    }
    m_nOverviewMouseState = 1;
    const auto displayed = m_pContext->GetDisplayed();
    // The bands are numbered from 1 upwards: y at 2.7 gives row 2, the second displayed stream.
    const int row = static_cast<int>(std::trunc(y - 1)) + 1;
    // The bands follow the streams shown at the next refresh: a band of a stream gone since, or below the last
    // one, shows nothing.
    if (row < 1 || row > static_cast<int>(displayed.size()))
    {
        m_hoverCursor.Reset();
        m_pInfo->Hide();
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
        // Text elements show their text; the others show the time under the pointer, not the
        // element's own time.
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

// Centres the view on the time last hovered and keeps its width, rounding the start down. With a
// 10 s view and a double-click at 37.6 s, 32.6 is cut to 32 and the window is 32 to 42. A start
// before the recording becomes 0.
void CV7StripChartChild::OnOverviewDblClick()
{
    const double w = m_pContext->GetViewWidth();
    double t = m_dOverviewMouseTime - w / 2;
    const double q = std::pow(10.0, std::trunc(std::log10(w)) - 1);
    t = std::max(0.0, std::trunc(t / q) * q);
    ShowTimeWindow(t, t + w, 1);
}
