// The rig's serial ports by number: port n ("COM<n>" to the user and in stored settings) opens a Linux device
// file. COM1 to COM4 are the USB serial adapters /dev/ttyUSB0 to /dev/ttyUSB3, unless the environment variable
// KIVEX_SERIAL_COM<n> names another device file (a pseudo-terminal in tests, a fixed port on a rig).
#pragma once

#include <string>

namespace platform
{

constexpr int kSerialPortCount = 4;

// "COM1" for port 1.
std::string SerialPortName(int portNumber);
// The device file port 1 to kSerialPortCount opens; empty for any other number.
std::string SerialPortDevice(int portNumber);

} // namespace platform
