#include "profile/SourceBuffer.h"

CSourceBuffer::CSourceBuffer(std::string_view text) : m_text(text)
{
    m_text.push_back('\0');
    m_classes.fill(CharClass::Invalid);
    for (int c = 'a'; c <= 'z'; ++c)
        m_classes[c] = CharClass::Letter;
    for (int c = 'A'; c <= 'Z'; ++c)
        m_classes[c] = CharClass::Letter;
    for (int c = '0'; c <= '9'; ++c)
        m_classes[c] = CharClass::Digit;
    m_classes['('] = m_classes[')'] = m_classes[','] = CharClass::Special;
    m_classes['\t'] = m_classes[' '] = m_classes['\r'] = CharClass::Blank;
    m_classes['"'] = CharClass::Quote;
    m_classes['#'] = CharClass::Comment;
    m_classes[0] = CharClass::EndOfFile;
    m_classes['\n'] = CharClass::EndOfLine;
    m_classes['-'] = CharClass::Minus;
    m_classes['.'] = CharClass::Point;
    Reset();
}

void CSourceBuffer::Reset()
{
    m_offset = 0;
    m_line = 1;
    m_column = 1;
    m_previousColumn = 1;
}

char CSourceBuffer::GetChar()
{
    if (AtEnd())
        return 0;
    const char c = m_text[m_offset++];
    if (c == '\n')
    {
        ++m_line;
        m_previousColumn = m_column;
        m_column = 1;
    }
    else if (c != '\r')
    {
        m_previousColumn = m_column;
        ++m_column;
    }
    return c;
}

void CSourceBuffer::UngetChar()
{
    if (m_offset == 0)
        return;
    const char c = m_text[--m_offset];
    if (c == '\n')
    {
        --m_line;
        m_column = m_previousColumn;
    }
    else if (c != '\r')
        --m_column;
}

CSourcePosition CSourceBuffer::GetPosition() const { return {m_line, m_column, static_cast<std::int32_t>(m_offset)}; }
