#include "modules/ThreshTrackDlg.h"

#include "app_core/KivexApp.h"

#include <algorithm>
#include <cmath>

std::string CThreshTrackDlg::PulseLengthRefusal(double ms)
{
    static_assert(kMaxPulseDurationMs == 10000.0, "the message states the longest pulse");
    if (!(ms <= kMaxPulseDurationMs))
        return "The maximum pulse duration is 10000 milliseconds (ten seconds)";
    return {};
}

void CThreshTrackDlg::SetPrePulseDuration(double ms)
{
    if (ms < 0.0)
        KVX_INTERNAL_ERROR();
    m_dPrePulseDuration = ms;
}

void CThreshTrackDlg::SetPulseDuration(double ms)
{
    if (!(ms > 0.0))
        KVX_INTERNAL_ERROR();
    m_dPulseDuration = ms;
}

void CThreshTrackDlg::SetPulseFrequency(double hz)
{
    if (!(hz > 0.0))
        KVX_INTERNAL_ERROR();
    m_dPulseFrequency = hz;
}

void CThreshTrackDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::ThreshTrack);
    tag.params[0] = m_nInputLine;
    tag.params[1] = m_dFirstStimulus;
    tag.params[2] = m_dStep;
    tag.params[3] = m_dPrePulseDuration;
    tag.params[4] = m_dPrePulseValue;
    tag.params[5] = m_dPulseDuration;
    tag.params[6] = m_dPulseFrequency;
    tag.params[7] = m_nOnsetLine;
}

std::string CThreshTrackDlg::FormatStatement() const
{
    return FormatThreshTrack(m_dDuration, m_nInputLine + 1, m_dFirstStimulus, m_dStep, m_dPrePulseDuration,
                             m_dPrePulseValue, m_dPulseDuration, m_dPulseFrequency, m_nOnsetLine + 1, GetSoundList());
}

std::int64_t CThreshTrackDlg::GetPhaseIndex(double time) const
{
    if (!(m_dPulseFrequency > 0.0))
        return 0; // no cycle to draw; the setter has reported the frequency
    const double period = 1.0 / m_dPulseFrequency;
    // Kept where doubles still count whole cycles exactly, so that n + 2 cannot overflow either.
    constexpr double kLimit = 9007199254740992.0; // 2^53
    const double cycles = std::trunc(time * m_dPulseFrequency);
    const std::int64_t n = cycles == cycles ? static_cast<std::int64_t>(std::clamp(cycles, -kLimit, kLimit)) : 0;
    const double pulse = m_dPulseDuration / 1000.0;
    if (pulse > std::fmod(time, period))
        return n;
    if (pulse > std::fmod(m_dPrePulseDuration / 1000.0 + time, period))
        return n + 1;
    return n + 2;
}

double CThreshTrackDlg::GetPhaseValue(std::int64_t index, double startValue) const
{
    switch (index % 3)
    {
    case 0: return m_dPrePulseValue;
    case 2: return startValue;
    default:
    {
        // std::clamp would pass a NaN through (infinite steps that cancel): such a step changes nothing.
        const double value = m_dFirstStimulus + static_cast<double>(index / 3) * m_dStep;
        return std::isnan(value) ? startValue : std::clamp(value, -10.0, 10.0);
    }
    }
}

double CThreshTrackDlg::GetValueAt(double time, double startValue) const
{
    return GetPhaseValue(GetPhaseIndex(time), startValue);
}

void CThreshTrackDlg::GetValueRange(double time, double span, double startValue, double& low, double& high) const
{
    low = high = GetValueAt(time, startValue);
    const std::int64_t first = GetPhaseIndex(time);
    const std::int64_t last = GetPhaseIndex(time + span);
    // Two phases hold one value each and the third rises or falls steadily with the index: the first and the
    // last three indices of a long span hold its extremes.
    const auto take = [&](std::int64_t i) {
        const double x = GetPhaseValue(i, startValue);
        if (x > high)
            high = x;
        else if (x < low)
            low = x;
    };
    for (std::int64_t i = first; i <= last && i < first + 3; ++i)
        take(i);
    for (std::int64_t i = std::max(first + 3, last - 2); i <= last; ++i)
        take(i);
}
