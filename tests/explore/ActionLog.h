// The record of an exploration: its seed and its actions, every one written to the run's log file as it happens
// and the last ones kept in fixed buffers, so that a dying process (a crash, a sanitizer report, a hang) still
// leaves the whole record and can print its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CActionLog
{
public:
    static constexpr int kKept = 30;

    void SetRun(std::uint64_t seed, double seconds);
    // The run's log file (appended to, shared with the output of the whole process); -1 for none.
    void SetFile(int fd, const char* path);
    // Any thread (message boxes may come from device threads).
    void Add(const std::string& action);
    std::uint64_t Count() const { return m_count; }
    // Prints why the run failed, its seed, the command that replays it and the last actions, to stderr, without
    // allocating; called from signal handlers and sanitizer reports as well.
    void PrintFailure(const char* why) const;

private:
    static constexpr int kLineLength = 200;
    mutable std::mutex m_mutex;
    char m_lines[kKept][kLineLength] = {};
    std::atomic<std::uint64_t> m_count{0};
    int m_file = -1;
    char m_path[512] = {};
    std::uint64_t m_seed = 0;
    double m_seconds = 0.0;
};

// The one log of the process; signal handlers reach it here.
CActionLog& ExplorationLog();
