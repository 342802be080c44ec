#include "platform/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
// Temporary files are named ".<target name><mark>XXXXXX" and locked while their save runs, so that the leftover
// of a killed save can be told from the file of a save still running. While it is written a file carries the
// part mark; once all of it is on the disk it takes the whole mark, the mark every temporary file carried before
// parts were told apart, so that no leftover of an older version is ever taken for a part.
constexpr std::string_view kPartMark = ".kivex-part-";
constexpr std::string_view kWholeMark = ".kivex-save-";
constexpr std::size_t kTempSuffix = 6;
constexpr std::size_t kHashDigits = 8;
constexpr std::size_t kDefaultNameMax = 255;
// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

std::filesystem::path FolderOf(const std::filesystem::path& target)
{
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::size_t NameMax(const std::filesystem::path& folder)
{
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : kDefaultNameMax;
}

// The file a save of path writes: a symbolic link is followed to the file it points to, so that the link stays
// and every name of the file sees the new content. error receives the reason when the links cannot be followed.
std::filesystem::path FollowLinks(std::filesystem::path path, int& error)
{
    error = 0;
    for (int hops = 0; hops < kMaxLinks; ++hops)
    {
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec))
            return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec)
        {
            error = ec.value();
            return path;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = ELOOP;
    return path;
}

// The temporary names of target's saves without their random suffix. A target name too long to take the mark
// and the suffix within the folder's limit is cut (at the start of a letter) and followed by a hash of the whole
// name, so that saves of two long names that begin alike never take each other's leftovers for their own.
std::string TempPrefix(const std::filesystem::path& target, std::string_view mark)
{
    const std::string name = target.filename().string();
    const std::size_t fixed = 1 + mark.size() + kTempSuffix;
    const std::size_t room = std::max(NameMax(FolderOf(target)), fixed + 1 + kHashDigits) - fixed;
    if (name.size() <= room)
        return "." + name + std::string(mark);
    std::size_t keep = room - 1 - kHashDigits;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char digits[kHashDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return "." + name.substr(0, keep) + "~" + digits + std::string(mark);
}

bool IsTemporaryName(const std::string& name, std::string_view mark)
{
    return name.size() > 1 + mark.size() + kTempSuffix && name[0] == '.' &&
           name.compare(name.size() - kTempSuffix - mark.size(), mark.size(), mark) == 0;
}

// A descriptor holding the lock of a leftover, or -1 when a running save holds it (or it cannot be opened).
int LockLeftover(const std::filesystem::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void RemoveLeftover(const std::filesystem::path& file)
{
    const int fd = LockLeftover(file);
    if (fd < 0)
        return;
    unlink(file.c_str());
    close(fd);
}

// Removes the parts that killed saves left in the folder; whole copies stay.
void RemoveParts(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (IsTemporaryName(it->path().filename().string(), kPartMark) && it->is_regular_file(ec))
            RemoveLeftover(it->path());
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

std::vector<std::filesystem::path> FindWholeLeftovers(const std::filesystem::path& target)
{
    int linkError = 0;
    const std::filesystem::path file = FollowLinks(target, linkError);
    const std::string prefix = TempPrefix(file, kWholeMark);
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FolderOf(file), ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0 ||
            !it->is_regular_file(entryError))
            continue;
        const int fd = LockLeftover(it->path());
        if (fd < 0)
            continue;
        close(fd);
        found.emplace_back(it->last_write_time(entryError), it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> leftovers;
    for (auto& entry : found)
        leftovers.push_back(std::move(entry.second));
    return leftovers;
}

bool PutLeftoverInPlace(const std::filesystem::path& leftover, const std::filesystem::path& target, std::string* error)
{
    int linkError = 0;
    const std::filesystem::path file = FollowLinks(target, linkError);
    if (linkError == 0 && std::rename(leftover.c_str(), file.c_str()) == 0)
    {
        SyncFolder(FolderOf(file));
        return true;
    }
    if (error)
        *error = std::strerror(linkError ? linkError : errno);
    return false;
}

SafeFileWriter::~SafeFileWriter() { Abandon(); }

void SafeFileWriter::Fail() { FailWith(errno); }

void SafeFileWriter::FailWith(int error)
{
    if (!m_failed)
        m_error = std::strerror(error);
    m_failed = true;
}

bool SafeFileWriter::Open(const std::filesystem::path& target)
{
    Abandon();
    m_failed = false;
    m_error.clear();
    int linkError = 0;
    m_target = FollowLinks(target, linkError);
    if (linkError)
    {
        FailWith(linkError);
        return false;
    }
    // A hidden name beside the target, so that the rename stays within one file system.
    const std::filesystem::path folder = FolderOf(m_target);
    if (m_target.filename().string().size() > NameMax(folder))
    {
        FailWith(ENAMETOOLONG);
        return false;
    }
    RemoveParts(folder);
    const std::string name = TempPrefix(m_target, kPartMark) + "XXXXXX";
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
    fchmod(fd, stat(m_target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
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

void SafeFileWriter::MarkWhole()
{
    const std::string name = m_temp.filename().string();
    const std::filesystem::path whole =
        FolderOf(m_target) / (TempPrefix(m_target, kWholeMark) + name.substr(name.size() - kTempSuffix));
    // Never over another leftover; where the name cannot be taken, the file stays a part and the save goes on.
    if (renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, whole.c_str(), RENAME_NOREPLACE) == 0)
        m_temp = whole;
}

bool SafeFileWriter::Commit(const std::function<std::string(const std::filesystem::path& written)>& check)
{
    if (!m_file)
        return false;
    if (!m_failed && std::fflush(m_file) != 0)
        Fail();
    // Every byte is with the system now: a kill of the program from here on leaves the whole file, although
    // its way to the disk (fsync) may take a while yet.
    if (!m_failed)
        MarkWhole();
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
        SyncFolder(FolderOf(m_target));
    if (m_failed)
    {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
    }
    m_temp.clear();
    ReleaseLock();
    // The target is newer than any copy a killed save of it left: those have done their work.
    if (!m_failed)
    {
        for (const std::filesystem::path& leftover : FindWholeLeftovers(m_target))
            RemoveLeftover(leftover);
    }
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
