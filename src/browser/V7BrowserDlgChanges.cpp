// CV7BrowserDlg's message and change handling: the children's requests, the run data's changes and the
// other browsers' synchronisation.
#include "browser/V7BrowserDlg.h"

#include "browser/BrowserTool.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserMessages.h"
#include "browser/StripChartView.h"
#include "browser/V7BrowserDlgInternal.h"
#include "browser/WaterfallView.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

using browser_dlg::kCtrl;
using browser_dlg::kShift;

namespace
{
// Turns the messages that child views, tools and other browsers send to this dialog into changes
// of its browse context, then redraws from that context. OnWindowMessage picks a handler; the
// handler alters the cursor, selection, focus span or displayed streams in m_context, and
// RefreshViews and UpdateCaption follow once the state is complete. Run data changes take another
// path: they wait in m_changeLog and OnDocChanges works through them in one batch under the
// store's lock. Pointers arrive as plain LPARAM values, so sender and receiver must agree on the
// type behind each message.
const std::list<CStreamCursor>* CursorList(LPARAM lParam)
{
    return reinterpret_cast<const std::list<CStreamCursor>*>(lParam);
}
} // namespace

LRESULT CV7BrowserDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto refresh = [this] {
        RefreshViews(0);
        UpdateCaption();
    };
    // Tested ahead of the switch because the handlers reach into the run data. Once it is gone,
    // whatever message comes next closes the window instead.
    if (!RunDataAlive())
    {
        m_bClosed = true;
        close();
        return 0;
    }
    switch (message)
    {
    case WM_DOC_CHANGES: OnDocChanges(); return 1;
    case WM_BROWSER_FOCUS_COMBO: OnFocusCombo(); return 0;
    case WM_BROWSER_SET_CURSOR:
        if (!lParam)
        {
            KVX_INTERNAL_ERROR();
            return 0;
        }
        SetCursor(*reinterpret_cast<const CStreamCursor*>(lParam), static_cast<int>(wParam));
        refresh();
        return 0;
    case WM_BROWSER_CAPTION:
    case WM_RUN_DATA_RENAMED: UpdateCaption(); return 0;
    case WM_BROWSER_DIGIT:
        // The cast gives null both when no tool is open and when the widget lacks the interface,
        // and the digit is then dropped. OnBrowserKey sends key minus '0', so the key '3' arrives
        // as 3.
        if (auto* tool = dynamic_cast<IBrowserTool*>(m_pManualClassification))
            tool->OnDigit(static_cast<int>(wParam));
        return 0;
    case WM_BROWSER_MOUSE_MODE: wParam ? m_context.SetSelectMode() : m_context.ClearSelectMode(); return 0;
    case WM_BROWSER_SELECT: OnSelectList(static_cast<int>(wParam), CursorList(lParam)); return 0;
    case WM_BROWSER_CLICK:
        OnElementClick(static_cast<int>(wParam), reinterpret_cast<const CStreamCursor*>(lParam));
        return 0;
    case WM_BROWSER_AUTOSCROLL:
        m_context.SetAutoScroll(static_cast<int>(wParam));
        if (m_pWaterfall)
            m_pWaterfall->UpdateControls();
        RefreshViews(0);
        return 0;
    case WM_RUN_DATA_1105: OnSync(reinterpret_cast<const CBrowseContext*>(lParam)); return 0;
    case WM_BROWSER_TOOL_LIST: return 1;
    case WM_BROWSER_SHOW_NODE: OnShowNodeID(static_cast<int>(lParam)); return 1;
    case WM_BROWSER_DROP: return OnDrop(static_cast<int>(wParam), CursorList(lParam));
    case WM_BROWSER_TOOL_CLOSED:
        // Loops over the addresses of the members so that the matching one can be nulled;
        // otherwise OpenTool would try to activate a deleted widget instead of opening a new one.
        // deleteLater puts the destruction off to the event loop, as the tool may still be running
        // the code that sent this message.
        for (QWidget** tool : {&m_pManualClassification, &m_pLatencyTracks})
            if (*tool && reinterpret_cast<QWidget*>(lParam) == *tool)
            {
                (*tool)->deleteLater();
                *tool = nullptr;
            }
        return 1;
    default: return 0;
    }
}

