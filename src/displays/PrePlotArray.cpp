/*
 * Builds and edits the point list of a plot, kept as one flat vector in which point i has its time
 * at 2i and its value at 2i + 1. An array is filled point by point, as a histogram, as decimated
 * minimum and maximum pairs or as an even grid, and m_nState tells which, since the methods for
 * one form rely on its layout. Edits of existing points pass the first index they touch to
 * Changed. Element IDs sit in a separate vector and are matched to points by position.
 */
#include "displays/PrePlotArray.h"

#include "app_core/KivexApp.h"
#include "run_data/V7DisplaySettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// trunc(q) as an index when it is one (not negative, finite, below limit); -1 otherwise.
std::int64_t ToIndex(double q, std::int64_t limit)
{
    // Written as negated comparisons so that NaN is refused too. The range test comes before the
    // cast, which is undefined for values that do not fit.
    if (!(q >= 0.0) || !(q < static_cast<double>(limit)))
        return -1;
    return static_cast<std::int64_t>(q);
}

// The start of the interval that holds t: 1.7 at a resolution of 0.5 gives 1.5. floor also keeps
// negative times right, -0.2 giving -0.5.
double BucketOf(double t, double resolution) { return std::floor(t / resolution) * resolution; }
} // namespace

void CPrePlotArray::AddPoint(double time, double value, std::uint32_t elementID)
{
    if (m_points.empty())
    {
        m_dStart = m_dEnd = time;
        m_dMinValue = m_dMaxValue = value;
    }
    else
    {
        if (time > m_dEnd)
            m_dEnd = time;
        else if (time < m_dStart)
            m_dStart = time;
        // A point without a value (NaN) bounds nothing; the first value after such points starts the bounds.
        if (std::isnan(m_dMinValue))
            m_dMinValue = m_dMaxValue = value;
        else if (value > m_dMaxValue)
            m_dMaxValue = value;
        else if (value < m_dMinValue)
            m_dMinValue = value;
    }
    m_points.push_back(time);
    m_points.push_back(value);
    // ID i is taken to belong to point i, so the pairing holds only if the points before it were
    // added with IDs as well.
    if (elementID != 0)
        m_elementIDs.push_back(elementID);
}

void CPrePlotArray::SetHistogram(double binStart, double binWidth)
{
    if (m_nState != PPA_NEW)
        KVX_INTERNAL_ERROR();
    m_points.clear();
    Changed(0);
    m_nState = PPA_HISTOGRAM;
    m_dStart = binStart;
    m_dStep = binWidth;
}

void CPrePlotArray::AddToHistogram(double time)
{
    if (m_nState != PPA_HISTOGRAM)
        KVX_INTERNAL_ERROR();
    // Times before the first bin are left out without an error.
    if (time < m_dStart)
        return;
    // A bin width of zero or less (or a time absurdly far out) would loop or allocate without end: refuse it,
    // and say so once for this array.
    const std::int64_t bin =
        m_dStep > 0.0 ? ToIndex((time - m_dStart) / m_dStep, CV7DisplaySettings::kMaxHistogramBins) : -1;
    if (bin < 0)
    {
        if (!m_bHistogramRefused)
            KVX_INTERNAL_ERROR();
        m_bHistogramRefused = true;
        return;
    }
    // Each bin is two points, its left and right edge at the same height, so four doubles. With
    // start 0 and width 0.5, a time of 1.2 falls in bin 2: missing bins up to 2 are added empty,
    // then entries 9 and 11 are raised by one.
    for (std::int64_t n = GetCount() / 2; n <= bin; ++n)
    {
        m_points.insert(m_points.end(), {m_dStart + n * m_dStep, 0.0, m_dStart + (n + 1) * m_dStep, 0.0});
    }
    Changed(2 * bin);
    m_points[bin * 4 + 1] += 1.0;
    m_points[bin * 4 + 3] += 1.0;
}

void CPrePlotArray::SetDecimation(double resolution)
{
    // -1.0 stands for no resolution yet, so a second call is an internal error.
    if (m_dResolution != -1.0 || !(resolution > 0.0))
        KVX_INTERNAL_ERROR();
    m_nState = PPA_DECIMATED;
    m_dResolution = resolution;
}

void CPrePlotArray::OpenBucket(double bucketStart, float sample)
{
    // A bucket is two points at one time, the lower value first and the higher second. Both start
    // at the first sample until CloseBucket writes the real extremes.
    m_points.insert(m_points.end(), {bucketStart, sample, bucketStart, sample});
}

void CPrePlotArray::CloseBucket(float runMin, float runMax)
{
    const std::size_t n = m_points.size();
    Changed(GetCount() - 2);
    m_points[n - 3] = runMin;
    m_points[n - 1] = runMax;
    m_dMinValue = std::min<double>(m_dMinValue, runMin);
    m_dMaxValue = std::max<double>(m_dMaxValue, runMax);
}

