#include "platform/SingleInstance.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace std::chrono_literals;

namespace
{
pid_t Start(const std::string& readyFile)
{
    const std::string program = KIVEX_TEST_SINGLE_INSTANCE_HELPER;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(readyFile.c_str()), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// The exit code of the process once it ended within the time-out; -1 while it runs on.
int ExitCode(pid_t pid, std::chrono::milliseconds timeout)
{
    int status = 0;
    pid_t done = 0;
    kivex_test::WaitFor([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, timeout);
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(SingleInstance, ASecondStartEndsAtOnceWhileTheFirstKeepsRunning)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
    const pid_t first = Start(dir / "first.ready");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return std::filesystem::exists(dir / "first.ready"); }));

    const pid_t second = Start(dir / "second.ready");
    ASSERT_GT(second, 0);
    EXPECT_EQ(ExitCode(second, 5s), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.ready"));
    EXPECT_EQ(ExitCode(first, 200ms), -1) << "the first instance runs on";

    // Once the first is gone, the next start becomes the running instance.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const pid_t third = Start(dir / "third.ready");
    ASSERT_GT(third, 0);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return std::filesystem::exists(dir / "third.ready"); }));
    kill(third, SIGKILL);
    waitpid(third, nullptr, 0);
}

TEST(SingleInstance, WithinOneProcessASecondLockIsRefusedUntilTheFirstIsReleased)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
    platform::SingleInstanceLock first("KiveAppMutex"), second("KiveAppMutex");
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
}
