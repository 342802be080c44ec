#include "run_data/V7Clipboard.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/RunDataHost.h"
#include "run_data/StreamCursor.h"
#include "run_data/StreamElement.h"
#include "run_data/NodeHandle.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <set>

namespace
{
constexpr double kInfoSeconds = 4.0;
constexpr const char* kClick = "click.wav";

// The document may be the live one: its substreams and elements are read and changed under this lock.
CStoreLock LockStore(const CV7RunData& runData) { return runData.GetStore().Lock(__LINE__, "run_data\\V7Clipboard"); }
} // namespace

CV7Clipboard::CV7Clipboard(CV7RunData* runData) : m_pRunData(runData) {}

CV7Clipboard::~CV7Clipboard() = default;

void CV7Clipboard::Feedback(const std::string& text)
{
    RunDataHost().ShowElementInfo(text, kInfoSeconds);
}

bool CV7Clipboard::CopyStream(const CV7TreeNode* node)
{
    m_nKind = kEmpty;
    if (!node)
        return false;
    {
        // Storing threads add to the live document's streams: the copy is taken under the store's lock.
        CStoreLock lock = LockStore(*m_pRunData);
        if (!lock.owns_lock())
            return false;
        m_pCopied = node->Duplicate(0, &lock);
    }
    if (!m_pCopied)
        return false;
    m_nSourceID = node->GetNodeID();
    m_nKind = kStream;
    Feedback("Stream copied to clipboard");
    RunDataHost().PlayCue(kClick);
    return true;
}

bool CV7Clipboard::CopyElements(const std::list<CStreamCursor>& selection, bool quiet)
{
    m_nKind = kEmpty;
    // The refusal is shown once the lock is let go: no storing thread waits for the user.
    if (const char* refusal = TakeElementIDs(selection))
    {
        m_ids.clear();
        KivexMessageBox(refusal);
        return false;
    }
    m_nKind = kElements;
    if (!quiet)
        Feedback(platform::FormatC("%d elements copied to clipboard", static_cast<int>(m_ids.size())));
    RunDataHost().PlayCue(kClick);
    return true;
}

const char* CV7Clipboard::TakeElementIDs(const std::list<CStreamCursor>& selection)
{
    constexpr const char* kUnable = "Unable to copy the selection into the clipboard";
    // The list's room is made, and its pages touched, with the lock free: grown under the lock, a list of
    // millions of IDs would copy itself and fault its pages in inside one hold.
    m_ids.assign(selection.size(), 0);
    CStoreLock lock = LockStore(*m_pRunData);
    if (!lock.owns_lock())
        return kUnable;
    int type = 0;
    std::size_t taken = 0;
    for (const CStreamCursor& cursor : selection)
    {
        // A cursor holds a node handle and an element ID: it finds its element again after storers went first.
        CV7Stream::LetStorersIn(lock);
        const CStreamElement* element = cursor.GetElement();
        if (!element)
            return kUnable;
        if (type == 0)
            type = element->GetType();
        if (element->GetType() != type)
            return "Type mismatch in selection. Unable to copy the selection into the clipboard";
        m_ids[taken++] = element->GetID();
        m_nSourceID = cursor.GetSubstream()->GetNodeID();
    }
    return nullptr;
}

bool CV7Clipboard::CutElements(const std::list<CStreamCursor>& selection)
{
    if (selection.empty())
        return true;
    if (!CopyElements(selection, true))
        return false;
    const CV7UndoManager& undo = m_pRunData->GetUndoManager();
    const std::size_t records = undo.GetRecords().size();
    const int position = undo.GetPosition();
    int removed = 0;
    {
        CStoreLock lock = LockStore(*m_pRunData);
        CV7Substream* substream = selection.front().GetSubstream();
        removed = lock.owns_lock() && substream ? substream->RemoveElementIDSet(selection, 1, 1, &lock) : 0;
    }
    // The undo hint only when the cut can be undone (the live document keeps no undo records).
    const bool undoable = undo.GetRecords().size() != records || undo.GetPosition() != position;
    Feedback(platform::FormatC("%d element%s cut and placed into clipboard.%s", removed, removed == 1 ? "" : "s",
                               undoable ? " Undo with Ctrl-Z." : ""));
    RunDataHost().Beep(MB_ICONINFORMATION);
    return true;
}

int CV7Clipboard::GetContentType() const
{
    if (m_nKind == kStream)
        return m_pCopied && m_pCopied->IsSubstream() ? static_cast<const CV7Substream&>(*m_pCopied).GetKind()
                                                     : 0;
    if (m_nKind == kElements)
    {
        if (m_ids.empty())
            return static_cast<int>(ElementType::Any);
        const CStreamElement* first = m_pRunData->GetStore().GetElement(m_ids.front());
        return first ? first->GetType() : static_cast<int>(ElementType::Any);
    }
    return 0;
}

