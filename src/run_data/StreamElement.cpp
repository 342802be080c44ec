/*
 * Gives out element IDs from one atomic counter and works out an element's rate and latency. An
 * element does not know its substream, so the caller passes it in; both calculations look for one
 * earlier or referenced element and measure from its start time. A reference ID, when set, is
 * binding: if it is not found, there is no fallback to a search by time.
 */
#include "run_data/StreamElement.h"

#include "run_data/DocChange.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"
#include "run_data/CheckedTime.h"

#include <atomic>
#include <limits>

namespace
{
// The last ID given out; the first element of a fresh process gets 1.
std::atomic<std::uint32_t> g_idCounter{0};

// How far before an element's start the previous element must start to count for the frequency.
constexpr double kFrequencyGap = 1e-7;
} // namespace

CStreamElement::CStreamElement(int newID, CV7RunData* owner) : m_pOwner(owner)
{
    m_nID = newID ? TakeNewID() : g_idCounter.load();
}

void CStreamElement::SetIDCounter(std::uint32_t value)
{
    std::uint32_t current = g_idCounter.load();
    // A failed exchange reloads current, so the test runs again: raising 40 to 50 while another
    // thread sets 60 ends the loop and keeps 60.
    while (value > current && !g_idCounter.compare_exchange_weak(current, value))
    {
    }
}

std::uint32_t CStreamElement::GetIDCounter()
{
    return g_idCounter.load();
}

std::uint32_t CStreamElement::TakeNewID()
{
    std::uint32_t last = g_idCounter.load();
    do
    {
        // Tested on every turn, since a failed exchange reloads last. From 0xFFFFFFFE the caller
        // gets 0xFFFFFFFF, and the next call gets 0.
        if (last == kLastElementID)
            return 0;
    } while (!g_idCounter.compare_exchange_weak(last, last + 1));
    return last + 1;
}

bool CStreamElement::AreIDsUsedUp() { return g_idCounter.load() == kLastElementID; }

void CStreamElement::NotifyChanged() const
{
    if (m_pOwner)
        m_pOwner->GetChangeLogSet().Broadcast(
            1, CDocChange(DocChangeType::ElementModified, nullptr, nullptr, static_cast<int>(m_nID)));
}

double CStreamElement::GetFrequency(const CV7Substream& substream) const
{
    int previous = -1;
    if (m_nReferenceID >= 0)
        previous = substream.IndexOfElementID(static_cast<std::uint32_t>(m_nReferenceID));
    else
        previous = substream.FindElementIndex(GetStartTime() - kFrequencyGap, FindMode::Before);
    if (previous < 0)
        return 0.0;
    const CStreamElement* element = substream.GetElement(previous);
    if (!element)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    const double d = GetStartTime() - element->GetStartTime();
    // A referenced element may start at the same time or later, which gives 0 here. Starts 20 ms
    // apart give 50 Hz.
    return d > 0.0 ? 1.0 / d : 0.0;
}

double CStreamElement::GetLatency(const CV7Substream& substream, int* index) const
{
    if (index)
        *index = -1;
    CV7RunData* runData = substream.GetRunData();
    if (!runData)
        return -1.0;
    CV7TreeNode* node = runData->GetRootFolder().FindNodeByID(substream.GetDisplaySettings().m_nLatencyRefID);
    if (!node || !node->IsSubstream())
        return -1.0;
    const auto& reference = static_cast<const CV7Substream&>(*node);
    // Measured from an earlier waveform, a mark whose own one was cut would show a latency of seconds, which its
    // export and alignment would carry on.
    const int found = m_nReferenceID >= 0 ? reference.IndexOfElementID(static_cast<std::uint32_t>(m_nReferenceID))
                                          : reference.FindElementIndex(GetStartTime(), FindMode::Before);
    if (found < 0)
        return -1.0;
    const CStreamElement* element = reference.GetElement(found);
    if (!element)
    {
        KVX_INTERNAL_ERROR();
        return -1.0;
    }
    if (index)
        *index = found;
    // Negative when a referenced element starts after the trigger, so -1 alone does not prove that
    // none was found; index does.
    return GetTriggerTime() - element->GetStartTime();
}

bool CStreamElement::OverlapsWindow(double t0, double t1) const
{
    // Both edges count: an element from 1.0 to 1.5 overlaps the windows 1.5 to 2.0 and 0.2 to 1.0.
    return t0 > GetStartTime() ? t0 <= GetEndTime() : t1 >= GetStartTime();
}

std::optional<int> CStreamElement::GetDurationTicks() const
{
    return StepsIn(GetDuration(), kTick, 0, std::numeric_limits<int>::max());
}
