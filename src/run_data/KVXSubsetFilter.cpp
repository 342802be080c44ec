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

void CKVXSubsetFilter::BuildElementSet(CV7RunData& runData)
{
    m_ElementIDs.clear();
    if (m_bStreamSelection)
    {
        for (const CNodeHandle<CV7Substream>& handle : m_SelectedStreams)
        {
            const CV7Substream* substream = handle.Get();
            for (int i = 0; substream && i < substream->GetElementCount(); ++i)
            {
                const CStreamElement* element = substream->GetElement(i);
                if (!element)
                {
                    KVX_INTERNAL_ERROR();
                    continue;
                }
                if (InTimeRange(element->GetStartTime()))
                    m_ElementIDs.insert(element->GetID());
            }
        }
        return;
    }
    runData.GetStore().ForEachElement(
        [this](const CStreamElement& element)
        {
            if (InTimeRange(element.GetStartTime()))
                m_ElementIDs.insert(element.GetID());
        });
}

bool CKVXSubsetFilter::IsNodeSelected(CV7TreeNode& node) const
{
    for (const CNodeHandle<CV7Substream>& substream : m_SelectedStreams)
        if (substream && node.FindNodeByID(substream->GetNodeID()))
            return true;
    return false;
}
