/*
 * Passes the same voltage and force, unconverted, to the trial record and the statement text.
 */
#include "modules/ContactDlg.h"

void CContactDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Contact);
    tag.params[0] = m_dMaxPositionVoltage;
    tag.params[1] = m_dForce;
}

std::string CContactDlg::FormatStatement() const
{
    return FormatContact(m_dMaxPositionVoltage, m_dForce, GetSoundList());
}
