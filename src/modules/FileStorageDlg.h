// FileStorage: switches the storing of the stimulator window's data on or off when the module starts; the
// runner pane acts on it.
#pragma once

#include "modules/OnOffModule.h"

class CFileStorageDlg : public COnOffModule
{
public:
    CFileStorageDlg() : COnOffModule(Kivex::Keyword::FileStorage, 1) {}

    ModuleType GetModuleType() const override { return ModuleType::FileStorage; }
    std::string FormatStatement() const override { return FormatFileStorage(GetState()); }
};
