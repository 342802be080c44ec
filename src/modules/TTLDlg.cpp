/*
 * Converts eight line flags to and from bit masks, and pairs each line's change and state flags
 * into one slide position.
 */
#include "modules/TTLDlg.h"

void CTTLDlg::Unpack(int mask, Flags& flags)
{
    // Mask 5 sets flags 0 and 2 and clears the others.
    for (int i = 0; i < kLineCount; ++i)
        flags[i] = (mask >> i) & 1;
}

int CTTLDlg::Pack(const Flags& flags)
{
    int mask = 0;
    for (int i = 0; i < kLineCount; ++i)
        mask |= (flags[i] != 0 ? 1 : 0) << i;
    return mask;
}

int CTTLDlg::GetSlideValue(int line) const { return m_change.at(line) != 0 ? m_state.at(line) : kNoChange; }

void CTTLDlg::SetSlideValue(int line, double value)
{
    const int position = static_cast<int>(value);
    // A negative position clears both flags, so an unchanged line adds nothing to either mask.
    m_change.at(line) = position >= 0 ? 1 : 0;
    m_state.at(line) = position == 1 ? 1 : 0;
}

void CTTLDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::TTL);
    tag.params[0] = GetLineMask();
    tag.params[1] = GetStateMask();
}

std::string CTTLDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::TTL, {std::to_string(GetLineMask()), std::to_string(GetStateMask())});
}
