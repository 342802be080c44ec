// TTL: sets each of the stimulator's eight digital output lines to on, off or unchanged.
#pragma once

#include "modules/ModuleBase.h"

#include <array>

class CTTLDlg : public CModuleBase
{
public:
    static constexpr int kLineCount = 8;

    CTTLDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::TTL; }
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // Bit i (0 to 7) of the line mask: change line i + 1; of the state mask: switch it on. Higher bits are
    // ignored.
    void SetLineMask(int mask) { Unpack(mask, m_change); }
    void SetStateMask(int mask) { Unpack(mask, m_state); }
    int GetLineMask() const { return Pack(m_change); }
    int GetStateMask() const { return Pack(m_state); }
    // One line (0 to 7) as the dialog's three-position slide shows it: 1 on, 0 off, -1 unchanged.
    static constexpr int kNoChange = -1;
    int GetSlideValue(int line) const;
    void SetSlideValue(int line, double value);

private:
    using Flags = std::array<int, kLineCount>;
    static void Unpack(int mask, Flags& flags);
    static int Pack(const Flags& flags);

    Flags m_change{};
    Flags m_state{};
};
