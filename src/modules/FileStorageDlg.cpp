/*
 * Gives the file-storage state to the trial record and to the profile statement.
 */
#include "modules/FileStorageDlg.h"

void CFileStorageDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::FileStorage);
    tag.params[0] = m_nState;
}

std::string CFileStorageDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::FileStorage, {std::to_string(m_nState)});
}
