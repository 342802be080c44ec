// CEvent: a manual-reset event that one thread sets and another waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CEvent
{
public:
    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bSet = true;
        }
        m_cv.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_bSet = false;
    }
    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_bSet;
    }
    // True when the event was set within the time-out.
    template <typename Rep, typename Period>
    bool Wait(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_bSet; });
    }

    // True when the event was set before the time point.
    template <typename Clock, typename Duration>
    bool WaitUntil(std::chrono::time_point<Clock, Duration> until)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_until(lock, until, [this] { return m_bSet; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSet = false;
};
