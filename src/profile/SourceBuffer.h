// The text of one profile while it is translated: hands out its characters one at a time, steps back by one,
// classifies bytes for the scanner and keeps the line, column and offset of the read point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct CSourcePosition
{
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::int32_t offset = 0;

    bool operator==(const CSourcePosition&) const = default;
};

// Character classes of the scanner.
enum class CharClass : int
{
    Letter = 0,
    Digit = 1,
    Special = 2, // ( ) ,
    Blank = 3,   // TAB, space, carriage return
    Quote = 4,
    Comment = 5, // #
    Invalid = 6,
    EndOfFile = 7, // NUL
    EndOfLine = 8, // line feed
    Minus = 9,
    Point = 10,
};

class CSourceBuffer
{
public:
    explicit CSourceBuffer(std::string_view text);
    virtual ~CSourceBuffer() = default;

    void Reset();
    // The next character; 0 once the appended NUL has been read (and nothing changes then).
    char GetChar();
    // Steps back over the last character read; also after a GetChar that returned 0 at the end.
    void UngetChar();
    bool AtEnd() const { return m_offset >= m_text.size(); }
    bool AtStart() const { return m_offset == 0; }
    CharClass GetClass(char c) const { return m_classes[static_cast<unsigned char>(c)]; }
    CSourcePosition GetPosition() const;

private:
    std::string m_text; // the profile text and one NUL as the end-of-file mark
    std::array<CharClass, 256> m_classes;
    std::size_t m_offset = 0;
    int m_line = 1;
    int m_column = 1;
    // The column before the last read: what stepping back over a line feed restores.
    int m_previousColumn = 1;
};
