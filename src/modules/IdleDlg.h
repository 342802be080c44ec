// Idle: holds the stimulus until a software trigger line fires or the user ends the idle.
#pragma once

#include "modules/ModuleBase.h"

class CIdleDlg : public CModuleBase
{
public:
    CIdleDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::Idle; }
    bool HasDuration() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // 0 to 7, -1 for none; written in the statement as line + 1.
    void SetTriggerLine(int line) { m_nTriggerLine = line; }
    int GetTriggerLine() const { return m_nTriggerLine; }

private:
    int m_nTriggerLine = 0;
};
