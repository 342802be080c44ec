// The latency tool's measurements without a window: after a firing of the From line it collects the firings of
// the To line as latencies, keeps one list line per measurement (newest on top) and stops at a count or time
// limit. The window feeds it the line firings and a 100 ms tick. UI thread only.
#pragma once

#include <deque>
#include <string>
#include <vector>

// The two trigger lines as the measurement reads them (the window's two line controls).
class ILatencyLines
{
public:
    virtual ~ILatencyLines() = default;
    virtual void ClearFromPending() = 0;
    // The oldest pending From firing, -1 when none.
    virtual double NextFromTime() = 0;
    // The first pending To firing after t (at t too when inclusive), -1 when none.
    virtual double ToTimeAfter(double t, bool inclusive) = 0;
    virtual void ClearToPending() = 0;
};

enum class LatencyLimitType : int
{
    Count = 0,
    Time = 1,
};

struct LatencyLimits
{
    // The ranges of the dialog's edits.
    static constexpr double kMaxCount = 1000000.0;
    static constexpr double kMaxSeconds = 3600.0;

    int type = static_cast<int>(LatencyLimitType::Count);
    double count = 1.0;
    double seconds = 1.0; // latest latency, seconds after the From firing
    bool autoreset = false;
};

class CLatencyMeasurement
{
public:
    static constexpr int kMaxLines = 200;

    explicit CLatencyMeasurement(ILatencyLines& lines) : m_lines(lines) {}

    void SetLimits(const LatencyLimits& limits) { m_limits = limits; }
    const LatencyLimits& GetLimits() const { return m_limits; }

    bool IsRunning() const { return m_bRunning; }
    // Running and past the From firing: the window's timer runs.
    bool IsCollecting() const { return m_bRunning && m_dFromTime >= 0.0; }
    // "Reset": stops a running measurement, else arms the next one (a numbered placeholder line on top).
    void Reset();
    void Start();
    void Stop();
    // The From line fired; true when collecting started (the window starts its timer).
    bool OnFromFired();
    // The 100 ms tick with the experiment time now. True when the top line changed.
    bool OnTimer(double now);
    // "Clear": empties the list; the next measurement is number 1.
    void Clear();

    const std::deque<std::string>& GetLines() const { return m_listLines; }
    int GetMeasurementNumber() const { return m_nMeasurement; }
    const std::vector<double>& GetLatencies() const { return m_latencies; }
    // The list as tab-separated text, top line first.
    std::string GetCopyText() const;
    std::string FormatMeasurement() const;

private:
    void Collect(bool& changed);
    bool LimitReached(double now) const;
    bool BeyondLimit(std::size_t index) const;

    ILatencyLines& m_lines;
    LatencyLimits m_limits;
    bool m_bRunning = false;
    int m_nMeasurement = 0;
    double m_dFromTime = -1.0;
    double m_dLastToTime = -1.0;
    std::vector<double> m_latencies;
    std::deque<std::string> m_listLines;
};
