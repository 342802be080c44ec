#include "platform/serial/SerialPorts.h"

#include "platform/Text.h"

#include <cstdlib>

namespace platform
{

std::string SerialPortName(int portNumber) { return FormatC("COM%d", portNumber); }

std::string SerialPortDevice(int portNumber)
{
    if (portNumber < 1 || portNumber > kSerialPortCount)
        return {};
    const std::string variable = FormatC("KIVEX_SERIAL_COM%d", portNumber);
    if (const char* device = std::getenv(variable.c_str()); device && *device)
        return device;
    return FormatC("/dev/ttyUSB%d", portNumber - 1);
}

} // namespace platform
