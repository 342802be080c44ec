/*
 * Reduces a plot's data to a short pixel polyline and finds the point nearest a pixel. Data is
 * held either as evenly spaced values or as x-y pairs, and storing one form drops the other.
 * Reduce picks the visible index range, maps its points to pixels and passes them through a
 * ColumnReducer, which thins them column by column. Bounds are worked out on the first question
 * after a change and kept in mutable members, so even const calls may write shared state.
 */
#include "platform/cw/CWPlotData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Far-off points are pulled in to a range the painter's fixed-point arithmetic survives; only the slope of
// lines leaving the plot area changes.
constexpr double kPixelLimit = 1e5;

// Infinities end up at the limit; NaN has to be dropped before the call, as Add does.
double ClampPixel(double p) { return std::clamp(p, -kPixelLimit, kPixelLimit); }

// On rows, a value's row is rounded to this part of a row: far finer than a painter's fixed point, and coarse
// enough that a whole number of rows (up to kFarthestRow) added to it is exact.
constexpr double kRowSteps = 1048576.0;
// 2^30 whole rows with 20 binary places take 50 bits, which fits the 53 of a double.
constexpr double kFarthestRow = 1073741824.0;

// Lowest and highest value of a run, skipping values that are not numbers; false when the run has none.
// Eight independent lanes let the compiler use vector minimum and maximum: this loop is what a repaint of a
// long waveform costs.
bool MinMax(const float* p, std::size_t n, float& lo, float& hi)
{
    constexpr std::size_t kLanes = 8;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float a[kLanes], b[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j)
    {
        a[j] = kInf;
        b[j] = -kInf;
    }
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        for (std::size_t j = 0; j < kLanes; ++j)
        {
            // A comparison with NaN is false, so the lane keeps its earlier value; this operand
            // order is what skips NaN.
            const float v = p[i + j];
            a[j] = v < a[j] ? v : a[j];
            b[j] = v > b[j] ? v : b[j];
        }
    }
    // The rest goes through lane 0: of 19 values, 16 fill the lanes twice and 3 come here.
    for (; i < n; ++i)
    {
        a[0] = p[i] < a[0] ? p[i] : a[0];
        b[0] = p[i] > b[0] ? p[i] : b[0];
    }
    lo = kInf;
    hi = -kInf;
    for (std::size_t j = 0; j < kLanes; ++j)
    {
        lo = std::min(lo, a[j]);
        hi = std::max(hi, b[j]);
    }
    // An empty or all-NaN run leaves lo at +infinity and hi at -infinity. Infinite values do
    // count, so callers needing finite limits test for that.
    return lo <= hi;
}

// Collects the points of one pixel column and emits first, lowest, highest and last.
class ColumnReducer
{
public:
    explicit ColumnReducer(std::vector<CWPoint>& out) : m_out(out) {}
    // The last column is still pending until here, so the output is complete only once the reducer
    // is destroyed.
    ~ColumnReducer() { Flush(); }

    void Add(double px, double py)
    {
        if (std::isnan(px) || std::isnan(py))
            return;
        px = ClampPixel(px);
        py = ClampPixel(py);
        const double column = std::floor(px);
        // Only a change of column ends a run, so points must come in data order; a curve that
        // returns to an earlier column starts a new run there.
        if (m_count > 0 && column != m_column)
            Flush();
        if (m_count == 0)
        {
            m_column = column;
            m_first = {px, py};
            m_lo = m_hi = py;
        }
        m_lo = std::min(m_lo, py);
        m_hi = std::max(m_hi, py);
        m_last = {px, py};
        ++m_count;
    }

private:
    void Emit(CWPoint p)
    {
        // Drops a point equal to the one before it, for example when a column's first value is
        // also its lowest and sits at the column's middle.
        if (m_out.empty() || m_out.back().x != p.x || m_out.back().y != p.y)
            m_out.push_back(p);
    }
    void Flush()
    {
        if (m_count == 0)
            return;
        Emit(m_first);
        // A lone point keeps its exact x. With more, the extremes go to the column's middle: y 5,
        // 9, 2, 7 in column 12 gives 5 at its own x, 2 and 9 at 12.5, then 7 at its own x.
        if (m_count > 1)
        {
            const double x = m_column + 0.5;
            Emit({x, m_lo});
            Emit({x, m_hi});
            Emit(m_last);
        }
        m_count = 0;
    }

