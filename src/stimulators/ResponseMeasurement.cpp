#include "stimulators/ResponseMeasurement.h"

#include "platform/Text.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
void MeasurePeaks(const CWaveformElement& avg, int a, int b, CStimDefResult& r, int& kMax)
{
    double max = -1000000.0;
    kMax = a;
    for (int k = a; k <= b; ++k)
        if (avg.SampleValue(k) > max)
        {
            max = avg.SampleValue(k);
            kMax = k;
        }
    double min = max;
    int kMin = kMax;
    for (int k = kMax; k <= b; ++k)
        if (avg.SampleValue(k) < min)
        {
            min = avg.SampleValue(k);
            kMin = k;
        }
    r.m_dMax = max;
    r.m_dMin = min;
    r.m_dMaxTime = avg.SampleTime(kMax) * 1000.0;
    r.m_dMinTime = avg.SampleTime(kMin) * 1000.0;
    r.m_dPeakToPeak = max - min;
}

// The samples of the sweep that hold no response: the zero window's, else those before the pulse, else those
// outside the latency window (the pulse's own trace among them: few, and the spread below hardly sees them).
// Fewer than 8 tell no spread.
std::vector<double> QuietSamples(const CWaveformElement& avg, int a, int b, int z0, int z1)
{
    std::vector<double> values;
    const auto take = [&](int from, int to) {
        for (int k = std::max(0, from); k <= to && k < avg.GetCount(); ++k)
            values.push_back(avg.SampleValue(k));
    };
    take(z0, z1);
    if (values.size() >= 8)
        return values;
    values.clear();
    take(0, avg.SampleIndexAtTime(0.0, false) - 1);
    if (values.size() >= 8)
        return values;
    values.clear();
    take(0, a - 1);
    take(b + 1, avg.GetCount() - 1);
    return values;
}

// The peak-to-peak Gaussian noise shows over n samples of the latency window, its spread taken from the median
// distance to the median of samples that hold no response, which a spike or the pulse's own trace among them
// hardly moves: 2 sigma sqrt(2 ln n). 0 when it cannot be told.
double NoisePeakToPeak(std::vector<double> quiet, int n)
{
    if (quiet.size() < 8 || n < 2)
        return 0.0;
    const auto middle = quiet.begin() + static_cast<std::ptrdiff_t>(quiet.size() / 2);
    std::nth_element(quiet.begin(), middle, quiet.end());
    const double median = *middle;
    for (double& v : quiet)
        v = std::fabs(v - median);
    std::nth_element(quiet.begin(), middle, quiet.end());
    const double sigma = 1.4826 * *middle;
    return 2.0 * sigma * std::sqrt(2.0 * std::log(static_cast<double>(n)));
}

// Measures the baseline over the zero window and returns the window's first and last sample.
std::pair<int, int> MeasureBaseline(const CWaveformElement& avg, const CStimDef& def, const MeasureOptions& o,
                                    CStimDefResult& r)
{
    double z0 = 0.0, z1 = 0.0;
    if (o.manualZero)
    {
        z0 = def.LZ / 1000.0;
        z1 = def.RZ / 1000.0;
    }
    else if (const double g = o.sweepStartMs / 1000.0; g < 0.0)
    {
        z0 = 2.0 * g / 3.0;
        z1 = g / 3.0;
    }
    const int j0 = avg.SampleIndexAtTime(z0, false);
    int j1 = avg.SampleIndexAtTime(z1, false);
    if (std::abs(j1 - j0) < 1)
        j1 = j0 + 1 < avg.GetCount() ? j0 + 1 : j0;
    const double step = std::max(1.0, (j1 - j0 + 1) / 100.0);
    double sum = 0.0;
    int count = 0;
    for (double x = j0; x <= j1; x += step)
    {
        sum += avg.SampleValue(static_cast<int>(x));
        ++count;
    }
    r.m_dBaseline = count > 0 ? sum / count : 0.0;
    r.m_dZeroStart = avg.SampleTime(j0) * 1000.0;
    r.m_dZeroEnd = avg.SampleTime(j1) * 1000.0;
    return {std::min(j0, j1), std::max(j0, j1)};
}
} // namespace

void MeasureResponse(const CWaveformElement& avg, int averageCount, const CStimDef& def, const MeasureOptions& o,
                     CStimDefResult& r)
{
    if (averageCount <= 0 || avg.GetCount() <= 0)
        return;
    if (o.measure)
    {
        const int a = avg.SampleIndexAtTime(def.LW / 1000.0, true);
        const int b = avg.SampleIndexAtTime(def.RW / 1000.0, true);
        if (a < 0 || b < 0)
        {
            r.m_bMeasured = 0;
            return;
        }
        int kMax = a;
        MeasurePeaks(avg, a, b, r, kMax);
        const auto [z0, z1] = MeasureBaseline(avg, def, o, r);
        r.m_dNoise = NoisePeakToPeak(QuietSamples(avg, a, b, z0, z1), b - a + 1);
        r.m_dLevel = o.latencyPercent / 100.0 * (r.m_dMax - r.m_dBaseline) + r.m_dBaseline;
        int k = a;
        while (k <= kMax && avg.SampleValue(k) < r.m_dLevel)
            ++k;
        r.m_dLatency = avg.SampleTime(k) * 1000.0; // regular timing: kMax + 1 may lie one period past the end
    }
    r.m_bMeasured = 1;
}

namespace
{
bool ShowsAResponse(const CStimDefResult& r) { return r.m_bMeasured && r.m_dPeakToPeak >= 0.05; }
} // namespace

