/*
 * Checks the WAVE reader against files built byte by byte in memory, then against real files in a
 * temporary directory. ChunkBytes wraps data in a chunk, Format makes the body of a "fmt " chunk
 * and Riff joins chunks into a file, so a case can leave out, reorder or damage one part.
 * ParseWaveBytes is tested for the sound files and for the message of each kind of damage.
 * LoadWaveFile is tested for paths it must refuse and for a file written from MakeWaveBytes.
 */
#include "shell/WaveFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Appends the value with its lowest byte first, as RIFF stores numbers: 22050, or 0x5622, becomes
// 22 56 00 00.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The size field holds the real data size unless another one is declared, which lets a test make
// the header disagree with the data. UINT32_MAX means that none was given. Data of odd length gets
// a padding byte that the size does not count: three bytes are declared as 3 but take up four.
Bytes ChunkBytes(const char* id, const Bytes& data, std::uint32_t declared = UINT32_MAX)
{
    Bytes b(id, id + 4);
    Put32(b, declared == UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : declared);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// Builds the 16-byte PCM format body. Channels, block size and bits are written as one byte and a
// zero, so they must stay below 256. For one channel of 16 bits at 22050 the block size is 2 and
// the byte rate 44100.
Bytes Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes f{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(channels),
            0};
    Put32(f, rate);
    Put32(f, rate * channels * bits / 8);
    f.push_back(static_cast<std::uint8_t>(channels * bits / 8));
    f.push_back(0);
    f.push_back(static_cast<std::uint8_t>(bits));
    f.push_back(0);
    return f;
}

Bytes Riff(const char* form, const std::vector<Bytes>& chunks)
{
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    // The size counts the form name and the chunks but not these first eight bytes. The plain case
    // gives 4 + 24 + 12 = 40.
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

const Bytes kPcm16 = Format(1, 1, 22050, 16);
const Bytes kSamples{1, 2, 3, 4};
} // namespace

TEST(WaveFile, PcmFilesLoadWithOtherChunksSkipped)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::uint16_t channels;
        std::uint16_t bits;
    };
    // The three bytes in LIST force a padding byte. A reader that did not step over it would look
    // for "fmt " one byte too early.
    const Case cases[] = {
        {"plain", Riff("WAVE", {ChunkBytes("fmt ", kPcm16), ChunkBytes("data", kSamples)}), 1, 16},
        {"LIST before fmt, fact between",
         Riff("WAVE", {ChunkBytes("LIST", {9, 9, 9}), ChunkBytes("fmt ", Format(1, 2, 8000, 8)),
                       ChunkBytes("fact", {0, 0, 0, 0}), ChunkBytes("data", kSamples)}),
         2, 8},
    };
    for (const Case& c : cases)
    {
        CWaveData wave;
        std::string error;
        EXPECT_TRUE(ParseWaveBytes(c.file, wave, error)) << c.name << ": " << error;
        EXPECT_EQ(wave.m_samples, kSamples) << c.name;
        EXPECT_EQ(wave.m_nChannels, c.channels) << c.name;
        EXPECT_EQ(wave.m_nBitsPerSample, c.bits) << c.name;
    }
}

TEST(WaveFile, DamagedOrForeignFilesGiveTheirMessages)
{
    // The header promises 4000 bytes but four follow.
    Bytes truncatedData = Riff("WAVE", {ChunkBytes("fmt ", kPcm16), ChunkBytes("data", kSamples, 4000)});
    struct Case
    {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The data chunk is looked for after the format chunk, so a file with data first gets the same
    // message as one with no data at all. The short format body has 4 bytes instead of 16.
    const Case cases[] = {
        {"empty", {}, "This is not a WAVE file."},
        {"AVI form", Riff("AVI ", {ChunkBytes("fmt ", kPcm16)}), "This is not a WAVE file."},
        {"no fmt", Riff("WAVE", {ChunkBytes("data", kSamples)}), "WAVE file is corrupted."},
        {"short fmt", Riff("WAVE", {ChunkBytes("fmt ", {1, 0, 1, 0}), ChunkBytes("data", kSamples)}),
         "WAVE file is corrupted."},
        {"compressed", Riff("WAVE", {ChunkBytes("fmt ", Format(2, 1, 22050, 4)), ChunkBytes("data", kSamples)}),
         "The file is not a PCM file."},
        {"no data", Riff("WAVE", {ChunkBytes("fmt ", kPcm16)}), "WAVE file has no data chunk."},
        {"data before fmt", Riff("WAVE", {ChunkBytes("data", kSamples), ChunkBytes("fmt ", kPcm16)}),
         "WAVE file has no data chunk."},
        {"empty data", Riff("WAVE", {ChunkBytes("fmt ", kPcm16), ChunkBytes("data", {})}),
         "The data chunk has no data."},
        {"data size beyond the file", truncatedData, "Failed to read data chunk."},
        {"fmt size beyond the file", Riff("WAVE", {ChunkBytes("fmt ", kPcm16, 100000)}),
         "Failed to read format chunk."},
    };
    for (const Case& c : cases)
    {
        CWaveData wave;
        std::string error;
        EXPECT_FALSE(ParseWaveBytes(c.file, wave, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // A refused file must leave no samples behind, even when the fault lies in the data chunk
        // itself.
        EXPECT_TRUE(wave.m_samples.empty()) << c.name;
    }
}

TEST(WaveFile, MissingFileNamesThePathAndWrittenFilesReadBack)
{
    kivex_test::TempDir dir;
    CWaveData wave;
    std::string error;
    EXPECT_FALSE(LoadWaveFile(dir / "none.wav", wave, error));
    EXPECT_EQ(error, "Failed to open file: " + (dir / "none.wav"));

    // Read on the UI thread: a pipe, an endless device or a file of more than 8 MB is refused at once.
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    kivex_test::WriteFile(dir / "huge.wav", "");
    // One byte over the limit: 8 << 20 is 8388608, and the file is made 8388609 bytes long without
    // writing them.
    std::filesystem::resize_file(dir / "huge.wav", (8u << 20) + 1);
    // Nobody writes to the pipe, so a plain blocking open would hang the test here, and reading
    // the zero device to its end would not finish. All three get the same message as a missing
    // file.
    for (const char* name : {"pipe.wav", "zero.wav", "huge.wav"})
    {
        EXPECT_FALSE(LoadWaveFile(dir / name, wave, error)) << name;
        EXPECT_EQ(error, "Failed to open file: " + (dir / name));
    }

    const Bytes bytes = MakeWaveBytes({100, -100, 32000}, 44100);
    kivex_test::WriteFile(dir / "a.wav", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(LoadWaveFile(dir / "a.wav", wave, error)) << error;
    EXPECT_EQ(wave.m_nSampleRate, 44100u);
    // Three samples of 16 bits take six bytes.
    EXPECT_EQ(wave.m_samples.size(), 6u);
}
