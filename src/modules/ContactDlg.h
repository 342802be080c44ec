// Contact: moves the stimulator probe until the force sensor reports contact; the value chain ends at 0.
#pragma once

#include "modules/ModuleBase.h"

class CContactDlg : public CModuleBase
{
public:
    CContactDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::Contact; }
    bool HasDuration() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    double GetValueAt(double, double) const override { return 0.0; }

    void SetMaxPositionVoltage(double volts) { m_dMaxPositionVoltage = volts; }
    double GetMaxPositionVoltage() const { return m_dMaxPositionVoltage; }
    // Grams at which contact is declared.
    void SetForce(double grams) { m_dForce = grams; }
    double GetForce() const { return m_dForce; }

private:
    double m_dMaxPositionVoltage = 0.2;
    double m_dForce = 3.0;
};
