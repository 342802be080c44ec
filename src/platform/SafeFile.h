// Crash-safe file writing: data goes to a temporary file in the target's folder, every write is checked, the
// file is flushed to disk and only then renamed over the target, and the folder is synced. A failure leaves the
// old target untouched. Each save first removes the temporary files that interrupted saves left in its folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform
{

// error, when given, receives the system's reason of a failure.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr);

// For writers that stream their output: Open, Write as often as needed, then Commit. Destroying an
// uncommitted file removes the temporary file and leaves the target as it was.
class SafeFileWriter
{
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    bool Open(const std::filesystem::path& target);
    bool Write(const void* data, std::size_t size);
    // check, when given, reads the complete temporary file before the rename; a text it returns fails the commit
    // with that text as the error, and the target stays as it was.
    bool Commit(const std::function<std::string(const std::filesystem::path& written)>& check = {});
    void Abandon();
    // The system's text for the first failure, empty when none.
    const std::string& GetError() const { return m_error; }

private:
    void Fail();
    void ReleaseLock();

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_file = nullptr;
    int m_lockFd = -1;
    bool m_failed = false;
    std::string m_error;
};

} // namespace platform
