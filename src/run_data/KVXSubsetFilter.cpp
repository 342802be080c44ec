/*
 * Gathers the IDs of the elements a subset save writes, in bounded steps. StartElementSet resets
 * the place and the list, repeated BuildElementSetStep calls append IDs and move the place on, and
 * FinishElementSet brings the list into the order that the binary search of ContainsElement needs.
 * With a stream selection the steps walk the chosen substreams, without one the store's table by
 * ID; the time range filters both walks.
 */
#include "run_data/KVXSubsetFilter.h"

#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

CKVXSubsetFilter::CKVXSubsetFilter(const CKVXSubsetFilter& other)
    : m_bTimeRange(other.m_bTimeRange), m_dStartTime(other.m_dStartTime), m_dEndTime(other.m_dEndTime),
      m_bStreamSelection(other.m_bStreamSelection), m_SelectedStreams(other.m_SelectedStreams)
{
}

// The target keeps its own m_ElementIDs and build place, so a set it built earlier must be built
// anew to fit the new selection.
CKVXSubsetFilter& CKVXSubsetFilter::operator=(const CKVXSubsetFilter& other)
{
    m_bTimeRange = other.m_bTimeRange;
    m_dStartTime = other.m_dStartTime;
    m_dEndTime = other.m_dEndTime;
    m_bStreamSelection = other.m_bStreamSelection;
    m_SelectedStreams = other.m_SelectedStreams;
    return *this;
}

bool CKVXSubsetFilter::InTimeRange(double startTime) const
{
    return !m_bTimeRange || (startTime >= m_dStartTime && startTime <= m_dEndTime);
}

void CKVXSubsetFilter::StartElementSet(std::size_t room)
{
    m_Build = BuildPlace();
    m_ElementIDs.clear();
    m_ElementIDs.reserve(room);
}

bool CKVXSubsetFilter::BuildElementSetStep(CV7RunData& runData, int limit)
{
    if (m_bStreamSelection)
        return StreamStep(limit);
    m_Build.nextID = runData.GetStore().ForEachElementFrom(m_Build.nextID, static_cast<std::uint32_t>(limit),
                                                           [this](const CStreamElement& element) {
                                                               if (InTimeRange(element.GetStartTime()))
                                                                   m_ElementIDs.push_back(element.GetID());
                                                           });
    // 0 marks the end of the walk but is also its starting place, so a further step would begin
    // again.
    return m_Build.nextID == 0;
}

bool CKVXSubsetFilter::StreamStep(int limit)
{
    auto stream = std::next(m_SelectedStreams.begin(), static_cast<std::ptrdiff_t>(m_Build.stream));
    // Moving on also zeroes index and lastID; a deleted substream is passed over without using up
    // the limit.
    for (; stream != m_SelectedStreams.end() && limit > 0; ++stream, m_Build = {m_Build.stream + 1})
    {
        const CV7Substream* substream = stream->Get();
        if (!substream)
            continue;
        const std::vector<std::uint32_t>& ids = substream->GetElementIDs();
        int i = ResumeIndex(*substream);
        for (; i < static_cast<int>(ids.size()) && limit > 0; ++i, --limit)
        {
            const CStreamElement* element = substream->GetElement(i);
            if (!element)
            {
                KVX_INTERNAL_ERROR();
                continue;
            }
            if (InTimeRange(element->GetStartTime()))
                m_ElementIDs.push_back(ids[static_cast<std::size_t>(i)]);
        }
        if (i < static_cast<int>(ids.size()))
        {
            m_Build.index = i;
            // The inner loop ran at least once, as limit was above 0 before it, so i - 1 is a
            // valid index.
            m_Build.lastID = ids[static_cast<std::size_t>(i - 1)];
            return false;
        }
    }
    return stream == m_SelectedStreams.end();
}

int CKVXSubsetFilter::ResumeIndex(const CV7Substream& substream) const
{
    // Storing threads may have listed or removed elements before the place since the last step.
    const std::vector<std::uint32_t>& ids = substream.GetElementIDs();
    const int i = m_Build.index;
    if (i == 0 || (i <= static_cast<int>(ids.size()) && ids[static_cast<std::size_t>(i - 1)] == m_Build.lastID))
        return i;
    // With index 5 the last ID sat in slot 4: if an insertion moved it to slot 5, reading goes on
    // at 6; if it was removed, at 4.
    const int found = substream.IndexOfElementID(m_Build.lastID);
    // Gone itself: what followed it moved up by one.
    return found >= 0 ? found + 1 : std::min(i - 1, static_cast<int>(ids.size()));
}

void CKVXSubsetFilter::FinishElementSet()
{
    // An ID is gathered twice when two chosen substreams list it; unique drops only neighbours, so
    // the sort comes first.
    std::sort(m_ElementIDs.begin(), m_ElementIDs.end());
    m_ElementIDs.erase(std::unique(m_ElementIDs.begin(), m_ElementIDs.end()), m_ElementIDs.end());
}

bool CKVXSubsetFilter::IsNodeSelected(CV7TreeNode& node) const
{
    for (const CNodeHandle<CV7Substream>& substream : m_SelectedStreams)
        if (substream && node.FindNodeByID(substream->GetNodeID()))
            return true;
    return false;
}