    std::vector<CWPoint>& m_out;
    double m_column = 0.0;
    CWPoint m_first, m_last;
    double m_lo = 0.0, m_hi = 0.0;
    std::size_t m_count = 0;
};
} // namespace

// With top 0, height 100, firstRowPixel 0, ratio 1 and y from 0 to 10, the scale is 10 and zero
// lies on row 100, so y 4 falls on row 60. Shift the range to 1..11 and zero moves to row 110 and
// y 4 to row 70, exactly ten rows.
CWMapping CWMapping::OnRows(double firstRowPixel, double ratio) const
{
    const double perUnit = height * ratio / (yMax - yMin);
    // An empty y range divides by zero and is caught here. A scale of 0 is refused because PixelY
    // reads rowsPerUnit 0 as "not on rows".
    if (!std::isfinite(perUnit) || perUnit == 0.0 || !(ratio > 0.0))
        return *this;
    // A scale computed from a range that moved differs from the last one in its last bits: rounded, it stays.
    int exponent = 0;
    // The fraction's magnitude is from 0.5 to below 1, so scaling it by 2^32 and rounding keeps 32
    // significant bits whatever the size of the scale.
    const double fraction = std::frexp(perUnit, &exponent);
    const double scale = std::ldexp(std::round(std::ldexp(fraction, 32)), exponent - 32);
    const double zero = std::round((top + height - firstRowPixel) * ratio + yMin * scale);
    // Written as a negation so that NaN is refused too.
    if (!(std::abs(zero) <= kFarthestRow))
        return *this;
    CWMapping rows = *this;
    rows.rowsPerUnit = scale;
    rows.rowOfZero = zero;
    rows.firstRow = firstRowPixel;
    rows.pixelRatio = ratio;
    return rows;
}

// The value's offset is rounded before it meets the whole rowOfZero, so its fraction of a row does
// not depend on the range. With rowOfZero 100, rowsPerUnit 10, firstRow 5 and pixelRatio 2, y 4
// gives row 60 and pixel 35.
double CWMapping::RowPixelY(double y) const
{
    return firstRow + (rowOfZero - std::round(y * rowsPerUnit * kRowSteps) / kRowSteps) / pixelRatio;
}

void CCWPlotData::Clear()
{
    m_values.reset();
    m_pairs.reset();
    m_growing.reset();
    m_bSorted = true;
    // The old limits may stay behind, since they are not read until ComputeBounds has renewed
    // them.
    m_bBoundsValid = false;
}

void CCWPlotData::SetValues(CWValues values, double firstX, double stepX)
{
    Clear();
    m_values = std::move(values);
    m_dFirstX = firstX;
    m_dStepX = stepX;
}

void CCWPlotData::SetPairs(CWPairs pairs)
{
    Clear();
    m_pairs = std::move(pairs);
    if (m_pairs)
        TakeInPairs(0);
}

// With 5 pairs held, keep 3 and count 2, six numbers stay, four are added and 5 pairs result. The
// source must not lie in this plot's own buffer, which the resize and insert change and may move.
void CCWPlotData::AppendPairs(std::size_t keep, const double* pairs, std::size_t count)
{
    if (m_values)
        Clear();
    const std::size_t held = static_cast<std::size_t>(Count());
    keep = std::min(keep, held);
    if (!m_growing)
    {
        // The first append takes a copy of its own; later ones extend it in place.
        m_growing = std::make_shared<std::vector<double>>();
        if (m_pairs)
            m_growing->assign(m_pairs->begin(), m_pairs->begin() + static_cast<std::ptrdiff_t>(2 * keep));
        m_pairs = m_growing;
    }
    m_growing->resize(2 * keep);
    m_growing->insert(m_growing->end(), pairs, pairs + 2 * count);
    if (keep < held)
    {
        // What went may have held the bounds, or the one step back in x: then the rest is looked at anew.
        m_bBoundsValid = false;
        // The front part of sorted pairs is still sorted, so with a true flag only the new pairs
        // need checking.
        if (!m_bSorted)
        {
            m_bSorted = true;
            keep = 0;
        }
    }
    TakeInPairs(keep);
}

