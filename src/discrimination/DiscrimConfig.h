// The discriminator routine's configuration record (routine message 7) and its parts. The record is a wire
// format that crosses to the board unchanged, so it is written field by field, little-endian, into a
// zero-filled block; bytes no field covers stay zero. Times are ms from the first sample of a snippet, levels V.
#pragma once

#include <array>
#include <cstdint>

// Item data of the discrimination trigger selector (besides the software trigger lines 0 to 7).
namespace DiscrimTrigger
{
constexpr int Disable = -1;
constexpr int PositiveCrossing = -100;
constexpr int NegativeCrossing = -101;
} // namespace DiscrimTrigger

// One amplitude window: a vertical segment at one time of the snippet between two levels.
struct DISCRIM_WINDOW_TAG
{
    static constexpr int kSize = 32;
    std::int16_t enabled = 0;
    double time = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// The acceptance settings of one display.
struct DISCRIM_FILTER_TAG
{
    static constexpr int kSize = 104;
    std::int16_t on = 0;
    std::int16_t triggerOut = 0;
    std::array<DISCRIM_WINDOW_TAG, 3> windows;
};

// The latency window of one display: line -1 for none.
struct DISCRIM_LATENCY_TAG
{
    static constexpr int kSize = 24;
    std::int16_t line = 0;
    double minimum = 0.0;
    double maximum = 0.0;

    // The two limits as the user typed them, in either order.
    static DISCRIM_LATENCY_TAG Make(int line, double first, double second);
};

struct DISCRIM_CONFIG_TAG
{
    static constexpr int kSize = 552;
    using Bytes = std::array<std::uint8_t, kSize>;

    double sweep = 0.0;
    double thresholdTime = 0.0;
    std::int16_t trigger = DiscrimTrigger::Disable;
    double thresholdLevel = 0.0;
    double cursorDistance = 0.0;
    // The primary display, then filter windows 1 to 3. A closed filter keeps everything zero but its "on".
    std::array<DISCRIM_FILTER_TAG, 4> filters;
    std::array<DISCRIM_LATENCY_TAG, 4> latency;

    Bytes Write() const;
};
