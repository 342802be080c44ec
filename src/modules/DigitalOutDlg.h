// TriggerOut: fires a software trigger line at the module's start and again at up to seven later times.
#pragma once

#include "modules/ModuleBase.h"

#include <vector>

class CDigitalOutDlg : public CModuleBase
{
public:
    static constexpr int kMaxPulseTimes = 7;

    CDigitalOutDlg() { m_dDuration = 0.0; }

    ModuleType GetModuleType() const override { return ModuleType::TriggerOut; }
    bool HasDuration() const override { return false; }
    bool HasSound() const override { return false; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // 0 to 7; written in the statement as line + 1.
    void SetTriggerLine(int line) { m_nTriggerLine = line; }
    int GetTriggerLine() const { return m_nTriggerLine; }
    // Milliseconds after the module's start, kept in the order added.
    void AddPulseTime(double ms) { m_pulseTimes.push_back(ms); }
    const std::vector<double>& GetPulseTimes() const { return m_pulseTimes; }
    // What the dialog saves: the times in ascending order, fractions of a millisecond kept.
    void SetPulseTimes(std::vector<double> ms);

private:
    int m_nTriggerLine = 0;
    std::vector<double> m_pulseTimes;
};
