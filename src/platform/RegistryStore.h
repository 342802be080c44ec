// The per-user settings store: sections of typed values (integers and strings kept apart), held in memory and
// written to one text file. Each write goes to a temporary file that is flushed and renamed over the store, so a
// crash leaves either the old or the new file, never a damaged one. By default every change is written at once;
// with a flush scheduler the changes of one user action are written together (see SetFlushScheduler).
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Loads the store at the path (a missing file gives an empty store; one that cannot be read, is no regular file
    // or is larger than a settings file is moved aside to "<file>.damaged" and gives an empty store; one with lines
    // that cannot be read leaves a copy there). An earlier "<file>.damaged" stays: the next free name of
    // "<file>.damaged.2", ".3", ... is taken instead.
    explicit RegistryStore(std::filesystem::path file);
    // Writes the changes not yet written.
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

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
    // What the load could not read and where it kept it, as model text for the user; empty when all was read.
    const std::string& GetLoadProblem() const { return m_loadProblem; }

    // Deferred writing. With a scheduler, a change stays in memory and the first change after a write calls the
    // scheduler, which must arrange for Flush to be called soon (the program queues it on the UI thread, so that
    // it runs once the user's action is done); every change until then goes to the file in that one write. The
    // scheduler is called on the changing thread under the store's lock: it must not call into the store.
    // Setting a scheduler, or none (writing at once again), first writes what is waiting.
    using FlushScheduler = std::function<void()>;
    void SetFlushScheduler(FlushScheduler scheduler);
    // Writes the changes not yet written; true when there were none or they were written.
    bool Flush();

private:
    using Value = std::variant<std::uint32_t, std::string>;
    bool SaveLocked() const;
    // After a change: writes it, or leaves it to the scheduled flush.
    bool ChangedLocked();
    // A file whose lines cannot all be read leaves a copy of itself ("<file>.damaged") before it is rewritten; one
    // that cannot be read at all is moved there.
    void Load();
    bool LoadLine(const std::string& line);
    // Keeps the unreadable store under the first free "<file>.damaged" name, moved or copied; the name kept, or
    // empty with the reason in *error.
    std::filesystem::path KeepAside(const std::string* copy, std::string* error) const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Value>> m_sections;
    FlushScheduler m_scheduler;
    bool m_bFlushPending = false; // changes wait for the scheduled flush
    std::string m_loadProblem;
};

} // namespace platform
