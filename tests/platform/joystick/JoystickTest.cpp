#include "platform/joystick/Joystick.h"
#include "JoystickPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using kivex_test::JoystickPeer;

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
    ASSERT_TRUE(joystick.WaitForRecords(peer.Sent(), 60000));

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
    EXPECT_TRUE(kivex_test::WaitFor([&] { return !joystick.IsPlugged(); }, std::chrono::seconds(60)));
    joystick.Close(); // closing after the reader gave up is safe
}
