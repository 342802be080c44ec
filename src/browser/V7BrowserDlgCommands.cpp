// CV7BrowserDlg's keys and commands: cursor keys, editing through the clipboard and undo, the tools it opens
// and the drops it takes.
#include "browser/V7BrowserDlg.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PasteTargetDlg.h"
#include "browser/SelectStreams.h"
#include "browser/V7BrowserDlgInternal.h"
#include "browser/V7TreeView.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/VirtualKeys.h"
#include "platform/qt/QtKeys.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/V7UndoManager.h"
#include "shell/KVXDoc.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

using browser_dlg::kCtrl;
using browser_dlg::kShift;

namespace
{
constexpr double kInfoSeconds = 4.0;

CV7BrowserDlg::ToolOpener& ManualOpener()
{
    static CV7BrowserDlg::ToolOpener opener;
    return opener;
}

CV7BrowserDlg::ToolOpener& LatencyOpener()
{
    static CV7BrowserDlg::ToolOpener opener;
    return opener;
}
} // namespace

void CV7BrowserDlg::SetToolOpeners(ToolOpener manualClassification, ToolOpener latencyTracks)
{
    ManualOpener() = std::move(manualClassification);
    LatencyOpener() = std::move(latencyTracks);
}

void CV7BrowserDlg::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int shift = (mods & Qt::ShiftModifier ? kShift : 0) | (mods & Qt::ControlModifier ? kCtrl : 0);
    const UINT key = platform::VirtualKeyFromQtKey(event->key(), mods);
    if (key == VK_ESCAPE)
    {
        close();
        return;
    }
    if (key != 0)
        OnBrowserKey(static_cast<int>(key), shift);
}

void CV7BrowserDlg::OnArrowKey(bool next, int shift, CStoreLock& lock)
{
    if (!m_context.m_cursor.IsValid())
        return;
    CStreamCursor moved = m_context.m_cursor;
    if (next ? !moved.MoveNext() : !moved.MovePrevious())
        return;
    int anchor = 1;
    if (shift & kShift)
    {
        m_context.m_selection.SelectRange(moved, &lock);
        anchor = 0;
    }
    else
        m_context.m_selection.Clear(true);
    SetCursor(moved, anchor);
    m_context.ScrollToElement(m_context.m_cursor, 1);
    ShowSpanAround(m_context.m_cursor);
}

void CV7BrowserDlg::OnSelectAll(CStoreLock& lock)
{
    CV7Substream* s = m_context.m_cursor.IsValid() ? m_context.m_cursor.GetSubstream() : nullptr;
    const CBrowseContext::SubstreamList displayed = m_context.GetDisplayed();
    if (!s && displayed.size() == 1)
        s = displayed.front();
    if (!s || s->GetElementCount() == 0)
        return;
    CSelection& selection = m_context.m_selection;
    selection.Clear(true, &lock);
    selection.SetAnchor(CStreamCursor(s, s->GetElementID(0)));
    selection.SelectRange(CStreamCursor(s, s->GetElementID(s->GetElementCount() - 1)), &lock);
}

