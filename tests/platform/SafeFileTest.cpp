#include "platform/SafeFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

enum class KillDuring
{
    Writing,
    Checking
};

// Saves bytes to target in a child process and kills it with SIGKILL while it writes (after half of the bytes)
// or once the whole file is written and checked before its rename.
void KillSave(const std::filesystem::path& target, const std::string& bytes, KillDuring when)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        auto signalAndWait = [&] {
            (void)!write(ready[1], "x", 1);
            for (;;)
                pause();
        };
        platform::SafeFileWriter writer;
        writer.Open(target);
        writer.Write(bytes.data(), bytes.size() / 2);
        if (when == KillDuring::Writing)
            signalAndWait();
        writer.Write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        writer.Commit([&](const std::filesystem::path&) {
            signalAndWait();
            return std::string();
        });
        _exit(0);
    }
    close(ready[1]);
    // A child stuck before its mark (a lock some other thread held at the fork) fails the test instead of
    // hanging it.
    pollfd wait{ready[0], POLLIN, 0};
    char mark = 0;
    EXPECT_TRUE(poll(&wait, 1, 60'000) == 1 && read(ready[0], &mark, 1) == 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
}
} // namespace

TEST(SafeFile, TheTargetChangesOnlyOnACommitAndNoTemporaryFileStays)
{
    kivex_test::TempDir dir;
    const std::string target = dir / "run.kvx";
    kivex_test::WriteFile(target, "old");
    {
        platform::SafeFileWriter abandoned;
        ASSERT_TRUE(abandoned.Open(target));
        ASSERT_TRUE(abandoned.Write("new", 3));
    }
    EXPECT_EQ(kivex_test::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"run.kvx"});

    EXPECT_TRUE(platform::WriteFileAtomically(target, "new"));
    EXPECT_EQ(kivex_test::ReadFile(target), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"run.kvx"});
}

TEST(SafeFile, AFailedSaveSaysWhyAndLeavesNothingBehind)
{
    kivex_test::TempDir dir;
    platform::SafeFileWriter writer;
    EXPECT_FALSE(writer.Open(dir.Path() / "missing" / "x.sdf"));
    EXPECT_EQ(writer.GetError(), "No such file or directory");
    EXPECT_FALSE(writer.Commit());
    std::string reason;
    EXPECT_FALSE(platform::WriteFileAtomically(dir.Path() / "missing" / "x.sdf", "x", &reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(SafeFile, AReplacedFileKeepsItsPermissions)
{
    kivex_test::TempDir dir;
    const std::string target = dir / "stim.cal";
    kivex_test::WriteFile(target, "old");
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(platform::WriteFileAtomically(target, "new"));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "fresh.cal", "x"));
    ASSERT_EQ(stat((dir / "fresh.cal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A save killed while it writes leaves a part, which the next save in the folder removes; one killed after all of
// its bytes were written leaves a whole copy, which stays through other saves, is found for its target, and goes
// once that target is saved again or the copy is put in its place.
TEST(SafeFile, AWholeCopyOfAKilledSaveStaysUntilItsTargetIsSavedAgain)
{
    kivex_test::TempDir dir;
    const std::string run = dir / "run.kvx";
    const std::string other = dir / "other.kvx";
    const std::string bytes(3 << 20, 'r');
    KillSave(run, bytes, KillDuring::Checking);
    KillSave(other, "part of other", KillDuring::Writing);
    ASSERT_EQ(Names(dir.Path()).size(), 2u);
    EXPECT_TRUE(platform::FindWholeLeftovers(other).empty());
    const std::vector<std::filesystem::path> whole = platform::FindWholeLeftovers(run);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(kivex_test::ReadFile(whole[0]), bytes);
    EXPECT_FALSE(std::filesystem::exists(run));

    // Another save clears the part and keeps the whole copy.
    ASSERT_TRUE(platform::WriteFileAtomically(other, "other"));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{whole[0].filename().string(), "other.kvx"}));

    // Put in its place, the copy is the target.
    ASSERT_TRUE(platform::PutLeftoverInPlace(whole[0], run));
    EXPECT_EQ(kivex_test::ReadFile(run), bytes);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other.kvx", "run.kvx"}));

    // Two more killed saves: the newer copy is found first, and the next save of the target removes both.
    KillSave(run, "older", KillDuring::Checking);
    KillSave(run, "newer", KillDuring::Checking);
    const std::vector<std::filesystem::path> two = platform::FindWholeLeftovers(run);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(kivex_test::ReadFile(two[0]), "newer");
    ASSERT_TRUE(platform::WriteFileAtomically(run, "saved"));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other.kvx", "run.kvx"}));
}

TEST(SafeFile, ASaveRemovesTheLeftoverPartsButNotTheFileOfASaveStillRunning)
{
    kivex_test::TempDir dir;
    const std::string target = dir / "run.kvx";
    // What saves killed while writing leave, and files that only look alike.
    const std::vector<std::string> parts{".run.kvx.kivex-part-a1B2c3", ".other.kvx.kivex-part-Zz0099"};
    const std::vector<std::string> foreign{".run.kvx.kivex-part-short", ".notes.txt.Ab12Cd",
                                           "run.kvx.kivex-part-a1B2c3", ".other.kvx.kivex-save-Zz0099"};
    for (const std::string& name : parts)
        kivex_test::WriteFile(dir / name, std::string(4096, 'x'));
    for (const std::string& name : foreign)
        kivex_test::WriteFile(dir / name, "keep");

    platform::SafeFileWriter running;
    ASSERT_TRUE(running.Open(dir / "live.kvx"));
    ASSERT_TRUE(running.Write("live", 4));

    ASSERT_TRUE(platform::WriteFileAtomically(target, "new"));
    std::vector<std::string> expected = foreign;
    expected.push_back("run.kvx");
    const std::vector<std::string> names = Names(dir.Path());
    for (const std::string& name : parts)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    for (const std::string& name : expected)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    // The running save's temporary file is the one further file, and its save still succeeds.
    EXPECT_EQ(names.size(), expected.size() + 1);
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(kivex_test::ReadFile(dir / "live.kvx"), "live");
}

// Saving over a symbolic link updates the file it points to and keeps the link, however the link is written.
TEST(SafeFile, SavingOverALinkWritesTheLinkedFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link name, what it points to
        std::string saved;                                      // the file that holds the new bytes
    };
    const std::vector<Case> cases{
        {"relative", {{"run.kvx", "shared/data.kvx"}}, "shared/data.kvx"},
        {"absolute", {{"run.kvx", "@/shared/data.kvx"}}, "shared/data.kvx"},
        {"chain", {{"run.kvx", "middle.kvx"}, {"middle.kvx", "shared/data.kvx"}}, "shared/data.kvx"},
        {"dangling", {{"run.kvx", "shared/new.kvx"}}, "shared/new.kvx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kivex_test::TempDir dir;
        std::filesystem::create_directory(dir.Path() / "shared");
        kivex_test::WriteFile(dir / "shared/data.kvx", "old");
        chmod((dir / "shared/data.kvx").c_str(), 0640);
        for (const auto& [link, to] : c.links)
            std::filesystem::create_symlink(to[0] == '@' ? dir / to.substr(2) : to, dir.Path() / link);
        platform::SafeFileWriter writer;
        ASSERT_TRUE(writer.Open(dir / "run.kvx"));
        ASSERT_TRUE(writer.Write("new", 3));
        ASSERT_TRUE(writer.Commit()) << writer.GetError();
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "run.kvx"));
        EXPECT_EQ(kivex_test::ReadFile(dir / c.saved), "new");
        EXPECT_EQ(kivex_test::ReadFile(dir / "run.kvx"), "new");
        struct stat info;
        ASSERT_EQ(stat((dir / c.saved).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.saved == "shared/data.kvx" ? 0640u : 0644u);
        ASSERT_TRUE(platform::WriteFileAtomically(dir / "run.kvx", "again"));
        EXPECT_EQ(kivex_test::ReadFile(dir / c.saved), "again");
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "run.kvx"));
    }

    // A loop of links is refused with the system's reason, and nothing is written.
    kivex_test::TempDir dir;
    std::filesystem::create_symlink("b.kvx", dir.Path() / "a.kvx");
    std::filesystem::create_symlink("a.kvx", dir.Path() / "b.kvx");
    std::string reason;
    EXPECT_FALSE(platform::WriteFileAtomically(dir / "a.kvx", "x", &reason));
    EXPECT_EQ(reason, "Too many levels of symbolic links");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.kvx", "b.kvx"}));
}

