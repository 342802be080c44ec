#include "platform/RegularFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

// Whatever a user, a setting or a profile names, the readers get an answer at once: a pipe with no writer, a link to
// an endless device or a folder is refused before anything waits on it or reads it.
TEST(RegularFile, OnlyARegularFileWithinItsBoundIsRead)
{
    kivex_test::TempDir dir;
    kivex_test::WriteFile(dir / "small.txt", "four");
    kivex_test::WriteFile(dir / "big.txt", std::string(5000, 'x'));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "small.txt", dir / "link.txt");
    fs::create_directory(dir / "folder");
    struct Case
    {
        const char* name;
        std::uintmax_t bound;
        const char* reason; // empty: read
        const char* bytes;
    };
    const Case cases[] = {
        {"small.txt", 4, "", "four"},
        {"link.txt", 100, "", "four"},
        {"big.txt", 4999, "File too large", ""},
        {"pipe", 100, "Not a regular file", ""},
        {"zero", platform::kNoSizeLimit, "Not a regular file", ""},
        {"folder", 100, "Is a directory", ""},
        {"missing", 100, "No such file or directory", ""},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::CheckRegularFile(dir / c.name, c.bound), c.reason);
        std::string bytes = "stale";
        std::string error;
        EXPECT_EQ(platform::ReadRegularFile(dir / c.name, c.bound, bytes, error), *c.reason == '\0');
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(bytes, c.bytes);
    }
    // Nothing waited for a writer on the pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(RegularFile, APlainNameStaysInItsFolder)
{
    for (const char* name : {"pain.wav", "Pain 1.5.vas", "..x", "a|b", "Ölprobe.wav"})
        EXPECT_TRUE(platform::IsPlainFileName(name)) << name;
    for (const char* name : {"", ".", "..", "../x.wav", "/dev/zero", "Sound/x.wav", "a\\b", "line\nbreak", "tab\t"})
        EXPECT_FALSE(platform::IsPlainFileName(name)) << name;
}
