// The recent-file list of the File menu: the last four experiment files opened or saved, newest first, kept in
// the settings store ("Recent File List", "File1" to "File4") so that the next start offers them too.
#pragma once

#include <string>
#include <vector>

class CRecentFileList
{
public:
    static constexpr int kSize = 4;

    // Reads the list from the settings.
    void Load();
    // Puts the path first (removing an older entry of it) and stores the list.
    void Add(const std::string& path);
    // Drops the entry (a file that is gone) and stores the list.
    void Remove(int index);
    const std::vector<std::string>& GetPaths() const { return m_paths; }

private:
    void Store() const;

    std::vector<std::string> m_paths;
};