void CV7BrowserDlg::OnDocChanges()
{
    // The changes queued now, taken before the store's lock: a recording goes on queueing more meanwhile, which
    // the next wake-up brings (the take ends this one).
    const std::deque<CDocChange> changes = m_changeLog.TakeChanges();
    if (changes.empty())
        return;
    CStoreLock storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    bool changed = false;
    for (const CDocChange& change : changes)
    {
        // Storing threads go first between changes; each change is looked at on its own.
        CV7Stream::LetStorersIn(storeLock);
        // Before a deleted node leaves the display, so that the tool still recognises it.
        if (auto* tool = dynamic_cast<IBrowserTool*>(m_pManualClassification); tool && tool->HandleNotification(change))
            changed = true;
        if (change.Is(DocChangeType::DeleteNode))
        {
            // The context lets go of removed nodes before the strip chart and the waterfall are
            // given the same change below.
            m_context.DropRemovedNodes(*m_pRunData, &storeLock);
            changed = true;
        }
        if (change.Is(DocChangeType::InsertNode))
        {
            OpenTextStreams();
            changed = true;
        }
        // Both views are given each change, even when changed is already true. Folding the calls
        // into one short-circuited condition would keep later changes from them.
        if (m_pStripChart && m_pStripChart->OnDocChange(change))
            changed = true;
        if (m_pWaterfall && m_pWaterfall->OnDocChange(change))
            changed = true;
    }
    if (changed)
    {
        // The refresh takes the lock itself, and lets it go for the waterfall's replot.
        WithoutStoreLock(&storeLock, [this] { RefreshViews(0); });
        UpdateCaption();
    }
}

// m_nDeferredRefresh holds the argument of a waiting refresh, and a negative value means none
// waits, so 0 is a real request. The field is reset before the call: with 1 stored, it becomes -1
// and then RefreshViews(1) runs, free to store a new request that nothing here overwrites.
void CV7BrowserDlg::RunDeferredRefresh()
{
    // Still under an outer hold, the refresh waits again.
    if (m_nDeferredRefresh >= 0)
        RefreshViews(std::exchange(m_nDeferredRefresh, -1));
}

void CV7BrowserDlg::OnFocusCombo()
{
    // Without a strip chart the ID is 0 as well, which takes the focus away.
    const int id = m_pStripChart ? m_pStripChart->GetComboNode() : 0;
    if (id == 0)
        m_context.SetFocusNode(nullptr);
    else
    {
        // The span and the current elements are found in the focus, which may be the live substream.
        CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
        if (!lock.owns_lock())
            return;
        CV7TreeNode* node = m_pRunData->GetRootFolder().FindNodeByID(id);
        auto* s = node && node->IsSubstream() ? static_cast<CV7Substream*>(node) : nullptr;
        // Only a displayed waveform substream can take the focus; for anything else the old focus
        // stays and no placement is saved.
        if (!s || s->GetKind() != kWaveformKind || !m_context.IsDisplayed(s))
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        // Read before SetFocusNode, since afterwards the earlier state can't be told. Only a first
        // focus gets the whole view as its span; a switch between two focus nodes skips that step.
        const bool hadFocus = m_context.HasFocus();
        m_context.SetFocusNode(s, &lock);
        if (!hadFocus)
            m_context.ShowSpan(m_context.GetViewStart(), m_context.GetViewEnd());
        m_context.SetCurrentFromSpan();
    }
    SavePlacement();
    if (!m_bInitializing)
        RefreshViews(0);
}

// Makes the element current, and moves the span only if the element sticks out at either end. With
// a span of 10 to 20, an element from 19.5 to 20.5 moves it, while one from 12 to 13 leaves it
// alone.
void CV7BrowserDlg::ShowSpanAround(const CStreamCursor& cursor)
{
    const CStreamElement* e = cursor.GetElement();
    if (!m_context.HasFocus() || !e)
        return;
    m_context.MakeElementCurrent(cursor);
    if (e->GetStartTime() < m_context.GetSpanStart() ||
        DisplayEndTime(*e, *cursor.GetSubstream()) > m_context.GetSpanEnd())
        m_context.ShowSpan(-1, -1);
}

