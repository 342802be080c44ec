/*
 * Computes the sine's value at a time and its range over a span, and writes its settings out.
 */
#include "modules/SinewaveDlg.h"

#include "app_core/KivexApp.h"

#include <cmath>

void CSinewaveDlg::SetFrequency(double frequency)
{
    // Written as a negated test so that NaN is caught too.
    if (!(frequency > 0.0))
        KVX_INTERNAL_ERROR();
    m_dFrequency = frequency;
}

void CSinewaveDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Sine);
    tag.params[0] = m_dFrequency;
    tag.params[1] = m_dAmplitude;
    tag.params[2] = m_dOffset;
}

std::string CSinewaveDlg::FormatStatement() const
{
    return FormatSine(m_dDuration, m_dFrequency, m_dAmplitude, m_dOffset, GetSoundList());
}

double CSinewaveDlg::GetValueAt(double time, double startValue) const
{
    constexpr double kPi = 3.141592653589793;
    // At 10 Hz and amplitude 1, time 0.025 is a quarter cycle and gives startValue + 1.
    return m_dAmplitude * std::sin(2.0 * kPi * m_dFrequency * time) + startValue;
}

void CSinewaveDlg::GetValueRange(double time, double span, double startValue, double& low, double& high) const
{
    low = high = GetValueAt(time, startValue);
    // The range comes from samples a hundredth of the span apart, both ends included.
    for (int i = 1; i <= 100; ++i)
    {
        const double x = GetValueAt(time + span * i / 100.0, startValue);
        if (x > high)
            high = x;
        else if (x < low)
            low = x;
    }
}
