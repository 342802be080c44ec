// The single-instance guard: one program per settings folder. It is an exclusive lock (flock) on a file named
// after the guard inside the settings folder, so that two programs never share one settings store (each would
// rewrite it from its own copy), whatever their runtime folders or displays. The lock ends with the process,
// also when it crashes. Beside the lock, the guard names the socket through which a second start hands its file
// over: derived from the settings folder, in the user's runtime folder ($XDG_RUNTIME_DIR, else a folder of the
// user's own in the temporary folder). That folder is used only when it is private to the user, because whoever
// can write there could take the socket.
#pragma once

#include <filesystem>
#include <string>

namespace platform
{

class SingleInstanceLock
{
public:
    SingleInstanceLock(std::string name, std::filesystem::path folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock (or held it already). False when another program holds it
    // (GetProblem empty) or the lock file cannot be made or locked (GetProblem says why).
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& GetProblem() const { return m_strProblem; }
    const std::filesystem::path& GetFolder() const { return m_folder; }

    // The hand-over socket of the programs of this settings folder: one name for every spelling of the folder.
    std::filesystem::path GetSocketPath() const;

    static std::filesystem::path RuntimeFolder();
    // Makes the runtime folder, private to the user, when it is missing. Empty when the folder may be used, else
    // why not (another owner, open to others, not a folder).
    static std::string CheckRuntimeFolder();

private:
    std::string m_name;
    std::filesystem::path m_folder;
    std::string m_strProblem;
    int m_fd = -1;
};

} // namespace platform
