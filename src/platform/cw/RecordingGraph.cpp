#include "platform/cw/RecordingGraph.h"

#include <algorithm>
#include <cmath>

CRecordingGraph::CRecordingGraph(int widthPixels, int heightPixels)
{
    SetGeometry(widthPixels, heightPixels, 0.0, 0.0, widthPixels, heightPixels);
}

int CRecordingGraph::CountCalls(CWGraphOp op) const
{
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [op](const Call& c) { return c.op == op; }));
}

int CRecordingGraph::PixelX(double x) const { return static_cast<int>(std::lround(Mapping().PixelX(x))); }

int CRecordingGraph::PixelY(double y) const { return static_cast<int>(std::lround(Mapping().PixelY(y))); }