void CV7BrowserDlg::OnBrowserKey(int key, int shift)
{
    const UINT k = static_cast<UINT>(key);
    const bool ctrl = shift == kCtrl;
    // Moving the cursor, deleting and selecting read (and change) substreams that may be live; the commands
    // below them may ask the user and lock for themselves.
    CStoreLock storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    if ((k == VK_RIGHT || k == VK_LEFT) && !ctrl)
    {
        if (!m_context.m_cursor.IsValid())
            return;
        OnArrowKey(k == VK_RIGHT, shift, storeLock);
    }
    else if (k == VK_DELETE && shift == 0)
    {
        const CV7UndoManager& undo = m_pRunData->GetUndoManager();
        const std::size_t records = undo.GetRecords().size();
        const int position = undo.GetPosition();
        const int n = DeleteElements(storeLock);
        // The undo hint only when the deletion can be undone (the live document keeps no undo records).
        const bool undoable = undo.GetRecords().size() != records || undo.GetPosition() != position;
        RunDataHost().ShowElementInfo(platform::FormatC("%d %s deleted.%s", n, n == 1 ? "element" : "elements",
                                                        undoable ? " Undo with Ctrl-Z." : ""),
                                      kInfoSeconds);
        if (m_context.m_cursor.IsValid())
        {
            m_context.ScrollToElement(m_context.m_cursor, 1);
            m_context.MakeElementCurrent(m_context.m_cursor);
        }
    }
    else if (ctrl && k == 'A')
    {
        const auto displayed = m_context.GetDisplayed();
        const bool cursorValid = m_context.m_cursor.IsValid();
        CV7Substream* s =
            cursorValid ? m_context.m_cursor.GetSubstream() : (displayed.empty() ? nullptr : displayed.front());
        if ((!cursorValid && displayed.size() > 1) || !s || s->GetElementCount() == 0)
            return;
        OnSelectAll(storeLock);
    }
    else if (ctrl && (k == 'C' || k == 'X' || k == 'V' || k == 'Z' || k == 'Y'))
    {
        if (storeLock.owns_lock())
            storeLock.unlock();
        switch (k)
        {
        case 'C': OnCopy(); break;
        case 'X': OnCut(); break;
        case 'V': OnPaste(); break;
        case 'Z': OnUndo(); break;
        default: OnRedo(); break;
        }
    }
    else if (ctrl && k == 'S')
    {
        if (storeLock.owns_lock())
            storeLock.unlock();
        if (CKVXDoc* document = m_pRunData->GetDocument())
            document->OnFileSave();
    }
    else if (shift == 0 && k >= '1' && k <= '9')
    {
        // The manual classification puts the selection into a bin under its own hold, in pieces.
        if (storeLock.owns_lock())
            storeLock.unlock();
        platform::SendMessage(m_hWnd, WM_BROWSER_DIGIT, k - '0', 0);
    }
    else
        return;
    // The commands above let the lock go, and their boxes and dialogs may have closed this window or its
    // document; the caption reads the cursor's element again.
    if (m_bClosed || !RunDataAlive())
        return;
    if (!storeLock.owns_lock())
        storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    RefreshViews(0);
    UpdateCaption();
}

bool CV7BrowserDlg::OnCommand(int id)
{
    switch (id)
    {
    case ID_ADD_REMOVE_STREAMS: OnAddRemoveStreams(); return true;
    case ID_BROWSER_MANUAL_CLASSIFICATION: OpenTool(m_pManualClassification, ManualOpener()); return true;
    case ID_CREATE_LATENCY_TRACKS: OpenTool(m_pLatencyTracks, LatencyOpener()); return true;
    case ID_PLAY_SELECTION: m_context.m_selection.OnPlaySelection(); return true;
    case ID_BROWSER_COPY: OnCopy(); return true;
    case ID_BROWSER_CUT: OnCut(); return true;
    case ID_BROWSER_PASTE: OnPaste(); return true;
    case ID_PASTE_INTO_NEW_STREAM: OnPasteIntoNewStream(); return true;
    case ID_BROWSER_UNDO: OnUndo(); return true;
    case ID_BROWSER_REDO: OnRedo(); return true;
    default: return false;
    }
}

void CV7BrowserDlg::OpenTool(QWidget*& tool, const ToolOpener& opener)
{
    if (tool)
    {
        tool->activateWindow();
        tool->setFocus();
        return;
    }
    // The tool reads the browsed streams as it opens, under holds of its own that let storing threads in between
    // pieces: one taken here could not be let go.
    if (opener)
        tool = opener(*m_pRunData, m_context, *this);
}

