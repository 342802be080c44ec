// AutoSample: the rating is sampled at a fixed period while the subject moves it; crossing a threshold can
// fire a software trigger line.
#pragma once

#include "modules/VASBase.h"

class CAutoSampleDlg : public CVASBase
{
public:
    // The shortest duration a statement may give; a new module starts with it.
    static constexpr double kMinDuration = 5.0;

    CAutoSampleDlg() { m_dDuration = kMinDuration; }

    ModuleType GetModuleType() const override { return ModuleType::AutoSample; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // Why no sample period may last `seconds` (beyond kMaxSamplePeriod, not a number); empty when it may. Its
    // shortest is checked where it is rounded (the parser) or truncated (the dialog) to milliseconds.
    static std::string SamplePeriodRefusal(double seconds);
    // Milliseconds.
    void SetSamplePeriod(int ms) { m_nSamplePeriod = ms; }
    int GetSamplePeriod() const { return m_nSamplePeriod; }
    // 0 to 100.
    void SetThreshold(double threshold) { m_dThreshold = threshold; }
    double GetThreshold() const { return m_dThreshold; }
    // Fire on a rising crossing (else a falling one).
    void SetRising(bool rising) { m_bRising = rising; }
    bool GetRising() const { return m_bRising; }
    // 0-based line, 0 to 7; written in the statement as line + 1.
    void SetTriggerLine(int line) { m_nTriggerLine = line; }
    int GetTriggerLine() const { return m_nTriggerLine; }
    // Valid firings per rating window.
    void SetMaxTriggers(int count) { m_nMaxTriggers = count; }
    int GetMaxTriggers() const { return m_nMaxTriggers; }
    void SetUseTriggering(bool use) { m_bUseTriggering = use; }
    bool GetUseTriggering() const { return m_bUseTriggering; }

private:
    bool m_bUseTriggering = false;
    int m_nSamplePeriod = 1000;
    double m_dThreshold = 50.0;
    int m_nTriggerLine = 4;
    bool m_bRising = true;
    int m_nMaxTriggers = 1;
};
