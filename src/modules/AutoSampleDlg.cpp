/*
 * Turns the settings of an AutoSample module into a trial record and into statement text, and
 * checks a sample period against its upper limit.
 */
#include "modules/AutoSampleDlg.h"

std::string CAutoSampleDlg::SamplePeriodRefusal(double seconds)
{
    static_assert(kMaxSamplePeriod == 86400.0, "the message states the longest period");
    // Negated so that NaN, for which every comparison is false, is refused too; 86400 itself
    // passes.
    if (!(seconds <= kMaxSamplePeriod))
        return "The maximum sample period for an Autosample() module is 86400 seconds (one day).";
    return {};
}

void CAutoSampleDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::Wait);
    tag.params[0] = -1.0;
}

std::string CAutoSampleDlg::FormatStatement() const
{
    const std::vector<std::string> lists = QuotedLists();
    // Kept in milliseconds but written in seconds: 1000 / 1000.0 gives 1.
    const std::string period = FormatNumber(m_nSamplePeriod / 1000.0);
    // Without triggering, the call ends after the fifth list.
    if (!m_bUseTriggering)
        return FormatCall(Kivex::Keyword::AutoSample,
                          {FormatNumber(m_dDuration), period, lists[0], lists[1], lists[2], lists[3], lists[4]});
    // The threshold is written in full (not rounded to whole numbers) so that it reads back unchanged.
    return FormatCall(Kivex::Keyword::AutoSample,
                      {FormatNumber(m_dDuration), period, lists[0], lists[1], lists[2], lists[3], lists[4],
                       FormatNumber(m_dThreshold), m_bRising ? "1" : "0", std::to_string(m_nMaxTriggers),
                       std::to_string(m_nTriggerLine + 1)});
}
