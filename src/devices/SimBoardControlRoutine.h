// The simulated DAP board's control routine: the host-run stimulator control routine running on the board's
// thread at the board's time, its output recorded as the board's analog output. Installed as the simulated
// board's control routine, so that profiles run on the simulated board as on the NI box.
#pragma once

#include "platform/dap/SimRoutine.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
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
    // A value from the time on; it ends a buffer playing then.
    void Add(double time, double volts);
    // Samples played every 0.1 ms from the time on; a repeating buffer plays them over and over until a later
    // value or buffer replaces it.
    void AddBuffer(double time, const double* values, int count, bool repeat = false);
    // The volts on the output at a board time; 0 before the first value.
    double VoltsAt(double time) const;
    // The values as they change; a repeating buffer appears with its first round.
    std::vector<Value> Values() const;
    // The digital output lines: bit k of the mask selects line k, bit k of values is its new level.
    void SetLines(double time, int mask, int values);
    // The lines' levels at a board time, bit k for line k; all low before the first write.
    int LinesAt(double time) const;

private:
    static constexpr std::size_t kKept = 400000; // more than a 15 s buffer at 10 kHz
    static constexpr std::size_t kRepeatsKept = 100;
    struct Repeat
    {
        double start;
        double end; // the time a later value replaced it
        std::vector<double> values;
    };
    // Drops what was planned from the time on.
    void CutAt(double time);
    void Trim();

    mutable std::mutex m_mutex;
    std::deque<Value> m_values;                 // in time order
    std::deque<Repeat> m_repeats;               // in time order
    std::deque<std::pair<double, int>> m_lines; // (time, levels) in time order
};

// Makes every simulated board built from now on run its control routines on the computer, recording into the
// log (a fresh one when none is given). Returns the log.
std::shared_ptr<CSimBoardOutputLog> InstallSimBoardControlRoutine(std::shared_ptr<CSimBoardOutputLog> log = nullptr);
