#include "modules/DigitalOutDlg.h"

#include <algorithm>

void CDigitalOutDlg::SetPulseTimes(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    m_pulseTimes = std::move(ms);
}

void CDigitalOutDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    // The module lasts until its last pulse, whatever the order the times were written in.
    WriteTrialHeader(tag, ModuleType::TriggerOut);
    tag.duration = m_pulseTimes.empty() ? 0.0 : *std::max_element(m_pulseTimes.begin(), m_pulseTimes.end()) / 1000.0;
    tag.params[0] = m_nTriggerLine;
    for (int i = 0; i < kMaxPulseTimes; ++i)
        tag.params[1 + i] = i < static_cast<int>(m_pulseTimes.size()) ? m_pulseTimes[i] : -1.0;
}

std::string CDigitalOutDlg::FormatStatement() const
{
    // Written without blanks after the commas. The times keep their fraction, so that a statement reads back
    // to the module it came from.
    std::string text(KeywordName(Kivex::Keyword::TriggerOut));
    text += '(';
    text += std::to_string(m_nTriggerLine + 1);
    for (double time : m_pulseTimes)
    {
        text += ',';
        text += FormatNumber(time);
    }
    text += ')';
    return text;
}
