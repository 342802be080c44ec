// The single-instance guard: an exclusive lock on a file named after the guard in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a folder of the user's own in the temporary folder). The lock ends with the process,
// also when it crashes. The folder is used only when it is private to the user, because whoever can write
// there can take the lock or the hand-over socket beside it.
#pragma once

#include <filesystem>
#include <string>

namespace platform
{

class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(std::string name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock (or held it already); false when another process does or the
    // runtime folder may not be used.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& GetName() const { return m_name; }

    static std::filesystem::path RuntimeFolder();
    // Makes the runtime folder, private to the user, when it is missing. Empty when the folder may be used, else
    // why not (another owner, open to others, not a folder).
    static std::string CheckRuntimeFolder();

private:
    std::string m_name;
    int m_fd = -1;
};

} // namespace platform
