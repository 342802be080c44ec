// The part of a document that a subset save writes: elements in a time range and/or chosen substreams with
// the folders that hold them. The savers fill the selection; the store routine builds the element set from
// it.
#pragma once

#include "run_data/NodeHandle.h"

#include <cstdint>
#include <list>
#include <set>

class CV7RunData;
class CV7Substream;
class CV7TreeNode;

class CKVXSubsetFilter
{
public:
    CKVXSubsetFilter() = default;
    // Copies the selection (flags, time range, chosen substreams), not the element set built from it.
    CKVXSubsetFilter(const CKVXSubsetFilter& other);
    CKVXSubsetFilter& operator=(const CKVXSubsetFilter& other);

    // True when neither a time range nor a stream selection is in use.
    bool IsEmpty() const { return !m_bTimeRange && !m_bStreamSelection; }
    // Fills the element set from the selection; run before anything is stored.
    void BuildElementSet(CV7RunData& runData);
    bool ContainsElement(std::uint32_t elementID) const { return m_ElementIDs.count(elementID) != 0; }
    // True when the node is a chosen substream or a folder that holds one.
    bool IsNodeSelected(CV7TreeNode& node) const;

    // Only elements whose start time lies in [m_dStartTime, m_dEndTime] (seconds, both ends inclusive).
    int m_bTimeRange = 0;
    double m_dStartTime = 0.0;
    double m_dEndTime = 0.0;
    // Only these substreams, in the order the user chose them, and the folders holding them. Handles: the
    // choice is kept across the dialogs, while which a substream can be deleted; a deleted one is left out.
    int m_bStreamSelection = 0;
    std::list<CNodeHandle<CV7Substream>> m_SelectedStreams;
    std::set<std::uint32_t> m_ElementIDs;

private:
    bool InTimeRange(double startTime) const;
};
