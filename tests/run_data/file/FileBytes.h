// Hand-made experiment-file bytes for tests, written field by field as the layout gives them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvx_test
{

class FileBytes
{
public:
    FileBytes& Int(std::int32_t v) { return Raw(v); }
    FileBytes& UInt(std::uint32_t v) { return Raw(v); }
    FileBytes& Double(double v) { return Raw(v); }
    FileBytes& Float(float v) { return Raw(v); }
    FileBytes& Byte(std::uint8_t v) { return Raw(v); }
    FileBytes& Str(const std::string& text)
    {
        Int(static_cast<std::int32_t>(text.size()));
        m_bytes += text;
        return *this;
    }
    // A count of elements, children, samples, times or IDs: its offset is remembered, so tests can damage it.
    FileBytes& Count(std::int32_t n)
    {
        m_counts.push_back(m_bytes.size());
        return Int(n);
    }
    FileBytes& Append(const FileBytes& other)
    {
        for (std::size_t at : other.m_counts)
            m_counts.push_back(m_bytes.size() + at);
        m_bytes += other.m_bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }
    const std::vector<std::size_t>& CountOffsets() const { return m_counts; }

private:
    template <typename T>
    FileBytes& Raw(T v)
    {
        char raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        m_bytes.append(raw, sizeof v);
        return *this;
    }

    std::string m_bytes;
    std::vector<std::size_t> m_counts;
};

} // namespace kvx_test
