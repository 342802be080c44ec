/*
 * Numbers each action, keeps the latest ones in a ring of fixed lines and writes each in full to a
 * file descriptor if one is set. On a failure PrintFailure prints the ring to stderr, together
 * with the seed, duration and path that SetRun and SetFile stored; before those calls it has only
 * zeros and no path to show.
 */
#include "ActionLog.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
void WriteText(const char* text) { [[maybe_unused]] auto written = ::write(STDERR_FILENO, text, std::strlen(text)); }
} // namespace

void CActionLog::SetRun(std::uint64_t seed, double seconds)
{
    m_seed = seed;
    m_seconds = seconds;
}

void CActionLog::SetFile(int fd, const char* path)
{
    m_file = fd;
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
}

void CActionLog::Add(const std::string& action)
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t n = m_count;
    // Slot n % kKept takes action number n + 1: the 31st action (n = 30) overwrites slot 0, which
    // held the first.
    std::snprintf(m_lines[n % kKept], kLineLength, "%6llu %s", static_cast<unsigned long long>(n + 1),
                  action.c_str());
    if (m_file >= 0)
    {
        // The whole action, not the line kept for the report, which may be cut short.
        const std::string line = std::to_string(n + 1) + " " + action + "\n";
        [[maybe_unused]] auto written = ::write(m_file, line.data(), line.size());
    }
    // Raised last, so that a report, which takes no lock, does not count the new action before its
    // line is there.
    m_count = n + 1;
}

void CActionLog::PrintFailure(const char* why) const
{
    // No lock: the process may have died while another thread held it.
    char line[256];
    WriteText("\n==== Exploration failed: ");
    WriteText(why);
    std::snprintf(line, sizeof line, "\n==== Seed %llu; replay with: kivex_explorer --seed %llu --seconds %.0f\n",
                  static_cast<unsigned long long>(m_seed), static_cast<unsigned long long>(m_seed), m_seconds);
    WriteText(line);
    const std::uint64_t count = m_count;
    // After 45 actions the report starts at n = 15, action 16; up to 30 it starts at 0.
    const std::uint64_t first = count > kKept ? count - kKept : 0;
    std::snprintf(line, sizeof line, "==== The last %llu of %llu actions:\n",
                  static_cast<unsigned long long>(count - first), static_cast<unsigned long long>(count));
    WriteText(line);
    for (std::uint64_t n = first; n < count; ++n)
    {
        WriteText(m_lines[n % kKept]);
        WriteText("\n");
    }
    WriteText("==== End of the actions\n");
    if (m_path[0])
    {
        WriteText("==== Every action and all output of this run: ");
        WriteText(m_path);
        WriteText("\n");
    }
}

CActionLog& ExplorationLog()
{
    static CActionLog log;
    return log;
}
