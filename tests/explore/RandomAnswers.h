// The user in front of the program's message boxes: answers each with one of its buttons, chosen at random
// (seeded), after a short while in which the box's event loop runs as a real box's would.
#pragma once

#include "platform/MessageBox.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>

class CActionLog;

class CRandomAnswers : public platform::IMessageBoxBackend
{
public:
    CRandomAnswers(std::uint64_t seed, CActionLog& log) : m_rng(seed), m_log(log) {}

    int Show(const std::string& text, UINT flags, const std::string& caption) override;
    // True while a box waits for its answer on the UI thread: the user cannot click elsewhere then.
    bool IsBoxOpen() const { return m_open > 0; }
    // At the end of a run every box gets its default button, so that closing the program ends.
    void AnswerDefaults() { m_defaults = true; }

private:
    std::mutex m_mutex;
    std::mt19937_64 m_rng;
    CActionLog& m_log;
    std::atomic<int> m_open{0};
    std::atomic<bool> m_defaults{false};
};
