#include "devices/PromptLock.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"

#include <chrono>

CPromptLock::CPromptLock(std::recursive_timed_mutex& mutex, int line, const char* file) : m_mutex(mutex)
{
    while (!(m_bLocked = platform::TryLockFor(m_mutex, std::chrono::milliseconds(10000))))
    {
        const std::string text = platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, file);
        if (KivexMessageBox(text, MB_RETRYCANCEL) != IDRETRY)
            break;
    }
}

CPromptLock::~CPromptLock()
{
    if (m_bLocked)
        m_mutex.unlock();
}
