#include "devices/SerialCommPipe.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"

#include <chrono>

CSerialCommPipe::~CSerialCommPipe() { Close(); }

std::unique_lock<std::timed_mutex> CSerialCommPipe::Lock(std::timed_mutex& mutex, int line)
{
    // After the warning the lock is waited for again: the port is never touched without it.
    std::unique_lock lock(mutex, std::defer_lock);
    while (!platform::TryLockFor(lock, std::chrono::milliseconds(10000)))
        KivexMessageBox(platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, "SerialCommPipe"),
                        MB_OK);
    return lock;
}

bool CSerialCommPipe::Open(const std::string& devicePath, int baud, int dataBits, int parity, int stopBits,
                           const std::string& terminator, std::string* error)
{
    auto lock = Lock(m_openMutex, __LINE__);
    auto readLock = Lock(m_readMutex, __LINE__);
    m_strTerminator = terminator;
    m_port.Close();
    if (!m_port.Open(devicePath, baud, dataBits, parity, stopBits, error))
        return true;
    m_nReadPos = m_nLastValid = 0;
    m_strLine.clear();
    return false;
}

bool CSerialCommPipe::Close()
{
    auto lock = Lock(m_openMutex, __LINE__);
    auto readLock = Lock(m_readMutex, __LINE__);
    m_port.Close();
    return true;
}

bool CSerialCommPipe::IsOpen() const
{
    auto& self = const_cast<CSerialCommPipe&>(*this);
    auto lock = self.Lock(self.m_openMutex, __LINE__);
    return m_port.IsOpen();
}

bool CSerialCommPipe::Write(const std::string& text)
{
    auto lock = Lock(m_openMutex, __LINE__);
    if (!m_port.IsOpen())
        return false;
    return !m_port.Write(text.data(), static_cast<int>(text.size()));
}

bool CSerialCommPipe::GetLine(std::string& line, double seconds)
{
    return GetLineBy(line, KivexApp().GetAbsoluteTime() + seconds);
}

bool CSerialCommPipe::GetLineBy(std::string& line, double deadline)
{
    auto lock = Lock(m_readMutex, __LINE__);
    // A closed port has no line to give: reporting success would hand out an empty line forever.
    if (!m_port.IsOpen())
        return true;
    while (true)
    {
        while (m_nReadPos < m_nLastValid)
        {
            const char c = m_buffer[m_nReadPos++];
            if (c == '\n')
                continue;
            if (c == '\r')
            {
                line = std::move(m_strLine);
                m_strLine.clear();
                return false;
            }
            if (m_strLine.size() >= kMaxLineLength)
                return true;
            m_strLine += c;
        }
        const double left = deadline - KivexApp().GetAbsoluteTime();
        if (left <= 0.0)
            return true;
        if (!m_port.WaitReadable(left))
            continue;
        const int n = m_port.Read(m_buffer, kBufferSize);
        if (n < 0)
            return true;
        m_nReadPos = 0;
        m_nLastValid = n;
    }
}
