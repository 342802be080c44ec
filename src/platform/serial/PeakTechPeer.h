// A simulated PeakTech 1885 supply on a pseudo-terminal pair: the program opens the pair's terminal end as its
// serial port, the peer answers on the other end from a thread of its own. It takes "SESS", "ENDS", "VOLT00ddd"
// and "GETD00" (each ended by a carriage return) and answers each with its lines and "OK"; it logs every command.
// Modes make it misbehave: silent, answering without "OK", in split pieces, with garbage, chattering endlessly,
// or hanging up.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serialsim
{

enum class PeerMode
{
    Normal,
    Silent,  // reads commands, answers nothing
    NoOk,    // answers the lines but never "OK"
    Split,   // every reply in pieces of a few bytes with pauses
    Garbage, // answers bytes that never form a line
    Chatter, // answers endless lines without "OK"
    HangUp,  // closes its end at the first command
};

class CPeakTechPeer
{
public:
    CPeakTechPeer();
    ~CPeakTechPeer();
    CPeakTechPeer(const CPeakTechPeer&) = delete;
    CPeakTechPeer& operator=(const CPeakTechPeer&) = delete;

    // False when no pseudo-terminal could be made.
    bool IsReady() const { return m_master >= 0; }
    // The device file the program opens.
    const std::string& GetPath() const { return m_path; }
    void SetMode(PeerMode mode) { m_mode = mode; }
    // The commands received, without their carriage return, oldest first.
    std::vector<std::string> Commands() const;
    // The voltage set last, volts.
    double GetVolts() const { return m_volts; }
    // The "GETD00" reply line, e.g. "01230045" + "1".
    void SetReadback(const std::string& line);

private:
    void Run();
    void Answer(const std::string& command);
    void Reply(const std::string& text);
    // Writes all the bytes unless the peer is being stopped or its end was closed.
    void Write(const std::string& bytes);

    int m_master = -1;
    int m_keepSlave = -1; // keeps the terminal end alive while the program has not opened it
    std::string m_path;
    std::atomic<PeerMode> m_mode{PeerMode::Normal};
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_volts{0.0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::string m_readback = "012300451";
    std::thread m_thread;
};

} // namespace serialsim
