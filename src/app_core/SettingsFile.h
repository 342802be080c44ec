// A settings text file of line pairs: a "section|key" line, then the value line. The format of stimulus
// definitions and stimulator calibrations. Owned by the window that edits the file; UI thread.
#pragma once

#include <map>
#include <string>

class CSettingsFile
{
public:
    CSettingsFile() = default;

    bool Load(const std::string& path);
    bool Save(const std::string& path);
    bool CloseWithPrompt();

    std::string GetFileName() const;
    const std::string& GetPath() const { return m_strPath; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }

    std::string GetValue(const std::string& section, const std::string& key) const;
    void SetValue(const std::string& section, const std::string& key, const std::string& value);

    static std::string MakeKey(const std::string& section, const std::string& key);
    static bool IsValidKeyLine(const std::string& line);

    const std::map<std::string, std::string>& GetEntries() const { return m_entries; }

private:
    void SetRawValue(const std::string& keyLine, const std::string& value);

    std::string m_strPath;
    bool m_bModified = false;
    std::map<std::string, std::string> m_entries;
};
