// A joystick device stood in for by a FIFO that a test writes the driver's event records into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/joystick.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kivex_test
{
// A joystick device stood in for by a FIFO that the test writes event records into.
class JoystickPeer
{
public:
    JoystickPeer()
    {
        char folder[] = "/tmp/kivex-js-XXXXXX";
        m_folder = ::mkdtemp(folder);
        m_path = m_folder + "/js0";
        ::mkfifo(m_path.c_str(), 0600);
        // Read-write, so that the reader's open does not wait for a writer.
        m_fd = ::open(m_path.c_str(), O_RDWR);
    }
    ~JoystickPeer()
    {
        Unplug();
        std::filesystem::remove_all(m_folder);
    }
    const std::string& Path() const { return m_path; }

    void Send(std::uint8_t type, std::uint8_t number, std::int16_t value, std::size_t splitAt = 8)
    {
        js_event event{};
        event.type = type;
        event.number = number;
        event.value = value;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
        ASSERT_EQ(::write(m_fd, bytes, splitAt), static_cast<ssize_t>(splitAt));
        if (splitAt < sizeof event)
        {
            ASSERT_EQ(::write(m_fd, bytes + splitAt, sizeof event - splitAt),
                      static_cast<ssize_t>(sizeof event - splitAt));
        }
        ++m_sent;
    }
    long long Sent() const { return m_sent; }
    void Unplug()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
    long long m_sent = 0;
};
} // namespace kivex_test
