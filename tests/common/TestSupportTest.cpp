// The test fixtures themselves: a test process leaves nothing behind in the temporary folder.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

// A process that ends through _exit runs no destructor: its folders go all the same, its process folder (the
// settings and runtime folders every test process gets) as well as those its tests made.
TEST(TempDirDeathTest, AProcessEndingThroughExitLeavesNoFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kivex_test::TempDir dir;
    // The child runs this test again from its start: it writes the names where its parent says.
    const char* given = std::getenv("KIVEX_TEST_FOLDER_NAMES");
    const std::string names = given ? given : dir / "names.txt";
    const kivex_test::ScopedEnv passed("KIVEX_TEST_FOLDER_NAMES", names);
    EXPECT_EXIT(
        {
            const auto* left = new kivex_test::TempDir;
            const char* processFolder = std::getenv("KIVEX_CONFIG_DIR");
            kivex_test::WriteFile(names, left->Path().string() + "\n" +
                                             std::filesystem::path(processFolder).parent_path().string());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string written = kivex_test::ReadFile(names);
    const std::size_t newline = written.find('\n');
    ASSERT_NE(newline, std::string::npos);
    for (const std::string& folder : {written.substr(0, newline), written.substr(newline + 1)})
    {
        ASSERT_EQ(folder.rfind((dir.Path().parent_path() / "kivex-test-").string(), 0), 0u) << folder;
        EXPECT_TRUE(kivex_test::WaitFor([&] { return !std::filesystem::exists(folder); })) << folder;
    }
}

} // namespace
