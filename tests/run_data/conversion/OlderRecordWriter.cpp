#include "OlderRecordWriter.h"

namespace older_test
{

RecordWriter& RecordWriter::VersionField()
{
    if (m_version == 6)
        m_bytes.Double(4.01);
    else if (m_version == 7)
        m_bytes.Double(4.11);
    else
        m_bytes.Int(m_version);
    return *this;
}

RecordWriter& RecordWriter::Int(std::int32_t v)
{
    m_bytes.Int(v);
    return *this;
}

RecordWriter& RecordWriter::UInt(std::uint32_t v)
{
    m_bytes.UInt(v);
    return *this;
}

RecordWriter& RecordWriter::Double(double v)
{
    m_bytes.Double(v);
    return *this;
}

RecordWriter& RecordWriter::Str(const std::string& text)
{
    if (m_version <= 7)
        m_bytes.OldStr(text);
    else
        m_bytes.Str(text);
    return *this;
}

RecordWriter& RecordWriter::Bool(bool v)
{
    if (m_version <= 7)
        m_bytes.Int(v ? 1 : 0);
    else
        m_bytes.Byte(v ? 1 : 0);
    return *this;
}

RecordWriter& RecordWriter::OldCount(std::uint32_t n)
{
    if (m_version <= 7)
        m_bytes.OldCount(n);
    else
        m_bytes.Int(static_cast<std::int32_t>(n));
    return *this;
}

RecordWriter& RecordWriter::Raw(const std::string& bytes)
{
    m_bytes.Append(bytes);
    return *this;
}

void RecordWriter::ElementHead(std::uint32_t id)
{
    if (m_version <= 14)
        Bool(false);
    else if (m_version == 15)
        m_bytes.Double(0.0);
    m_bytes.UInt(id);
}

RecordWriter& RecordWriter::Waveform(std::uint32_t id, double start, const std::vector<float>& samples)
{
    m_bytes.Int(2);
    ElementHead(id);
    if (m_version <= 7)
        m_bytes.OldCount(static_cast<std::uint32_t>(samples.size()));
    else
        m_bytes.UInt(static_cast<std::uint32_t>(samples.size()));
    m_bytes.Append(FloatBytes(samples));
    if (m_version <= 7)
        m_bytes.OldCount(1);
    else
        m_bytes.Int(1);
    m_bytes.Double(start).Double(0.001).Double(-1.0).Int(2).Double(0.0);
    if (m_version >= 13)
        m_bytes.Int(-1);
    return *this;
}

RecordWriter& RecordWriter::TextElement(std::uint32_t id, double time, const std::string& text)
{
    m_bytes.Int(3);
    ElementHead(id);
    Str(text);
    m_bytes.Double(time);
    return *this;
}

} // namespace older_test
