#include "modules/WaitDlg.h"

void CWaitDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Wait);
    tag.params[0] = -1.0;
}

std::string CWaitDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::Wait, {FormatNumber(m_dDuration), Quoted(GetSoundList())});
}
