// The points of one graph plot, prepared before they are handed to the graph: plain (time, value) points, a
// histogram drawn as a staircase, a minimum/maximum decimation of long sampled waveforms, or a regular grid.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

// What a CPrePlotArray currently holds.
enum : std::int32_t
{
    PPA_RESAMPLED = 0, // one point per grid time
    PPA_HISTOGRAM = 1, // two points per bin, a staircase
    PPA_NEW = 2,       // plain points appended one by one
    PPA_DECIMATED = 3, // two points per bucket: (bucket start, minimum), (bucket start, maximum)
};

// A plain value class: copies are deep. Not thread-safe; one owner at a time (the UI thread in the program).
// Misuse (a call in the wrong state, a bad resolution or grid) is reported as an internal error.
class CPrePlotArray
{
public:
    CPrePlotArray() = default;

    // Building. An element ID of 0 means none.
    // A NaN value is a point without a value (a latency mark whose trace was cut): it keeps its element's place
    // and bounds nothing, and the graph leaves it out.
    void AddPoint(double time, double value, std::uint32_t elementID = 0);
    void SetHistogram(double binStart, double binWidth);
    void AddToHistogram(double time);
    void SetDecimation(double resolution);
    // count float samples taken every samplePeriod seconds from firstTime on.
    void AddDecimated(const float* samples, int count, double firstTime, double samplePeriod);
    // Moves the point that was added with this element ID; 1 when found, else 0.
    int SetPointByID(double time, double value, std::uint32_t elementID);
    void ClearPoints()
    {
        m_points.clear();
        Changed(0);
    }
    // Room for this many more plain points, so that a long run of AddPoint does not move the array again and
    // again.
    // Grows the room at least twofold, so that reserving a few points per refresh of a growing plot does not
    // copy the whole plot each time.
    void Reserve(int morePoints)
    {
        const auto more = static_cast<std::size_t>(std::max(0, morePoints));
        Grow(m_points, m_points.size() + 2 * more);
        Grow(m_elementIDs, m_elementIDs.size() + more);
    }
    // Whether this many more plain points fit without moving the array.
    bool HasRoomFor(int morePoints) const
    {
        const auto more = static_cast<std::size_t>(std::max(0, morePoints));
        return m_points.capacity() - m_points.size() >= 2 * more &&
               m_elementIDs.capacity() - m_elementIDs.size() >= more;
    }
    void SetSize(int n);
    void Resample(double start, double end, int n, bool keepValues);
    void FillRange(double from, double to, double value);

    // Reading. An index at or beyond the count reads 0.0 and writes nothing.
    int GetCount() const { return static_cast<int>(m_points.size() / 2); }
    double GetTime(int i) const;
    double GetValue(int i) const;
    void SetTime(int i, double t);
    void SetValue(int i, double v);
    double GetStart() const { return m_dStart; }
    double GetEnd() const { return m_dEnd; }
    double GetSpan() const { return m_dEnd - m_dStart; }
    double GetMinValue() const { return m_dMinValue; }
    double GetMaxValue() const { return m_dMaxValue; }
    double GetStep() const { return m_dStep; }
    double GetResolution() const { return m_dResolution; }
    std::int32_t GetState() const { return m_nState; }
    const std::vector<std::uint32_t>& GetElementIDs() const { return m_elementIDs; }
    // The points as a 2 x count matrix stored column by column (time, value of point 0, then point 1, ...),
    // the form the graph's x-versus-y plotting takes. A fresh copy the caller may move into the graph.
    std::vector<double> GetPointMatrix() const { return m_points; }
    // The same matrix in place, valid until the next change.
    const double* GetPointData() const { return m_points.data(); }

    // For a graph that shows these points as they were at MarkShown (none before the first): the points it
    // shows unchanged, from the first; it lacks the points from there on.
    int GetShownUnchanged() const { return std::min({m_nShown, m_nFirstChanged, GetCount()}); }
    void MarkShown()
    {
        m_nShown = GetCount();
        m_nFirstChanged = std::numeric_limits<int>::max();
    }
    double ValueAt(double time) const;

    // Hit tests: limits included.
    int FindPointInRect(double fromTime, double toTime, double lowValue, double highValue) const;
    bool IsPointInRect(int i, double fromTime, double toTime, double lowValue, double highValue) const;
    void CollectIDsInRect(std::set<std::uint32_t>& ids, double fromTime, double toTime, double lowValue,
                          double highValue) const;

private:
    // A point at or after index i changed in place (or went).
    void Changed(std::int64_t i)
    {
        m_nFirstChanged = static_cast<int>(std::clamp<std::int64_t>(i, 0, m_nFirstChanged));
    }
    void OpenBucket(double bucketStart, float sample);
    void CloseBucket(float runMin, float runMax);
    bool IsValidIndex(int i) const { return i >= 0 && i < GetCount(); }
    template <typename T>
    static void Grow(std::vector<T>& v, std::size_t size)
    {
        if (size > v.capacity())
            v.reserve(std::max(size, 2 * v.capacity()));
    }

    std::int32_t m_nState = PPA_NEW;
    std::vector<double> m_points;
    std::vector<std::uint32_t> m_elementIDs;
    // Element ID -> its first entry in m_elementIDs, for the first m_nIndexedIDs entries (built by SetPointByID).
    std::unordered_map<std::uint32_t, int> m_pointOfID;
    std::size_t m_nIndexedIDs = 0;
    double m_dStart = -1.0;
    double m_dEnd = -1.0;
    double m_dMinValue = 0.0;
    double m_dMaxValue = 0.0;
    double m_dStep = -1.0;
    double m_dResolution = -1.0;
    // The count at the last MarkShown and the first point changed in place since.
    int m_nShown = 0;
    int m_nFirstChanged = std::numeric_limits<int>::max();
    // A refused histogram is reported once, not once per event.
    bool m_bHistogramRefused = false;
};
