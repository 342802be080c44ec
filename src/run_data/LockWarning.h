// Lock time-outs of the run data: a lock not taken within 10,000 ms is reported to the user, and the caller
// then leaves the guarded data alone.
#pragma once

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"

#include <chrono>
#include <mutex>

constexpr std::chrono::milliseconds kRunDataLockTimeout{10000};

// Returns an owning lock, or an unowned one after the "Warning: Mutex lock failed" box.
template <class Mutex>
std::unique_lock<Mutex> LockOrWarn(Mutex& mutex, int line, const char* unit)
{
    std::unique_lock<Mutex> lock(mutex, std::defer_lock);
    if (!platform::TryLockFor(lock, kRunDataLockTimeout))
        KivexMessageBox(platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, unit));
    return lock;
}
