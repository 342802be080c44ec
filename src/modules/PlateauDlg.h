// Plateau: holds a stimulus level for the duration.
#pragma once

#include "modules/ModuleBase.h"

class CPlateauDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::Plateau; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    // The level stands on its own, so the value reached by an earlier module plays no part in it.
    bool SetsAbsoluteValue() const override { return true; }
    double GetAbsoluteValue() const override { return m_dLevel; }
    // The start value is ignored: a plateau at 5 ends at 5.
    double GetEndValue(double) const override { return m_dLevel; }

    void SetLevel(double level) { m_dLevel = level; }
    double GetLevel() const { return m_dLevel; }

private:
    double m_dLevel = 0.0;
};
