// The single-instance guard: an exclusive lock on a file named after the guard in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder). The lock ends with the process, also when it crashes.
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

    // True when this process now holds the lock (or held it already); false when another process does.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& GetName() const { return m_name; }

    static std::filesystem::path RuntimeFolder();

private:
    std::string m_name;
    int m_fd = -1;
};

} // namespace platform
