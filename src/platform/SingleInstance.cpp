#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
// FNV-1a: the same on every build, so that a later version of the program finds the socket of a running one.
std::uint64_t StableHash(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}
} // namespace

SingleInstanceLock::SingleInstanceLock(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_folder(std::move(folder))
{
}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

std::filesystem::path SingleInstanceLock::RuntimeFolder()
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return dir;
    // A TMPDIR that names no folder is the system's default.
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    return temp / ("kivex-" + std::to_string(getuid()));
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

std::filesystem::path SingleInstanceLock::GetSocketPath() const
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(m_folder, ec), ec);
    if (ec)
        folder = m_folder.lexically_normal();
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(StableHash(folder.string())));
    return RuntimeFolder() / (m_name + "-" + key + ".socket");
}

bool SingleInstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    m_strProblem.clear();
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const std::filesystem::path file = m_folder / (m_name + ".lock");
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        m_strProblem = "The file " + file.string() + " cannot be made: " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK)
            m_strProblem = "The file " + file.string() + " cannot be locked: " + std::strerror(errno);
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
