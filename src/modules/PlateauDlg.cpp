/*
 * Writes the held level as the trial's one parameter and formats it with duration and sounds.
 */
#include "modules/PlateauDlg.h"

void CPlateauDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Plateau);
    tag.params[0] = m_dLevel;
}

std::string CPlateauDlg::FormatStatement() const { return FormatPlateau(m_dDuration, m_dLevel, GetSoundList()); }
