// The waterfall's interaction: what the pointer finds, the mouse gestures on the main graph (zoom, rectangle
// selection, clicks, dragging latency-track marks), the keyboard, the reference waveforms, the context menu and
// the highlighting of the browser's cursor and selection.
#include "displays/V7Waterfall.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/CopyDlg.h"
#include "browser/ElementInfo.h"
#include "browser/Selection.h"
#include "browser/StripChartView.h"
#include "browser/V7BrowserDlg.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "displays/LatencyTrackEdit.h"
#include "platform/MessageBox.h"
#include "platform/VirtualKeys.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <cmath>
#include <memory>
#include <string>
#include <cstdio>
#include <utility>

namespace
{
constexpr int kZoomIn = 187;  // the '=' / '+' key
constexpr int kZoomOut = 189; // the '-' key
// The Ctrl bit of a shift mask. The key handler compares the whole mask with it, so Ctrl together
// with another modifier does not match there, while the click and rectangle paths test just the
// bit.
constexpr int kCtrl = 2;
constexpr COLORREF kWhite = 0xFFFFFF;
} // namespace

// Picks the pointer shape by priority: a running element drag, then a draggable graph cursor, then
// the zoom shape outside select mode. It returns 1 when it has set the I-beam or the zoom shape.
// The drag branch also sets a shape but returns 0.
int CV7WaterfallChild::OnUpdateCursor()
{
    if (m_nPointerAction == 3)
    {
        // Asks for the present keyboard state, not the state at the last event, so pressing Ctrl
        // in the middle of a drag shows at once. With no browser child under the pointer the
        // no-drop shape wins over both others.
        const bool copy = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
        SetCursorType(!GetBrowserChildUnderCursor() ? kNoDrop : copy ? kCopyElements : kMoveElements);
        return 0;
    }
    if (!m_pGraph->underMouse())
        return 0;
    // Cursor 9 is the one DrawSelection places on the current latency mark. It is left out here
    // and in OnGraphMouseDown, so the I-beam and the cursor drag do not apply to it.
    if (m_nHoverState == 2 && m_nGraphCursor != 9)
    {
        SetCursorType(kIBeam);
        return 1;
    }
    if (!m_pContext->GetSelectMode())
    {
        SetCursorType(kZoom);
        return 1;
    }
    return 0;
}

// Returns the browser cursor's substream only if it is a latency track, else null. The index is
// written in either case, so a caller may use it only after testing the returned pointer.
CV7Substream* CV7WaterfallChild::CurrentTrack(int& index) const
{
    const CStreamCursor& cursor = m_pContext->m_cursor;
    index = cursor.GetIndex();
    CV7Substream* s = cursor.IsValid() ? cursor.GetSubstream() : nullptr;
    return s && s->IsLatencyTrack() ? s : nullptr;
}

// Handles the keys that edit the current latency mark. True means the key is used up, even if no
// mark was copied or no part was split off; false lets OnGraphKeyDown pass the key on to the base
// class.
bool CV7WaterfallChild::OnTrackKey(int key)
{
    int index = -1;
    CV7Substream* track = CurrentTrack(index);
    CV7Substream* focus = GetFocus();
    if (!track || !focus)
        return false;
    switch (key)
    {
    case VK_LEFT:
    case VK_RIGHT: NudgeMark(*m_pRunData, *track, index, key == VK_LEFT ? -0.0001 : 0.0001); return true;
    case VK_UP:
    case VK_DOWN:
        if (const std::uint32_t id = CopyMarkToNeighbour(*m_pRunData, *focus, *track, index, key == VK_UP ? -1 : 1))
            SendSetCursor(CStreamCursor(track, static_cast<int>(id)), 0);
        return true;
    case VK_DELETE:
    {
        // The question lets the lock go: the window may be closed before it is answered.
        const QPointer<CV7WaterfallChild> self(this);
        CV7Substream* part = SplitTrack(*track, index, m_pContext->PickDistinctColor(), GetEventLock());
        // The window is tested first because GetBrowserDlg is a member call on it. A null part
        // leaves no new node to show, so the browser gets no message.
        if (CV7BrowserDlg* dialog = self && part ? GetBrowserDlg() : nullptr)
            platform::SendMessage(dialog->GetHandle(), WM_BROWSER_SHOW_NODE, 0, part->GetNodeID());
        return true;
    }
    default: return false;
    }
}

