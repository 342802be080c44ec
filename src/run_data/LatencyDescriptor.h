// One point of a latency list: which waveform of a main substream, and the response's latency in it.
#pragma once

#include "run_data/CheckedTime.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

struct CLatencyDescriptor
{
    int m_nIndex = 0;        // index into the main waveform substream
    double m_dLatency = 0.0; // seconds
    double m_dScore = -1.0;  // -1 when none

    // The latency in 0.1 ms steps, rounded half away from zero; empty when that is no int (a mark far from its
    // waveform).
    std::optional<int> GetLatencyTicks() const
    {
        const double ticks = m_dLatency / 1e-4;
        return RoundToInt(ticks < 0 ? -std::floor(0.5 - ticks) : ticks, std::numeric_limits<int>::min(),
                          std::numeric_limits<int>::max());
    }
};

// Lists are ordered by waveform index without repeats. A repeated index is an internal error and is not
// inserted.
void InsertSortedLatency(std::vector<CLatencyDescriptor>& list, const CLatencyDescriptor& descriptor);
// Orders a list gathered in any order by waveform index; of a repeated index the first stays (an internal error).
void SortLatencyList(std::vector<CLatencyDescriptor>& list);
// The point on the waveform of the index, or null; the list in order.
const CLatencyDescriptor* FindLatency(const std::vector<CLatencyDescriptor>& list, int index);
// Whether every point of the candidate lies on the reference's waveforms and the mean tick difference is
// below the limit.
bool LatencyListsMatch(const std::vector<CLatencyDescriptor>& reference,
                       const std::vector<CLatencyDescriptor>& candidate, double limit);