void CV7BrowserDlg::OnAddRemoveStreams()
{
    CSelectStreams chooser(std::string(), this);
    chooser.m_pRunData = m_pRunData;
    for (CV7Substream* s : m_context.GetDisplayed())
        chooser.m_Selected.push_back(s);
    if (chooser.exec() != QDialog::Accepted || m_bClosed || !RunDataAlive())
        return;
    {
        // The new list's order and overview range are read from its substreams, which may be live: thousands of
        // them, a piece per hold.
        CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
        if (!lock.owns_lock())
            return;
        CBrowseContext::SubstreamList list;
        for (CV7TreeNode* node : chooser.m_Selected)
            if (node->IsSubstream())
                list.push_back(static_cast<CV7Substream*>(node));
        m_context.SetDisplayed(std::move(list), &lock);
    }
    // The refresh takes the lock itself; the caption reads the cursor's element.
    RefreshViews(0);
    if (const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser"); lock.owns_lock())
        UpdateCaption();
}

void CV7BrowserDlg::OnCopy() { m_pRunData->GetClipboard().CopyElements(m_context.m_selection.GetCursorList(), false); }

void CV7BrowserDlg::OnCut()
{
    std::list<CStreamCursor> cut = m_context.m_selection.GetCursorList();
    const bool selected = !cut.empty();
    if (!selected)
    {
        const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
        if (!lock.owns_lock() || !m_context.m_cursor.IsValid())
            return;
        cut = {m_context.m_cursor};
    }
    // Cut without a refusal (whose box may have closed this window), the elements have left their stream and
    // so the selection. The cursor on a cut element goes too rather than on to a neighbour: what stands
    // where the cut ones were was never chosen, and would be drawn as chosen and cut by the next Cut.
    if (!m_pRunData->GetClipboard().CutElements(cut))
        return;
    if (std::find(cut.begin(), cut.end(), m_context.m_cursor) != cut.end())
        m_context.m_cursor.Reset();
    // The copy goes first, so that the merge the selection's Discard has made takes in its blocks too.
    cut.clear();
    m_context.m_selection.Discard();
}

void CV7BrowserDlg::OnPaste()
{
    std::list<CV7Substream*> candidates;
    {
        // The clipboard's type is read from its elements, which may be in the live store; the choice below is
        // asked with the lock let go.
        const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
        if (!lock.owns_lock())
            return;
        const int type = m_pRunData->GetClipboard().GetContentType();
        for (CV7Substream* s : m_context.GetDisplayed())
            if (s->GetKind() == type)
                candidates.push_back(s);
    }
    if (candidates.empty())
        return;
    CNodeHandle<CV7Substream> target(candidates.front());
    if (candidates.size() > 1)
    {
        const std::vector<CNodeHandle<CV7Substream>> offered(candidates.begin(), candidates.end());
        CPasteTargetDlg chooser(candidates, this);
        if (chooser.exec() != QDialog::Accepted)
            return;
        // The chooser's event loop may have closed this window or its document, or deleted the chosen stream
        // (whose address a new stream may have taken): the choice is found among the handles of the offer.
        const auto chosen = std::find_if(offered.begin(), offered.end(), [&](const CNodeHandle<CV7Substream>& h) {
            return h.GetKey() == chooser.m_pTarget;
        });
        if (chosen == offered.end() || m_bClosed || !RunDataAlive())
            return;
        target = *chosen;
    }
    if (target)
        m_pRunData->GetClipboard().Paste(target.Get());
}

void CV7BrowserDlg::OnPasteIntoNewStream()
{
    CV7Substream* s = m_pRunData->GetClipboard().PasteIntoNewStream();
    if (!s)
        return;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<CV7TreeView*>(w); view && &view->GetRunData() == m_pRunData)
        {
            // The new stream's item comes with its change, which may still wait in the tree's log.
            view->OnDocChanges();
            if (view->SelectNode(s))
            {
                view->OnBrowse();
                view->OnRename();
            }
            return;
        }
    Open(*m_pRunData, s);
}

void CV7BrowserDlg::OnUndo() { m_pRunData->GetUndoManager().Undo(); }

void CV7BrowserDlg::OnRedo() { m_pRunData->GetUndoManager().Redo(); }