// A null cursor means a click on no element and clears both selection and cursor. Modifiers count
// only when the anchor lies in the clicked element's substream; otherwise the selection starts
// again from the click.
void CV7BrowserDlg::OnElementClick(int shift, const CStreamCursor* cursor)
{
    CSelection& selection = m_context.m_selection;
    if (!cursor)
    {
        selection.Clear(false);
        m_context.m_cursor.Reset();
    }
    else
    {
        if (!cursor->IsValid())
            KVX_INTERNAL_ERROR();
        const CStreamCursor c = *cursor;
        const CStreamCursor& anchor = selection.GetAnchor();
        if (anchor.IsValid() && anchor.GetSubstream() == c.GetSubstream())
        {
            // Shift is tested first, so it wins when both bits are set (3). This branch sets no
            // new anchor.
            if (shift & kShift)
                selection.SelectRange(c, ChildEventLock());
            else if (shift & kCtrl)
            {
                selection.SetAnchor(c);
                // Ctrl toggles: a selected element is taken out, an unselected one is added.
                selection.SelectIfValid(c, !selection.IsSelected(c));
            }
            else
            {
                selection.Clear(true);
                selection.SetAnchor(c);
            }
        }
        else
        {
            selection.Clear(true);
            selection.SetAnchor(c);
        }
        m_context.m_cursor = c;
        m_context.UpdateCursorFraction();
        ShowSpanAround(c);
    }
    RefreshViews(0);
    UpdateCaption();
}

// Finds the store lock that a child view holds for the event it is handling, asking the strip
// chart first, and gives null if neither has one. The lock remains the child's; callers pass it
// straight on and don't keep it.
CStoreLock* CV7BrowserDlg::ChildEventLock() const
{
    if (CStoreLock* lock = m_pStripChart ? m_pStripChart->GetEventLock() : nullptr)
        return lock;
    return m_pWaterfall ? m_pWaterfall->GetEventLock() : nullptr;
}

void CV7BrowserDlg::OnSelectList(int add, const std::list<CStreamCursor>* list)
{
    CSelection& selection = m_context.m_selection;
    // The old selection survives only if add is set and the new list is non-empty and from the
    // same substream. The order of the tests keeps front() from being called on a null or empty
    // list.
    if (!add || !list || list->empty() || list->front().GetSubstream() != selection.GetSubstream())
        selection.Clear(true);
    if (list && !list->empty())
    {
        selection.SetSelectedList(*list, true, ChildEventLock());
        selection.SetAnchor(list->back());
        m_context.m_cursor = list->back();
        m_context.UpdateCursorFraction();
        const CStreamElement* first = selection.GetFirstElement();
        const CStreamElement* last = selection.GetLastElement();
        if (m_context.HasFocus() && first && last)
        {
            const double a = first->GetStartTime();
            const double b = last->GetStartTime();
            // Only start times are compared here, unlike in ShowSpanAround. With a span of 10 to
            // 20 and selected elements starting at 15 and 24, the span becomes 15 to 24.
            if (a < m_context.GetSpanStart() || b > m_context.GetSpanEnd())
            {
                m_context.ShowSpan(a, b);
                m_context.SetCurrentFromSpan();
            }
        }
    }
    RefreshViews(0);
    UpdateCaption();
}

void CV7BrowserDlg::OnSync(const CBrowseContext* other)
{
    if (!other)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_context.SetViewWindow(other->GetViewStart(), other->GetViewEnd(), 1);
    // The view window is followed in any case, but cursor and selection are taken over only if
    // this browser displays the other's cursor substream. A context synchronised with itself has
    // nothing to copy.
    if (other != &m_context && other->m_cursor.GetSubstream() && m_context.IsDisplayed(other->m_cursor.GetSubstream()))
    {
        m_context.m_cursor = other->m_cursor;
        m_context.m_selection = other->m_selection;
        m_context.UpdateCursorFraction();
    }
    RefreshViews(1);
    UpdateCaption();
}

void CV7BrowserDlg::OnShowNodeID(int nodeID)
{
    CV7TreeNode* node = m_pRunData->GetRootFolder().FindNodeByID(nodeID);
    // This test guards the downcast below: an unknown ID or a node of another type leaves the
    // display unchanged.
    if (!node || !node->IsSubstream())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    AddToDisplay(static_cast<CV7Substream*>(node));
    RefreshViews(0);
    UpdateCaption();
}
