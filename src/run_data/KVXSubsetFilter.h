// The part of a document that a subset save writes: elements in a time range and/or chosen substreams with
// the folders that hold them. The savers fill the selection; the save builds the element set from it.
#pragma once

#include "run_data/NodeHandle.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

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
    // Fills the element set from the selection in steps, for a save of the live document: each step runs with
    // the store's lock held and looks at no more than limit elements (or IDs of the store's table); between
    // steps the lock may be let go, and what storing threads list meanwhile may be left out. A chosen substream
    // is found again by its handle, the place in it by the ID last looked at. StartElementSet makes room for
    // about room IDs (with the lock let go); BuildElementSetStep returns true once the set is complete, and
    // FinishElementSet then sorts it.
    void StartElementSet(std::size_t room);
    bool BuildElementSetStep(CV7RunData& runData, int limit);
    void FinishElementSet();
    bool ContainsElement(std::uint32_t elementID) const
    {
        return std::binary_search(m_ElementIDs.begin(), m_ElementIDs.end(), elementID);
    }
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
    // Sorted, each once.
    std::vector<std::uint32_t> m_ElementIDs;

private:
    // Where the building of the element set goes on: the chosen substream, the index in it and the ID last
    // looked at there; or, without a stream selection, the next ID of the store's table.
    struct BuildPlace
    {
        std::size_t stream = 0;
        int index = 0;
        std::uint32_t lastID = 0;
        std::uint32_t nextID = 0;
    };

    bool InTimeRange(double startTime) const;
    bool StreamStep(int limit);
    int ResumeIndex(const CV7Substream& substream) const;

    BuildPlace m_Build;
};
