// FileStorage: switches the storing of the stimulator window's data on or off when the module starts; the
// runner pane acts on it.
#pragma once

#include "modules/ModuleBase.h"

class CFileStorageDlg : public CModuleBase
{
public:
    CFileStorageDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::FileStorage; }
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // 1 on, 0 off; kept as given.
    void SetState(int state) { m_nState = state; }
    int GetState() const { return m_nState; }

private:
    int m_nState = 1;
};
