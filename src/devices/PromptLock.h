// CPromptLock: takes a recursive mutex of the DAP board's host device or one of its pipes. Every 10 s it waits,
// it asks "Warning: Mutex lock failed at line %d in %s" with Retry and Cancel; Retry waits again, Cancel gives
// up, and the caller must then leave what the mutex guards alone.
#pragma once

#include <mutex>

class CPromptLock
{
public:
    CPromptLock(std::recursive_timed_mutex& mutex, int line, const char* file);
    ~CPromptLock();
    CPromptLock(const CPromptLock&) = delete;
    CPromptLock& operator=(const CPromptLock&) = delete;

    bool IsLocked() const { return m_bLocked; }

private:
    std::recursive_timed_mutex& m_mutex;
    bool m_bLocked = false;
};
