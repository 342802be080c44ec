/*
 * Puts the one stored state, unchanged, into both the trial tag and the statement text.
 */
#include "modules/OnOffModule.h"

void COnOffModule::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, GetModuleType());
    tag.params[0] = m_nState;
}

std::string COnOffModule::FormatStatement() const { return FormatCall(m_keyword, {std::to_string(m_nState)}); }
