// The data of one graph plot and the two things the graph does with it on every repaint and mouse move:
// reduce it to what a pixel grid can show, and find the point under the pointer. Plain C++.
#pragma once

#include "platform/cw/CWTypes.h"

#include <cstddef>
#include <memory>
#include <vector>

// The mapping between axis units and pixels of a plot area.
struct CWMapping
{
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;
    double left = 0.0, top = 0.0, width = 1.0, height = 1.0;
    // Set by OnRows for a picture kept between paints: value y then lies on the picture's device row
    // rowOfZero - y * rowsPerUnit (a whole row less a multiple of 2^-20 of a row), device row 0 at pixel firstRow
    // and pixelRatio device rows to a pixel.
    double rowsPerUnit = 0.0;
    double rowOfZero = 0.0;
    double firstRow = 0.0;
    double pixelRatio = 1.0;

    double PixelX(double x) const { return left + (x - xMin) * width / (xMax - xMin); }
    double PixelY(double y) const
    {
        return rowsPerUnit != 0.0 ? RowPixelY(y) : top + height - (y - yMin) * height / (yMax - yMin);
    }
    double AxisX(double px) const { return xMin + (px - left) * (xMax - xMin) / width; }
    double AxisY(double py) const { return yMin + (top + height - py) * (yMax - yMin) / height; }

    // The mapping on the device rows of a picture whose row 0 lies at pixel firstRow: each value within half a
    // row of where this mapping puts it, on rows counted from the row of zero with the scale rounded to 32
    // significant bits. Two such mappings of ranges that differ by a shift put every value exactly as many whole
    // rows apart as their rows of zero, so that a picture that follows its range by whole rows stays what a
    // picture drawn afresh would be. A range or scale that sets no rows (not finite, or rows out of reach)
    // leaves the mapping as it is.
    CWMapping OnRows(double firstRowPixel, double ratio) const;

private:
    double RowPixelY(double y) const;
};

class CCWPlotData
{
public:
    void Clear();
    // stepX must be positive.
    void SetValues(CWValues values, double firstX, double stepX);
    void SetPairs(CWPairs pairs);
    // Keeps the first `keep` pairs held and adds count x-versus-y pairs (of the form SetPairs takes) after
    // them, at a cost that follows count, not the pairs kept: how a growing plot is extended.
    void AppendPairs(std::size_t keep, const double* pairs, std::size_t count);

    int Count() const;
    CWPoint Point(int index) const;
    bool IsEmpty() const { return Count() == 0; }
    // Smallest and largest x and y, ignoring values that are not finite; false when there are none.
    // Computed once per data and kept.
    bool XBounds(double& lo, double& hi) const;
    bool YBounds(double& lo, double& hi) const;

    // Appends the plot's shape in pixels, in data order: every point while there are fewer points than pixel
    // columns to show them, else the first, lowest, highest and last value of each pixel column, so that the
    // cost of drawing does not grow with the number of points. One point beyond each end of the visible range
    // is included so that lines reach the edges.
    void Reduce(const CWMapping& mapping, std::vector<CWPoint>& out) const;
    // The point nearest to the pixel (px, py) within radius pixels, -1 for none; its squared pixel distance.
    int Nearest(const CWMapping& mapping, double px, double py, double radius, double& distance2) const;

private:
    void ReduceValues(const CWMapping& mapping, std::vector<CWPoint>& out) const;
    void ReducePairs(const CWMapping& mapping, std::vector<CWPoint>& out) const;
    // First index whose x is not below x, in x-sorted pairs.
    int LowerBound(double x) const;
    void ComputeBounds() const;
    // Extends the sort flag and the bounds (when computed) by the pairs from index first on.
    void TakeInPairs(std::size_t first);

    CWValues m_values;
    double m_dFirstX = 0.0;
    double m_dStepX = 1.0;
    CWPairs m_pairs;
    // The pairs once they have been appended to: this plot's own copy, which m_pairs then shares.
    std::shared_ptr<std::vector<double>> m_growing;
    bool m_bSorted = true; // pairs in ascending x: ranges are found by binary search

    mutable bool m_bBoundsValid = false;
    mutable bool m_bHasBounds = false;
    mutable double m_dXLo = 0.0, m_dXHi = 0.0, m_dYLo = 0.0, m_dYHi = 0.0;
};
