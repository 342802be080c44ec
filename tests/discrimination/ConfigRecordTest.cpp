/*
 * Checks the byte layout of the record that DISCRIM_CONFIG_TAG writes: 552 bytes with its fields
 * at fixed offsets. Each test fills a configuration, calls Write and reads the bytes back at
 * literal offsets, so a change in field order, width or padding fails here. The record is a
 * 40-byte header, four filters of 104 bytes from offset 40 and four latency entries of 24 bytes
 * from offset 456.
 */
#include "discrimination/DiscrimConfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Copies the bytes out instead of casting the pointer, so the offset need not suit V's alignment.
// The caller keeps offset + sizeof(V) within the record; nothing here checks it.
template <typename V>
V At(const DISCRIM_CONFIG_TAG::Bytes& b, std::size_t offset)
{
    V v{};
    std::memcpy(&v, b.data() + offset, sizeof(V));
    return v;
}

bool ZeroBetween(const DISCRIM_CONFIG_TAG::Bytes& b, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}
} // namespace

// The primary display's cursor 1 at 1.2 ms and -0.35 V, cursor 2 at 2.0 ms, sweep 4 and "Negative Crossing".
TEST(ConfigRecord, HeaderFieldsAreWrittenByteForByte)
{
    DISCRIM_CONFIG_TAG c;
    c.sweep = 4.0;
    c.thresholdTime = 1.2;
    c.trigger = DiscrimTrigger::NegativeCrossing;
    c.thresholdLevel = -0.35;
    c.cursorDistance = 2.0 - 1.2;
    c.filters[0].on = 1;
    c.filters[0].triggerOut = -1;
    const auto b = c.Write();
    ASSERT_EQ(b.size(), 552u);
    // Golden bytes of the first 40: doubles little-endian, int16 -101 = 0xff9b, padding zero.
    const std::uint8_t golden[40] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40, // 4.0
        0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xf3, 0x3f, // 1.2
        0x9b, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // -101
        0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xd6, 0xbf, // -0.35
        0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xe9, 0x3f, // 0.8 (as 2.0 - 1.2 rounds)
    };
    EXPECT_EQ(std::memcmp(b.data(), golden, 32), 0);
    EXPECT_EQ(At<double>(b, 32), 2.0 - 1.2);
    EXPECT_EQ(At<std::int16_t>(b, 40), 1);
    EXPECT_EQ(At<std::int16_t>(b, 42), -1);
}

TEST(ConfigRecord, WindowsLatencyAndClosedFiltersLandAtTheirOffsets)
{
    DISCRIM_CONFIG_TAG c;
    c.filters[0].on = 1;
    // Filter 2 open with window 3 enabled, its levels given as 0.2 and -0.1.
    c.filters[2].on = 1;
    c.filters[2].triggerOut = 5;
    c.filters[2].windows[2] = {1, 1.5, -0.1, 0.2};
    // The limits are given high first; the record holds 80 at 512 and 120 at 520, so they are put
    // in order on the way.
    c.latency[2] = DISCRIM_LATENCY_TAG::Make(0, 120, 80);
    // A closed filter's other fields never reach the record.
    c.filters[1].triggerOut = 7;
    c.latency[3] = DISCRIM_LATENCY_TAG::Make(3, 1, 2);
    const auto b = c.Write();

    // The closed entries: filters[1] and filters[3], then latency[1] and latency[3].
    EXPECT_TRUE(ZeroBetween(b, 144, 248));
    EXPECT_TRUE(ZeroBetween(b, 352, 456));
    EXPECT_TRUE(ZeroBetween(b, 480, 504));
    EXPECT_TRUE(ZeroBetween(b, 528, 552));
    EXPECT_EQ(At<std::int16_t>(b, 248), 1);
    EXPECT_EQ(At<std::int16_t>(b, 250), 5);
    // 8 bytes for the filter's own fields and padding, then two windows of 32 bytes each:
    // windows[2] starts at 320.
    const std::size_t w3 = 248 + 8 + 64;
    EXPECT_EQ(At<std::int16_t>(b, w3), 1);
    EXPECT_TRUE(ZeroBetween(b, w3 + 2, w3 + 8));
    EXPECT_EQ(At<double>(b, w3 + 8), 1.5);
    EXPECT_EQ(At<double>(b, w3 + 16), -0.1);
    EXPECT_EQ(At<double>(b, w3 + 24), 0.2);
    EXPECT_EQ(At<std::int16_t>(b, 504), 0);
    EXPECT_EQ(At<double>(b, 512), 80.0);
    EXPECT_EQ(At<double>(b, 520), 120.0);
}
