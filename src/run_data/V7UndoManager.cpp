/*
 * Keeps the edit history as a list of records and a position: the records before the position can
 * be undone, those from it on can be redone. Undo and Redo pick the record next to the position
 * and hand it to Apply, which looks the substreams up by node ID at that moment and adds or
 * removes the element IDs. Push and MergeLastAsDrag reshape the list just before the position, so
 * they count on it pointing behind the latest edit.
 */
#include "run_data/V7UndoManager.h"

#include "platform/Text.h"
#include "run_data/RunDataHost.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include "platform/WinTypes.h"

#include <list>

void CV7UndoManager::Push(const CEditInfo& record)
{
    // With 5 records and position 3, records 3 and 4 go, the new one becomes record 3 and the
    // position 4.
    m_records.resize(m_nPosition);
    m_records.push_back(record);
    m_nPosition = static_cast<int>(m_records.size());
}

void CV7UndoManager::DropRecordsOf(int nodeID)
{
    int position = 0;
    std::vector<CEditInfo> kept;
    for (int i = 0; i < static_cast<int>(m_records.size()); ++i)
    {
        const CEditInfo& r = m_records[i];
        if (r.m_nSubstreamID == nodeID || r.m_nFromID == nodeID || r.m_nToID == nodeID)
            continue;
        // Only kept records that lay before the old position count, so the boundary between undo
        // and redo stays between the same edits. Dropping record 1 at position 3 gives position 2.
        if (i < m_nPosition)
            ++position;
        kept.push_back(r);
    }
    m_records = std::move(kept);
    m_nPosition = position;
}

CV7Substream* CV7UndoManager::FindSubstream(int nodeID) const
{
    CV7TreeNode* node = m_pRunData->GetRootFolder().FindNodeByID(nodeID);
    // A folder can carry the ID too, so the cast is made only after IsSubstream.
    return node && node->IsSubstream() ? static_cast<CV7Substream*>(node) : nullptr;
}

// Forward re-applies the record (redo); backward reverts it (undo). Neither makes a new record.
bool CV7UndoManager::Apply(const CEditInfo& record, bool forward)
{
    const std::list<std::uint32_t> ids(record.m_ids.begin(), record.m_ids.end());
    if (record.m_nKind == CEditInfo::kDrag)
    {
        CV7Substream* from = FindSubstream(record.m_nFromID);
        CV7Substream* to = FindSubstream(record.m_nToID);
        // Both ends are looked up before either is changed, so a drag with one end gone changes
        // nothing.
        if (!from || !to)
            return false;
        (forward ? from : to)->RemoveElementIDs(ids, 1, 0);
        (forward ? to : from)->AddElementIDs(ids, 1, 0);
        return true;
    }
    CV7Substream* substream = FindSubstream(record.m_nSubstreamID);
    if (!substream)
        return false;
    if (record.m_nKind == CEditInfo::kMoveMark)
        return MoveMark(*substream, record, forward);
    // Redoing an add and undoing a delete both add the IDs; the other two cases remove them.
    if ((record.m_nKind == CEditInfo::kAdd) == forward)
        substream->AddElementIDs(ids, 1, 0);
    else
        substream->RemoveElementIDs(ids, 1, 0);
    return true;
}

bool CV7UndoManager::MoveMark(CV7Substream& track, const CEditInfo& record, bool forward)
{
    // A mark move needs exactly one ID, and the track must still list it.
    CStreamElement* mark = record.m_ids.size() == 1 ? track.GetElementByID(record.m_ids.front()) : nullptr;
    if (!mark)
        return false;
    const CMarkPlace& place = forward ? record.m_markTo : record.m_markFrom;
    mark->SetReferenceID(place.m_nReferenceID);
    return m_pRunData->SetTextElementTime(record.m_ids.front(), place.m_dTime);
}

bool CV7UndoManager::Undo()
{
    if (m_nPosition == 0)
    {
        RunDataHost().Beep(MB_OK);
        return false;
    }
    // The position moves before Apply, so a record whose substream is gone is passed and the next
    // undo reaches the one before it.
    --m_nPosition;
    return Apply(m_records[m_nPosition], false);
}

bool CV7UndoManager::Redo()
{
    if (m_nPosition >= static_cast<int>(m_records.size()))
    {
        RunDataHost().Beep(MB_OK);
        return false;
    }
    if (!Apply(m_records[m_nPosition], true))
        return false;
    ++m_nPosition;
    return true;
}

bool CV7UndoManager::MergeLastAsDrag()
{
    if (m_nPosition < 2)
        return false;
    CEditInfo& add = m_records[m_nPosition - 2];
    const CEditInfo& remove = m_records[m_nPosition - 1];
    // The add must come first and the delete second, on different substreams and with the same IDs
    // in the same order; otherwise the history stays as it is.
    if (add.m_nKind != CEditInfo::kAdd || remove.m_nKind != CEditInfo::kDelete ||
        add.m_nSubstreamID == remove.m_nSubstreamID || add.m_ids != remove.m_ids)
        return false;
    // The add record is rewritten in place, and the delete is read before it is erased. An add to
    // node 7 followed by a delete from node 4 becomes a drag from 4 to 7, which a single undo
    // reverts.
    add.m_nKind = CEditInfo::kDrag;
    add.m_nFromID = remove.m_nSubstreamID;
    add.m_nToID = add.m_nSubstreamID;
    m_records.erase(m_records.begin() + (m_nPosition - 1));
    --m_nPosition;
    return true;
}

std::string CV7UndoManager::Dump() const
{
    auto name = [this](int nodeID)
    {
        const CV7Substream* substream = FindSubstream(nodeID);
        return substream ? substream->GetName() : std::string();
    };
    std::string text = "***********************\n";
    for (int i = 0; i < static_cast<int>(m_records.size()); ++i)
    {
        const CEditInfo& record = m_records[i];
        // The mark stands before the record Redo would take next; with nothing to redo no mark is
        // printed.
        if (i == m_nPosition)
            text += "-->";
        if (record.m_nKind == CEditInfo::kDrag)
            text += platform::FormatC("Drag %s  to %s", name(record.m_nToID).c_str(),
                                      name(record.m_nFromID).c_str());
        else if (record.m_nKind == CEditInfo::kMoveMark)
            text += platform::FormatC("%s Move mark from %g s to %g s ", name(record.m_nSubstreamID).c_str(),
                                      record.m_markFrom.m_dTime, record.m_markTo.m_dTime);
        else
            text += platform::FormatC("%s %s ", name(record.m_nSubstreamID).c_str(),
                                      record.m_nKind == CEditInfo::kAdd ? "Add elements" : "Delete elements");
        for (std::uint32_t id : record.m_ids)
            text += platform::FormatC(" %d", static_cast<int>(id));
        text += "\n";
    }
    return text;
}

void CV7UndoManager::CollectElementIDs(std::vector<std::uint32_t>& ids) const
{
    // Undone records count as well, since a redo can list their elements again.
    for (const CEditInfo& record : m_records)
        ids.insert(ids.end(), record.m_ids.begin(), record.m_ids.end());
}
