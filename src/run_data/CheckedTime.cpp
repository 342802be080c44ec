#include "run_data/CheckedTime.h"

#include "platform/Text.h"
#include "run_data/TextElement.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>

bool IsRecordTime(double t) { return std::fabs(t) <= kMaxRecordTime; }

bool IsSamplePeriod(double period, long long sampleCount)
{
    if (sampleCount <= 1 && period == 0.0)
        return true;
    return kMinRecordedPeriod <= period && period <= kMaxRecordedPeriod;
}

bool IsSampleValue(double value) { return std::fabs(value) <= kMaxSampleValue; }

namespace
{
bool IsWaveformInRange(const CWaveformElement& waveform)
{
    const int count = waveform.GetCount();
    if (waveform.GetPeriodType() == PT_FIXED &&
        (!IsSamplePeriod(waveform.GetPeriod(), count) || !IsRecordTime(waveform.GetStartTime()) ||
         !IsRecordTime(waveform.GetEndTime())))
        return false;
    const std::span<const double> times = waveform.GetStoredTimes();
    if (waveform.GetPeriodType() == PT_PER_SAMPLE && !std::all_of(times.begin(), times.end(), IsRecordTime))
        return false;
    const float* samples = waveform.GetSamples();
    return std::all_of(samples, samples + count, [](float v) { return IsSampleValue(v); });
}
} // namespace

bool IsElementInRange(const CStreamElement& element)
{
    if (const CWaveformElement* waveform = AsWaveform(&element))
        return IsWaveformInRange(*waveform);
    if (element.GetType() == static_cast<int>(ElementType::Text))
    {
        const auto& text = static_cast<const CTextElement&>(element);
        return IsRecordTime(text.GetStartTime()) && IsRecordTime(text.GetStoredEndTime());
    }
    return IsRecordTime(element.GetStartTime()) && IsRecordTime(element.GetEndTime());
}

std::string DescribeOutOfRange(const std::vector<std::uint32_t>& ids)
{
    if (ids.empty())
        return {};
    constexpr std::size_t kNamed = 10;
    std::string named;
    for (std::size_t i = 0; i < std::min(ids.size(), kNamed); ++i)
        named += (i ? ", " : "") + std::to_string(ids[i]);
    if (ids.size() > kNamed)
        named += ", ...";
    return platform::FormatC("%zu element record(s) (ID %s) hold a time, sample period or sample outside its range: "
                             "times lie within %g s of the recording's start, sample periods from %g to %g s, "
                             "samples are finite.",
                             ids.size(), named.c_str(), kMaxRecordTime, kMinRecordedPeriod, kMaxRecordedPeriod);
}

std::optional<int> RoundToInt(double x, int lo, int hi)
{
    const double rounded = std::floor(x + 0.5);
    // Compared as doubles first: every int is exact in a double, and a NaN fails both tests.
    if (!(rounded >= static_cast<double>(lo) && rounded <= static_cast<double>(hi)))
        return std::nullopt;
    return static_cast<int>(rounded);
}

std::optional<int> StepsIn(double seconds, double step, int lo, int hi)
{
    if (!(step > 0.0))
        return std::nullopt;
    return RoundToInt(seconds / step, lo, hi);
}