// Order decides here. Plain Left and Right scroll the time axis in either plot mode. An overlapped
// plot then returns before the Ctrl zoom and track keys are looked at, so those work only from the
// other modes. What remains goes to the browser or the base class.
void CV7WaterfallChild::OnGraphKeyDown(int key, int shift)
{
    CV7Substream* focus = GetFocus();
    // End starts the range so that it finishes on the last element: with 500 elements and a range
    // of 20 it starts at 480. The lambda dereferences the focus, so both callers test it first.
    auto homeEnd = [&] {
        ShowCurrentFrom(key == VK_HOME ? 0 : focus->GetElementCount() - m_pContext->GetCurrentRangeSize());
    };
    // Ctrl going down while elements are dragged turns the move into a copy: the pointer says so at once.
    if (m_nPointerAction == 3)
        OnUpdateCursor();
    if ((key == VK_LEFT || key == VK_RIGHT) && shift == 0)
    {
        OnTimeBar(key == VK_LEFT ? LineUp : LineDown);
        return;
    }
    // In this mode the paging, arrow and Home or End keys move the current range whatever
    // modifiers are held, and the base class sees the key afterwards as well.
    if (m_pPlot->IsOverlapped())
    {
        if (key == VK_PRIOR || key == VK_NEXT)
            OnTraceBar(key == VK_PRIOR ? PageUp : PageDown);
        else if (key == VK_UP || key == VK_DOWN)
            OnTraceBar(key == VK_UP ? LineUp : LineDown);
        else if ((key == VK_HOME || key == VK_END) && focus)
            homeEnd();
        RefreshViews();
        CWaterfallView::OnGraphKeyDown(key, shift);
        return;
    }
    // With a valid browser cursor, Up and Down are forwarded as Left and Right, so the browser
    // handles them as steps of its own. Without one they scroll the traces by a line. Keys with no
    // use here go to the browser unchanged.
    if (shift == 0)
    {
        if (key == VK_PRIOR || key == VK_NEXT)
            OnTraceBar(key == VK_PRIOR ? PageUp : PageDown);
        else if ((key == VK_HOME || key == VK_END) && focus)
        {
            homeEnd();
            RefreshViews();
        }
        else if ((key == VK_UP || key == VK_DOWN) && m_pContext->m_cursor.IsValid())
            ForwardKeyToBrowser(key == VK_UP ? VK_LEFT : VK_RIGHT, 0);
        else if (key == VK_UP || key == VK_DOWN)
            OnTraceBar(key == VK_UP ? LineUp : LineDown);
        else
            ForwardKeyToBrowser(key, 0);
        return;
    }
    if (shift == kCtrl && (key == kZoomIn || key == kZoomOut))
    {
        KeyboardZoom(key == kZoomIn);
        CWaterfallView::OnGraphKeyDown(key, shift);
        return;
    }
    if (shift == kCtrl && OnTrackKey(key))
        return;
    CWaterfallView::OnGraphKeyDown(key, shift);
}

// Changes the element range and the time range by about a tenth, half of it at either end. It does
// nothing without a focus or in an overlapped plot.
void CV7WaterfallChild::KeyboardZoom(bool in)
{
    CV7Substream* focus = GetFocus();
    if (!focus || m_pPlot->IsOverlapped())
        return;
    // The product is rounded to an integer before it is halved: 100 elements give 10 and then 5
    // per side, 12 elements give 1 and then 0, which is raised to 1 so that a step always moves.
    const int n = std::max(static_cast<int>(m_pContext->GetCurrentRangeSize() * 0.1 + 0.5) / 2, 1);
    int first = m_pContext->GetCurrentElement();
    int last = m_pContext->GetLastCurrentElement();
    double xMin = m_pGraph->GetAxisMinimum(CWAxis::X);
    double xMax = m_pGraph->GetAxisMaximum(CWAxis::X);
    // Five percent per side: 0 to 20 ms zooms in to 1 to 19 ms. Zooming out from there takes 5% of
    // 18, giving 0.1 to 19.9 ms, so the two steps do not undo each other exactly.
    const double dx = (xMax - xMin) * 0.1 / 2.0;
    if (in)
    {
        // A single element cannot be narrowed, so only the time range shrinks then. For two or
        // more, last is held at or above first, as ZoomTo requires: 4 to 5 becomes 5 to 5.
        if (first != last)
        {
            first += n;
            last = std::max(last - n, first);
        }
        xMin += dx;
        xMax -= dx;
    }
    else
    {
        // Zooming out stops at the first and last element of the focus, at time zero and at the
        // longest trace duration.
        first = std::max(first - n, 0);
        last = std::min(last + n, focus->GetElementCount() - 1);
        xMin = std::max(xMin - dx, 0.0);
        xMax = std::min(xMax + dx, m_pPlot->GetMaxTraceDuration());
    }
    ZoomTo(xMin, xMax, first, last);
}

// Shows the times x0 to x1, in milliseconds, of the elements first to last, both included. The
// mouse and keyboard zooms both end here, so controls, axis and browse context change together.
void CV7WaterfallChild::ZoomTo(double x0, double x1, int first, int last)
{
    // The comparison is negated so that a NaN at either end is caught as well as an empty or
    // reversed range.
    if (!(x0 < x1) || first < 0 || first > last)
        KVX_INTERNAL_ERROR();
    // The flag stays up while the controls, the axis and the context are rewritten, and is lowered
    // before RefreshViews runs. A new control change belongs between the two assignments.
    m_bUpdatingControls = 1;
    m_pAutoscale->setChecked(false);
    UpdateControls();
    m_pStart->SetValue(x0);
    m_pWidth->SetValue(x1 - x0);
    m_pGraph->SetAxisRange(CWAxis::X, x0, x1);
    UpdateTimeScrollBar(true);
    // The axis and the edits work in milliseconds but the context keeps seconds: 2 to 12 ms is
    // stored as 0.002 to 0.012.
    m_pContext->SetTraceWindow(x0 / 1000.0, x1 / 1000.0);
    m_pContext->SetCurrentElement(first);
    // Both ends are included, so elements 5 to 94 make a count of 90.
    m_pContext->SetCurrentCount(last - first + 1);
    m_pContext->ScrollToCurrentElements();
    m_pContext->ShowSpan(-1, -1);
    m_bUpdatingControls = 0;
    m_pPlot->GetFlags().checkAutoscale = true;
    m_pPlot->GetFlags().rebuild = true;
    RefreshViews();
}

