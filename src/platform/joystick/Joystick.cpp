#include "platform/joystick/Joystick.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/joystick.h>
#include <poll.h>
#include <unistd.h>

bool CJoystick::Open(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
    {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    {
        std::lock_guard lock(m_mutex);
        m_position = Position();
        m_nPresses = 0;
    }
    m_nRecords = 0;
    m_bPlugged = true;
    m_reader = std::thread(&CJoystick::ReadLoop, this);
    return true;
}

void CJoystick::Close()
{
    if (m_reader.joinable())
    {
        const char stop = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &stop, 1);
        m_reader.join();
    }
    for (int* fd : {&m_fd, &m_wakeRead, &m_wakeWrite})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
    m_bPlugged = false;
}

CJoystick::Position CJoystick::GetPosition() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

int CJoystick::TakeButtonPresses()
{
    std::lock_guard lock(m_mutex);
    const int presses = m_nPresses;
    m_nPresses = 0;
    return presses;
}

bool CJoystick::WaitForRecords(long long count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_nRecords.load() < count)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CJoystick::Handle(const unsigned char* record)
{
    js_event event;
    static_assert(sizeof event == 8);
    std::copy(record, record + sizeof event, reinterpret_cast<unsigned char*>(&event));
    const unsigned type = event.type & ~JS_EVENT_INIT;
    std::lock_guard lock(m_mutex);
    if (type == JS_EVENT_AXIS && event.number == 0)
        m_position.x = event.value;
    else if (type == JS_EVENT_AXIS && event.number == 1)
        m_position.y = event.value;
    else if (type == JS_EVENT_BUTTON && event.value != 0 && !(event.type & JS_EVENT_INIT))
        ++m_nPresses;
}

void CJoystick::ReadLoop()
{
    // Records may arrive split across reads (a pipe in tests); keep the partial one.
    unsigned char buffer[8 * 64];
    std::size_t held = 0;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_fd, buffer + held, sizeof buffer - held);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
        {
            // Unplugged, or the peer went away: the window falls back to the mouse.
            m_bPlugged = false;
            return;
        }
        held += static_cast<std::size_t>(n);
        std::size_t used = 0;
        for (; used + 8 <= held; used += 8)
        {
            Handle(buffer + used);
            ++m_nRecords;
        }
        std::copy(buffer + used, buffer + held, buffer);
        held -= used;
    }
}
