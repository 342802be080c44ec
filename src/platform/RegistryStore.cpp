/*
 * Keeps typed settings in a map of sections and mirrors them to a text file. The constructor
 * parses the file line by line and sets aside what it cannot read. Each change then goes through
 * ChangedLocked, which rewrites the whole file at once or marks a flush as pending and calls the
 * scheduler. One mutex covers the map, the pending flag and the writing, and the methods ending in
 * Locked expect it to be held.
 */
#include "platform/RegistryStore.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include <cstdlib>
#include <sstream>
#include <utility>

namespace platform
{
namespace
{
// One value per line: section TAB key TAB type TAB value, with backslash escapes for TAB, line ends and '\'.
std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        switch (text[++i])
        {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // Covers the doubled backslash, and turns an unknown escape into its bare character.
        default: out += text[i];
        }
    }
    return out;
}

std::filesystem::path ConfigFolder()
{
    // Used as given, without a "Kivex" folder below it, unlike the two fallbacks. An empty
    // variable counts as unset.
    if (const char* dir = std::getenv("KIVEX_CONFIG_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "Kivex";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "Kivex";
}
} // namespace

// Load takes no lock, as no other thread can know the object yet.
RegistryStore::RegistryStore(std::filesystem::path file) : m_file(std::move(file)) { Load(); }

RegistryStore::~RegistryStore() { Flush(); }

void RegistryStore::SetFlushScheduler(FlushScheduler scheduler)
{
    std::lock_guard lock(m_mutex);
    // Clearing the flag here means that a Flush still queued by the old scheduler finds nothing to
    // do.
    if (std::exchange(m_bFlushPending, false))
        SaveLocked();
    m_scheduler = std::move(scheduler);
}

bool RegistryStore::Flush()
{
    std::lock_guard lock(m_mutex);
    // With nothing pending the file is not touched. The flag is cleared before the write, so after
    // a failure the values stay in memory and go out with the next change that is written.
    return !std::exchange(m_bFlushPending, false) || SaveLocked();
}

bool RegistryStore::ChangedLocked()
{
    if (!m_scheduler)
        return SaveLocked();
    // Only the change that raises the flag calls the scheduler: three changes in a row call it
    // once. True then means accepted in memory, not yet written.
    if (!std::exchange(m_bFlushPending, true))
        m_scheduler();
    return true;
}

std::filesystem::path RegistryStore::DefaultFile() { return ConfigFolder() / "registry.txt"; }

bool RegistryStore::LoadLine(const std::string& line)
{
    std::string fields[4];
    std::size_t start = 0;
    // Splits at the first three tabs and takes the rest as the value. Tabs inside a name cannot
    // mislead it, because Escape wrote them as a backslash and a "t".
    for (int n = 0; n < 3; ++n)
    {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            return false;
        fields[n] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[3] = line.substr(start);
    const std::string section = Unescape(fields[0]);
    const std::string key = Unescape(fields[1]);
    if (fields[2] == "dword")
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(fields[3].c_str(), &end, 10);
        // end must have reached the end of the text, so "12x" is refused, and a value beyond 32
        // bits is refused instead of cut. The line then counts as damaged.
        if (fields[3].empty() || *end != '\0' || value > 0xFFFFFFFFul)
            return false;
        // If a section and key occur twice, the later line wins.
        m_sections[section][key] = static_cast<std::uint32_t>(value);
        return true;
    }
    if (fields[2] != "sz")
        return false;
    m_sections[section][key] = Unescape(fields[3]);
    return true;
}

// A null copy moves the store file itself; otherwise the given text is written under the new name
// and the store file stays in place.
std::filesystem::path RegistryStore::KeepAside(const std::string* copy, std::string* error) const
{
    constexpr int kMaxKeptCopies = 1000;
    for (int n = 1; n <= kMaxKeptCopies; ++n)
    {
        const std::filesystem::path kept = m_file.string() + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
        std::error_code ec;
        if (copy)
        {
            // symlink_status does not follow links, so even a link to nowhere counts as a taken
            // name. So does a name whose state cannot be determined.
            if (std::filesystem::symlink_status(kept, ec).type() != std::filesystem::file_type::not_found)
                continue;
            return WriteFileAtomically(kept, *copy, error) ? kept : std::filesystem::path();
        }
        // Never over an earlier one, even one another start moved there a moment ago.
        if (renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0)
            return kept;
        // EEXIST only means that this name is taken, so the next number is tried; another error
        // would not go away with a new name.
        if (errno != EEXIST)
        {
            *error = std::strerror(errno);
            return {};
        }
    }
    *error = "every name up to .damaged." + std::to_string(kMaxKeptCopies) + " is taken";
    return {};
}

void RegistryStore::Load()
{
    std::string text;
    std::string reason;
    if (!ReadRegularFile(m_file, kMaxSettingsFileBytes, text, reason))
    {
        // A pipe, a device or a file too large to be the store gives an empty store; it is moved aside, not
        // replaced by the next write.
        std::error_code ec;
        // A missing file is the normal first start and leaves no problem text. A dangling link is
        // not taken for a missing file and is moved aside.
        if (std::filesystem::symlink_status(m_file, ec).type() == std::filesystem::file_type::not_found)
            return;
        std::string error;
        const std::filesystem::path kept = KeepAside(nullptr, &error);
        m_loadProblem = "The settings file\n" + PathToText(m_file.string()) + "\ncould not be read (" + reason +
                        ").\n" +
                        (kept.empty() ? "It could not be moved aside (" + error + ")."
                                      : "It was kept as\n" + PathToText(kept.string())) +
                        "\nKivex starts with its default settings.";
        return;
    }
    bool damaged = false;
    std::istringstream lines(text);
    std::string line;
    // Reading goes on after a bad line, so the good lines around it still count. An empty line has
    // no tabs and is treated as damaged.
    while (std::getline(lines, line))
        damaged |= !LoadLine(line);
    // The next write drops what could not be read; keep the damaged file beside the store so nothing is lost.
    if (!damaged)
        return;
    std::string error;
    // Passes the text as it was read, not the parsed values, so the copy still holds the lines
    // that were refused.
    const std::filesystem::path kept = KeepAside(&text, &error);
    m_loadProblem = "Some lines of the settings file\n" + PathToText(m_file.string()) + "\ncould not be read.\n" +
                    (kept.empty() ? "The file could not be copied (" + error + ")."
                                  : "The file as it was is kept as\n" + PathToText(kept.string())) +
                    "\nThe settings of those lines start from their defaults.";
}

bool RegistryStore::SaveLocked() const
{
    // Writes the whole store each time. The maps are sorted, so equal settings give the same text
    // whatever order they were set in.
    std::ostringstream out;
    for (const auto& [section, values] : m_sections)
    {
        for (const auto& [key, value] : values)
        {
            out << Escape(section) << '\t' << Escape(key) << '\t';
            if (const auto* dword = std::get_if<std::uint32_t>(&value))
                out << "dword\t" << *dword << '\n';
            else
                out << "sz\t" << Escape(std::get<std::string>(value)) << '\n';
        }
    }
    std::error_code ec;
    // A failure here is not reported separately; the result of the write below is what the caller
    // gets.
    std::filesystem::create_directories(m_file.parent_path(), ec);
    return WriteFileAtomically(m_file, out.str());
}

std::optional<std::uint32_t> RegistryStore::GetDword(const std::string& section, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto s = m_sections.find(section);
    if (s == m_sections.end())
        return std::nullopt;
    auto v = s->second.find(key);
    // Nothing is converted: a value held as a string reads as absent here, just as GetString does
    // not see a number.
    if (v == s->second.end() || !std::holds_alternative<std::uint32_t>(v->second))
        return std::nullopt;
    return std::get<std::uint32_t>(v->second);
}

std::optional<std::string> RegistryStore::GetString(const std::string& section, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto s = m_sections.find(section);
    if (s == m_sections.end())
        return std::nullopt;
    auto v = s->second.find(key);
    if (v == s->second.end() || !std::holds_alternative<std::string>(v->second))
        return std::nullopt;
    return std::get<std::string>(v->second);
}

bool RegistryStore::SetDword(const std::string& section, const std::string& key, std::uint32_t value)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier value of either type, and counts as a change even when the value is the
    // same.
    m_sections[section][key] = value;
    return ChangedLocked();
}

bool RegistryStore::SetString(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_sections[section][key] = value;
    return ChangedLocked();
}

bool RegistryStore::DeleteValue(const std::string& section, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto s = m_sections.find(section);
    // False for a value that is not there, whereas DeleteSection returns true for a missing
    // section. A failed write also gives false.
    if (s == m_sections.end() || s->second.erase(key) == 0)
        return false;
    // An empty section would leave no line in the file, so dropping it keeps memory equal to what
    // a reload gives.
    if (s->second.empty())
        m_sections.erase(s);
    return ChangedLocked();
}

bool RegistryStore::DeleteSection(const std::string& section)
{
    std::lock_guard lock(m_mutex);
    if (m_sections.erase(section) == 0)
        return true;
    return ChangedLocked();
}

bool RegistryStore::DeleteAll()
{
    std::lock_guard lock(m_mutex);
    // Counts as a change even if the store was already empty.
    m_sections.clear();
    return ChangedLocked();
}

} // namespace platform
