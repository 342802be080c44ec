// The text of a stepped pulse train: repetitions of a series of steps of rising (optionally rising, then falling)
// stimulus level, each step made of pulses of one shape separated by returns to a baseline. Written with the
// module formatters, one statement per line. Also the builder's stored settings. Qt-free.
#pragma once

#include "profile/OutputLimits.h"

#include <string>

struct PulseTrainBuilderSettings
{
    enum Shape : int
    {
        Square = 0,
        Ramp = 1,
        Sine = 2,
    };
    enum RampKind : int
    {
        RampDuration = 0,
        RampSlope = 1,
    };

    int pulseType = Square;
    int pulseUnit = RampDuration;
    bool contact = true;         // start with a Contact statement
    double touchForce = 1.0;     // grams
    double initialVoltage = 0.0; // millivolts
    double interval = 1000.0;    // ms between pulse onsets
    double pulseWidth = 50.0;    // ms
    int pulsesPerStep = 1;
    double voltageStep = 10.0; // millivolts added each step
    int numSteps = 1;
    bool reverseSteps = false;
    int repetitions = 1;

    // Section "PulseTrainBuilder" of the application's settings.
    void Load();
    void Save() const;
};

// The range of each of the builder's entries: its edit allows no more, and a stored value outside is refused.
struct PulseTrainRange
{
    const char* name;
    double minimum;
    double maximum;
};
namespace pulse_train_range
{
inline constexpr PulseTrainRange kTouchForce{"Touch Force", 0.0, 1000.0};               // grams
inline constexpr PulseTrainRange kInitialVoltage{"Initial Voltage", -10000.0, 10000.0}; // millivolts
inline constexpr PulseTrainRange kInterval{"Inter-pulse Interval", 1.0, 3600000.0};     // ms
inline constexpr PulseTrainRange kPulseWidth{"Pulse Width", 0.01, 3600000.0};           // ms
inline constexpr PulseTrainRange kPulsesPerStep{"Pulses per Step", 0.0, 10000.0};
inline constexpr PulseTrainRange kVoltageStep{"Voltage Step", -10000.0, 10000.0}; // millivolts
inline constexpr PulseTrainRange kNumSteps{"Number of Steps", 1.0, 10000.0};
inline constexpr PulseTrainRange kRepetitions{"Repetitions", 0.0, 10000.0};
// The pulses of one train at most: the text (two statements a pulse) is built and translated on the UI thread.
inline constexpr long long kMaxPulses = 10000;
} // namespace pulse_train_range

// The message shown when the pulse is not at least 1 ms shorter than the interval.
inline constexpr const char* kInsertWhileRunningMessage =
    "The pulse train cannot be inserted while the profile runs: insert it after the run has stopped.";
inline constexpr const char* kPulseTooLongMessage = "The pulse duration must be less than the inter-pulse interval";

// Why the train cannot be built, as the message to show, or empty. Every level it reaches must be one the
// output allows.
std::string CheckPulseTrain(const PulseTrainBuilderSettings& settings, const OutputLimits& limits = {});

// The statements of the train. False (text untouched) when CheckPulseTrain refuses it without limits.
bool BuildPulseTrainText(const PulseTrainBuilderSettings& settings, std::string& text);
