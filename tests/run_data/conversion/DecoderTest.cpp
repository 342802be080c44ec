#include "OlderFixtures.h"
#include "run_data/KVXArchive.h"
#include "run_data/conversion/Conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace older_test;

namespace
{

std::string Recorded(int n)
{
    // Noise around a slow wave, as a recorded waveform looks.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples;
    for (int i = 0; i < n; ++i)
        samples.push_back(std::sin(i * 0.01f) + noise(random));
    return FloatBytes(samples);
}

TEST(ImplodeBlocks, DecodeBackToTheirBytes)
{
    const std::string repetitive = std::string(50000, 'a') + std::string(50000, '\0');
    struct Case
    {
        const char* what;
        std::string raw;
    };
    const Case cases[] = {
        {"a few bytes", "abcdefgh"},
        {"recorded floats", Recorded(20000)},
        {"a block expanding over 8 times", repetitive},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string packed = Implode(c.raw);
        std::vector<char> out;
        ASSERT_EQ(ExplodeBlock(packed, out), EXPLODE_OK);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.raw);
        if (c.raw == repetitive)
        {
            EXPECT_GT(c.raw.size(), 8 * packed.size());
        }
    }
}

TEST(ImplodeBlocks, CraftedBlocksGiveTheirResultCodes)
{
    const std::string good = Implode(Recorded(500));
    std::string badMode = good;
    badMode[0] = 2;
    std::string badDictionary = good;
    badDictionary[1] = 7;
    std::string bothBad = good;
    bothBad[0] = 3;
    bothBad[1] = 3;
    struct Case
    {
        const char* what;
        std::string block;
        int code;
    };
    const Case cases[] = {
        {"fewer than 5 bytes", good.substr(0, 4), EXPLODE_TOO_SHORT},
        {"a literal mode other than 0 or 1", badMode, EXPLODE_BAD_LITERAL_MODE},
        {"a dictionary byte outside 4 to 6", badDictionary, EXPLODE_BAD_DICTIONARY},
        {"the literal mode is checked before the dictionary", bothBad, EXPLODE_BAD_LITERAL_MODE},
        {"a stream that breaks off before its end", good.substr(0, good.size() / 2), EXPLODE_FAILED},
        {"a stream cut short by a few bytes", good.substr(0, good.size() - 3), EXPLODE_FAILED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<char> out;
        EXPECT_EQ(ExplodeBlock(c.block, out), c.code);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ImplodeBlocks, ABlockCutAnywhereNeverDecodesToPartOfItsData)
{
    const std::string raw = Recorded(300) + std::string(400, 'x');
    const std::string packed = Implode(raw);
    for (std::size_t size = 5; size < packed.size(); ++size)
    {
        std::vector<char> out;
        const int code = ExplodeBlock(std::string_view(packed).substr(0, size), out);
        // Only a cut inside the end mark leaves every byte decoded.
        if (code == EXPLODE_OK)
            EXPECT_EQ(std::string(out.begin(), out.end()), raw) << "cut at " << size;
        else
            EXPECT_EQ(code, EXPLODE_FAILED) << "cut at " << size;
    }
}

TEST(ImplodeBlocks, RawDataIsNeverReturnedAsDecoded)
{
    // Bytes that look like a block head but are no stream: the library would copy them unchanged when asked
    // for exactly their size.
    const std::string raw = Bytes().Byte(0).Byte(4).Zeros(6).Append(std::string(200, '\x55'));
    std::vector<char> out;
    const int code = ExplodeBlock(raw, out);
    EXPECT_TRUE(code == EXPLODE_FAILED || std::string(out.begin(), out.end()) != raw);
}

TEST(RunBlocks, AreReadOneAfterTheOtherAndFailuresNameTheirCode)
{
    const std::string first = Implode("first block");
    const std::string second = Implode(Recorded(100));
    const std::string image = first + second + "\x09\x09\x09\x09\x09\x09";
    CKVXArchive archive(false);
    archive.OpenImage(image, "blocks");
    std::vector<char> out{'x'};
    EXPECT_EQ(DecompressRunBlock(out, archive, 0), "No data to extract");
    EXPECT_EQ(std::string(out.begin(), out.end()), "x");
    EXPECT_EQ(archive.GetPosition(), 0);
    EXPECT_EQ(DecompressRunBlock(out, archive, static_cast<std::int32_t>(first.size())), "");
    EXPECT_EQ(std::string(out.begin(), out.end()), "first block");
    EXPECT_EQ(DecompressRunBlock(out, archive, static_cast<std::int32_t>(second.size())), "");
    EXPECT_EQ(out.size(), 400u);
    EXPECT_EQ(DecompressRunBlock(out, archive, 6), "Error 2 decompressing runfile");
    EXPECT_NE(DecompressRunBlock(out, archive, 100).find("past the end"), std::string::npos);
}

} // namespace
