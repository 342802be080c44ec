// Dramp: ramps from the value the previous module left to a final value over the duration.
#pragma once

#include "modules/ModuleBase.h"

class CDRampDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::Dramp; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    double GetValueAt(double time, double startValue) const override;

    void SetFinalValue(double value) { m_dFinalValue = value; }
    double GetFinalValue() const { return m_dFinalValue; }
    // 1: start from the value measured at the end of the previous module; 0: from the value it asked for.
    void SetMeasureStart(int flag) { m_nMeasureStart = flag; }
    int GetMeasureStart() const { return m_nMeasureStart; }

private:
    double m_dFinalValue = 0.0;
    int m_nMeasureStart = 0;
};
