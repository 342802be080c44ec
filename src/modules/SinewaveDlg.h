// Sine: a sine wave of the stimulus value around an offset.
#pragma once

#include "modules/ModuleBase.h"

// The offset is reported as the absolute value, while GetValueAt swings around the start value
// passed to it; the two agree when the caller passes the offset.
class CSinewaveDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::Sine; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    bool SetsAbsoluteValue() const override { return true; }
    double GetAbsoluteValue() const override { return m_dOffset; }
    double GetValueAt(double time, double startValue) const override;
    void GetValueRange(double time, double span, double startValue, double& low, double& high) const override;

    // Hz, above 0; another value is reported and kept.
    void SetFrequency(double frequency);
    double GetFrequency() const { return m_dFrequency; }
    void SetAmplitude(double amplitude) { m_dAmplitude = amplitude; }
    double GetAmplitude() const { return m_dAmplitude; }
    void SetOffset(double offset) { m_dOffset = offset; }
    double GetOffset() const { return m_dOffset; }

private:
    // At 10 Hz one cycle lasts 100 ms.
    double m_dFrequency = 10.0;
    // The peak distance from the centre, not the full swing: 1 around 0 runs from -1 to 1.
    double m_dAmplitude = 1.0;
    double m_dOffset = 0.0;
};
