// ButtonSample: the subject rates on one scale after another and confirms each rating.
#pragma once

#include "modules/VASBase.h"

class CButtonSampleDlg : public CVASBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::ButtonSample; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

protected:
    // The statement text of ButtonSample and MultiButtonSample, which differ only in their keyword.
    std::string FormatButtonStatement(Kivex::Keyword keyword) const;
};