// ---- references and alignment

void CV7WaterfallChild::OnSetReference(int j)
{
    // Works on the waveform last found under the pointer, not on the browser's cursor. Nothing
    // under it, or a text element, ends the call silently; the two cases the user can put right
    // get a message.
    const CStreamCursor& cursor = m_hoverCursor;
    const CStreamElement* element = cursor.IsValid() ? cursor.GetElement() : nullptr;
    if (!element || element->GetType() == kTextKind)
        return;
    if (!m_pPlot->IsOverlapped())
    {
        // The message box runs its own event loop, so the lock is let go first. No member is
        // touched after the box returns, since the window may have been closed meanwhile.
        ReleaseForNestedLoop();
        KivexMessageBox("Reference waveforms can only be set when waveforms are plotted overlapped.");
        return;
    }
    if (cursor.GetSubstream() != GetFocus())
    {
        ReleaseForNestedLoop();
        KivexMessageBox("Reference waveforms can only be set on main stream waveforms.");
        return;
    }
    // An element without a trace in the present plot cannot become a reference.
    if (m_pPlot->FindTraceDescriptor(cursor, -1) < 0)
        return;
    m_pRunData->AddWindowReference(m_hWnd, element->GetID());
    // A slot holds one waveform, so the old entry is removed before the new one is added. Setting
    // a slot already in use therefore replaces its waveform.
    m_references[j]->RemoveAllElements(0, 0);
    m_references[j]->AddElementID(element->GetID(), 0, 0);
    m_pPlot->GetFlags().rebuild = true;
    m_pPlot->GetFlags().yRangeChanged = true;
    RequestReplot(1);
}

void CV7WaterfallChild::OnClearReference(int j)
{
    // Only the element list is emptied; the substream object stays in its slot for the next
    // OnSetReference. The flag makes the coming replot deal with descriptors left over from the
    // list.
    m_references[j]->RemoveAllElements(0, 0);
    m_pPlot->GetFlags().purgeDescriptors = true;
    RequestReplot(1);
}

void CV7WaterfallChild::OnClearAllReferences()
{
    // The lock is let go for the question and taken again after a Yes. If the window has gone, or
    // the lock cannot be had, the references stay as they are.
    ReleaseForNestedLoop();
    const QPointer<CV7WaterfallChild> self(this);
    if (KivexMessageBox("Clear all reference waveforms?", MB_YESNO) != IDYES || !self)
        return;
    // The references list elements of the store.
    const CStoreLock lock = LockRunData();
    if (!lock.owns_lock())
        return;
    for (auto& reference : m_references)
        reference->RemoveAllElements(0, 0);
    m_pPlot->GetFlags().purgeDescriptors = true;
    RequestReplot(1);
}

void CV7WaterfallChild::OnAlignTrack(int method)
{
    // The track is the one under the pointer when the menu was opened. The method is a number from
    // the table in OnCommand, not the command's offset in the menu.
    CV7Substream* track = m_hoverCursor.IsValid() ? m_hoverCursor.GetSubstream() : nullptr;
    if (!track || !track->IsLatencyTrack() || !GetFocus())
        return;
    // The marks move in pieces with storing threads let in between; the template's question lets the lock go,
    // and its event loop may close this window.
    const QPointer<CV7WaterfallChild> self(this);
    track->AlignTrack(method, *GetFocus(), GetEventLock());
    if (self)
        RequestReplot(1);
}

// ---- cursors

void CV7WaterfallChild::OnCursorsCheck()
{
    // Switching on puts the two cursors at 30% and 60% of the visible axis: 6 and 12 ms on an axis
    // of 0 to 20. Switching off parks them at -10000, far to the left of the plotted times.
    const double xMin = m_pGraph->GetAxisMinimum(CWAxis::X);
    const double w = m_pGraph->GetAxisMaximum(CWAxis::X) - xMin;
    const bool on = m_pCursors->isChecked();
    m_pGraph->SetCursorX(1, on ? xMin + 0.3 * w : -10000.0);
    m_pGraph->SetCursorX(2, on ? xMin + 0.6 * w : -10000.0);
    UpdateCursorReadout();
}

void CV7WaterfallChild::UpdateCursorReadout()
{
    if (!m_pCursors->isChecked())
    {
        m_pReadout->clear();
        return;
    }
    // The cursors can be dragged past each other, so they are sorted first. Cursor 1 at 12 and
    // cursor 2 at 6 still read as left 6.0, right 12.0, and the difference never turns negative.
    const double a = std::min(m_pGraph->GetCursorX(1), m_pGraph->GetCursorX(2));
    const double b = std::max(m_pGraph->GetCursorX(1), m_pGraph->GetCursorX(2));
    m_pReadout->setText(QString::asprintf("Left: %.1f  Right: %.1f  Difference: %.1f ms", a, b, b - a));
}

// ---- what the pointer finds