void CCWPlotData::TakeInPairs(std::size_t first)
{
    const std::vector<double>& p = *m_pairs;
    // Starts at the second pair at the earliest and compares each x with the one before, so the
    // seam between kept and new pairs is checked as well. Equal x count as sorted; a NaN x does
    // not, which turns binary search off.
    for (std::size_t i = std::max<std::size_t>(2 * first, 2); m_bSorted && i + 1 < p.size(); i += 2)
        m_bSorted = p[i] >= p[i - 2];
    if (!m_bBoundsValid || first == 0)
    {
        m_bBoundsValid = false;
        return;
    }
    // Only widens limits already computed: x from 0 to 9 plus a new pair at 10 becomes 0 to 10.
    for (std::size_t i = 2 * first; i + 1 < p.size(); i += 2)
    {
        if (!std::isfinite(p[i]) || !std::isfinite(p[i + 1]))
            continue;
        m_dXLo = m_bHasBounds ? std::min(m_dXLo, p[i]) : p[i];
        m_dXHi = m_bHasBounds ? std::max(m_dXHi, p[i]) : p[i];
        m_dYLo = m_bHasBounds ? std::min(m_dYLo, p[i + 1]) : p[i + 1];
        m_dYHi = m_bHasBounds ? std::max(m_dYHi, p[i + 1]) : p[i + 1];
        m_bHasBounds = true;
    }
}

int CCWPlotData::Count() const
{
    if (m_values)
        return static_cast<int>(m_values->size());
    return m_pairs ? static_cast<int>(m_pairs->size() / 2) : 0;
}

CWPoint CCWPlotData::Point(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    if (m_values)
        return {m_dFirstX + index * m_dStepX, (*m_values)[index]};
    return {(*m_pairs)[2 * index], (*m_pairs)[2 * index + 1]};
}

void CCWPlotData::ComputeBounds() const
{
    m_bBoundsValid = true;
    m_bHasBounds = false;
    const int n = Count();
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    if (m_values && n > 0)
    {
        // The step is positive, so the first and last index give the x limits without a scan.
        xlo = m_dFirstX;
        xhi = m_dFirstX + (n - 1) * m_dStepX;
        float lo, hi;
        if (MinMax(m_values->data(), m_values->size(), lo, hi) && std::isfinite(lo) && std::isfinite(hi))
        {
            ylo = lo;
            yhi = hi;
        }
        else
        {
            // Infinite values cannot bound a range: look again without them.
            for (const float v : *m_values)
            {
                if (std::isfinite(v))
                {
                    ylo = std::min<double>(ylo, v);
                    yhi = std::max<double>(yhi, v);
                }
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const CWPoint p = Point(i);
            // A pair with one bad coordinate counts for neither axis.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            xlo = std::min(xlo, p.x);
            xhi = std::max(xhi, p.x);
            ylo = std::min(ylo, p.y);
            yhi = std::max(yhi, p.y);
        }
    }
    // Values without a single finite one leave ylo above yhi, so there are no bounds even though x
    // is known.
    if (xlo <= xhi && ylo <= yhi)
    {
        m_bHasBounds = true;
        m_dXLo = xlo;
        m_dXHi = xhi;
        m_dYLo = ylo;
        m_dYHi = yhi;
    }
}

bool CCWPlotData::XBounds(double& lo, double& hi) const
{
    if (!m_bBoundsValid)
        ComputeBounds();
    // When the result is false these are leftovers and mean nothing.
    lo = m_dXLo;
    hi = m_dXHi;
    return m_bHasBounds;
}

bool CCWPlotData::YBounds(double& lo, double& hi) const
{
    if (!m_bBoundsValid)
        ComputeBounds();
    lo = m_dYLo;
    hi = m_dYHi;
    return m_bHasBounds;
}

// Needs sorted pairs to be held. For x 1, 3, 3, 7 the bound of 3 is index 1 and that of 8 is 4,
// the count.
int CCWPlotData::LowerBound(double x) const
{
    const std::vector<double>& p = *m_pairs;
    int lo = 0, hi = Count();
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (p[2 * mid] < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void CCWPlotData::Reduce(const CWMapping& mapping, std::vector<CWPoint>& out) const
{
    if (m_values)
        ReduceValues(mapping, out);
    else if (m_pairs)
        ReducePairs(mapping, out);
}

void CCWPlotData::ReduceValues(const CWMapping& m, std::vector<CWPoint>& out) const
{
    const std::int64_t n = Count();
    // Range ends as fractional indexes: first x 0, step 0.5 and a range of 2 to 4 give 4 and 8.
    const double fa = (m.xMin - m_dFirstX) / m_dStepX;
    const double fb = (m.xMax - m_dFirstX) / m_dStepX;
    if (n == 0 || fb < -1.0 || fa > static_cast<double>(n))
        return;
    // Limiting the double before the cast matters, as converting one too large for the integer is
    // undefined.
    const std::int64_t i0 =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(std::max(fa, -1.0))), 0, n - 1);
    const std::int64_t i1 =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(std::min(fb, double(n)))), 0, n - 1);
    const float* v = m_values->data();
    ColumnReducer reducer(out);
    const int columns = std::max(1, static_cast<int>(std::ceil(m.width)));
    // Up to two values per column, 1600 for 800 columns, are added singly.
    if (i1 - i0 + 1 <= 2 * columns)
    {
        for (std::int64_t i = i0; i <= i1; ++i)
            reducer.Add(m.PixelX(m_dFirstX + i * m_dStepX), m.PixelY(v[i]));
        return;
    }
    // Many values per column: index ranges per column straight from the regular step.
    reducer.Add(m.PixelX(m_dFirstX + i0 * m_dStepX), m.PixelY(v[i0]));
    const double perColumn = (m.xMax - m.xMin) / columns / m_dStepX;
    for (int c = 0; c < columns; ++c)
    {
        // First index at or right of column k's left edge. One column's end is the next one's
        // start by the same formula, so no value is skipped or taken twice; the upper limit is i1
        // + 1 because b is exclusive.
        const auto column = [&](int k) {
            return static_cast<std::int64_t>(std::clamp(std::ceil(fa + k * perColumn), double(i0), double(i1 + 1)));
        };
        const std::int64_t a = column(c);
        const std::int64_t b = column(c + 1);
        float lo, hi;
        if (a < b && MinMax(v + a, static_cast<std::size_t>(b - a), lo, hi))
        {
            const double x = m.left + c + 0.5;
            reducer.Add(x, m.PixelY(lo));
            reducer.Add(x, m.PixelY(hi));
        }
    }
    reducer.Add(m.PixelX(m_dFirstX + i1 * m_dStepX), m.PixelY(v[i1]));
}

