// How the threads of host-run routines keep their control period: a raised scheduling priority where the system
// grants one, and waits to absolute deadlines on the monotonic clock, so that a late wake-up does not push every
// later step back.
//
// Threads: each function acts on the calling thread; call them from the device's own worker thread.
#pragma once

#include "devices/Event.h"

#include <ctime>
#include <string>

namespace step_timing
{
// The real-time round-robin priority the routines' threads ask for: above interactive work, below the kernel's
// own interrupt threads (50).
inline constexpr int kRealTimePriority = 40;

// Gives the calling thread real-time priority, else a raised nice level, else leaves it as it is. Returns what
// it got; the first thread in the program that gets no real-time priority says so once in the system log.
enum class Priority
{
    RealTime,
    Raised,
    Normal,
};
Priority RaiseThreadPriority(const std::string& deviceName);

// A point on CLOCK_MONOTONIC.
timespec MonotonicNow();
timespec AddSeconds(timespec t, double seconds);

// Waits until the deadline on CLOCK_MONOTONIC or until the event is set, whichever comes first: the last
// stretch before a near deadline is slept to the exact time with clock_nanosleep (TIMER_ABSTIME), since an
// event's wake-up is less punctual; the event is looked at once more after it.
void WaitUntil(CEvent& wake, const timespec& deadline);
} // namespace step_timing
