// Clocks that a simulated device and the routines on the computer share, so that both see one time.
#pragma once

#include "devices/RoutineClock.h"
#include "platform/dap/SimClock.h"

// Moved on by the test.
class SharedManualClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override { return m_clock.Now(); }
    bool IsRealTime() const override { return false; }
    void Advance(double seconds) { m_clock.Advance(seconds); }

private:
    dapsim::ManualClock m_clock;
};

class SharedRealClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override { return m_clock.Now(); }
    bool IsRealTime() const override { return true; }

private:
    dapsim::RealTimeClock m_clock;
};
