// What a host-run routine uses of the program besides its device and channel: the experiment clock, the
// status message and the software trigger lines. The program uses the application's; tests give a manual
// clock and record the rest, so a routine's timing is exact and repeatable.
#pragma once

#include <functional>
#include <memory>
#include <string>

class IRoutineClock
{
public:
    virtual ~IRoutineClock() = default;
    // Experiment time in seconds. Any thread.
    virtual double Now() const = 0;
};

// The application's experiment time (CKivexApp::GetExperimentTime).
std::shared_ptr<IRoutineClock> ExperimentClock();

struct RoutineServices
{
    std::shared_ptr<IRoutineClock> clock;
    // The application's status message (any thread).
    std::function<void(const std::string& text)> showStatus;
    // Fires the application's trigger line now.
    std::function<void(int line)> fireLine;

    double Now() const { return clock->Now(); }
};

// The program's: experiment time, CKivexApp::ShowStatusMessage and the device services' trigger lines.
RoutineServices DefaultRoutineServices();
