/*
 * Gives the windowless graph its fixed size, reserves room in its call record and answers
 * questions from that record and from the axis mapping.
 */
#include "platform/cw/RecordingGraph.h"

#include <algorithm>
#include <cmath>

CRecordingGraph::CRecordingGraph(int widthPixels, int heightPixels)
{
    SetGeometry(widthPixels, heightPixels, 0.0, 0.0, widthPixels, heightPixels);
}

void CRecordingGraph::ReservePlots(int count)
{
    // A plot is added, styled and given its points: about eight changes.
    constexpr std::size_t kCallsPerPlot = 8;
    // Only a positive count reaches the cast, which would turn -1 into a huge size; 100 plots
    // reserve room for 800 further calls.
    CCWGraphCore::ReservePlots(count);
    if (count > 0)
        m_calls.reserve(m_calls.size() + kCallsPerPlot * static_cast<std::size_t>(count));
}

int CRecordingGraph::CountCalls(CWGraphOp op) const
{
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [op](const Call& c) { return c.op == op; }));
}

int CRecordingGraph::PixelX(double x) const { return static_cast<int>(std::lround(Mapping().PixelX(x))); }

int CRecordingGraph::PixelY(double y) const { return static_cast<int>(std::lround(Mapping().PixelY(y))); }
