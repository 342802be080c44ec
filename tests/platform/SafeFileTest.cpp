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
