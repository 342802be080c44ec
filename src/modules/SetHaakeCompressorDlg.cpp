/*
 * Writes the compressor's state as a number into the trial tag and into its statement.
 */
#include "modules/SetHaakeCompressorDlg.h"

void CSetHaakeCompressorDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::SetCompressor);
    tag.params[0] = m_nState;
}

std::string CSetHaakeCompressorDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::SetCompressor, {std::to_string(m_nState)});
}
