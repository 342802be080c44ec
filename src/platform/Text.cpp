#include "platform/Text.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace platform
{
namespace
{
// Unicode code points of bytes 0x80..0x9f; 0 where Windows-1252 has no character.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i. A byte that starts no valid sequence decodes as itself.
char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size())
    {
        ++i;
        return b0;
    }
    char32_t c = b0 & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k)
    {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
        {
            ++i;
            return b0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return c;
}

// Marks a character of a path that Windows-1252 has no byte for: the byte 0x81, which Windows-1252 leaves
// undefined, followed by the character's own UTF-8 bytes.
constexpr unsigned char kKeptCharacter = 0x81;

// The length of the kept character at text[i] (its mark included), or 0 when text[i] starts none.
std::size_t KeptCharacterLength(std::string_view text, std::size_t i)
{
    if (static_cast<unsigned char>(text[i]) != kKeptCharacter || i + 1 >= text.size())
        return 0;
    std::size_t next = i + 1;
    const char32_t c = DecodeUtf8(text, next);
    return c >= 0x100 && next - (i + 1) > 1 ? next - i : 0;
}

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Runs f with the calling thread's locale set to "C", leaving the process locale alone.
template <typename F>
auto WithCLocale(F f)
{
    locale_t previous = uselocale(CLocale());
    auto result = f();
    uselocale(previous);
    return result;
}
} // namespace

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (const std::size_t kept = KeptCharacterLength(text, i))
        {
            out.append(text.substr(i + 1, kept - 1));
            i += kept - 1;
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0)
            c = kHigh[b - 0x80] ? kHigh[b - 0x80] : b;
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text, bool* lossless)
{
    std::string out;
    out.reserve(text.size());
    bool ok = true;
    for (std::size_t i = 0; i < text.size();)
    {
        const char32_t c = DecodeUtf8(text, i);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = 0;
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] == c)
                mapped = static_cast<char>(0x80 + k);
        if (!mapped)
        {
            ok = false;
            mapped = '?';
        }
        out += mapped;
    }
    if (lossless)
        *lossless = ok;
    return out;
}

std::string PathToText(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();)
    {
        const std::size_t from = i;
        bool lossless = true;
        const char32_t c = DecodeUtf8(path, i);
        const std::string one = Utf8ToCp1252(path.substr(from, i - from), &lossless);
        if (lossless || c < 0x100)
            out += one;
        else
            out.append(1, static_cast<char>(kKeptCharacter)).append(path.substr(from, i - from));
    }
    return out;
}

std::string FormatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = WithCLocale([&] {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        if (n > 0)
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        return text;
    });
    va_end(args);
    return out;
}

std::string FormatTimeC(const char* format, const std::tm& time)
{
    return WithCLocale([&] {
        char text[500];
        const std::size_t n = std::strftime(text, sizeof text, format, &time);
        return std::string(text, n);
    });
}

std::optional<int> ScanInt(std::string_view text)
{
    std::string copy(text);
    return WithCLocale([&]() -> std::optional<int> {
        int value = 0;
        if (std::sscanf(copy.c_str(), "%d", &value) != 1)
            return std::nullopt;
        return value;
    });
}

std::optional<double> ScanDouble(std::string_view text)
{
    std::string copy(text);
    // Accept a decimal comma written under another locale: the first ',' that follows a digit becomes '.'.
    std::size_t start = copy.find_first_not_of(" \t\r\n");
    if (start != std::string::npos)
    {
        std::size_t i = start;
        if (i < copy.size() && (copy[i] == '+' || copy[i] == '-'))
            ++i;
        while (i < copy.size() && copy[i] >= '0' && copy[i] <= '9')
            ++i;
        if (i < copy.size() && copy[i] == ',' && copy.find('.') == std::string::npos)
            copy[i] = '.';
    }
    return WithCLocale([&]() -> std::optional<double> {
        double value = 0;
        // "nan", "inf" and numbers beyond the double range are not values anyone set.
        if (std::sscanf(copy.c_str(), "%lf", &value) != 1 || !std::isfinite(value))
            return std::nullopt;
        return value;
    });
}

} // namespace platform