int CV7BrowserDlg::DeleteElements(CStoreLock& lock)
{
    CSelection& selection = m_context.m_selection;
    CV7Substream* substream = nullptr;
    int removed = 0;
    if (!selection.IsEmpty())
    {
        substream = selection.GetSubstream();
        if (substream)
            removed = substream->RemoveElementIDSet(selection.GetCursorList(), 1, 1, &lock);
        selection.Discard(&lock);
    }
    else if (m_context.m_cursor.IsValid())
    {
        CStreamCursor& cursor = m_context.m_cursor;
        substream = cursor.GetSubstream();
        CStreamCursor after = cursor;
        const bool moved = cursor.IsLast() ? after.MovePrevious() : after.MoveNext();
        if (substream->RemoveElementID(static_cast<std::uint32_t>(cursor.GetElementID()), 1, 1))
        {
            removed = 1;
            if (moved)
                cursor = after;
            else
                cursor.Reset();
        }
    }
    else
        return 0;
    if (substream && substream->IsLatencyTrack() && substream->GetElementCount() <= 1)
    {
        // The track goes: a track of one mark measures nothing. Its undo records go with it, so that a later
        // node given its ID is never edited by them.
        m_pRunData->GetUndoManager().DropRecordsOf(substream->GetNodeID());
        if (CV7Folder* parent = substream->GetParent())
            parent->ExtractChild(substream, 1);
        m_context.DropRemovedNodes(*m_pRunData);
        delete substream;
        m_context.m_cursor.Reset();
        selection.Clear(true);
    }
    return removed;
}

int CV7BrowserDlg::OnDrop(int move, const std::list<CStreamCursor>* cursors)
{
    if (!cursors)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    std::string told;
    int dropped = 0;
    {
        // The source's window lets the lock go before it drops, so that no storing thread waits while the user
        // reads the box below: the drop reads and changes the substreams under a lock of its own.
        CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
        if (!lock.owns_lock())
            return 0;
        dropped = DropElements(move != 0, *cursors, told, lock);
    }
    if (!told.empty())
        KivexMessageBox(told, MB_OK);
    return dropped;
}

int CV7BrowserDlg::DropElements(bool move, const std::list<CStreamCursor>& cursors, std::string& told,
                                CStoreLock& lock)
{
    if (cursors.empty())
        return 0;
    CV7Substream* source = cursors.front().GetSubstream();
    // A drop back onto its own substream, or from another document, is refused: element IDs belong to the
    // run data that holds the elements.
    if (!source || source->GetRunData() != m_pRunData)
        return 0;
    std::vector<CV7Substream*> candidates;
    for (CV7Substream* s : m_context.GetDisplayed())
        if (s->CanCombineWith(*source, &lock))
            candidates.push_back(s);
    if (candidates.size() >= 2)
    {
        told = "This browser has more than one possible stream into which to drop these elements.\nNo elements were "
               "dropped.";
        return 0;
    }
    CV7Substream* target = candidates.empty() ? nullptr : candidates.front();
    if (target == source)
        return 0;
    const bool created = target == nullptr;
    if (created)
    {
        target = m_pRunData->GetRootFolder().AddSubstream(source->GetKind(), 1, "Dropped Elements");
        if (!target)
        {
            KVX_INTERNAL_ERROR();
            return 0;
        }
    }
    if (created || target->GetElementCount() == 0)
        target->SetDisplaySettings(source->GetDisplaySettings(), 1);
    const int added = target->AddElementIDSet(cursors, 1, 1, &lock);
    if (move)
    {
        const std::list<CStreamCursor> moved = cursors; // the list may belong to the source's window
        // One undo step for the move, when it made both records: a drop of elements the target held already
        // adds none, and the removal must not be joined to an earlier drop's addition.
        if (source->RemoveElementIDSet(moved, 1, 1, &lock) > 0 && added > 0)
            m_pRunData->GetUndoManager().MergeLastAsDrag();
    }
    if (created)
    {
        AddToDisplay(target);
        RefreshViews(0);
        UpdateCaption();
        told = platform::FormatC("No compatible stream was found for the drop. The stream \"%s\" was created and "
                                 "the new %s added to it.",
                                 target->GetName().c_str(), cursors.size() == 1 ? "element was" : "elements were");
    }
    return 1;
}
