// Waiting for a timed mutex with a time-out, in the one way the thread sanitizer can follow.
#pragma once

#include <chrono>

namespace platform
{
// Takes the mutex (or a std::unique_lock on one) within the time-out; false when it did not. The deadline is on
// the system clock: the standard timed mutexes then wait in pthread_mutex_timedlock, which the thread
// sanitizer knows, whereas a steady-clock wait goes through a call it does not know, and every hand-over of
// the mutex would then look like a race.
template <class Lockable, class Rep, class Period>
bool TryLockFor(Lockable& lockable, std::chrono::duration<Rep, Period> timeout)
{
    return lockable.try_lock() || lockable.try_lock_until(std::chrono::system_clock::now() + timeout);
}
} // namespace platform
