// SetCompressor: switches a Haake compressor on or off.
#pragma once

#include "modules/OnOffModule.h"

class CSetHaakeCompressorDlg : public COnOffModule
{
public:
    CSetHaakeCompressorDlg() : COnOffModule(Kivex::Keyword::SetCompressor, 0) {}

    ModuleType GetModuleType() const override { return ModuleType::SetCompressor; }
};
