/*
 * Writes the rate as the trial's one parameter and formats duration, rate and sounds.
 */
#include "modules/SRampDlg.h"

void CSRampDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::SRamp);
    tag.params[0] = m_dRate;
}

std::string CSRampDlg::FormatStatement() const { return FormatSRamp(m_dDuration, m_dRate, GetSoundList()); }
