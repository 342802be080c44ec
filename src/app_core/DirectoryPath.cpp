#include "app_core/DirectoryPath.h"

#include <filesystem>

bool CreateDirectoryPath(const std::string& path)
{
    if (path.empty())
        return true;
    std::string folder = path;
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    if (folder.back() != '/')
    {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            return true;
        folder.resize(slash + 1);
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}
