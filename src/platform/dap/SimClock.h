// The simulated board's sense of time. The program runs the board on the real-time clock; tests give it a
// manual clock and move it on themselves, so a simulated session runs faster than real time and exactly the
// same every time.
#pragma once

#include <chrono>
#include <mutex>

namespace dapsim
{

class ISimClock
{
public:
    virtual ~ISimClock() = default;
    // Seconds since the clock began; never decreases. Any thread.
    virtual double Now() const = 0;
    // True when the board should follow the clock by itself; false when its owner moves the board on with
    // CSimDapBoard::Sync after each change.
    virtual bool IsRealTime() const = 0;
};

class RealTimeClock : public ISimClock
{
public:
    double Now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }
    bool IsRealTime() const override { return true; }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class ManualClock : public ISimClock
{
public:
    double Now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    bool IsRealTime() const override { return false; }
    void Advance(double seconds)
    {
        std::lock_guard lock(m_mutex);
        if (seconds > 0)
            m_now += seconds;
    }

private:
    mutable std::mutex m_mutex;
    double m_now = 0.0;
};

} // namespace dapsim
