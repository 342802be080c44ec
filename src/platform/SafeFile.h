// Crash-safe file writing: data goes to a temporary file in the target's folder, every write is checked, the
// file is flushed to disk and only then renamed over the target, and the folder is synced. A failure leaves the
// old target untouched.
//
// A save killed before its rename leaves its temporary file behind. One killed while writing leaves a part,
// which the next save in that folder removes. One killed after the whole file reached the disk (while it was
// checked, or just before the rename) leaves a whole copy that may be the only one of a recording: it stays
// until a later save of the same target succeeds, or until the user has it put in place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

// error, when given, receives the system's reason of a failure.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr);

// The whole copies that killed saves of target left, newest first; none of a save still running.
std::vector<std::filesystem::path> FindWholeLeftovers(const std::filesystem::path& target);
// Finishes the killed save that left the whole copy: renames it over target. False with the system's reason.
bool PutLeftoverInPlace(const std::filesystem::path& leftover, const std::filesystem::path& target,
                        std::string* error = nullptr);

// For writers that stream their output: Open, Write as often as needed, then Commit. Destroying an
// uncommitted file removes the temporary file and leaves the target as it was. A target that is a symbolic
// link is written through: the file it points to gets the new content, and the link stays.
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
    void FailWith(int error);
    void ReleaseLock();
    // Gives the flushed temporary file the name of a whole copy.
    void MarkWhole();

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_file = nullptr;
    int m_lockFd = -1;
    bool m_failed = false;
    std::string m_error;
};

} // namespace platform
