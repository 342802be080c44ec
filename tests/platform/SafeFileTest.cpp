#include "platform/SafeFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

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

TEST(SafeFile, ASaveRemovesTheLeftoversOfInterruptedSavesButNotOfOneStillRunning)
{
    kivex_test::TempDir dir;
    const std::string target = dir / "run.kvx";
    // What a save killed before its rename leaves, and files that only look alike.
    const std::vector<std::string> leftovers{".run.kvx.kivex-save-a1B2c3", ".other.kvx.kivex-save-Zz0099"};
    const std::vector<std::string> foreign{".run.kvx.kivex-save-short", ".notes.txt.Ab12Cd",
                                           "run.kvx.kivex-save-a1B2c3"};
    for (const std::string& name : leftovers)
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
    for (const std::string& name : leftovers)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    for (const std::string& name : expected)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    // The running save's temporary file is the one further file, and its save still succeeds.
    EXPECT_EQ(names.size(), expected.size() + 1);
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(kivex_test::ReadFile(dir / "live.kvx"), "live");
}
