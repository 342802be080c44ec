// DTI: the division between the trials of a profile; the runner sends a profile one trial at a time, up to
// and including the next DTI.
#pragma once

#include "modules/ModuleBase.h"

class CDTIDlg : public CModuleBase
{
public:
    CDTIDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::DTI; }
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override { return FormatDTI(); }
};
