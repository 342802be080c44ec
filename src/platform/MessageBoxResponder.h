// A message-box backend for tests: records every box and answers from a script.
#pragma once

#include "platform/MessageBox.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

class MessageBoxResponder : public IMessageBoxBackend
{
public:
    struct Box
    {
        std::string text;
        UINT flags = 0;
        std::string caption;
    };

    // Installs itself for its lifetime.
    MessageBoxResponder();
    ~MessageBoxResponder() override;

    // Answers used in order; once they run out, each box gets its default button.
    void Answer(int result);
    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;
    std::size_t Count() const;
    void Clear();

    int Show(const std::string& text, UINT flags, const std::string& caption) override;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Box> m_boxes;
    IMessageBoxBackend* m_previous = nullptr;
};

} // namespace platform
