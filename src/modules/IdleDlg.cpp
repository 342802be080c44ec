/*
 * Records the trigger line counted from 0, but writes it in the statement counted from 1.
 */
#include "modules/IdleDlg.h"

void CIdleDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Idle);
    tag.params[0] = m_nTriggerLine;
}

std::string CIdleDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::Idle, {std::to_string(m_nTriggerLine + 1), Quoted(GetSoundList())});
}