void CPrePlotArray::AddDecimated(const float* samples, int count, double firstTime, double samplePeriod)
{
    if (count <= 0)
        return;
    // Only a decimated array of whole buckets is extended, and only with a usable period: anything else would
    // read or write points that do not exist.
    if (m_nState != PPA_DECIMATED || m_points.size() % 4 != 0 || !(m_dResolution > 0.0) || !samples ||
        !(samplePeriod > 0.0) || !std::isfinite(firstTime))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    const double res = m_dResolution;
    const bool first = m_points.empty();
    if (first)
    {
        m_dStart = BucketOf(firstTime, res);
        m_dMinValue = m_dMaxValue = samples[0];
    }
    const double b = BucketOf(firstTime, res);
    const double e = BucketOf(m_dEnd, res);
    float runMin = samples[0];
    float runMax = samples[0];
    // Bucket starts are multiples of the resolution, so half a resolution tells different ones
    // apart despite rounding. Otherwise the block continues the last bucket, and its extremes are
    // read back from the points.
    if (first || b - e >= res / 2)
        OpenBucket(b, samples[0]);
    else
    {
        runMin = static_cast<float>(m_points[m_points.size() - 3]);
        runMax = static_cast<float>(m_points[m_points.size() - 1]);
    }
    // Rounds to the nearest sample count, at least 1 so that a bucket is never empty; the cap
    // keeps the cast to an integer in range.
    const auto countOf = [samplePeriod](double span) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(span / samplePeriod + 0.5, 1e15)));
    };
    // With resolution 10, period 1 and a first time of 24, the bucket starts at 20 and has room
    // for 6 samples. Further buckets take 5 each, so samples 30 to 34 and 35 to 39 fill two
    // buckets, both placed at 30.
    std::int64_t left = countOf(res - (firstTime - b));
    // Half a resolution interval per further bucket: a resolution interval normally yields two buckets.
    const std::int64_t perBucket =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(0.5 * res / samplePeriod, 1e15)));
    for (int i = 0; i < count; ++i)
    {
        const float s = samples[i];
        if (left <= 0)
        {
            CloseBucket(runMin, runMax);
            OpenBucket(BucketOf(firstTime + i * samplePeriod, res), s);
            runMin = runMax = s;
            left = perBucket;
        }
        if (s < runMin)
            runMin = s;
        else if (s > runMax)
            runMax = s;
        --left;
    }
    // The last bucket is written even when it is not full, so the array can be drawn now and the
    // next block can pick it up.
    CloseBucket(runMin, runMax);
    // One period past the last sample, which is where a block that follows without a break begins.
    m_dEnd = firstTime + count * samplePeriod;
}

int CPrePlotArray::SetPointByID(double time, double value, std::uint32_t elementID)
{
    // The IDs added since the last look-up join the index first: a plot that moves a point per element it adds
    // costs a look-up each, not a scan. The first point of an ID is the one moved.
    for (; m_nIndexedIDs < m_elementIDs.size(); ++m_nIndexedIDs)
        m_pointOfID.try_emplace(m_elementIDs[m_nIndexedIDs], static_cast<int>(m_nIndexedIDs));
    const auto it = m_pointOfID.find(elementID);
    const int i = it == m_pointOfID.end() ? -1 : it->second;
    if (!IsValidIndex(i))
        return 0;
    Changed(i);
    m_points[2 * i] = time;
    m_points[2 * i + 1] = value;
    return 1;
}

void CPrePlotArray::SetSize(int n)
{
    if (n < 0)
    {
        KVX_INTERNAL_ERROR();
        n = 0;
    }
    Changed(n);
    // Points added by growing have time 0 and value 0; the element IDs are not resized with them.
    m_points.resize(2 * static_cast<std::size_t>(n));
}

