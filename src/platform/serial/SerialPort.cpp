#include "platform/serial/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform
{

namespace
{
constexpr int kWriteTimeoutMs = 2000;

speed_t BaudConstant(int baud)
{
    switch (baud)
    {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool SerialPort::Open(const std::string& path, int baud, int dataBits, int parity, int stopBits, std::string* error)
{
    Close();
    const speed_t speed = BaudConstant(baud);
    if (speed == B0 || dataBits < 5 || dataBits > 8)
        return Fail(error, "unsupported port settings");
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, std::strerror(errno));
    termios tio{};
    if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &tio) != 0)
    {
        const int reason = errno;
        ::close(fd);
        return Fail(error, std::strerror(reason));
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
    if (parity != 0)
        tio.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (parity != 0)
        tio.c_iflag |= INPCK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    {
        const int reason = errno;
        ::close(fd);
        return Fail(error, std::strerror(reason));
    }
    // RTS stays low; a pseudo-terminal has no modem lines, which is no fault.
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &rts);
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    return true;
}

void SerialPort::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int SerialPort::Read(char* buffer, int size)
{
    if (m_fd < 0)
        return -1;
    const ssize_t n = ::read(m_fd, buffer, static_cast<std::size_t>(size));
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // End of file or an I/O error: the device went away or the other end hung up.
    return -1;
}

bool SerialPort::WaitReadable(double seconds)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    const int ms = seconds <= 0.0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.999);
    return ::poll(&p, 1, ms) > 0;
}

bool SerialPort::Write(const char* data, int size)
{
    if (m_fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    int done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(m_fd, data + done, static_cast<std::size_t>(size - done));
        if (n > 0)
        {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

} // namespace platform
