// A stimulator rig for tests of the pulse-train controller, run step by step on the test's thread: a control
// routine with block slots (records of message 25, start 28, next 81, stop 52, run end 63) and an analog input
// whose nerve answers every main pulse above a threshold with a response growing with the amplitude. Time is
// the rig's own: nothing waits for a real clock.
#pragma once

#include "devices/RoutineCommChannel.h"
#include "devices/TrialTag.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class CScriptedStimRig
{
public:
    struct Block
    {
        int index = 0;
        bool repeat = false;
        std::vector<TRIAL_TAG> records;
    };

    CScriptedStimRig();

    CRoutineCommChannel control{RoutineKind::Control};
    CRoutineCommChannel analog{RoutineKind::AnalogInput};
    // Called after every message the rig delivers (the window's message 1058).
    std::function<void()> drain;

    // Nerve model: peak-to-peak response = gain x (|amplitude| - threshold) for pulses of either polarity
    // stronger than the threshold, starting `latency` after the pulse.
    double threshold = 1.0;
    double gain = 1.0;
    double latency = 0.004;
    double rate = 10000.0;
    bool inputCut = false;
    // Seconds after which the input's samples reach the window (a routine that sends them in batches, a busy
    // computer).
    double inputDelay = 0.0;
    // The routine ignores stop requests (a routine that hangs).
    bool ignoreStop = false;

    double now = 0.0;
    double wall = 0.0;
    // The stimulator output and the digital lines as the routine drives them; Stimoff is 0 here.
    double output = 0.0;
    int lines = 0;
    bool running = false;
    std::vector<int> blocksStarted;
    std::vector<double> mainPulseAmplitudes;
    std::vector<std::uint16_t> received;
    int commChecksAnswered = 0;

    // Takes the messages the window sent.
    void Pump();
    // Runs the next block of the run; false when the run ended (or none runs).
    bool Step();
    // Steps until the run ends or count blocks ran.
    int Run(int count);
    // Advances time with input but no stimulus.
    void Idle(double seconds);
    // Routine to window.
    void SendToWindow(std::uint16_t type, double time, std::vector<std::pair<int, int>> ints = {},
                      const std::string& text = {});
    int Count(std::uint16_t type) const;

private:
    void EmitDataUntil(double t);
    float Signal(double s) const;
    void EndRun();

    std::deque<Block> m_queued;
    std::optional<Block> m_running;
    bool m_dontRepeat = false;
    double m_dataT = 0.0;
    long m_noise = 1;
    std::vector<std::pair<double, double>> m_pulses; // time, amplitude
};
