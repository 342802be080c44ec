/*
 * Runs a measurement through three states: stopped, armed with a From time of -1, and collecting
 * once that time is 0 or more. Start arms it, OnFromFired fixes the start time, and each OnTimer
 * call gathers the latencies again, rewrites the top line and checks the limit. Reaching the limit
 * stops it, and autoreset arms the next one in the same call.
 */
#include "discrimination/LatencyMeasurement.h"

#include "app_core/KivexApp.h"

#include <cstdio>

namespace
{
std::string Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
} // namespace

void CLatencyMeasurement::Reset()
{
    if (m_bRunning)
    {
        Stop();
        return;
    }
    Start();
}

void CLatencyMeasurement::Start()
{
    m_bRunning = true;
    // Numbering starts again at 1 with an empty list; otherwise 3 is followed by 4.
    m_nMeasurement = m_listLines.empty() ? 1 : m_nMeasurement + 1;
    m_listLines.push_front(std::to_string(m_nMeasurement) + ":");
    m_latencies.clear();
    m_dFromTime = -1.0;
    // An older From firing left pending would otherwise be taken as the start of this measurement.
    m_lines.ClearFromPending();
    // Every To firing so far is older than the next From firing and can never count: dropping them keeps the
    // line's pending list from growing while the tool waits.
    m_lines.ClearToPending();
}

void CLatencyMeasurement::Stop() { m_bRunning = false; }

bool CLatencyMeasurement::OnFromFired()
{
    // Time 0 is a valid firing; only a negative value means none yet.
    if (!m_bRunning || m_dFromTime >= 0.0)
        return false;
    m_dFromTime = m_lines.NextFromTime();
    m_dLastToTime = -1.0;
    if (m_dFromTime < 0.0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    return true;
}

void CLatencyMeasurement::Collect(bool& changed)
{
    m_latencies.clear();
    double t = m_dFromTime;
    bool first = true;
    for (;;)
    {
        // The first search includes the From time itself, so a simultaneous To firing gives
        // latency 0. Later searches exclude t, or the same firing would be found forever.
        const double next = m_lines.ToTimeAfter(t, first);
        if (next < 0.0)
            break;
        m_latencies.push_back(next - m_dFromTime);
        t = next;
        first = false;
    }
    // t ends at the last To firing, so a new one shows as a different time.
    changed = t != m_dLastToTime;
    m_dLastToTime = t;
}

bool CLatencyMeasurement::BeyondLimit(std::size_t index) const
{
    if (m_limits.type == static_cast<int>(LatencyLimitType::Count))
        return index >= static_cast<std::size_t>(static_cast<int>(m_limits.count));
    return m_latencies[index] > m_limits.seconds;
}

bool CLatencyMeasurement::LimitReached(double now) const
{
    switch (static_cast<LatencyLimitType>(m_limits.type))
    {
    case LatencyLimitType::Count: return static_cast<double>(m_latencies.size()) >= static_cast<int>(m_limits.count);
    case LatencyLimitType::Time:
        if (!m_latencies.empty() && m_latencies.back() > m_limits.seconds)
            return true;
        // With a limit of 1 s, the measurement ends once more than 1.5 s have passed since the
        // From firing, even without a To firing.
        return m_dFromTime > 0.0 && now - m_dFromTime > m_limits.seconds + 0.5;
    }
    KVX_INTERNAL_ERROR();
    return false;
}

bool CLatencyMeasurement::OnTimer(double now)
{
    if (!m_bRunning)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    bool changed = false;
    Collect(changed);
    // Clear may have emptied the list during the measurement, and front() needs a line.
    if (changed && !m_listLines.empty())
    {
        m_listLines.front() = FormatMeasurement();
        if (static_cast<int>(m_listLines.size()) > kMaxLines)
            m_listLines.pop_back();
    }
    if (LimitReached(now))
    {
        Stop();
        if (m_limits.autoreset)
            Start();
    }
    return changed;
}

std::string CLatencyMeasurement::FormatMeasurement() const
{
    std::string text;
    // One tick can find more firings than the limit allows. With a count of 2 and latencies of
    // 0.0125, 0.02 and 0.03 s, measurement 3 reads "3: 12.5; 20.0".
    for (std::size_t i = 0; i < m_latencies.size() && !BeyondLimit(i); ++i)
    {
        text += i == 0 ? std::to_string(m_nMeasurement) + ": " : std::string("; ");
        text += Format("%.1f", m_latencies[i] * 1000.0);
    }
    return text;
}

void CLatencyMeasurement::Clear()
{
    m_listLines.clear();
    m_nMeasurement = 1;
}

std::string CLatencyMeasurement::GetCopyText() const
{
    std::string text;
    // Works on a copy of each line, so the list keeps its punctuation.
    for (std::string line : m_listLines)
    {
        for (char& c : line)
            if (c == ':' || c == ';')
                c = '\t';
        text += line + "\n";
    }
    return text;
}
