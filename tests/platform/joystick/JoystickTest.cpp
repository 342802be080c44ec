#include "platform/joystick/Joystick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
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
} // namespace

TEST(Joystick, KeepsTheLatestPositionOfBothAxesAndCountsPresses)
{
    JoystickPeer peer;
    CJoystick joystick;
    ASSERT_TRUE(joystick.Open(peer.Path()));
    EXPECT_TRUE(joystick.IsPlugged());

    // The initial state the driver reports, then moves; one record arrives in two pieces.
    peer.Send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0);
    peer.Send(JS_EVENT_BUTTON | JS_EVENT_INIT, 0, 0);
    peer.Send(JS_EVENT_AXIS, 0, -32767);
    peer.Send(JS_EVENT_AXIS, 1, 12000, 3);
    peer.Send(JS_EVENT_AXIS, 2, 555); // a third axis changes nothing
    peer.Send(JS_EVENT_BUTTON, 1, 1);
    peer.Send(JS_EVENT_BUTTON, 1, 0); // a release is no press
    peer.Send(JS_EVENT_BUTTON, 0, 1);
    ASSERT_TRUE(joystick.WaitForRecords(peer.Sent(), 5000));

    EXPECT_EQ(joystick.GetPosition().x, -32767);
    EXPECT_EQ(joystick.GetPosition().y, 12000);
    EXPECT_EQ(joystick.TakeButtonPresses(), 2);
    EXPECT_EQ(joystick.TakeButtonPresses(), 0);
}

TEST(Joystick, AMissingOrUnpluggedDeviceReadsAsNotPlugged)
{
    CJoystick missing;
    EXPECT_FALSE(missing.Open("/nonexistent/js0"));
    EXPECT_FALSE(missing.IsPlugged());

    JoystickPeer peer;
    CJoystick joystick;
    ASSERT_TRUE(joystick.Open(peer.Path()));
    peer.Unplug();
    for (int i = 0; i < 5000 && joystick.IsPlugged(); ++i)
        ::usleep(1000);
    EXPECT_FALSE(joystick.IsPlugged());
    joystick.Close(); // closing after the reader gave up is safe
}
