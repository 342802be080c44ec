/*
 * Works out the program's data folder from the environment, makes and probes the folders in it,
 * and describes the running build. The folder is computed anew on each call and not cached, so
 * callers see a changed environment or current directory. Folder problems come back as a bool or
 * as message text, with an empty text meaning success.
 */
#include "platform/InstallFolder.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#ifndef KIVEX_VERSION
#define KIVEX_VERSION "0.0.0"
#endif

namespace platform
{

std::filesystem::path GetInstallFolder()
{
    std::filesystem::path folder;
    // An empty KIVEX_HOME counts as unset.
    if (const char* home = std::getenv("KIVEX_HOME"); home && *home)
        folder = home;
    else
    {
        const char* user = std::getenv("HOME");
        folder = std::filesystem::path(user ? user : ".") / "Kivex";
    }
    std::error_code ec;
    // A relative KIVEX_HOME is taken from the current directory: with "x/../k/" in "/home/u" this
    // gives "/home/u/k/", and the step below drops the last separator.
    folder = std::filesystem::absolute(folder, ec).lexically_normal();
    // "/a/b/" names the folder "/a/b": no trailing separator.
    if (!folder.has_filename() && folder != folder.root_path())
        folder = folder.parent_path();
    return folder;
}

bool CreateInstallFolders()
{
    const std::filesystem::path root = GetInstallFolder();
    // Stops at the first failure and leaves the folders already made.
    for (const char* sub : {"Data", "Data/Temp", "Log", "Settings"})
        if (!MakeFolder(root / sub).empty())
            return false;
    return true;
}

std::string MakeFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Checks the result as well, so that a plain file of that name counts as a failure even if the
    // call above reported none.
    if (!ec && !std::filesystem::is_directory(folder, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    return ec ? "Kivex cannot make the folder " + PathToText(folder.string()) + ": " + ec.message() + "."
              : std::string();
}

std::string FolderToChooseIn(const std::string& folder)
{
    const std::string problem = MakeFolder(folder);
    if (problem.empty())
        return folder;
    KivexMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
    std::filesystem::path above(folder);
    // For a trailing separator the first parent_path only strips it: "/d/PRF/" becomes "/d/PRF",
    // and the return then gives "/d". Without this step the folder that just failed would be
    // returned.
    if (!above.has_filename()) // "PRF/"
        above = above.parent_path();
    return above.parent_path().string();
}

std::string InstallFolderProblem()
{
    const std::filesystem::path root = GetInstallFolder();
    for (const char* sub : {"Data", "Data/Temp", "Log", "Settings"})
    {
        const std::filesystem::path folder = root / sub;
        std::error_code ec;
        // The error is not looked at here: if the folder is missing, mkstemp fails and supplies
        // the reason.
        std::filesystem::create_directories(folder, ec);
        // A real write tells, where the mode bits do not (they do not stop root).
        std::string probe = (folder / ".write-test-XXXXXX").string();
        // Replaces the X's in probe with a unique ending, so no existing file is touched and probe
        // then names the file to unlink.
        const int fd = mkstemp(probe.data());
        if (fd < 0)
            return "Kivex cannot write in its folder " + folder.string() + ": " + std::strerror(errno) +
                   ".\nRecordings, autosave copies and logs cannot be kept there. Make the folder writable, or "
                   "set KIVEX_HOME to a folder you can write in, and start Kivex again.";
        close(fd);
        unlink(probe.c_str());
    }
    return std::string();
}

std::filesystem::path GetExecutablePath()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

InstalledProduct GetInstalledProduct()
{
    InstalledProduct product;
    product.productCode = "Kivex-" + GetProductVersion();
    product.installedProductName = GetProductName();
    product.installDate = GetBuildDate();
    product.installLocation = GetInstallFolder().string();
    product.versionString = GetProductVersion();
    return product;
}

std::string GetProductName() { return "Kivex 8"; }

std::string GetProductVersion() { return KIVEX_VERSION; }

std::string GetBuildDate()
{
    // __DATE__ is "Mmm dd yyyy".
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string_view date = __DATE__;
    // Each name takes three letters: "Mar" is found at 6, and 6 / 3 + 1 is 3.
    const int month = static_cast<int>(kMonths.find(date.substr(0, 3)) / 3) + 1;
    // A day below 10 is padded with a blank, which atoi skips; it stops at the blank before the
    // year.
    const int day = std::atoi(date.data() + 4);
    const int year = std::atoi(date.data() + 7);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year % 10000, month % 100, day % 100);
    return text;
}

} // namespace platform
