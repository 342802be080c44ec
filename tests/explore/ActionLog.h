// The record of an exploration: its seed and its last actions, kept in fixed buffers so that a dying process
// (a crash, a sanitizer report, a hang) can still print them.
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
    std::uint64_t m_seed = 0;
    double m_seconds = 0.0;
};

// The one log of the process; signal handlers reach it here.
CActionLog& ExplorationLog();
