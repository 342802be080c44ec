// The simulated PeakTech supply itself: it must stop whatever the program on the other end does.
#include "platform/serial/PeakTechPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// Sends commands until the peer takes no more: it no longer reads because its replies fill the terminal that
// nobody reads, and it waits to write the next one. False when that never happens within the time-out.
bool FillUntilThePeerWaitsToWrite(int port)
{
    const std::string command = "GETD00\r";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{port, POLLOUT, 0};
        if (::poll(&p, 1, 500) == 0)
            return true;
        if (::write(port, command.data(), command.size()) < 0 && errno != EAGAIN)
            return false;
    }
    return false;
}

TEST(PeakTechPeer, IsDestroyedWithinABoundWhileNobodyReadsItsReplies)
{
    auto peer = std::make_unique<serialsim::CPeakTechPeer>();
    ASSERT_TRUE(peer->IsReady());
    const int port = ::open(peer->GetPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0);
    ASSERT_TRUE(FillUntilThePeerWaitsToWrite(port));

    std::promise<void> destroyed;
    std::future<void> done = destroyed.get_future();
    std::thread destroyer([&] {
        peer.reset();
        destroyed.set_value();
    });
    const bool inTime = done.wait_for(60s) == std::future_status::ready;
    // A peer that did not end gets the reader it waits for, so that the test ends.
    while (done.wait_for(0s) != std::future_status::ready)
    {
        char bytes[4096];
        pollfd p{port, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0)
            (void)::read(port, bytes, sizeof bytes);
    }
    destroyer.join();
    ::close(port);
    EXPECT_TRUE(inTime) << "the peer's destructor waited for a reader";
}

} // namespace
