// The user in front of the program's message boxes: shows some of them for real (the program's own boxes, which
// the explorer then answers like any dialog) and answers the others with one of their buttons, chosen at random
// (seeded), after a short while in which the box's event loop runs as a real box's would.
#pragma once

#include "platform/MessageBox.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

class CActionLog;

class CRandomAnswers : public platform::IMessageBoxBackend
{
public:
    CRandomAnswers(std::uint64_t seed, CActionLog& log) : m_rng(seed), m_log(log) {}

    // The backend that shows the real boxes (the program's own); none: every box is answered here.
    void SetRealBoxes(platform::IMessageBoxBackend* real) { m_real = real; }
    int Show(const std::string& text, UINT flags, const std::string& caption) override;
    // The boxes that showed a name other than the one given (NameChecks.h), with the reason.
    std::vector<std::string> GarbledBoxes() const;
    // True while a box waits for its answer on the UI thread: the user cannot click elsewhere then.
    bool IsBoxOpen() const { return m_open > 0; }
    // At the end of a run every box gets its default button, so that closing the program ends.
    void AnswerDefaults() { m_defaults = true; }
    // The next box that offers Cancel gets it (the user thinks better of a command that asks).
    void CancelNextQuestion() { m_cancelNext = true; }

private:
    mutable std::mutex m_mutex;
    std::mt19937_64 m_rng;
    CActionLog& m_log;
    platform::IMessageBoxBackend* m_real = nullptr;
    std::vector<std::string> m_garbled;
    std::atomic<int> m_open{0};
    std::atomic<bool> m_defaults{false};
    std::atomic<bool> m_cancelNext{false};
};
