// The base of modules whose one value switches something on (1) or off (0) when the module starts.
#pragma once

#include "modules/ModuleBase.h"

#include <string>

class COnOffModule : public CModuleBase
{
public:
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // 1 on, 0 off; kept as given.
    void SetState(int state) { m_nState = state; }
    int GetState() const { return m_nState; }

protected:
    COnOffModule(Kivex::Keyword keyword, int state) : m_keyword(keyword), m_nState(state) { m_dDuration = 0.0; }

private:
    Kivex::Keyword m_keyword;
    int m_nState;
};
