// MultiButtonSample: several sliders on one scale, one per prompt, set together and confirmed once.
#pragma once

#include "modules/ButtonSampleDlg.h"

class CMultiButtonSampleDlg : public CButtonSampleDlg
{
public:
    ModuleType GetModuleType() const override { return ModuleType::MultiButtonSample; }
    std::string FormatStatement() const override { return FormatButtonStatement(Kivex::Keyword::MultiButtonSample); }
};
