// SetCompressor: switches a Haake compressor on or off.
#pragma once

#include "modules/ModuleBase.h"

class CSetHaakeCompressorDlg : public CModuleBase
{
public:
    CSetHaakeCompressorDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::SetCompressor; }
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // 1 on, 0 off.
    void SetState(int state) { m_nState = state; }
    int GetState() const { return m_nState; }

private:
    int m_nState = 0;
};
