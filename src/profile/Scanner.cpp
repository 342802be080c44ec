#include "profile/Scanner.h"

CScanner::CScanner(CSourceBuffer& buffer) : m_buffer(buffer) { m_buffer.Reset(); }

bool CScanner::GetToken(Kivex::CToken*& token)
{
    SkipBlanks();
    SkipComment();
    const char c = m_buffer.GetChar();
    m_buffer.UngetChar();
    token = &ChooseToken(m_buffer.GetClass(c));
    return token->Scan(m_buffer);
}

void CScanner::SkipBlanks()
{
    while (m_buffer.GetClass(m_buffer.GetChar()) == CharClass::Blank)
    {
    }
    m_buffer.UngetChar();
}

void CScanner::SkipComment()
{
    const char c = m_buffer.GetChar();
    if (m_buffer.GetClass(c) != CharClass::Comment)
    {
        m_buffer.UngetChar();
        return;
    }
    for (;;)
    {
        const char next = m_buffer.GetChar();
        if (next == '\n')
        {
            m_buffer.UngetChar(); // the line end becomes its own token
            return;
        }
        if (next == '\0')
            return;
    }
}

Kivex::CToken& CScanner::ChooseToken(CharClass cls)
{
    switch (cls)
    {
    case CharClass::Letter: return m_word;
    case CharClass::Digit:
    case CharClass::Minus:
    case CharClass::Point: return m_number;
    case CharClass::Special: return m_special;
    case CharClass::Quote: return m_string;
    case CharClass::EndOfFile: return m_endOfFile;
    case CharClass::EndOfLine: return m_endOfLine;
    default: return m_error;
    }
}
