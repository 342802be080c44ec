// Undo and redo of additions, deletions and drags of element IDs between substreams, and of latency-track marks
// moved to another time and trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CV7RunData;
class CV7Substream;

// Where a latency-track mark stands: its time (s) and the ID of the waveform it marks.
struct CMarkPlace
{
    double m_dTime = 0.0;
    int m_nReferenceID = -1;
};

// One undo record. Substreams are named by node ID, never by pointer, so a record of a deleted substream is
// simply skipped.
struct CEditInfo
{
    static constexpr int kAdd = 0;
    static constexpr int kDelete = 1;
    static constexpr int kDrag = 2;
    // The one mark in m_ids of the track m_nSubstreamID moved from m_markFrom to m_markTo.
    static constexpr int kMoveMark = 3;

    int m_nKind = kAdd;
    std::vector<std::uint32_t> m_ids;
    int m_nSubstreamID = 0;
    int m_nFromID = 0;
    int m_nToID = 0;
    CMarkPlace m_markFrom;
    CMarkPlace m_markTo;
};

// UI thread only. Records are made only for documents that are not the live document.
class CV7UndoManager
{
public:
    explicit CV7UndoManager(CV7RunData* runData) : m_pRunData(runData) {}

    // Drops the redo tail, appends the record and moves to the end.
    void Push(const CEditInfo& record);
    bool Undo();
    bool Redo();
    // Joins the add and the delete just before the current position into one drag record.
    bool MergeLastAsDrag();
    // Forgets every record that names the substream (one that is about to be deleted), so that a later node
    // given the same ID is never edited by them.
    void DropRecordsOf(int nodeID);
    // The list as text, the current position marked "-->".
    std::string Dump() const;

    const std::vector<CEditInfo>& GetRecords() const { return m_records; }
    int GetPosition() const { return m_nPosition; }
    // Every element ID the history still refers to.
    void CollectElementIDs(std::vector<std::uint32_t>& ids) const;

private:
    CV7Substream* FindSubstream(int nodeID) const;
    bool Apply(const CEditInfo& record, bool forward);
    bool MoveMark(CV7Substream& track, const CEditInfo& record, bool forward);

    CV7RunData* m_pRunData;
    std::vector<CEditInfo> m_records;
    int m_nPosition = 0;
};
