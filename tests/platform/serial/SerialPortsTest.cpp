/*
 * Checks how a port number becomes a device path: ports 1 to 4 give /dev/ttyUSB0 to 3, a non-empty
 * variable replaces that, and other numbers give an empty path.
 */
#include "platform/serial/SerialPorts.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

struct PortCase
{
    int port;
    const char* environment; // KIVEX_SERIAL_COM<port>; nullptr leaves it unset
    const char* device;
};

TEST(SerialPorts, NumberedPortsOpenTheirDeviceFiles)
{
    const PortCase cases[] = {
        {1, nullptr, "/dev/ttyUSB0"},
        {2, nullptr, "/dev/ttyUSB1"},
        {4, nullptr, "/dev/ttyUSB3"},
        {2, "/dev/pts/7", "/dev/pts/7"},
        {3, "", "/dev/ttyUSB2"}, // an empty variable names no file
        {0, nullptr, ""},
        {5, nullptr, ""},
        {-1, nullptr, ""},
    };
    for (const PortCase& c : cases)
    {
        const std::string variable = "KIVEX_SERIAL_COM" + std::to_string(c.port);
        // Removes a value inherited from the caller's environment, which would otherwise decide
        // the rows that expect the default.
        unsetenv(variable.c_str());
        std::unique_ptr<kivex_test::ScopedEnv> env;
        if (c.environment)
            env = std::make_unique<kivex_test::ScopedEnv>(variable.c_str(), c.environment);
        EXPECT_EQ(platform::SerialPortDevice(c.port), c.device) << "COM" << c.port;
    }
}

} // namespace