void CV7WaterfallChild::OnGraphAreaHover(double x, double y)
{
    // Clean-up is needed only on the way from a trace or cursor to empty space. Repeated moves
    // over empty space skip it.
    if (m_nHoverState != 0)
    {
        m_hoverCursor.Reset();
        GetInfo().Hide();
        m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    }
    m_dPointerX = x;
    m_dPointerY = y;
    m_nHoverState = 0;
    if (GetCursorType() == kZoom)
        ShowInfo("Click or Drag to Zoom (Right-Click to Zoom Out)", 1.0);
}

void CV7WaterfallChild::OnGraphPlotHover(int button, double x, double y, int p)
{
    // The position is stored before any return because a mark drop and a double click read it
    // later instead of their own event's coordinates.
    m_dPointerX = x;
    m_dPointerY = y;
    const std::vector<CWFPlotDescriptor>& plots = m_pPlot->GetPlots();
    if (p < 0 || p >= static_cast<int>(plots.size()))
        return;
    m_nHoverState = 0;
    m_hoverCursor.Reset();
    const CWFPlotDescriptor& d = plots[p];
    CV7Substream* focus = GetFocus();
    const int t = YToTrace(y);
    if (!focus || t < 0 || t >= focus->GetElementCount())
        return;
    // x counts milliseconds from the start of trace t, so it becomes a time of the run: a trace
    // starting at 12.5 s with x at 40 gives 12.54 s.
    const double time = focus->GetElement(t)->GetStartTime() + x / 1000.0;
    // A descriptor either names one element or stands for a whole substream with no valid cursor.
    // For the second kind the element nearest to the pointed time is taken.
    if (d.m_cursor.IsValid())
        m_hoverCursor = d.m_cursor;
    else if (CV7Substream* s = d.m_cursor.GetSubstream())
    {
        const int k = s->FindElementIndex(time, FindMode::Nearest);
        if (k < 0)
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        m_hoverCursor = CStreamCursor(s, s->GetElementID(k));
    }
    m_nHoverState = 1;
    // A latency-track mark close to the pointed time wins over the trace under it.
    const double width = m_pWidth->GetValue() / 1000.0;
    for (CV7Substream* l : GetDisplayed())
    {
        if (!l->IsLatencyTrack())
            continue;
        const int k = l->FindElementIndex(time, FindMode::Nearest);
        // Close means within 1% of the plot width: 0.2 ms at a width of 20 ms. The width test
        // keeps the division from a zero. The first displayed track with such a mark wins, even if
        // a later one has a nearer mark.
        if (k >= 0 && width > 0 && std::abs(l->GetElement(k)->GetStartTime() - time) / width <= 0.01)
        {
            m_hoverCursor = CStreamCursor(l, l->GetElementID(k));
            break;
        }
    }
    m_hoverCursor.SetPointerX(x).SetPointerY(y);
    CV7Substream* s = m_hoverCursor.GetSubstream();
    const CStreamElement* e = m_hoverCursor.GetElement();
    if (!s || !e)
        return;
    // Long names and texts are cut at the buffer's size. The order of the branches matters: the
    // text cast relies on the kind test before it, and an overlapped plot uses its own wording for
    // whatever was hit. Trace numbers are shown from 1.
    char text[512];
    const double value = y - m_pPlot->GetTraceBaseline(t);
    if (m_pPlot->IsOverlapped())
        std::snprintf(text, sizeof text, "%s Time: %.4f sec ( %.1f ms, %.1f )", s->GetName().c_str(), e->GetStartTime(),
                      x, value);
    else if (s->IsLatencyTrack())
        std::snprintf(text, sizeof text, "%s: Latency: %.1f on Trace: %d", s->GetName().c_str(),
                      e->GetLatency(*s) * 1000.0, t + 1);
    else if (s->GetKind() == kTextKind)
        std::snprintf(text, sizeof text, "%s: %s (Time: %.4f sec)", s->GetName().c_str(),
                      static_cast<const CTextElement*>(e)->GetText().c_str(), e->GetStartTime());
    else if (s == focus)
        std::snprintf(text, sizeof text, "%s Trace: %d Time: %.4f sec ( %.1f ms, %.1f )", s->GetName().c_str(), t + 1,
                      e->GetStartTime() + x / 1000.0, x, value);
    else
        std::snprintf(text, sizeof text, "%s Time: %.4f sec ( %.1f ms, %.1f )", s->GetName().c_str(), e->GetStartTime(),
                      x, value);
    // Only the tip depends on the button. The hover state and the pointer position have been
    // updated in any case, because the mouse-up reads them at the end of a drag.
    if (button == 0)
        ShowInfo(text, 1.0);
}

// ---- the mouse on the main graph

