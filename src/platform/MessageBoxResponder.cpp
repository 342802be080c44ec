/*
 * Records message boxes and answers them from a queue, with one mutex over both. Nested responders
 * must be destroyed in reverse order, since each one puts back the backend it found.
 */
#include "platform/MessageBoxResponder.h"

namespace platform
{

// Boxes may arrive as soon as this is installed; m_previous is declared last, so the mutex and the
// containers already exist.
MessageBoxResponder::MessageBoxResponder() : m_previous(SetMessageBoxBackend(this)) {}

// Waits for calls still inside Show before the members go.
MessageBoxResponder::~MessageBoxResponder() { SetMessageBoxBackend(m_previous); }

void MessageBoxResponder::Answer(int result)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(result);
}

std::vector<MessageBoxResponder::Box> MessageBoxResponder::Boxes() const
{
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<std::string> MessageBoxResponder::Texts() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const Box& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}

std::size_t MessageBoxResponder::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_boxes.size();
}

void MessageBoxResponder::Clear()
{
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
    // Unused answers go too, so none carries over.
    m_answers.clear();
}

int MessageBoxResponder::Show(const std::string& text, UINT flags, const std::string& caption)
{
    std::lock_guard lock(m_mutex);
    m_boxes.push_back({text, flags, caption});
    if (m_answers.empty())
        return DefaultMessageBoxAnswer(flags);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace platform
