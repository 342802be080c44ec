// The bytes waiting in one pipe of the simulated board: appended at the end, taken from the front, and always
// readable as one contiguous block so that records and lines can be parsed in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace dapsim
{

class CPipeBuffer
{
public:
    std::size_t Size() const { return m_data.size() - m_head; }
    bool Empty() const { return Size() == 0; }
    std::span<const std::uint8_t> Bytes() const { return {m_data.data() + m_head, Size()}; }

    void Append(const void* data, std::size_t count)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_data.insert(m_data.end(), bytes, bytes + count);
    }
    // Copies up to count bytes from the front and drops them; returns how many.
    std::size_t Take(void* out, std::size_t count)
    {
        const std::size_t n = std::min(count, Size());
        if (n > 0)
            std::memcpy(out, m_data.data() + m_head, n);
        Drop(n);
        return n;
    }
    void Drop(std::size_t count)
    {
        m_head += std::min(count, Size());
        // Taken bytes are released once they are most of the block, so the cost stays linear.
        if (m_head == m_data.size())
            Clear();
        else if (m_head > kCompactAt && m_head * 2 > m_data.size())
        {
            m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_head));
            m_head = 0;
        }
    }
    void Clear()
    {
        m_data.clear();
        m_head = 0;
    }

private:
    static constexpr std::size_t kCompactAt = 64 * 1024;
    std::vector<std::uint8_t> m_data;
    std::size_t m_head = 0;
};

} // namespace dapsim
