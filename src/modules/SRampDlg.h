// SRamp: changes the stimulus value at a fixed rate for the duration.
#pragma once

#include "modules/ModuleBase.h"

class CSRampDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::SRamp; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    double GetValueAt(double time, double startValue) const override { return m_dRate * time + startValue; }

    // Change of the stimulus value per second.
    void SetRate(double rate) { m_dRate = rate; }
    double GetRate() const { return m_dRate; }

private:
    double m_dRate = 0.0;
};