bool HasResponse(const CStimDefResult& r) { return ShowsAResponse(r) && r.m_dPeakToPeak > r.m_dNoise; }

std::vector<MarkLine> MeasurementMarks(const CStimDef& d, const CStimDefResult& r, bool measure)
{
    if (!r.m_bMeasured || !measure)
        return {};
    constexpr COLORREF kMagenta = 0xFF00FF, kCyan = 0xFFFF00, kGrey = 0x969696, kYellow = 0x00FFFF;
    std::vector<MarkLine> lines{
        {d.LW, r.m_dMin, d.RW, r.m_dMin, kMagenta},
        {d.LW, r.m_dMax, d.RW, r.m_dMax, kMagenta},
        {r.m_dMaxTime, r.m_dMax, r.m_dMaxTime, r.m_dBaseline, kCyan},
        {r.m_dMinTime, r.m_dMin, r.m_dMinTime, r.m_dBaseline, kCyan},
        {r.m_dMaxTime, r.m_dBaseline, r.m_dMinTime, r.m_dBaseline, kCyan},
    };
    if (HasResponse(r))
        lines.push_back({0.0, r.m_dLevel, r.m_dLatency, r.m_dLevel, kCyan});
    if (d.GetTrackingMode() == 1)
        lines.push_back({d.LW, r.m_dTarget, d.RW, r.m_dTarget, kGrey});
    lines.push_back({r.m_dZeroStart, r.m_dBaseline, r.m_dZeroEnd, r.m_dBaseline, kYellow});
    return lines;
}

bool AmplitudePercent(double amplitude, double minVolts, double maxVolts, double& percent)
{
    if (maxVolts == minVolts)
        return false;
    percent = (amplitude - minVolts) / (maxVolts - minVolts) * 100.0;
    return true;
}

namespace
{
// Volts as the report shows them, to a tenth.
double AsShown(double volts)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, volts, std::chars_format::fixed, 1);
    double shown = volts;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, shown);
    return shown;
}

// Why a definition tracking a response holds its amplitude; empty when it can move.
std::string TrackingHeldReason(const CStimDef& d, const CStimDefResult& r, const StimDefResults& results,
                               double propTerm)
{
    if (d.GetTrackingMode() != 1)
        return {};
    if (propTerm == 0.0)
        return "P = 0 in the I/O Settings: the amplitude is held";
    const int s = d.TTStimDefSource;
    if (r.m_bMeasured && !ShowsAResponse(r) && !ShowsAResponse(results[s]))
        return "no response in the latency window: the amplitude is held";
    return {};
}
// What a definition tracking a response aims at: the share of its source's peak-to-peak, and whether its own
// last response reached it. Empty before its first tracking step.
std::string TrackingTargetText(const CStimDef& d, const CStimDefResult& r)
{
    if (d.GetTrackingMode() != 1 || r.m_nResponsesAtStep == 0)
        return {};
    // Noise alone reaches a target it hides: the measurement cannot tell whether a response did. Otherwise the
    // verdict compares the figures the report shows.
    const bool hidden = r.m_dTarget <= r.m_dNoise;
    const bool reached = !hidden && HasResponse(r) && AsShown(r.m_dPeakToPeak) >= AsShown(r.m_dTarget);
    const std::string answer =
        hidden    ? platform::FormatC("cannot tell: the target lies within the noise of the latency window (%.2f volts "
                                         "peak-to-peak)",
                                      r.m_dNoise)
        : reached ? "yes"
                  : "no";
    return platform::FormatC("\nTarget:\t\t%.1f volts (%.0f%% of definition %d)\nReached:\t%s", r.m_dTarget,
                             d.TTPercent, d.TTStimDefSource + 1, answer.c_str());
}
} // namespace

std::string FormatHistoryReport(int i, const StimDefArray& defs, const StimDefResults& results, double minVolts,
                                double maxVolts, double propTerm)
{
    const CStimDef& d = defs[i];
    const CStimDefResult& r = results[i];
    double percent = 0.0;
    const std::string percentText =
        AmplitudePercent(d.MPAmp, minVolts, maxVolts, percent) ? platform::FormatC("%.0f%%", percent) : "N/A";
    const std::string latencyText = HasResponse(r) ? platform::FormatC("%.1f ms", r.m_dLatency) : "N/A";
    std::string text = platform::FormatC("        Stimulus Definition: %d\n\nStimulus Output:\t%.1f volts\n\t\t%s\n"
                                         "Latency:\t\t%s\nPeak-to-Peak:\t%.1f volts\n",
                                         i + 1, d.MPAmp, percentText.c_str(), latencyText.c_str(), r.m_dPeakToPeak);
    if (d.GetTrackingMode() == 1 && r.m_bMeasured)
        text += platform::FormatC("Error:\t\t%.2f volts", static_cast<int>(r.m_dError * 10.0) / 10.0);
    else
        text += "Error:\t\tN/A";
    text += TrackingTargetText(d, r);
    if (const std::string reason = TrackingHeldReason(d, r, results, propTerm); !reason.empty())
        text += "\nTracking:\t" + reason;
    text += "\n\n         History\n\n";
    for (int k = 0; k < CStimDef::kCount; ++k)
        if (results[k].m_bMeasured)
            text += platform::FormatC(k == i ? "-> %d\t" : "    %d\t", k + 1) + results[k].m_strHistory.substr(0, 10) +
                    "\n";
    return text;
}
