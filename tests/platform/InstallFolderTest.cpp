#include "platform/InstallFolder.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

// A folder that cannot be made is told, never thrown: a name too long, a plain file or a dangling link in its place.
TEST(InstallFolder, AFolderThatCannotBeMadeGivesTheMessageAndTheProgramGoesOn)
{
    struct Case
    {
        const char* what;
        std::string folder; // under the test's folder
        std::function<void(const std::filesystem::path&)> block;
        const char* reason;
    };
    const Case cases[] = {
        {"a name too long", std::string(300, 'x') + "/Data", nullptr, "File name too long"},
        {"a plain file", "CAL", [](const std::filesystem::path& p) { kivex_test::WriteFile(p.string(), "x"); },
         "Not a directory"},
        {"a dangling link", "CAL", [](const std::filesystem::path& p) { std::filesystem::create_symlink("gone", p); },
         "File exists"},
        {"a plain file above it", "PRF/sub",
         [](const std::filesystem::path& p) { kivex_test::WriteFile(p.parent_path().string(), "x"); },
         "Not a directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        kivex_test::TempDir dir;
        const std::filesystem::path folder = dir.Path() / c.folder;
        if (c.block)
            c.block(folder);
        EXPECT_EQ(platform::MakeFolder(folder),
                  "Kivex cannot make the folder " + folder.string() + ": " + c.reason + ".");
        platform::MessageBoxResponder boxes;
        EXPECT_EQ(platform::FolderToChooseIn(folder.string() + "/"), folder.parent_path().string());
        EXPECT_EQ(boxes.Count(), 1u);
    }
    kivex_test::TempDir dir;
    EXPECT_EQ(platform::MakeFolder(dir.Path() / "a" / "b"), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
}

// A KIVEX_HOME whose name the system refuses ends no start: the start goes on to say why it cannot write there.
TEST(InstallFolder, AnInstallFolderNameTooLongIsReportedNotThrown)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv home("KIVEX_HOME", dir / std::string(300, 'x'));
    EXPECT_FALSE(platform::CreateInstallFolders());
    const std::string problem = platform::InstallFolderProblem();
    EXPECT_NE(problem.find("File name too long"), std::string::npos) << problem;
}
