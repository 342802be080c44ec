#include "platform/SingleInstance.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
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

TEST(SingleInstance, TheSharedTemporaryFolderIsUsedOnlyWhenPrivateToTheUser)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    kivex_test::ScopedEnv temp("TMPDIR", dir.Path());
    const std::filesystem::path folder = platform::SingleInstanceLock::RuntimeFolder();
    ASSERT_EQ(folder.parent_path(), dir.Path());
    using std::filesystem::perms;

    // Missing: made for the user alone.
    EXPECT_EQ(platform::SingleInstanceLock::CheckRuntimeFolder(), "");
    EXPECT_EQ(std::filesystem::status(folder).permissions(), perms::owner_all);
    platform::SingleInstanceLock lock("KiveAppMutex");
    EXPECT_TRUE(lock.Acquire());
    lock.Release();

    struct Case
    {
        const char* name;
        std::function<void()> make;
        const char* problem;
    };
    const Case cases[] = {
        {"open to others",
         [&] { std::filesystem::permissions(folder, perms::owner_all | perms::group_all | perms::others_all); },
         " is open to other users."},
        {"readable by the group", [&] { std::filesystem::permissions(folder, perms::owner_all | perms::group_read); },
         " is open to other users."},
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory(dir.Path() / "elsewhere");
             std::filesystem::permissions(dir.Path() / "elsewhere", perms::owner_all);
             std::filesystem::create_directory_symlink(dir.Path() / "elsewhere", folder);
         },
         " is not a folder."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        if (std::string(c.name).starts_with("a link"))
            std::filesystem::remove(folder);
        c.make();
        EXPECT_EQ(platform::SingleInstanceLock::CheckRuntimeFolder(), "The folder " + folder.string() + c.problem);
        EXPECT_FALSE(lock.Acquire());
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere" / "KiveAppMutex.lock"));
    }
}
