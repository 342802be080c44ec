#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
class Recorder : public platform::IMessageTarget
{
public:
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        received.emplace_back(message, wParam);
        return 0;
    }
    std::vector<std::pair<UINT, WPARAM>> received;
};
} // namespace

TEST(WindowMessages, PostsFromTwoThreadsArriveInEachThreadsOrderOnThePumpingThread)
{
    Recorder recorder;
    const HWND window = platform::RegisterWindow(&recorder);
    auto produce = [window](UINT message) {
        for (WPARAM i = 0; i < 1000; ++i)
            ASSERT_TRUE(platform::PostMessage(window, message, i));
    };
    std::thread a(produce, 1058u), b(produce, 1059u);
    a.join();
    b.join();
    EXPECT_EQ(platform::PumpMessages(), 2000);
    WPARAM next[2] = {0, 0};
    for (const auto& [message, index] : recorder.received)
        EXPECT_EQ(index, next[message - 1058]++);
    platform::UnregisterWindow(window);
}

TEST(WindowMessages, PostingToAGoneWindowFailsQuietlyAndDropsItsPendingMessages)
{
    Recorder recorder;
    const HWND window = platform::RegisterWindow(&recorder);
    EXPECT_TRUE(platform::PostMessage(window, 1059));
    platform::UnregisterWindow(window);
    EXPECT_FALSE(platform::PostMessage(window, 1059));
    EXPECT_FALSE(platform::IsWindow(window));
    platform::PumpMessages();
    EXPECT_TRUE(recorder.received.empty());
}
