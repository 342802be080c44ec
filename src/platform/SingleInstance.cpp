#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

SingleInstanceLock::SingleInstanceLock(std::string name) : m_name(std::move(name)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

std::filesystem::path SingleInstanceLock::RuntimeFolder()
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return dir;
    return std::filesystem::temp_directory_path() / ("kivex-" + std::to_string(getuid()));
}

std::string SingleInstanceLock::CheckRuntimeFolder()
{
    const std::filesystem::path folder = RuntimeFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "The folder " + folder.string() + " cannot be made: " + std::strerror(errno);
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0)
        return "The folder " + folder.string() + " cannot be read: " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "The folder " + folder.string() + " is not a folder.";
    if (info.st_uid != getuid())
        return "The folder " + folder.string() + " belongs to another user.";
    if ((info.st_mode & 077) != 0)
        return "The folder " + folder.string() + " is open to other users.";
    return std::string();
}

bool SingleInstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    if (!CheckRuntimeFolder().empty())
        return false;
    const std::filesystem::path file = RuntimeFolder() / (m_name + ".lock");
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

} // namespace platform