void CCWPlotData::ReducePairs(const CWMapping& m, std::vector<CWPoint>& out) const
{
    int i0 = 0, i1 = Count() - 1;
    if (m_bSorted)
    {
        i0 = std::max(0, LowerBound(m.xMin) - 1);
        // The next double above xMax makes the search pass pairs lying exactly on xMax and stop
        // one beyond. For x 0, 1, 2, 3, 4 and a range of 1.5 to 2, indexes 1 to 3 are drawn.
        i1 = std::min(Count() - 1, LowerBound(std::nextafter(m.xMax, HUGE_VAL)));
    }
    const double* p = m_pairs->data();
    ColumnReducer reducer(out);
    for (int i = i0; i <= i1; ++i)
        reducer.Add(m.PixelX(p[2 * i]), m.PixelY(p[2 * i + 1]));
}

int CCWPlotData::Nearest(const CWMapping& m, double px, double py, double radius, double& distance2) const
{
    const int n = Count();
    int i0 = 0, i1 = n - 1;
    const double xa = m.AxisX(px - radius), xb = m.AxisX(px + radius);
    if (m_values)
    {
        // The limits n and -1 leave the loop empty when the window lies wholly beside the data or
        // there is none.
        i0 = static_cast<int>(std::clamp(std::floor((xa - m_dFirstX) / m_dStepX), 0.0, double(n)));
        i1 = static_cast<int>(std::clamp(std::ceil((xb - m_dFirstX) / m_dStepX), -1.0, double(n - 1)));
    }
    else if (m_pairs && m_bSorted)
    {
        i0 = LowerBound(xa);
        i1 = LowerBound(std::nextafter(xb, HUGE_VAL)) - 1;
    }
    int best = -1;
    double bestD2 = radius * radius;
    for (int i = i0; i <= i1; ++i)
    {
        const CWPoint p = Point(i);
        const double dx = m.PixelX(p.x) - px, dy = m.PixelY(p.y) - py;
        const double d2 = dx * dx + dy * dy;
        // A point exactly at the radius counts, and of equally near points the later wins. NaN
        // distances fail the test.
        if (d2 <= bestD2)
        {
            best = i;
            bestD2 = d2;
        }
    }
    distance2 = bestD2;
    return best;
}
