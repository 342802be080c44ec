// The text of a stepped pulse train: repetitions of a series of steps of rising (optionally rising, then falling)
// stimulus level, each step made of pulses of one shape separated by returns to a baseline. Written with the
// module formatters, one statement per line. Also the builder's stored settings. Qt-free.
#pragma once

#include <string>

struct PulseTrainSettings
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

// The message shown when the pulse is not at least 1 ms shorter than the interval.
inline constexpr const char* kPulseTooLongMessage = "The pulse duration must be less than the inter-pulse interval";

// The statements of the train. False (text untouched) when the pulse does not fit into the interval.
bool BuildPulseTrainText(const PulseTrainSettings& settings, std::string& text);
