/*
 * Turns the bytes of a RIFF/WAVE file into a CWaveData and builds such bytes from 16-bit samples.
 * Loading reads the whole file into memory and hands it to the parser, which searches the chunk
 * list twice: first for the format, then onward from there for the data. Numbers are read and
 * written byte by byte in little-endian order, so the result does not depend on the processor. The
 * functions share no state.
 */
#include "shell/WaveFile.h"

#include "platform/RegularFile.h"

#include <cstring>

namespace
{
constexpr std::uint16_t kPcmFormatTag = 1;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kMinFormatSize = 16;

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct Chunk
{
    std::size_t dataOffset = 0;
    std::size_t size = 0;
    bool truncated = false; // the declared size runs past the end of its parent
};

// Searches the chunk with the id among the chunks from 'begin' to 'end' (chunks are padded to even sizes).
bool FindChunk(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, const char* id, Chunk& found)
{
    std::size_t pos = begin;
    // The eight header bytes must fit before 'end', so the reads below stay inside the vector and
    // end - dataOffset cannot wrap below zero. A 'begin' past 'end' simply finds nothing.
    while (pos + kChunkHeaderSize <= end)
    {
        const std::uint32_t size = ReadU32(&bytes[pos + 4]);
        const std::size_t dataOffset = pos + kChunkHeaderSize;
        const bool truncated = size > end - dataOffset;
        if (std::memcmp(&bytes[pos], id, 4) == 0)
        {
            found = {dataOffset, truncated ? end - dataOffset : size, truncated};
            return true;
        }
        // After a chunk that is cut short there is no next header to step to.
        if (truncated)
            return false;
        // An odd size is followed by one pad byte that it does not count: data at offset 20 with
        // size 5 puts the next header at 26.
        pos = dataOffset + size + (size & 1u);
    }
    return false;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutId(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}
} // namespace

bool ParseWaveBytes(const std::vector<std::uint8_t>& bytes, CWaveData& wave, std::string& error)
{
    // Clearing first keeps nothing from an earlier load. The samples are assigned last, so they
    // are empty after a failure, while format fields may already be set.
    wave = CWaveData();
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
    {
        error = "This is not a WAVE file.";
        return false;
    }
    // The RIFF chunk may claim more than the file holds; only the bytes that exist are searched.
    const std::size_t riffEnd = std::min<std::size_t>(bytes.size(), std::size_t{8} + ReadU32(&bytes[4]));
    Chunk fmt;
    // The size tested is what is really there: a chunk that declares 40 bytes with 10 left is
    // reported as corrupted, one with 20 left as a failed read below.
    if (!FindChunk(bytes, 12, riffEnd, "fmt ", fmt) || fmt.size < kMinFormatSize)
    {
        error = "WAVE file is corrupted.";
        return false;
    }
    if (fmt.truncated)
    {
        error = "Failed to read format chunk.";
        return false;
    }
    // At least 16 bytes are present here, so the highest field read, two bytes at offset 14, is in
    // range.
    const std::uint8_t* f = &bytes[fmt.dataOffset];
    wave.m_nFormatTag = ReadU16(f);
    if (wave.m_nFormatTag != kPcmFormatTag)
    {
        error = "The file is not a PCM file.";
        return false;
    }
    wave.m_nChannels = ReadU16(f + 2);
    wave.m_nSampleRate = ReadU32(f + 4);
    wave.m_nBitsPerSample = ReadU16(f + 14);
    wave.m_format.assign(f, f + fmt.size);

    // The data chunk is searched after the format chunk only.
    const std::size_t afterFmt = fmt.dataOffset + fmt.size + (fmt.size & 1u);
    Chunk data;
    if (!FindChunk(bytes, afterFmt, riffEnd, "data", data))
    {
        error = "WAVE file has no data chunk.";
        return false;
    }
    // A declared size above zero with no bytes left also gives size 0 but counts as a failed read,
    // hence the test of truncated.
    if (data.size == 0 && !data.truncated)
    {
        error = "The data chunk has no data.";
        return false;
    }
    if (data.truncated)
    {
        error = "Failed to read data chunk.";
        return false;
    }
    wave.m_samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data.dataOffset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(data.dataOffset + data.size));
    return true;
}

bool LoadWaveFile(const std::string& path, CWaveData& wave, std::string& error)
{
    // Read on the UI thread: a pipe or a device named as a sound must not block or fill the memory.
    std::string text;
    std::string reason;
    if (!platform::ReadRegularFile(path, platform::kMaxSoundFileBytes, text, reason))
    {
        error = "Failed to open file: " + path;
        return false;
    }
    return ParseWaveBytes(std::vector<std::uint8_t>(text.begin(), text.end()), wave, error);
}

std::vector<std::uint8_t> MakeWaveBytes(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate)
{
    // 1000 samples give 2000 data bytes, a RIFF size of 2036 (everything after the first eight
    // bytes) and 2044 bytes in all.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataSize);
    PutId(out, "RIFF");
    PutU32(out, 36 + dataSize);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, kPcmFormatTag);
    PutU16(out, 1);
    PutU32(out, sampleRate);
    // Bytes per second, followed by bytes per sample frame: one channel of two bytes.
    PutU32(out, sampleRate * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    PutId(out, "data");
    PutU32(out, dataSize);
    for (std::int16_t s : samples)
        PutU16(out, static_cast<std::uint16_t>(s));
    return out;
}
