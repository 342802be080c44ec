// Lock time-outs of the run data: a lock not taken within 10,000 ms is reported to the user, and the caller
// then leaves the guarded data alone.
#pragma once

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <chrono>
#include <mutex>

constexpr std::chrono::milliseconds kRunDataLockTimeout{10000};

// Returns an owning lock, or an unowned one after the "Warning: Mutex lock failed" box.
template <class Mutex>
std::unique_lock<Mutex> LockOrWarn(Mutex& mutex, int line, const char* unit)
{
    // An uncontended lock is taken without reading the clock.
    std::unique_lock<Mutex> lock(mutex, std::try_to_lock);
    // A deadline on the system clock makes the standard timed mutexes wait in pthread_mutex_timedlock, which
    // the thread sanitizer sees (a steady-clock wait goes through a call it does not know, and every hand-over
    // of the mutex would then look like a race).
    if (!lock.owns_lock())
        lock.try_lock_until(std::chrono::system_clock::now() + kRunDataLockTimeout);
    if (!lock.owns_lock())
        KivexMessageBox(platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, unit));
    return lock;
}
