#include "platform/serial/PeakTechPeer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace serialsim
{

CPeakTechPeer::CPeakTechPeer()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
    {
        ::close(m_master);
        m_master = -1;
        return;
    }
    // Replies are written without blocking: a program that stops reading must not hold the peer's thread, so
    // that the peer can always be stopped.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = ::ptsname(m_master);
    // Raw on both ends, so that carriage returns pass unchanged.
    m_keepSlave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_keepSlave >= 0 && ::tcgetattr(m_keepSlave, &tio) == 0)
    {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_keepSlave, TCSANOW, &tio);
    }
    m_thread = std::thread([this] { Run(); });
}

CPeakTechPeer::~CPeakTechPeer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_keepSlave >= 0)
        ::close(m_keepSlave);
    if (m_master >= 0)
        ::close(m_master);
}

std::vector<std::string> CPeakTechPeer::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void CPeakTechPeer::SetReadback(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_readback = line;
}

void CPeakTechPeer::Run()
{
    std::string line;
    while (!m_stop)
    {
        if (m_master < 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
        {
            if (m_mode == PeerMode::Chatter && !Commands().empty())
                Reply("chatter\r");
            continue;
        }
        char bytes[256];
        const ssize_t n = ::read(m_master, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n && m_master >= 0; ++i)
        {
            if (bytes[i] != '\r')
            {
                line += bytes[i];
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                m_commands.push_back(line);
            }
            Answer(line);
            line.clear();
        }
    }
}

void CPeakTechPeer::Answer(const std::string& command)
{
    if (command.rfind("VOLT00", 0) == 0 && command.size() == 9)
        m_volts = std::atoi(command.c_str() + 6) / 10.0;
    std::string reply;
    if (command == "GETD00")
    {
        std::lock_guard lock(m_mutex);
        reply = m_readback + "\r";
    }
    switch (m_mode.load())
    {
    case PeerMode::Normal:
    case PeerMode::Split: Reply(reply + "OK\r"); break;
    case PeerMode::NoOk: Reply(reply); break;
    case PeerMode::Garbage: Reply("\x01\x7fgarbage-without-end"); break;
    case PeerMode::HangUp:
        ::close(m_master);
        if (m_keepSlave >= 0)
            ::close(m_keepSlave);
        m_keepSlave = -1;
        m_master = -1;
        break;
    case PeerMode::Silent:
    case PeerMode::Chatter: break;
    }
}

void CPeakTechPeer::Reply(const std::string& text)
{
    if (m_mode == PeerMode::Split)
    {
        // Line feeds too, which the program drops.
        for (std::size_t i = 0; i < text.size(); i += 3)
        {
            Write(text.substr(i, 3) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return;
    }
    Write(text);
}

void CPeakTechPeer::Write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && !m_stop && m_master >= 0)
    {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // The terminal's buffer is full: wait for room, looking at the stop request now and then.
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
}

} // namespace serialsim
