/*
 * Turns the items of a form into the bytes of a ".frm" file and back. Store tidies the item list
 * and writes it through PutLE and PutString. Load walks the bytes with a Reader, whose getters
 * give an empty optional once the bytes run short, and gathers the items in a local list that
 * replaces m_items only at the end. LoadFile puts a size-limited file read in front of Load.
 */
#include "modules/FRMParam.h"

#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <cstdint>
#include <optional>

namespace
{
// Least significant byte first: 0x1234 in 2 bytes gives 34, then 12. Higher bytes are dropped, so
// the caller picks a width that holds the value.
void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The shortest of three length prefixes is used: 200 takes one byte, 300 becomes FF 2C 01, and
// 65534 becomes FF FF FF FE FF 00 00, because 0xFFFE in the two-byte place would read back as the
// 16-bit-character mark.
void PutString(std::string& out, const std::string& text)
{
    const std::size_t n = text.size();
    if (n < 0xFF)
        PutLE(out, static_cast<std::uint32_t>(n), 1);
    else if (n < 0xFFFE)
    {
        PutLE(out, 0xFF, 1);
        PutLE(out, static_cast<std::uint32_t>(n), 2);
    }
    else
    {
        PutLE(out, 0xFF, 1);
        PutLE(out, 0xFFFF, 2);
        PutLE(out, static_cast<std::uint32_t>(n), 4);
    }
    out += text;
}

// Reads the archive's fields, each checked against the bytes that remain.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> Get(int width)
    {
        // m_pos never passes the end, so this subtraction cannot wrap. On failure the position
        // stays where it was.
        if (m_bytes.size() - m_pos < static_cast<std::size_t>(width))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_pos + i])) << (8 * i);
        m_pos += width;
        return value;
    }

    std::size_t Remaining() const { return m_bytes.size() - m_pos; }

    std::optional<std::string> GetString()
    {
        bool wide = false;
        std::optional<std::uint32_t> length = GetLength();
        if (length == 0xFFFFFFFEu) // the mark of a 16-bit-character string, then its own length prefix
        {
            wide = true;
            length = GetLength();
        }
        // Fails when the prefix was cut short, or when a second mark stands where the length
        // belongs.
        if (!length || *length == 0xFFFFFFFEu)
            return std::nullopt;
        const std::size_t unit = wide ? 2 : 1;
        // The length counts characters, not bytes. Dividing what remains, rather than doubling the
        // length, avoids an overflow where size_t has 32 bits.
        if (*length > Remaining() / unit)
            return std::nullopt;
        std::string text;
        if (!wide)
            text = std::string(m_bytes.substr(m_pos, *length));
        else
            text = Narrow(m_bytes.substr(m_pos, *length * 2));
        m_pos += *length * unit;
        return text;
    }

private:
    // The length prefix; 0xFFFFFFFE stands for the 16-bit-character mark.
    std::optional<std::uint32_t> GetLength()
    {
        // Each width has an escape value that leads to the next: 0xFF to two bytes, 0xFFFF to
        // four.
        const auto b = Get(1);
        if (!b || *b != 0xFF)
            return b;
        const auto w = Get(2);
        if (!w || *w < 0xFFFE)
            return w;
        if (*w == 0xFFFE)
            return 0xFFFFFFFEu;
        return Get(4);
    }

    static std::string Narrow(std::string_view utf16le)
    {
        std::string utf8;
        for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2)
        {
            // The bytes E9 00 give 0xE9, which becomes C3 A9 in UTF-8 before the conversion to
            // code page 1252.
            const auto c = static_cast<unsigned>(static_cast<unsigned char>(utf16le[i])) |
                           (static_cast<unsigned>(static_cast<unsigned char>(utf16le[i + 1])) << 8);
            if (c < 0x80)
                utf8 += static_cast<char>(c);
            else if (c < 0x800)
            {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return platform::Utf8ToCp1252(utf8);
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // A non-blank character exists here, so the second search cannot fail.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
} // namespace

std::string CFRMParam::Store()
{
    std::vector<CFRMItem> kept;
    for (CFRMItem& item : m_items)
    {
        // The trimming changes the form itself, not just the output, so m_items matches the
        // written bytes afterwards.
        item.m_strLabel = Trim(item.m_strLabel);
        if (!item.m_strLabel.empty())
            kept.push_back(item);
    }
    m_items = std::move(kept);

    std::string out;
    // A count of 0xFFFF needs the long form too, since that value announces the 32-bit count.
    if (m_items.size() < 0xFFFF)
        PutLE(out, static_cast<std::uint32_t>(m_items.size()), 2);
    else
    {
        PutLE(out, 0xFFFF, 2);
        PutLE(out, static_cast<std::uint32_t>(m_items.size()), 4);
    }
    for (const CFRMItem& item : m_items)
    {
        PutString(out, item.m_strLabel);
        PutString(out, item.m_strDefault);
        PutLE(out, static_cast<std::uint32_t>(item.m_nType), 4);
        PutLE(out, item.m_color, 4);
    }
    return out;
}

bool CFRMParam::Load(std::string_view bytes)
{
    constexpr std::size_t kSmallestItem = 1 + 1 + 4 + 4;
    Reader reader(bytes);
    std::optional<std::uint32_t> count = reader.Get(2);
    if (count == 0xFFFF)
        count = reader.Get(4);
    // An item takes at least 10 bytes, so a count of 3 with 25 bytes left is refused before
    // reserve can ask for memory on the word of a false count.
    if (!count || *count > reader.Remaining() / kSmallestItem)
        return false;
    std::vector<CFRMItem> items;
    items.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        auto label = reader.GetString();
        // Each read depends on the one before, so a single test of color covers all four.
        auto defaultValue = label ? reader.GetString() : std::nullopt;
        const auto type = defaultValue ? reader.Get(4) : std::nullopt;
        const auto color = type ? reader.Get(4) : std::nullopt;
        if (!color)
            return false;
        items.emplace_back(std::move(*label), std::move(*defaultValue), static_cast<int>(*type), *color);
    }
    m_items = std::move(items);
    return true;
}

bool CFRMParam::LoadFile(const std::filesystem::path& path)
{
    std::string bytes;
    std::string error;
    return platform::ReadRegularFile(path, platform::kMaxFormFileBytes, bytes, error) && Load(bytes);
}
