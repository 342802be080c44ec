// Stores the subject's ratings in the live document: each rating stream has a storage shortcut in the "VAS"
// folder, made on first use, and every rating is one sample of that stream's recording, at its own time.
// One store serves the whole process; the shortcuts belong to the program's shortcut registry, reached through
// the getter the program installs. UI thread only (storing takes the shortcut's own lock).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CStorageShortcut;

class CVASDataStore
{
public:
    // folder path, stream name, element type, shortcut name -> the program's shortcut (null when none).
    using ShortcutGetter =
        std::function<CStorageShortcut*(const std::string&, const std::string&, int, const std::string&)>;

    // The shortcuts found through an earlier getter are forgotten with it.
    void SetShortcutGetter(ShortcutGetter getter)
    {
        m_getShortcut = std::move(getter);
        m_streams.clear();
    }

    // Stores one rating (time in seconds of experiment time) in the stream of that name, cleaned as node names
    // are. Without a getter or a shortcut the rating is dropped.
    void StoreRatingElement(float value, double time, const std::string& streamName);
    // Nothing to forget: the shortcuts find their targets in each new live document by themselves.
    void Reset() {}

private:
    CStorageShortcut* FindOrMake(const std::string& cleanName);

    ShortcutGetter m_getShortcut;
    std::vector<std::pair<std::string, CStorageShortcut*>> m_streams;
};

// The program's store (one per process).
CVASDataStore& VASDataStore();
