// Wait: lets the duration pass.
#pragma once

#include "modules/ModuleBase.h"

class CWaitDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::Wait; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
};
