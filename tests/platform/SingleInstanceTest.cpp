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
pid_t Start(const std::string& readyFile, const std::string& settingsFolder)
{
    const std::string program = KIVEX_TEST_SINGLE_INSTANCE_HELPER;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(readyFile.c_str()),
                    const_cast<char*>(settingsFolder.c_str()), nullptr};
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

void Stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
} // namespace

// One program per settings folder: the runtime folder plays no part in the lock.
TEST(SingleInstance, ASecondStartOnTheSameSettingsFolderEndsAtOnceWhateverItsRuntimeFolder)
{
    kivex_test::TempDir dir;
    const std::string settings = dir / "config";
    kivex_test::ScopedEnv firstRuntime("XDG_RUNTIME_DIR", dir / "run1");
    const pid_t first = Start(dir / "first.ready", settings);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return std::filesystem::exists(dir / "first.ready"); }));

    kivex_test::ScopedEnv secondRuntime("XDG_RUNTIME_DIR", dir / "run2");
    const pid_t second = Start(dir / "second.ready", (dir.Path() / "." / "config").string());
    ASSERT_GT(second, 0);
    EXPECT_EQ(ExitCode(second, 60s), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.ready"));
    EXPECT_EQ(ExitCode(first, 200ms), -1) << "the first instance runs on";

    // Another settings folder is another program.
    const pid_t other = Start(dir / "other.ready", dir / "other-config");
    ASSERT_GT(other, 0);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return std::filesystem::exists(dir / "other.ready"); }));
    Stop(other);

    // Once the first is gone, the next start becomes the running instance.
    Stop(first);
    const pid_t third = Start(dir / "third.ready", settings);
    ASSERT_GT(third, 0);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return std::filesystem::exists(dir / "third.ready"); }));
    Stop(third);
}

TEST(SingleInstance, WithinOneProcessASecondLockIsRefusedUntilTheFirstIsReleased)
{
    kivex_test::TempDir dir;
    platform::SingleInstanceLock first("KiveAppMutex", dir / "config"), second("KiveAppMutex", dir / "config");
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.GetProblem(), "");
    first.Release();
    EXPECT_TRUE(second.Acquire());
    EXPECT_TRUE(std::filesystem::exists(dir / "config/KiveAppMutex.lock"));

    // A folder that cannot hold the lock file says why.
    kivex_test::WriteFile(dir / "file", "not a folder");
    platform::SingleInstanceLock blocked("KiveAppMutex", dir / "file");
    EXPECT_FALSE(blocked.Acquire());
    EXPECT_EQ(blocked.GetProblem().rfind("The file " + (dir / "file/KiveAppMutex.lock") + " cannot be made: ", 0), 0u)
        << blocked.GetProblem();
}

// The hand-over socket lies in the runtime folder under a name of the settings folder: the same for every
// spelling of one folder, another for another folder.
TEST(SingleInstance, TheSocketNameFollowsTheSettingsFolder)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directory_symlink(dir / "config", dir / "link");
    const auto socket = [](const std::string& folder) {
        return platform::SingleInstanceLock("KiveAppMutex", folder).GetSocketPath();
    };
    const std::filesystem::path path = socket(dir / "config");
    EXPECT_EQ(path.parent_path(), dir.Path() / "run");
    EXPECT_TRUE(path.filename().string().starts_with("KiveAppMutex-")) << path;
    EXPECT_LT(path.string().size(), 108u) << "a local socket's path limit";
    for (const std::string& spelling : {(dir.Path() / "." / "config").string(), dir / "config/", dir / "link"})
        EXPECT_EQ(socket(spelling), path) << spelling;
    EXPECT_NE(socket(dir / "other-config"), path);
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
    }
}
