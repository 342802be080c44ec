// Clocks that a simulated device and the routines on the computer share, so that both see one time.
#pragma once

#include "devices/RoutineClock.h"
#include "platform/dap/SimClock.h"

#include <mutex>
#include <thread>

// Moved on by the test.
class SharedManualClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override
    {
        std::lock_guard lock(m_mutex);
        // The process held up just before this reading: time went on while none of its threads ran.
        if (m_nReadsToJump > 0 && std::this_thread::get_id() != m_jumpArmedBy && --m_nReadsToJump == 0)
            m_clock.Advance(m_dJump);
        return m_clock.Now();
    }
    bool IsRealTime() const override { return false; }
    void Advance(double seconds) { m_clock.Advance(seconds); }
    // Moves on by the seconds inside the `reading`-th reading of the clock (from 1) by a thread other than the
    // caller's.
    void AdvanceAtReading(int reading, double seconds)
    {
        std::lock_guard lock(m_mutex);
        m_nReadsToJump = reading;
        m_dJump = seconds;
        m_jumpArmedBy = std::this_thread::get_id();
    }
    bool Advanced() const
    {
        std::lock_guard lock(m_mutex);
        return m_nReadsToJump == 0;
    }

private:
    mutable dapsim::ManualClock m_clock;
    mutable std::mutex m_mutex;
    mutable int m_nReadsToJump = 0;
    double m_dJump = 0.0;
    std::thread::id m_jumpArmedBy;
};

class SharedRealClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override { return m_clock.Now(); }
    bool IsRealTime() const override { return true; }

private:
    dapsim::RealTimeClock m_clock;
};
