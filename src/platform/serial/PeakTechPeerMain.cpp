// kivex_peaktech_peer: a simulated PeakTech 1885 for trying the program by hand. Prints the device file to give
// the program (KIVEX_SERIAL_COM1=<path>), then answers until it is interrupted, printing every command.
#include "platform/serial/PeakTechPeer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
}

int main()
{
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    serialsim::CPeakTechPeer peer;
    if (!peer.IsReady())
    {
        std::fprintf(stderr, "Unable to create a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", peer.GetPath().c_str());
    std::fflush(stdout);
    std::size_t shown = 0;
    while (!g_stop)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto commands = peer.Commands();
        for (; shown < commands.size(); ++shown)
            std::printf("%s\n", commands[shown].c_str());
        std::fflush(stdout);
    }
    return 0;
}
