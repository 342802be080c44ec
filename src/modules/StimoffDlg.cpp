/*
 * Records -1 as the trial's one parameter and formats the duration with the quoted sound list.
 */
#include "modules/StimoffDlg.h"

void CStimoffDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::StimOff);
    tag.params[0] = -1.0;
}

std::string CStimoffDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::StimOff, {FormatNumber(m_dDuration), Quoted(GetSoundList())});
}
