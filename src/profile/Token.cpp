#include "profile/Token.h"

#include "modules/Keywords.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <strings.h>

namespace Kivex
{
namespace
{
// The value of a number as the scanner reads it: C-locale conversion of the longest valid prefix, independent of
// the process's locale. A number too large for a double gives infinity, one too small zero.
double ScanNumberText(std::string_view text)
{
    double value = 0.0;
    // "5." and ".5" are numbers; "-", "." and "-." read as 0, as the C library's conversion gives.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
    {
        const std::string_view whole = text.substr(0, text.find('.'));
        const bool overflow = whole.find_first_of("123456789") != std::string_view::npos;
        const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        return text.starts_with('-') ? -magnitude : magnitude;
    }
    return result.ec == std::errc() ? value : 0.0;
}
} // namespace

bool CToken::Scan(CSourceBuffer& buffer)
{
    m_start = buffer.GetPosition();
    m_text.clear();
    m_value = 0.0;
    return true;
}

bool CToken::Finish(CSourceBuffer& buffer, int type)
{
    m_type = type;
    m_end = buffer.GetPosition();
    return type != kTokenError;
}

bool CWordToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    for (;;)
    {
        const char c = buffer.GetChar();
        const CharClass cls = buffer.GetClass(c);
        if (cls != CharClass::Letter && cls != CharClass::Digit)
        {
            buffer.UngetChar();
            break;
        }
        m_text += c;
    }
    for (int code = 0; code < kKeywordCount; ++code)
    {
        if (m_text.size() == kKeywords[code].size() &&
            strncasecmp(m_text.c_str(), kKeywords[code].data(), m_text.size()) == 0)
            return Finish(buffer, code);
    }
    return Finish(buffer, kTokenError);
}

bool CNumberToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    bool point = false;
    for (bool first = true;; first = false)
    {
        const char c = buffer.GetChar();
        const CharClass cls = buffer.GetClass(c);
        const bool sign = first && cls == CharClass::Minus;
        if (cls != CharClass::Digit && cls != CharClass::Point && !sign)
        {
            buffer.UngetChar();
            break;
        }
        m_text += c;
        if (cls == CharClass::Point)
        {
            if (point)
                return Finish(buffer, kTokenError);
            point = true;
        }
    }
    m_value = ScanNumberText(m_text);
    // A number beyond the range of a double is refused rather than carried on as infinity.
    return Finish(buffer, std::isfinite(m_value) ? kTokenNumber : kTokenError);
}

bool CSpecialToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    const char c = buffer.GetChar();
    m_text = c;
    switch (c)
    {
    case '(': return Finish(buffer, kTokenLeftParen);
    case ')': return Finish(buffer, kTokenRightParen);
    case ',': return Finish(buffer, kTokenComma);
    default: return Finish(buffer, kTokenError);
    }
}

bool CEndOfLineToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    buffer.GetChar();
    return Finish(buffer, kTokenEndOfLine);
}

bool CEndOfFileToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    buffer.GetChar();
    return Finish(buffer, kTokenEndOfFile);
}

bool CStringToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    buffer.GetChar(); // the opening quote
    for (;;)
    {
        const char c = buffer.GetChar();
        if (c == '"')
            return Finish(buffer, kTokenString);
        if (c == '\0' || c == '\n' || c == '\r')
        {
            // A string cannot span lines; the line end is still delivered as its own token.
            buffer.UngetChar();
            return Finish(buffer, kTokenError);
        }
        m_text += c;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126)
            return Finish(buffer, kTokenError);
    }
}

bool CErrorToken::Scan(CSourceBuffer& buffer)
{
    CToken::Scan(buffer);
    m_text = buffer.GetChar();
    return Finish(buffer, kTokenError);
}

} // namespace Kivex