void CV7WaterfallChild::OnGraphMouseDown(int button, int, int x, int y)
{
    // The press only prepares: it chooses a track mode or fills the drag list. OnGraphMouseMove
    // then turns that into a pointer action, and OnGraphMouseUp carries the action out. Leftovers
    // of an earlier gesture are cleared here first.
    m_pressPoint = QPoint(x, y);
    GetInfo().Hide();
    m_nPointerAction = 0;
    m_dragList.clear();
    // A rectangle drag shows up as a changed axis range, so the range at the press is kept for the
    // mouse-up to compare with and, after a selection, to restore.
    GetGraphRange(*m_pGraph, m_savedRange);
    // Tested before the right button, because in zoom mode a right click has a meaning too: it
    // zooms out.
    if (GetCursorType() == kZoom)
    {
        m_pGraph->SetTrackMode(CWTrackMode::RectSelect);
        return;
    }
    if (button == CWMouse::Right)
        return;
    if (m_nHoverState == 2 && m_nGraphCursor != 9)
    {
        m_pGraph->SetTrackMode(CWTrackMode::DragCursor);
        return;
    }
    if (m_nHoverState == 1 && m_pPlot->IsOverlapped() && m_pContext->m_selection.IsSelected(m_hoverCursor))
    {
        // A selected waveform drags the whole selection with it.
        const CV7Substream* s = m_pContext->m_selection.GetSubstream();
        if (s && !s->IsLatencyTrack())
        {
            m_dragList = m_pContext->m_selection.GetCursorList();
            return;
        }
    }
    if (m_hoverCursor.IsValid() && m_nHoverState != 0)
    {
        // On a focus trace that is not overlapped a drag draws a rectangle. Anything else that was
        // hit, such as a latency mark, becomes a drag list of one. Without movement the list is
        // not used and the release counts as a click.
        const bool trace = m_hoverCursor.GetSubstream() == GetFocus() && !m_pPlot->IsOverlapped();
        if (trace)
            m_pGraph->SetTrackMode(CWTrackMode::RectSelect);
        else
            m_dragList.push_back(m_hoverCursor);
        return;
    }
    m_pGraph->SetTrackMode(CWTrackMode::RectSelect);
}

void CV7WaterfallChild::OnGraphMouseMove(int button, int, int x, int y)
{
    if (button != CWMouse::Left)
    {
        UpdatePointerShape();
        return;
    }
    // Movement within the pixel of the press is not a drag, so a still click keeps action 0.
    if (QPoint(x, y) == m_pressPoint)
        return;
    // Action 2 drags a graph cursor, 3 carries elements, and 1 draws a rectangle for zooming or
    // selecting. Zoom mode is tested before the drag list, so elements are not carried while
    // zooming.
    if (m_pGraph->GetTrackMode() == CWTrackMode::DragCursor)
        m_nPointerAction = 2;
    else if (GetCursorType() == kZoom)
        m_nPointerAction = 1;
    else if (!m_dragList.empty())
    {
        m_nPointerAction = 3;
        OnUpdateCursor();
    }
    else
        m_nPointerAction = 1;
}

void CV7WaterfallChild::OnGraphMouseUp(int button, int shift, int x, int y)
{
    m_pGraph->SetTrackMode(CWTrackMode::PlainEvents);
    // A release to the left or right of the graph cancels the gesture, unless elements are being
    // carried and a browser lies under the pointer to receive them.
    if (x < 0 || x > m_pGraph->width())
    {
        CV7BrowserDlg* other = GetBrowserChildUnderCursor();
        if (!(m_nPointerAction == 3 && other))
        {
            m_nPointerAction = 0;
            return;
        }
    }
    GraphRange now;
    GetGraphRange(*m_pGraph, now);
    // Both axes must have changed. With a saved range of 0 to 20 by 0 to 300, a result of 5 to 9
    // by 0 to 300 is no rectangle and is handled as a click.
    const bool areaDrag = m_nPointerAction == 1 &&
                          std::abs(now.xMin - m_savedRange.xMin) + std::abs(now.xMax - m_savedRange.xMax) > 0 &&
                          std::abs(now.yMin - m_savedRange.yMin) + std::abs(now.yMax - m_savedRange.yMax) > 0;
    CV7Substream* focus = GetFocus();
    if (GetCursorType() == kZoom)
    {
        // A real rectangle zooms to its area; anything less is a click and takes one keyboard
        // step, out for the right button and in for the others.
        if (areaDrag && focus)
        {
            std::vector<CSubwaveformDescriptor> pieces;
            // The upper edge gives the first trace, since trace numbers grow downwards while y
            // grows upwards.
            const int first = YToTrace(now.yMax);
            const int last = YToTrace(now.yMin);
            double xMax = now.xMax;
            // Keeps the zoomed width at 0.1 ms or more: 5.00 to 5.04 becomes 5.00 to 5.10.
            if (xMax - now.xMin < 0.1)
                xMax = now.xMin + 0.1;
            // Only traces that exist get a piece, so a rectangle beyond them leaves the list empty
            // and nothing is zoomed. Traces 3 to 7 make five pieces, and the last index comes back
            // as 3 + 5 - 1.
            for (int i = std::max(first, 0); i <= last && i < focus->GetElementCount(); ++i)
                pieces.emplace_back(i, std::max(now.xMin / 1000.0, 0.0), xMax / 1000.0);
            if (!pieces.empty())
                ZoomTo(now.xMin, xMax, pieces.front().m_nIndex,
                       pieces.front().m_nIndex + static_cast<int>(pieces.size()) - 1);
        }
        else
            OnGraphKeyDown(button == CWMouse::Right ? kZoomOut : kZoomIn, kCtrl);
        return;
    }
    if (m_nPointerAction == 3 && !m_dragList.empty() && m_dragList.front().IsValid() &&
        m_dragList.front().GetSubstream()->IsLatencyTrack() && focus)
    {
        // The mark lands on the trace and at the time where it was released. Its question lets the lock go,
        // and its event loop may close this window.
        const CStreamCursor mark = m_dragList.front();
        const QPointer<CV7WaterfallChild> self(this);
        DropLatencyMark(*m_pRunData, *focus, *mark.GetSubstream(), static_cast<std::uint32_t>(mark.GetElementID()),
                        YToTrace(m_dPointerY), m_dPointerX, m_pWidth->GetValue(), GetDisplayed(), GetEventLock());
        if (!self)
            return;
    }
    else if (m_nPointerAction == 3)
    {
        // A drop on the window's own browser does nothing; only another one receives the message.
        CV7BrowserDlg* other = GetBrowserChildUnderCursor();
        if (other && other != GetBrowserDlg() && !m_dragList.empty() && m_dragList.front().IsValid())
        {
            // The drop takes the lock itself, and tells the user in a box with it let go.
            const std::list<CStreamCursor> dragged = std::exchange(m_dragList, {});
            ReleaseForNestedLoop();
            platform::SendMessage(other->GetHandle(), WM_BROWSER_DROP, shift == kCtrl ? 0 : 1,
                                  reinterpret_cast<LPARAM>(&dragged));
        }
    }
    else if (button == CWMouse::Right)
    {
        ShowContextMenu();
        m_dragList.clear();
        return;
    }
    else if (areaDrag)
    {
        // The rectangle drag has changed the axes, so the old range is put back first. The
        // selection works from the copy in now.
        SetGraphRange(*m_pGraph, m_savedRange);
        SelectRectangle(shift, now);
    }
    else if (m_nHoverState == 1 && m_hoverCursor.IsValid() && !IsReference(m_hoverCursor.GetSubstream()))
    {
        SendElementClick(shift & kCtrl, &m_hoverCursor);
        OnUpdateCursor();
    }
    else
        SendElementClick(0, nullptr);
    m_dragList.clear();
    m_nPointerAction = 0;
}

