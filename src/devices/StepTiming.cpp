#include "devices/StepTiming.h"

#include "devices/DeviceServices.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace step_timing
{
namespace
{
constexpr double kNanosleepStretch = 0.002; // the last 2 ms before a deadline are slept, not waited
constexpr int kRaisedNice = -10;

long long ToNanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

timespec FromNanoseconds(long long ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

void LogOnce(const std::string& text)
{
    static std::atomic<bool> logged{false};
    if (logged.exchange(true))
        return;
    if (IDeviceServices* services = DeviceServices())
        services->AddSystemLogEntry(text, -1.0);
}
} // namespace

Priority RaiseThreadPriority(const std::string& deviceName)
{
    // A thread's wake-ups are not to be deferred for the sake of merging timers.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return Priority::RealTime;
    const bool raised = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRaisedNice) == 0;
    LogOnce("The " + deviceName + " device's routines run without real-time priority" +
            (raised ? " (at a raised priority)" : "") +
            ": their control steps may come late when the computer is busy.");
    return raised ? Priority::Raised : Priority::Normal;
}

timespec MonotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec AddSeconds(timespec t, double seconds)
{
    return FromNanoseconds(ToNanoseconds(t) + static_cast<long long>(seconds * 1e9));
}

void WaitUntil(CEvent& wake, const timespec& deadline)
{
    const long long end = ToNanoseconds(deadline);
    const long long sleepFrom = end - static_cast<long long>(kNanosleepStretch * 1e9);
    if (ToNanoseconds(MonotonicNow()) < sleepFrom)
    {
        // std::chrono::steady_clock is CLOCK_MONOTONIC: the event's wait ends at an absolute time too.
        const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(sleepFrom));
        if (wake.WaitUntil(until))
            return;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    {
    }
}
} // namespace step_timing
