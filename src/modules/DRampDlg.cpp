#include "modules/DRampDlg.h"

void CDRampDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Dramp);
    tag.params[0] = m_dFinalValue;
    tag.params[1] = m_nMeasureStart;
}

std::string CDRampDlg::FormatStatement() const
{
    return FormatDRamp(m_dDuration, m_dFinalValue, GetSoundList(), m_nMeasureStart);
}

double CDRampDlg::GetValueAt(double time, double startValue) const
{
    // A ramp without duration is at its final value at once (the parser accepts a duration of 0).
    if (m_dDuration <= 0.0)
        return m_dFinalValue;
    return startValue + (m_dFinalValue - startValue) * time / m_dDuration;
}