void CV7WaterfallChild::SelectRectangle(int shift, const GraphRange& area)
{
    // Overlapped traces share the same y range, so y cannot tell them apart and the whole current
    // range is searched. Otherwise the rectangle's edges give the traces.
    int first = m_pContext->GetCurrentElement();
    int last = m_pContext->GetLastCurrentElement();
    if (!m_pPlot->IsOverlapped())
    {
        first = YToTrace(area.yMax);
        last = YToTrace(area.yMin);
    }
    std::list<CStreamCursor> picked;
    // Storing threads only add elements, so they may come in between pieces of a long plot list (an hour's
    // spikes): the plots and the picked cursors stay as they are.
    int looked = 0;
    for (const CWFPlotDescriptor& d : m_pPlot->GetPlots())
    {
        if (++looked % CSelection::kPiece == 0 && GetEventLock())
            CV7Stream::LetStorersIn(*GetEventLock());
        if (!d.m_cursor.IsValid() || d.m_nKind != CWFPlotDescriptor::Trace || d.m_nTrace < first || d.m_nTrace > last ||
            IsReference(d.m_cursor.GetSubstream()))
            continue;
        // The rectangle is moved into each trace's own time and level. With an origin of 12.5 s, 5
        // to 9 ms becomes 12.505 to 12.509 s, and the baseline is taken off both y limits.
        const double t0 = m_pPlot->GetTraceOrigin(d.m_nTrace);
        const double b = m_pPlot->GetTraceBaseline(d.m_nTrace);
        if (d.m_cursor.GetElement()->IsInWindow(t0 + area.xMin / 1000.0, t0 + area.xMax / 1000.0, area.yMin - b,
                                                area.yMax - b))
            picked.push_back(d.m_cursor);
    }
    // One substream only: the first one other than the focus, else the focus.
    CV7Substream* keep = picked.empty() ? nullptr : picked.front().GetSubstream();
    for (const CStreamCursor& c : picked)
        if (c.GetSubstream() != GetFocus())
        {
            keep = c.GetSubstream();
            break;
        }
    picked.remove_if([keep](const CStreamCursor& c) { return c.GetSubstream() != keep; });
    // A rectangle that meets no waveform sends nothing, so it does not clear the present
    // selection.
    if (!picked.empty())
        SendSelectElements(shift & kCtrl, picked);
}

void CV7WaterfallChild::OnGraphDblClick()
{
    CV7BrowserDlg* dialog = GetBrowserDlg();
    // The double click has an effect only while the browser has a track maker of this type. The
    // cast gives null for none or for another kind.
    auto* tracks = dialog ? dynamic_cast<CCreateLatencyTrackDlg*>(dialog->GetLatencyTracks()) : nullptr;
    if (!tracks || GetCursorType() != kDefaultArrow)
        return;
    // The track maker takes the lock itself and lets it go while it asks the user.
    ReleaseForNestedLoop();
    tracks->CreateTrackAt(YToTrace(m_dPointerY), m_dPointerX / 1000.0);
}

void CV7WaterfallChild::OnGraphCursorHover(int cursorIndex, double x, double y)
{
    m_dPointerX = x;
    m_dPointerY = y;
    // The graph counts its cursors from 0 here, the rest of the class from 1. State 2 is what lets
    // the next press start a cursor drag.
    m_nGraphCursor = static_cast<short>(cursorIndex + 1);
    GetInfo().Hide();
    m_nHoverState = 2;
}

