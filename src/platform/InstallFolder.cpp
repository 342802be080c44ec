#include "platform/InstallFolder.h"

#include <cstdlib>
#include <cstring>

#ifndef KIVEX_VERSION
#define KIVEX_VERSION "0.0.0"
#endif

namespace platform
{

std::filesystem::path GetInstallFolder()
{
    if (const char* home = std::getenv("KIVEX_HOME"); home && *home)
        return std::filesystem::path(home).lexically_normal().native().ends_with('/')
                   ? std::filesystem::path(home).lexically_normal().parent_path()
                   : std::filesystem::path(home).lexically_normal();
    const char* user = std::getenv("HOME");
    return std::filesystem::path(user ? user : ".") / "Kivex";
}

bool CreateInstallFolders()
{
    const std::filesystem::path root = GetInstallFolder();
    for (const char* sub : {"Data", "Data/Temp", "Log", "Settings"})
    {
        std::error_code ec;
        std::filesystem::create_directories(root / sub, ec);
        if (!std::filesystem::is_directory(root / sub))
            return false;
    }
    return true;
}

std::filesystem::path GetExecutablePath()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::string GetProductName() { return "Kivex 8"; }

std::string GetProductVersion() { return KIVEX_VERSION; }

std::string GetBuildDate()
{
    // __DATE__ is "Mmm dd yyyy".
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    int month = static_cast<int>((std::strstr(months, std::string(date, 3).c_str()) - months) / 3) + 1;
    int day = std::atoi(date + 4);
    int year = std::atoi(date + 7);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

} // namespace platform
