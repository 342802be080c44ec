// The application's storage shortcuts: named targets in the live document through which acquisition,
// stimulation and rating code store new elements. Shortcuts are made on first request and kept until exit.
// Between the closing of a live document and the making of the next, all of them are held locked together,
// so that no thread stores into a document that is going away.
#pragma once

#include "run_data/StorageShortcut.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CV7Substream;

class CStorageShortcutRegistry
{
public:
    CStorageShortcutRegistry() = default;
    ~CStorageShortcutRegistry();
    CStorageShortcutRegistry(const CStorageShortcutRegistry&) = delete;
    CStorageShortcutRegistry& operator=(const CStorageShortcutRegistry&) = delete;

    // The shortcut of that name (case matters), or null.
    CStorageShortcut* FindStorageShortcut(const std::string& name);
    // The shortcut of that name; made from the arguments when there is none yet.
    CStorageShortcut* GetStorageShortcut(const std::string& folderPath, const std::string& streamName, int elementType,
                                         const std::string& name);
    // Takes every shortcut's lock, all or none, waiting at most 10 s; false (after a message) on a time-out.
    bool LockStorageShortcuts();
    // Releases what LockStorageShortcuts took; true when nothing was held.
    bool UnlockStorageShortcuts();
    bool IsLocked() const { return m_bLocked; }
    // Each shortcut finds or makes its target again in the next live document.
    void ResetStorageShortcuts();
    // Every shortcut whose target is the substream (being deleted) forgets it, without waiting for a shortcut's
    // lock while the caller holds the store's.
    void ReleaseStorageShortcut(CV7Substream* substream);
    void DeleteStorageShortcuts();
    int GetCount() const { return static_cast<int>(m_shortcuts.size()); }

private:
    std::vector<std::unique_ptr<CStorageShortcut>> m_shortcuts;
    std::vector<std::unique_lock<std::recursive_timed_mutex>> m_held;
    bool m_bLocked = false;
};

// The program's registry (one per process).
CStorageShortcutRegistry& StorageShortcuts();
