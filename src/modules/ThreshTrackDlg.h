// ThreshTrack: threshold tracking with a train of stimulus pulses at a fixed frequency, each optionally
// preceded by a pre-pulse. An input trigger line reports action potentials; the control routine changes the
// stimulus by the step between pulses. The value functions draw the module as a repeating cycle of phases
// (pre-pulse, pulse, rest); the real stimulus depends on spikes that only the control routine sees.
#pragma once

#include <cstdint>

#include "modules/ModuleBase.h"

class CThreshTrackDlg : public CModuleBase
{
public:
    CThreshTrackDlg() { m_dDuration = 120.0; }

    ModuleType GetModuleType() const override { return ModuleType::ThreshTrack; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    double GetValueAt(double time, double startValue) const override;
    void GetValueRange(double time, double span, double startValue, double& low, double& high) const override;

    std::int64_t GetPhaseIndex(double time) const;
    double GetPhaseValue(std::int64_t index, double startValue) const;

    // Lines are 0-based (0 to 7); the onset line is -1 for none. Written in the statement as line + 1.
    void SetInputLine(int line) { m_nInputLine = line; }
    int GetInputLine() const { return m_nInputLine; }
    void SetFirstStimulus(double value) { m_dFirstStimulus = value; }
    double GetFirstStimulus() const { return m_dFirstStimulus; }
    void SetStep(double step) { m_dStep = step; }
    double GetStep() const { return m_dStep; }
    // Why no pulse or pre-pulse may last `ms` milliseconds (beyond kMaxPulseDurationMs, not a number); empty when
    // it may. Their shortest is each one's own.
    static std::string PulseLengthRefusal(double ms);
    // Milliseconds, 0 for no pre-pulse; a negative value is reported and kept.
    void SetPrePulseDuration(double ms);
    double GetPrePulseDuration() const { return m_dPrePulseDuration; }
    void SetPrePulseValue(double value) { m_dPrePulseValue = value; }
    double GetPrePulseValue() const { return m_dPrePulseValue; }
    // Milliseconds, above 0; another value is reported and kept.
    void SetPulseDuration(double ms);
    double GetPulseDuration() const { return m_dPulseDuration; }
    // Hz, above 0; another value is reported and kept.
    void SetPulseFrequency(double hz);
    double GetPulseFrequency() const { return m_dPulseFrequency; }
    void SetOnsetLine(int line) { m_nOnsetLine = line; }
    int GetOnsetLine() const { return m_nOnsetLine; }

private:
    int m_nInputLine = 0;
    double m_dFirstStimulus = 0.0;
    double m_dStep = 0.2;
    double m_dPrePulseDuration = 0.0;
    double m_dPrePulseValue = 0.0;
    double m_dPulseDuration = 0.5;
    double m_dPulseFrequency = 1.0;
    int m_nOnsetLine = -1;
};
