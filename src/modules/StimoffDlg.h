// StimOff: switches the stimulus off for the duration; no value can be told for it or after it until the next
// module that sets an absolute value.
#pragma once

#include "modules/ModuleBase.h"

class CStimoffDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::StimOff; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    bool KeepsStimulus() const override { return false; }
};