bool CV7Clipboard::Paste(CV7Substream* substream)
{
    if (!substream || m_nKind == kEmpty || (m_nKind == kStream && !m_pCopied) ||
        (m_nKind == kElements && m_ids.empty()))
        return false;
    int added = -1;
    // Made and freed with the lock let go: that reads no run data.
    std::list<std::uint32_t> ids;
    std::vector<std::uint32_t> copied;
    {
        // The copied stream's elements are read under the lock too: storing threads add to the live document.
        CStoreLock lock = LockStore(*m_pRunData);
        if (!lock.owns_lock())
            return false;
        if (m_nKind == kStream)
            m_pCopied->CollectElementIDs(copied);
        ids = WithoutStoreLock(&lock, [&] {
            if (m_nKind != kStream)
                return std::list<std::uint32_t>(m_ids.begin(), m_ids.end());
            std::sort(copied.begin(), copied.end());
            return std::list<std::uint32_t>(copied.begin(), std::unique(copied.begin(), copied.end()));
        });
        if (substream->GetKind() == GetContentType())
            added = substream->AddElementIDs(ids, 1, 1, &lock);
    }
    if (added < 0)
    {
        KivexMessageBox("You cannot paste elements into a stream\nof a different type");
        return false;
    }
    Feedback(platform::FormatC("%d elements pasted into %s", added, substream->GetName().c_str()));
    RunDataHost().PlayCue(kClick);
    return true;
}

// Copied elements can be gone from the store (a failed open empties it): there is then nothing to paste.
bool CV7Clipboard::HoldsPastableElements() const
{
    const CStoreLock lock = LockStore(*m_pRunData);
    const int kind = lock.owns_lock() ? GetContentType() : 0;
    return m_nKind == kElements &&
           (kind == static_cast<int>(ElementType::Waveform) || kind == static_cast<int>(ElementType::Text));
}

CV7Substream* CV7Clipboard::CreatePasteTarget(CV7Folder& folder)
{
    // The type is read from the copied elements, and the live document's tree is read by storing threads.
    const CStoreLock lock = LockStore(*m_pRunData);
    return lock.owns_lock() ? folder.AddSubstream(GetContentType(), 1, "Pasted Elements") : nullptr;
}

bool CV7Clipboard::PasteStream(CV7Folder* folder)
{
    if (!folder)
        return false;
    if (m_nKind == kStream && m_pCopied)
    {
        bool inserted = false;
        {
            // Storing threads look their streams up in the live document's folders.
            CStoreLock lock = LockStore(*m_pRunData);
            std::unique_ptr<CV7TreeNode> copy = lock.owns_lock() ? m_pCopied->Duplicate(0, &lock) : nullptr;
            inserted = copy && folder->AppendChild(copy, 1, 1) == NODE_OK;
        }
        if (inserted)
        {
            Feedback("Stream inserted successfully");
            RunDataHost().PlayCue(kClick);
            return true;
        }
        Feedback("Error: Unable to insert stream");
        return false;
    }
    if (!HoldsPastableElements())
        return false;
    // The question's event loop may delete the folder, or close its document and this clipboard with it.
    const CNodeHandle<CV7Folder> asked(folder);
    if (KivexMessageBox("Do you wish to create a new stream containing\nthe elements in the clipboard?",
                        MB_YESNO) != IDYES ||
        !asked || !HoldsPastableElements())
        return false;
    CV7Substream* target = CreatePasteTarget(*asked.Get());
    return target && Paste(target);
}

CV7Substream* CV7Clipboard::PasteIntoNewStream()
{
    if (!HoldsPastableElements())
        return nullptr;
    CV7Substream* target = CreatePasteTarget(m_pRunData->GetRootFolder());
    if (!target)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    {
        // Storing threads add to the live document's folders.
        const CStoreLock lock = LockStore(*m_pRunData);
        CV7TreeNode* source = lock.owns_lock() ? m_pRunData->GetRootFolder().FindNodeByID(m_nSourceID) : nullptr;
        if (source && source->IsSubstream())
            target->SetDisplaySettings(static_cast<CV7Substream*>(source)->GetDisplaySettings(), 0);
    }
    if (!Paste(target))
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    return target;
}

void CV7Clipboard::CollectElementIDs(std::vector<std::uint32_t>& ids) const
{
    if (m_nKind == kElements)
        ids.insert(ids.end(), m_ids.begin(), m_ids.end());
    if (m_nKind == kStream && m_pCopied)
        m_pCopied->CollectElementIDs(ids);
}
