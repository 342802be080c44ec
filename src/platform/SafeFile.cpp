#include "platform/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    SafeFileWriter writer;
    return writer.Open(target) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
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
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) / name;
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
    {
        Fail();
        return false;
    }
    m_temp = pattern;
    // The replacement keeps the permissions of the file it replaces; a new file is readable by others like any
    // file the user makes.
    struct stat existing;
    fchmod(fd, stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    m_file = fdopen(fd, "wb");
    if (!m_file)
    {
        Fail();
        close(fd);
        std::filesystem::remove(m_temp);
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

bool SafeFileWriter::Commit()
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
    if (!m_failed && std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        Fail();
    if (m_failed)
    {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
    }
    m_temp.clear();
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
}

} // namespace platform