void CPrePlotArray::Resample(double start, double end, int n, bool keepValues)
{
    if (m_nState != PPA_NEW && m_nState != PPA_RESAMPLED)
        KVX_INTERNAL_ERROR();
    if (!(start < end) || n <= 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // Judged before the state is overwritten, because old values can be read only from an earlier
    // valid grid.
    const bool oldGrid = m_nState == PPA_RESAMPLED && m_dStart >= 0.0 && m_dEnd > m_dStart && m_dStep > 0.0;
    m_nState = PPA_RESAMPLED;
    // A one-point grid has no step to divide by; its point sits at start.
    const double step = (end - start) / (n > 1 ? n - 1 : 1);
    // The new grid is built aside: ValueAt still reads the old points, start, end and step, so
    // these are replaced only after the loop. From 0 to 10 with 5 points the step is 2.5. A value
    // of -1 means there is none.
    std::vector<double> points(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double t = start + i * step;
        points[2 * i] = t;
        points[2 * i + 1] = keepValues && oldGrid ? ValueAt(t) : -1.0;
    }
    if (!(keepValues && oldGrid))
    {
        m_elementIDs.clear();
        m_pointOfID.clear();
        m_nIndexedIDs = 0;
    }
    m_points = std::move(points);
    Changed(0);
    m_dStart = start;
    m_dEnd = end;
    m_dStep = step;
}

double CPrePlotArray::ValueAt(double time) const
{
    if (m_nState != PPA_RESAMPLED)
        KVX_INTERNAL_ERROR();
    if (time < m_dStart || time > m_dEnd)
        return -1.0;
    // Takes the grid point at or before the time, without interpolation: at start 0 and step 2.5,
    // time 6 gives index 2, the point at 5.
    const std::int64_t i = m_dStep > 0.0 ? ToIndex((time - m_dStart) / m_dStep, std::numeric_limits<int>::max()) : -1;
    if (i < 0 || i >= GetCount())
    {
        KVX_INTERNAL_ERROR();
        return i < 0 ? 0.0 : GetValue(static_cast<int>(i));
    }
    return GetValue(static_cast<int>(i));
}

void CPrePlotArray::FillRange(double from, double to, double value)
{
    if (m_nState != PPA_RESAMPLED || !(m_dStep > 0.0) || m_points.empty())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    from = std::clamp(from, m_dStart, m_dEnd);
    to = std::clamp(to, m_dStart, m_dEnd);
    const std::int64_t last = GetCount() - 1;
    // A range that starts past the last point (a one-point grid reaches to its end) has nothing to fill.
    const std::int64_t i0 = ToIndex((from - m_dStart) / m_dStep, last + 1);
    if (i0 < 0)
        return;
    std::int64_t i1 = ToIndex((to - m_dStart) / m_dStep, last + 1);
    // The end of the range can land just past the last index, as on a one-point grid where it
    // gives 1, and then the last point closes the range.
    if (i1 < 0)
        i1 = last;
    Changed(i0);
    // Filling starts at the grid point at or before from: with step 2.5, the range 3 to 8 sets
    // points 1 to 3. A reversed range leaves i1 below i0 unless both fall on one point.
    for (std::int64_t i = i0; i <= i1; ++i)
        m_points[2 * i + 1] = value;
}

// An invalid index gives 0.0, which the caller cannot tell from a real time of 0.
double CPrePlotArray::GetTime(int i) const { return IsValidIndex(i) ? m_points[2 * i] : 0.0; }

double CPrePlotArray::GetValue(int i) const { return IsValidIndex(i) ? m_points[2 * i + 1] : 0.0; }

void CPrePlotArray::SetTime(int i, double t)
{
    if (IsValidIndex(i))
    {
        Changed(i);
        // Only the point changes; the stored start and end times stay as they were.
        m_points[2 * i] = t;
    }
}

void CPrePlotArray::SetValue(int i, double v)
{
    if (IsValidIndex(i))
    {
        Changed(i);
        m_points[2 * i + 1] = v;
    }
}

bool CPrePlotArray::IsPointInRect(int i, double fromTime, double toTime, double lowValue, double highValue) const
{
    if (!IsValidIndex(i))
        return false;
    const double t = GetTime(i);
    const double v = GetValue(i);
    // All four edges belong to the rectangle. A point whose value is NaN fails the comparisons and
    // is never inside.
    return fromTime <= t && t <= toTime && lowValue <= v && v <= highValue;
}

int CPrePlotArray::FindPointInRect(double fromTime, double toTime, double lowValue, double highValue) const
{
    const int n = GetCount();
    // This shortcut takes the first and last points as the earliest and latest, so it relies on
    // points in time order. The scan below does not and returns the lowest matching index.
    if (n == 0 || toTime < GetTime(0) || fromTime > GetTime(n - 1))
        return -1;
    for (int i = 0; i < n; ++i)
    {
        if (IsPointInRect(i, fromTime, toTime, lowValue, highValue))
            return i;
    }
    return -1;
}

void CPrePlotArray::CollectIDsInRect(std::set<std::uint32_t>& ids, double fromTime, double toTime, double lowValue,
                                     double highValue) const
{
    // Points may lack IDs, so the shorter of the two lists sets the end. Matches are added to what
    // the caller's set already holds.
    const int n = std::min(GetCount(), static_cast<int>(m_elementIDs.size()));
    for (int i = 0; i < n; ++i)
    {
        if (m_elementIDs[i] != 0 && IsPointInRect(i, fromTime, toTime, lowValue, highValue))
            ids.insert(m_elementIDs[i]);
    }
}
