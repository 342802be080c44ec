// platform::SerialPort: a serial device file opened raw for a line protocol (8N1 by default, no flow control,
// RTS cleared, exclusive use). Reads return at once with what has arrived; writes give up after 2 s.
#pragma once

#include <string>

namespace platform
{

class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // parity 0 none, 1 odd, 2 even; stopBits 0 one, 2 two. False with the system's reason in *error.
    bool Open(const std::string& path, int baud, int dataBits, int parity, int stopBits, std::string* error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Bytes read (0 when nothing has arrived), -1 on failure (the port was hung up or failed).
    int Read(char* buffer, int size);
    // Waits up to the time for bytes to arrive; false when none came.
    bool WaitReadable(double seconds);
    // True when all bytes were written within 2 s.
    bool Write(const char* data, int size);

private:
    int m_fd = -1;
};

} // namespace platform
