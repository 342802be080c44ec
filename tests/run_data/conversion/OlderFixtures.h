// Test-side writers of the older file layouts (run files of versions 1 to 11, the older folder model of
// versions 12 to 15, Drever trace files), written field by field from the layouts, apart from the readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace older_test
{

// Little-endian bytes, field by field.
class Bytes
{
public:
    Bytes& Int(std::int32_t v) { return Raw(v); }
    Bytes& UInt(std::uint32_t v) { return Raw(v); }
    Bytes& Short(std::int16_t v) { return Raw(v); }
    Bytes& Word(std::uint16_t v) { return Raw(v); }
    Bytes& Double(double v) { return Raw(v); }
    Bytes& Float(float v) { return Raw(v); }
    Bytes& Byte(std::uint8_t v) { return Raw(v); }
    Bytes& Zeros(std::size_t n)
    {
        m_bytes.append(n, '\0');
        return *this;
    }
    // A text in a field of fixed size, zero-filled.
    Bytes& Text(const std::string& text, std::size_t size)
    {
        m_bytes += text.substr(0, size);
        return Zeros(size - std::min(size, text.size()));
    }
    Bytes& Append(const std::string& raw)
    {
        m_bytes += raw;
        return *this;
    }
    // The string of the archive: int32 length and the bytes.
    Bytes& Str(const std::string& text) { return Int(static_cast<std::int32_t>(text.size())).Append(text); }
    // The string of files of versions 7 and lower: a byte length (0xFF escapes to 16 bits).
    Bytes& OldStr(const std::string& text)
    {
        if (text.size() < 0xFF)
            Byte(static_cast<std::uint8_t>(text.size()));
        else
            Byte(0xFF).Word(static_cast<std::uint16_t>(text.size()));
        return Append(text);
    }
    // The count of files of versions 7 and lower: 16 bits, 0xFFFF escaping to 32.
    Bytes& OldCount(std::uint32_t n)
    {
        if (n < 0xFFFF)
            return Word(static_cast<std::uint16_t>(n));
        return Word(0xFFFF).UInt(n);
    }
    std::size_t Size() const { return m_bytes.size(); }
    const std::string& Str() const { return m_bytes; }
    operator const std::string&() const { return m_bytes; }

private:
    template <typename T>
    Bytes& Raw(T v)
    {
        char raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        m_bytes.append(raw, sizeof v);
        return *this;
    }

    std::string m_bytes;
};

// Compresses a block with the library; the test fails when the block does not decode back (the library
// stores a block it cannot shrink raw).
std::string Implode(const std::string& raw);

// Floats as raw bytes.
std::string FloatBytes(const std::vector<float>& values);

// A spike record of versions 3 to 5: start, source value, sample count, offset, window-filter bits.
std::string SpikeRecord(double start, double source, std::int16_t n, std::int32_t offset, std::uint16_t bits);

// A run file of versions 1 and 2: the 52-byte header, then the twelve blocks (empty ones take no room).
std::string RunFileV1(const std::vector<std::string>& components, std::int32_t firstWord = 1);

// Blocks of a version 3 or 4 run file, in header order: Run ID, spike index, spike waveforms, temperature
// index, temperature waveforms, events. Empty blocks are absent.
struct RunFileV3Blocks
{
    std::string runID, spikeIndex, spikeWaveforms, temperatureIndex, temperatureWaveforms, events;
};
std::string RunFileV3(const RunFileV3Blocks& blocks, double headerVersion = 2.0);

// A version 5 run file: the run summary is stored raw, the rest compressed; data streams as (index,
// waveforms) pairs.
struct RunFileV5Blocks
{
    std::string summary, events, spikeIndex, spikeWaveforms;
    std::vector<std::pair<std::string, std::string>> dataStreams;
};
std::string RunFileV5(const RunFileV5Blocks& blocks);
// The 624-byte head of the run summary.
std::string InfoHeader(bool raw, const std::string& date, const std::string& time);
// The 64-byte head of a data stream's waveform block.
std::string DataHeader(std::int32_t kind, std::uint32_t rgb, bool points, const std::string& name);

// A Drever trace file: the header fields the import reads, then the traces padded to 128-byte blocks.
std::string EstFile(const std::string& series, const std::string& start, std::int16_t samples,
                    const std::vector<std::vector<std::int16_t>>& traces, std::int32_t period);

} // namespace older_test
