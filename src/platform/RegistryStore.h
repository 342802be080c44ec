// The per-user settings store: sections of typed values (integers and strings kept apart), held in memory and
// written to one text file after every change. Each write goes to a temporary file that is flushed and
// renamed over the store, so a crash leaves either the old or the new file, never a damaged one. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace platform
{

class RegistryStore
{
public:
    // Loads the store at the path (a missing or unreadable file gives an empty store).
    explicit RegistryStore(std::filesystem::path file);

    // The file under the user's config folder: $KIVEX_CONFIG_DIR, else $XDG_CONFIG_HOME/Kivex, else
    // ~/.config/Kivex.
    static std::filesystem::path DefaultFile();

    std::optional<std::uint32_t> GetDword(const std::string& section, const std::string& key) const;
    std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
    bool SetDword(const std::string& section, const std::string& key, std::uint32_t value);
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteValue(const std::string& section, const std::string& key);
    // Removes a section with all its values; true also when there was none.
    bool DeleteSection(const std::string& section);
    // Removes every section and value (the settings reset).
    bool DeleteAll();

    const std::filesystem::path& GetFile() const { return m_file; }

private:
    using Value = std::variant<std::uint32_t, std::string>;
    bool SaveLocked() const;
    // A file whose lines cannot all be read leaves a copy of itself ("<file>.damaged") before it is rewritten.
    void Load();
    bool LoadLine(const std::string& line);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Value>> m_sections;
};

} // namespace platform
