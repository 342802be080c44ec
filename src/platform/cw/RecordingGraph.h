// A graph without a window, for tests of the windows that draw on graphs: it behaves like the widget (same
// plots, axes, cursors, hit tests and gestures on a fixed plot area) and records every change made to it.
#pragma once

#include "platform/cw/CWGraphCore.h"

#include <vector>

class CRecordingGraph : public CCWGraphCore
{
public:
    struct Call
    {
        CWGraphOp op;
        int index; // plot, axis or cursor number the change concerns; 0 when it concerns the whole graph
    };

    // The plot area covers the whole graph: pixel (0, 0) is the top left corner of the axes' ranges.
    explicit CRecordingGraph(int widthPixels = 1000, int heightPixels = 500);

    // Room for the plots and for the record of a few changes of each: a window makes room for many plots with the
    // store's lock let go, and the record then grows there too, not under the lock where the plots are drawn.
    void ReservePlots(int count) override;
    const std::vector<Call>& GetCalls() const { return m_calls; }
    int CountCalls(CWGraphOp op) const;
    void ClearCalls() { m_calls.clear(); }

    // The pixel of a point in axis units (x axis, first value axis), for simulated mouse input.
    int PixelX(double x) const;
    int PixelY(double y) const;

protected:
    void Changed(CWGraphOp op, int index) override { m_calls.push_back({op, index}); }

private:
    std::vector<Call> m_calls;
};
