#include "app_core/SettingsFile.h"

#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <sstream>

namespace
{
// Reads one line without its line end. Every CR before the LF goes too: files written on Windows end their lines
// with one, and a copy that went through a text conversion twice ends them with two.
bool ReadLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
}

// A line break inside a key or a value would split it into lines of their own on reading.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The reason a file of these entries could not be read back as written, or empty.
std::string UnwritableEntry(const std::map<std::string, std::string>& entries)
{
    for (const auto& [key, value] : entries)
    {
        if (HasControlCharacter(key) || !CSettingsFile::IsValidKeyLine(key))
            return "the key \"" + key + "\" cannot be written";
        if (HasLineBreak(value))
            return "the value of " + key + " holds a line break";
    }
    return {};
}
} // namespace

std::string CSettingsFile::MakeKey(const std::string& section, const std::string& key) { return section + "|" + key; }

bool CSettingsFile::IsValidKeyLine(const std::string& line)
{
    // A key that still holds a CR or another control character after its line end is taken off would not be the
    // key the program asks for: its value would be lost without a word.
    if (HasControlCharacter(line))
        return false;
    int pieces = 0;
    std::size_t start = 0;
    while (start <= line.size())
    {
        std::size_t bar = line.find('|', start);
        if (bar == std::string::npos)
            bar = line.size();
        if (bar > start)
            ++pieces;
        start = bar + 1;
    }
    return pieces == 2;
}

bool CSettingsFile::Load(const std::string& path)
{
    std::string bytes;
    std::string error;
    if (!platform::ReadRegularFile(path, platform::kMaxSettingsFileBytes, bytes, error))
    {
        KivexMessageBox(platform::FormatC("Unable to open %s  (%s)", platform::PathToText(path).c_str(), error.c_str()),
                        MB_OK);
        return false;
    }
    std::istringstream in(std::move(bytes));
    m_entries.clear();
    bool ok = true;
    int lineNumber = 0;
    std::string keyLine, value;
    while (true)
    {
        if (!ReadLine(in, keyLine) || keyLine.empty())
            break;
        ++lineNumber;
        if (!IsValidKeyLine(keyLine))
        {
            ok = false;
            break;
        }
        ++lineNumber;
        if (!ReadLine(in, value))
        {
            ok = false;
            break;
        }
        SetRawValue(keyLine, value);
    }
    if (!ok)
        KivexMessageBox(platform::FormatC("Invalid file format in %s near line (%d)",
                                          platform::PathToText(path).c_str(), lineNumber),
                        MB_OK);
    m_strPath = path;
    m_bModified = false;
    return ok;
}

bool CSettingsFile::Save(const std::string& path)
{
    if (const std::string refusal = UnwritableEntry(m_entries); !refusal.empty())
    {
        KivexMessageBox(
            platform::FormatC("Unable to save to file: %s  (%s)", platform::PathToText(path).c_str(), refusal.c_str()),
            MB_OK);
        return false;
    }
    std::string text;
    for (const auto& [key, value] : m_entries)
        text += key + "\n" + value + "\n";
    platform::SafeFileWriter writer;
    if (!writer.Open(path) || !writer.Write(text.data(), text.size()) || !writer.Commit())
    {
        KivexMessageBox(platform::FormatC("Unable to save to file: %s  (%s)", platform::PathToText(path).c_str(),
                                          writer.GetError().c_str()),
                        MB_OK);
        return false;
    }
    m_strPath = path;
    m_bModified = false;
    return true;
}

bool CSettingsFile::CloseWithPrompt()
{
    if (m_bModified && !m_strPath.empty())
    {
        const int answer =
            KivexMessageBox(platform::FormatC("The file %s has been modified.\nDo you wish to save it before closing?",
                                              platform::PathToText(GetFileName()).c_str()),
                            MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES)
            Save(m_strPath);
    }
    m_entries.clear();
    m_strPath.clear();
    m_bModified = false;
    return true;
}

std::string CSettingsFile::GetFileName() const
{
    const std::size_t slash = m_strPath.find_last_of("\\/");
    return slash == std::string::npos ? m_strPath : m_strPath.substr(slash + 1);
}

std::string CSettingsFile::GetValue(const std::string& section, const std::string& key) const
{
    auto it = m_entries.find(MakeKey(section, key));
    return it == m_entries.end() ? std::string() : it->second;
}

void CSettingsFile::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    SetRawValue(MakeKey(section, key), value);
}

void CSettingsFile::SetRawValue(const std::string& keyLine, const std::string& value)
{
    m_entries[keyLine] = value;
    m_bModified = true;
}
