#include "shell/StorageShortcuts.h"

#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"

#include <chrono>
#include <thread>

namespace
{
constexpr auto kLockAllTimeout = std::chrono::milliseconds(10'000);
constexpr auto kRetryPause = std::chrono::milliseconds(2);
} // namespace

CStorageShortcutRegistry::~CStorageShortcutRegistry() { DeleteStorageShortcuts(); }

CStorageShortcut* CStorageShortcutRegistry::FindStorageShortcut(const std::string& name)
{
    for (const auto& shortcut : m_shortcuts)
        if (shortcut->GetName() == name)
            return shortcut.get();
    return nullptr;
}

CStorageShortcut* CStorageShortcutRegistry::GetStorageShortcut(const std::string& folderPath,
                                                               const std::string& streamName, int elementType,
                                                               const std::string& name)
{
    if (CStorageShortcut* shortcut = FindStorageShortcut(name))
        return shortcut;
    m_shortcuts.push_back(std::make_unique<CStorageShortcut>(folderPath, streamName, elementType, name));
    return m_shortcuts.back().get();
}

bool CStorageShortcutRegistry::LockStorageShortcuts()
{
    if (m_bLocked)
        KVX_INTERNAL_ERROR();
    UnlockStorageShortcuts();
    // All or none: a round that cannot take every lock gives back what it took, so that a thread storing
    // through one shortcut is never kept waiting while this waits for another.
    const auto deadline = std::chrono::steady_clock::now() + kLockAllTimeout;
    for (;;)
    {
        std::vector<std::unique_lock<std::recursive_timed_mutex>> held;
        for (const auto& shortcut : m_shortcuts)
        {
            std::unique_lock lock(shortcut->GetMutex(), std::try_to_lock);
            if (!lock.owns_lock())
                break;
            held.push_back(std::move(lock));
        }
        if (held.size() == m_shortcuts.size())
        {
            m_held = std::move(held);
            m_bLocked = true;
            return true;
        }
        held.clear();
        if (std::chrono::steady_clock::now() >= deadline)
        {
            KivexMessageBox("Mutex wait for storage shortcuts failed");
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool CStorageShortcutRegistry::UnlockStorageShortcuts()
{
    m_held.clear();
    m_bLocked = false;
    return true;
}

void CStorageShortcutRegistry::ResetStorageShortcuts()
{
    for (const auto& shortcut : m_shortcuts)
        shortcut->Reset();
}

void CStorageShortcutRegistry::ReleaseStorageShortcut(CV7Substream* substream)
{
    // Several shortcuts may store into one stream (a tool's shortcut is named after its place in the Tools menu):
    // every one of them forgets it.
    for (const auto& shortcut : m_shortcuts)
        shortcut->ReleaseSubstream(substream);
}

void CStorageShortcutRegistry::DeleteStorageShortcuts()
{
    UnlockStorageShortcuts();
    while (!m_shortcuts.empty())
        m_shortcuts.pop_back();
}

CStorageShortcutRegistry& StorageShortcuts()
{
    static CStorageShortcutRegistry registry;
    return registry;
}
