// The simulated DAP board's control routine: the host-run stimulator control routine running on the board's
// thread at the board's time, its output recorded as the board's analog output. Installed as the simulated
// board's control routine, so that profiles run on the simulated board as on the NI box.
#pragma once

#include "platform/dap/SimRoutine.h"

#include <memory>
#include <mutex>
#include <vector>

// What the simulated board's control routines put on their outputs, board times in seconds.
class CSimBoardOutputLog
{
public:
    struct Value
    {
        double time;
        double volts;
    };
    void Add(double time, double volts);
    // Samples played every 0.1 ms from the time on.
    void AddBuffer(double time, const double* values, int count);
    // The volts on the output at a board time; 0 before the first value.
    double VoltsAt(double time) const;
    std::vector<Value> Values() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Value> m_values; // in time order
};

// Makes every simulated board built from now on run its control routines on the computer, recording into the
// log (a fresh one when none is given). Returns the log.
std::shared_ptr<CSimBoardOutputLog> InstallSimBoardControlRoutine(std::shared_ptr<CSimBoardOutputLog> log = nullptr);
