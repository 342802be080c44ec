#include "modules/ButtonSampleDlg.h"

void CButtonSampleDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    // The control routine waits out a timed rating and idles through an untimed one.
    WriteTrialHeader(tag, m_dDuration != 0.0 ? ModuleType::Wait : ModuleType::Idle);
    tag.params[0] = -1.0;
}

std::string CButtonSampleDlg::FormatStatement() const { return FormatButtonStatement(Kivex::Keyword::ButtonSample); }

std::string CButtonSampleDlg::FormatButtonStatement(Kivex::Keyword keyword) const
{
    const std::vector<std::string> lists = QuotedLists();
    return FormatCall(keyword, {FormatNumber(m_dDuration), lists[0], lists[1], lists[2], lists[3], lists[4]});
}