// Every name the file system takes can be saved, however little room it leaves for the temporary name; a whole
// copy of a long name is found for that name only, not for another that begins alike.
TEST(SafeFile, NamesUpToTheFileSystemsLimitAreSaved)
{
    kivex_test::TempDir dir;
    for (const std::size_t length : {236u, 237u, 250u, 255u})
    {
        const std::string name = std::string(length - 4, 'n') + ".kvx";
        std::string reason;
        ASSERT_TRUE(platform::WriteFileAtomically(dir / name, "data", &reason)) << length << ": " << reason;
        EXPECT_EQ(kivex_test::ReadFile(dir / name), "data");
        std::filesystem::remove(dir.Path() / name);
    }
    // A name of letters of two bytes each is cut between letters, never inside one.
    const std::string umlauts = [] {
        std::string text;
        for (int i = 0; i < 125; ++i)
            text += "\xC3\xBC";
        return text + ".kvx";
    }();
    ASSERT_TRUE(platform::WriteFileAtomically(dir / umlauts, "data"));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{umlauts});
    std::filesystem::remove(dir.Path() / umlauts);

    std::string reason;
    EXPECT_FALSE(platform::WriteFileAtomically(dir / (std::string(252, 'n') + ".kvx"), "data", &reason));
    EXPECT_EQ(reason, "File name too long");
    EXPECT_TRUE(Names(dir.Path()).empty());

    const std::string first = dir / (std::string(240, 'n') + "1.kvx");
    const std::string second = dir / (std::string(240, 'n') + "2.kvx");
    KillSave(first, "first", KillDuring::Checking);
    ASSERT_EQ(platform::FindWholeLeftovers(first).size(), 1u);
    EXPECT_TRUE(platform::FindWholeLeftovers(second).empty());
    ASSERT_TRUE(platform::WriteFileAtomically(second, "second"));
    EXPECT_EQ(platform::FindWholeLeftovers(first).size(), 1u);
    ASSERT_TRUE(platform::WriteFileAtomically(first, "first"));
    EXPECT_EQ(Names(dir.Path()).size(), 2u);
}
