// Test-side writer of the archive records of versions 6 to 15: run records with the PreVer12 stream lists, and
// documents with the older folder model, in the field widths of each version.
#pragma once

#include "OlderFixtures.h"

namespace older_test
{

class RecordWriter
{
public:
    explicit RecordWriter(int version) : m_version(version) {}

    int Version() const { return m_version; }
    // The version field: the older double for versions 6 and 7, an int32 from 8 on.
    RecordWriter& VersionField();
    RecordWriter& Int(std::int32_t v);
    RecordWriter& UInt(std::uint32_t v);
    RecordWriter& Double(double v);
    RecordWriter& Str(const std::string& text);
    RecordWriter& Bool(bool v);
    // An old count: 16 bits up to version 7, an int32 from 8 on.
    RecordWriter& OldCount(std::uint32_t n);
    RecordWriter& Raw(const std::string& bytes);
    // An element with its type code: a regular waveform of the samples, or a text.
    RecordWriter& Waveform(std::uint32_t id, double start, const std::vector<float>& samples);
    RecordWriter& TextElement(std::uint32_t id, double time, const std::string& text);
    const std::string& Bytes() const { return m_bytes.Str(); }

private:
    void ElementHead(std::uint32_t id);

    int m_version;
    older_test::Bytes m_bytes;
};

} // namespace older_test