void CV7WaterfallChild::OnGraphCursorChange(int cursor, double x, double y)
{
    if (cursor < 1 || cursor > 9)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // Cursors 1 and 2 feed the time readout. Cursors 3 to 8 form the pairs 3-4, 5-6 and 7-8:
    // moving 3 also moves 4, and moving 6 also moves 5. Cursor 9 has no partner and is just
    // stored.
    if (cursor <= 2)
        UpdateCursorReadout();
    else if (cursor <= 8)
    {
        // The two cursors of a window pair share one x.
        m_pPlot->SetCursorX(cursor % 2 ? cursor + 1 : cursor - 1, x, true);
    }
    m_pPlot->SetCursorX(cursor, x, true);
    m_pPlot->SetCursorY(cursor, y, true);
}

void CV7WaterfallChild::OnSideGraphPlotHover(double x, double y, int p)
{
    m_nHoverState = 0;
    m_hoverCursor.Reset();
    CV7Substream* focus = GetFocus();
    const int t = YToTrace(y);
    const std::vector<CNodeHandle<CV7Substream>>& marks = m_pPlot->GetSideMarks();
    if (!focus || t < 0 || t >= focus->GetElementCount() || p < 0 || p >= static_cast<int>(marks.size()) || !marks[p])
        return;
    CV7Substream* s = marks[p].Get();
    // The side graph's x counts seconds back from the trace's start: a start of 12.5 s and x at
    // 0.3 point to 12.2 s.
    const double time = focus->GetElement(t)->GetStartTime() - x;
    const int k = s->FindElementIndex(time, FindMode::Nearest);
    const CStreamElement* mark = s->GetElement(k);
    // The nearest mark may still be far from the pointed time, so it counts only within 10
    // microseconds.
    if (!mark || std::abs(mark->GetStartTime() - time) > 1e-5)
        return;
    m_nHoverState = 1;
    m_hoverCursor = CStreamCursor(s, static_cast<int>(mark->GetID()));
    // The cast relies on the side marks being text elements. A mark with an empty text is shown
    // under its substream's name.
    const std::string& text = static_cast<const CTextElement*>(mark)->GetText();
    char line[512];
    std::snprintf(line, sizeof line, "\"%s\" at %g (%g ms prior to main pulse)",
                  (text.empty() ? s->GetName() : text).c_str(), mark->GetStartTime(), x * 1000.0);
    ShowInfo(line, 1.0);
}

void CV7WaterfallChild::OnSideGraphMouseUp(int shift)
{
    if (m_nHoverState == 1 && m_hoverCursor.IsValid())
        SendElementClick((shift & kCtrl) ? 2 : 0, &m_hoverCursor);
    OnUpdateCursor();
}

void CV7WaterfallChild::OnCopyExport()
{
    std::vector<CV7Substream*> substreams = GetDisplayed();
    // The browser's view is the fallback. With a valid current range the times run from the start
    // of its first element to the start of its last, not to that one's end.
    double start = m_pContext->GetViewStart();
    double end = m_pContext->GetViewEnd();
    CV7Substream* focus = GetFocus();
    const int first = m_pContext->GetCurrentElement();
    const int last = m_pContext->GetLastCurrentElement();
    if (focus && first >= 0 && last >= first && focus->GetElement(first) && focus->GetElement(last))
    {
        start = focus->GetElement(first)->GetStartTime();
        end = focus->GetElement(last)->GetStartTime();
    }
    const std::list<CStreamCursor>& selection = m_pContext->m_selection.GetCursorList();
    CCopyDlg::Show(*m_pRunData, substreams, start, end, selection.empty() ? nullptr : &selection, this);
}

QMenu* CV7WaterfallChild::MakeContextMenu(bool onTrack)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(onTrack ? IDR_TRACK_MENU : IDR_MENU));
    AddCommonCommands(menu);
    AddCommand(menu, "Create Latency Tracks...", ID_CREATE_LATENCY_TRACKS);
    QMenu* references = menu->addMenu("Reference Waveform");
    QMenu* set = references->addMenu("Set ");
    QMenu* clear = references->addMenu("Clear");
    for (int j = 0; j < CWaterfallPlot::kReferences; ++j)
    {
        // A slot's index is added to the first ID and taken off again in OnCommand, while the
        // label counts from 1. Slot 2 reads as 3 and carries 33048 for setting and 33038 for
        // clearing.
        const std::string name = std::to_string(j + 1) + ": (" + GetPlotColorName(j) + ")";
        AddCommand(set, name.c_str(), ID_SET_REFERENCE_1 + j);
        AddCommand(clear, name.c_str(), ID_CLEAR_REFERENCE_1 + j);
    }
    AddCommand(references, "Clear All", ID_CLEAR_ALL_REFERENCES);
    if (onTrack)
    {
        QMenu* align = menu->addMenu("Align Latency Track");
        AddCommand(align, "Reset to original track", ID_RESET_TRACK);
        AddCommand(align, "Align to positive maximum", ID_ALIGN_POSITIVE);
        AddCommand(align, "Align to negative maximum", ID_ALIGN_NEGATIVE);
        AddCommand(align, "Align to maximum power", ID_ALIGN_POWER);
        AddCommand(align, "Align to template", ID_ALIGN_TEMPLATE);
    }
    return menu;
}

