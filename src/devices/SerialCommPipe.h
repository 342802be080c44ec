// CSerialCommPipe: a line-oriented serial port. Lines are sent with a terminator and received up to a carriage
// return (line feeds are dropped); a reply that has not come within its time is a failure, and the part of a
// line received so far waits for the next call.
//
// Threads: one lock for opening, closing and writing, one for reading; the port and the receive buffer are
// never touched without it.
#pragma once

#include "platform/serial/SerialPort.h"

#include <mutex>
#include <string>

class CSerialCommPipe
{
public:
    static constexpr int kBufferSize = 1024;
    // A reply line longer than this is garbage, not a line.
    static constexpr std::size_t kMaxLineLength = 1024;

    CSerialCommPipe() = default;
    virtual ~CSerialCommPipe();
    CSerialCommPipe(const CSerialCommPipe&) = delete;
    CSerialCommPipe& operator=(const CSerialCommPipe&) = delete;

    // Returns true on FAILURE (false when the port is open), with the reason in *error.
    virtual bool Open(const std::string& devicePath, int baud, int dataBits, int parity, int stopBits,
                      const std::string& terminator, std::string* error = nullptr);
    bool Close();
    bool IsOpen() const;
    // True on failure; a pipe that is not open writes nothing and reports no failure.
    bool Write(const std::string& text);
    bool SendLine(const std::string& text) { return Write(text + m_strTerminator); }
    // True on failure: the time ran out before a carriage return, the port failed or is not open.
    bool GetLine(std::string& line, double seconds);
    // Like GetLine, but up to an absolute deadline (steady clock seconds, CKivexApp::GetAbsoluteTime).
    bool GetLineBy(std::string& line, double deadline);

private:
    std::unique_lock<std::timed_mutex> Lock(std::timed_mutex& mutex, int line);

    std::timed_mutex m_openMutex;
    std::timed_mutex m_readMutex;
    platform::SerialPort m_port;
    std::string m_strTerminator;
    char m_buffer[kBufferSize] = {};
    int m_nReadPos = 0;
    int m_nLastValid = 0;
    std::string m_strLine;
};
