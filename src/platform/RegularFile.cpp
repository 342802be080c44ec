#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::string Refusal(const struct stat& info, std::uintmax_t maxBytes)
{
    if (S_ISDIR(info.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(info.st_mode))
        return kNotARegularFile;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return std::strerror(EFBIG);
    return {};
}
} // namespace

std::string CheckRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    return Refusal(info, maxBytes);
}

bool ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& bytes, std::string& error)
{
    bytes.clear();
    error = CheckRegularFile(path, maxBytes);
    if (!error.empty())
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    struct stat info = {};
    error = fstat(fd, &info) != 0 ? std::strerror(errno) : Refusal(info, maxBytes);
    // A file that grows while it is read is read up to its bound and refused beyond it.
    bytes.resize(error.empty() ? static_cast<std::size_t>(info.st_size) : 0);
    std::size_t done = 0;
    while (error.empty())
    {
        if (done == bytes.size())
        {
            if (done >= maxBytes)
            {
                char extra = 0;
                if (read(fd, &extra, 1) > 0)
                    error = std::strerror(EFBIG);
                break;
            }
            bytes.resize(std::min<std::uintmax_t>(maxBytes, done + 65536));
        }
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = std::strerror(errno);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    bytes.resize(error.empty() ? done : 0);
    return error.empty();
}

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127 || c == '/' || c == '\\';
    });
}

} // namespace platform