void CV7WaterfallChild::ShowContextMenu()
{
    const std::unique_ptr<QMenu> menu(
        MakeContextMenu(m_hoverCursor.IsValid() && m_hoverCursor.GetSubstream()->IsLatencyTrack()));
    ReleaseForNestedLoop();
    QPointer<CV7WaterfallChild> self(this);
    const QAction* chosen = menu->exec(QCursor::pos());
    // A dismissed menu gives no action and so an invalid variant, and no command runs. The window
    // is tested first because it may have closed while the menu was up.
    const QVariant id = self && chosen ? chosen->data() : QVariant();
    if (id.isValid())
        RunCommand(id.toInt());
}

bool CV7WaterfallChild::OnCommand(int id)
{
    // The align commands in the menu's order, as the methods AlignTrack numbers.
    static constexpr int kAlignMethods[] = {0, 2, 1, 3, 4};
    // The range tests turn an ID back into a slot or a table entry: 33099 is entry 2 of the align
    // table, which gives method 1. IDs not matched here go to the base class, whose result is
    // returned.
    if (id >= ID_SET_REFERENCE_1 && id < ID_SET_REFERENCE_1 + CWaterfallPlot::kReferences)
        OnSetReference(id - ID_SET_REFERENCE_1);
    else if (id >= ID_CLEAR_REFERENCE_1 && id < ID_CLEAR_REFERENCE_1 + CWaterfallPlot::kReferences)
        OnClearReference(id - ID_CLEAR_REFERENCE_1);
    else if (id == ID_CLEAR_ALL_REFERENCES)
        OnClearAllReferences();
    else if (id >= ID_RESET_TRACK && id <= ID_ALIGN_TEMPLATE)
        OnAlignTrack(kAlignMethods[id - ID_RESET_TRACK]);
    else if (id == ID_COPY_EXPORT)
        OnCopyExport();
    else if (id == ID_SAVE_TO_FILE)
    {
        // The browser's time window and displayed substreams, as the strip chart saves them; its dialog and
        // the save run without this window's lock.
        ReleaseForNestedLoop();
        if (CV7BrowserDlg* dialog = GetBrowserDlg(); dialog && dialog->GetStripChart())
            dialog->GetStripChart()->OnSaveToFile();
    }
    else
        return CV7BrowserChild::OnCommand(id);
    return true;
}

void CV7WaterfallChild::DrawSelection()
{
    // Hidden first and shown again only if a current mark is found below, so no highlight stays
    // behind on a mark that is no longer current.
    m_pPlot->HideCursor(9);
    const CStreamCursor& cursor = m_pContext->m_cursor;
    const std::vector<CWFPlotDescriptor>& plots = m_pPlot->GetPlots();
    // The selection is of one substream and indexed by element ID: a look-up per trace, whatever its size.
    const CSelection& selection = m_pContext->m_selection;
    const CV7Substream* selectedIn = selection.GetSubstream();
    for (int i = 0; i < static_cast<int>(plots.size()); ++i)
    {
        const CWFPlotDescriptor& d = plots[i];
        CV7Substream* s = d.m_cursor.GetSubstream();
        if (!s)
            continue;
        // Width and colour start from the normal look, 3 for references and 1 for the rest. The
        // cursor's trace overrides this with 3 and white, and a selected trace, tested last, with
        // 5 and white.
        int width = d.m_nKind == CWFPlotDescriptor::Reference ? 3 : 1;
        COLORREF colour = s->GetDisplaySettings().m_crPlotColor;
        if (cursor.IsValid())
        {
            // A track's marks are drawn as one plot, so a single mark cannot be recoloured. Graph
            // cursor 9 is put on it instead, at its latency in milliseconds and the baseline of
            // its trace. A negative trace index leaves the cursor hidden.
            if (d.m_nKind == CWFPlotDescriptor::Marks && s == cursor.GetSubstream())
            {
                int r = -1;
                const double latency = cursor.GetElement()->GetLatency(*s, &r);
                if (r >= 0)
                {
                    m_pPlot->ShowCursor(9);
                    m_pPlot->SetCursorX(9, latency * 1000.0, true);
                    m_pPlot->SetCursorY(9, m_pPlot->GetTraceBaseline(r), true);
                }
            }
            else if (d.m_cursor == cursor)
            {
                width = 3;
                colour = kWhite;
            }
        }
        if (s == selectedIn && selection.ContainsElementID(d.m_cursor.GetElementID()))
        {
            width = 5;
            colour = kWhite;
        }
        const CWPlotStyle& style = m_pGraph->GetPlotStyle(i + 1);
        // Graph plots count from 1, descriptors from 0. Only plots whose look differs are written,
        // which spares the graph needless changes when there are many traces. The point colour
        // follows the line colour, so it needs no test of its own.
        if (style.lineWidth != width || style.lineColor != colour)
        {
            m_pGraph->SetPlotLineColor(i + 1, colour);
            m_pGraph->SetPlotPointColor(i + 1, colour);
            m_pGraph->SetPlotLineWidth(i + 1, width);
        }
    }
}
