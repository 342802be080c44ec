#include "platform/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
// Temporary files are named ".<target name>.kivex-save-XXXXXX" and locked while their save runs, so that the
// leftover of a save that was killed before its rename can be told from the file of a save still running.
constexpr std::string_view kTempMark = ".kivex-save-";
constexpr std::size_t kTempSuffix = 6;

bool IsOurTemporaryName(const std::string& name)
{
    const std::size_t mark = name.rfind(kTempMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 &&
           name.size() == mark + kTempMark.size() + kTempSuffix;
}

// Removes the leftovers of interrupted saves in the folder: only files that no running save holds locked.
void RemoveLeftovers(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (!IsOurTemporaryName(it->path().filename().string()) || !it->is_regular_file(ec))
            continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(it->path().c_str());
        close(fd);
    }
}

// True when the file is still linked under its name: a clean-up of another save may have removed it between
// its creation and its lock.
bool StillLinked(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_nlink > 0;
}

void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
} // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error)
{
    SafeFileWriter writer;
    const bool written = writer.Open(target) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
    if (!written && error)
        *error = writer.GetError();
    return written;
}

SafeFileWriter::~SafeFileWriter() { Abandon(); }

void SafeFileWriter::Fail()
{
    if (!m_failed)
        m_error = std::strerror(errno);
    m_failed = true;
}

bool SafeFileWriter::Open(const std::filesystem::path& target)
{
    Abandon();
    m_target = target;
    m_failed = false;
    m_error.clear();
    // A hidden name beside the target, so that the rename stays within one file system.
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    RemoveLeftovers(folder);
    const std::string name = std::string(".").append(target.filename().string()).append(kTempMark).append("XXXXXX");
    int fd = -1;
    std::string pattern;
    for (;;)
    {
        pattern = folder / name;
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
        {
            Fail();
            return false;
        }
        // Without locks on this file system the save goes on unprotected rather than not at all.
        if (flock(fd, LOCK_EX) != 0 || StillLinked(fd))
            break;
        close(fd);
    }
    m_temp = pattern;
    // The lock lives as long as any descriptor of the file: this one keeps it up to the rename.
    m_lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The replacement keeps the permissions of the file it replaces; a new file is readable by others like any
    // file the user makes.
    struct stat existing;
    fchmod(fd, stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    m_file = fdopen(fd, "wb");
    if (!m_file)
    {
        Fail();
        close(fd);
        std::error_code ignored;
        std::filesystem::remove(m_temp, ignored);
        m_temp.clear();
        ReleaseLock();
        return false;
    }
    return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t size)
{
    if (!m_file || m_failed)
        return false;
    if (size && std::fwrite(data, 1, size, m_file) != size)
        Fail();
    return !m_failed;
}

bool SafeFileWriter::Commit(const std::function<std::string(const std::filesystem::path& written)>& check)
{
    if (!m_file)
        return false;
    if (!m_failed && std::fflush(m_file) != 0)
        Fail();
    if (!m_failed && fsync(fileno(m_file)) != 0)
        Fail();
    if (std::fclose(m_file) != 0 && !m_failed)
        Fail();
    m_file = nullptr;
    if (!m_failed && check)
    {
        if (std::string fault = check(m_temp); !fault.empty())
        {
            m_failed = true;
            m_error = std::move(fault);
        }
    }
    if (!m_failed && std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        Fail();
    // The rename itself reaches the disk only with its folder: a power cut then finds the new file, not the
    // old one or none.
    if (!m_failed)
        SyncFolder(m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path());
    if (m_failed)
    {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
    }
    m_temp.clear();
    ReleaseLock();
    return !m_failed;
}

void SafeFileWriter::Abandon()
{
    if (m_file)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty())
    {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
        m_temp.clear();
    }
    ReleaseLock();
}

void SafeFileWriter::ReleaseLock()
{
    if (m_lockFd >= 0)
        close(m_lockFd);
    m_lockFd = -1;
}

} // namespace platform
