/*
 * Turns the discriminator settings into the 552-byte block sent to the routine. Write places the
 * general fields first, then four filter records from byte 40 and four latency records from byte
 * 456. The small Put helpers below it copy single fields to fixed offsets.
 */
#include "discrimination/DiscrimConfig.h"

#include <algorithm>
#include <cstring>

namespace
{
template <typename V>
void Put(DISCRIM_CONFIG_TAG::Bytes& bytes, std::size_t offset, V value)
{
    // Copies sizeof(V) bytes in the host's byte order, so a field's declared type sets its width
    // in the record. The offset is not checked against the block.
    std::memcpy(bytes.data() + offset, &value, sizeof(V));
}

void PutWindow(DISCRIM_CONFIG_TAG::Bytes& bytes, std::size_t at, const DISCRIM_WINDOW_TAG& w)
{
    Put(bytes, at, w.enabled);
    Put(bytes, at + 8, w.time);
    Put(bytes, at + 16, w.low);
    Put(bytes, at + 24, w.high);
}

void PutFilter(DISCRIM_CONFIG_TAG::Bytes& bytes, std::size_t at, const DISCRIM_FILTER_TAG& f)
{
    Put(bytes, at, f.on);
    Put(bytes, at + 2, f.triggerOut);
    for (std::size_t w = 0; w < f.windows.size(); ++w)
        PutWindow(bytes, at + 8 + DISCRIM_WINDOW_TAG::kSize * w, f.windows[w]);
}

void PutLatency(DISCRIM_CONFIG_TAG::Bytes& bytes, std::size_t at, const DISCRIM_LATENCY_TAG& l)
{
    Put(bytes, at, l.line);
    Put(bytes, at + 8, l.minimum);
    Put(bytes, at + 16, l.maximum);
}
} // namespace

// Sorts the limits, so 5 and 2 give minimum 2 and maximum 5.
DISCRIM_LATENCY_TAG DISCRIM_LATENCY_TAG::Make(int line, double first, double second)
{
    DISCRIM_LATENCY_TAG tag;
    tag.line = static_cast<std::int16_t>(line);
    tag.minimum = std::min(first, second);
    tag.maximum = std::max(first, second);
    return tag;
}

DISCRIM_CONFIG_TAG::Bytes DISCRIM_CONFIG_TAG::Write() const
{
    Bytes bytes{};
    Put(bytes, 0, sweep);
    Put(bytes, 8, thresholdTime);
    Put(bytes, 16, trigger);
    Put(bytes, 24, thresholdLevel);
    Put(bytes, 32, cursorDistance);
    for (std::size_t k = 0; k < filters.size(); ++k)
    {
        // Filter 3 starts at 40 + 104 * 3 = 352 and ends at 456, where the latency records begin.
        const std::size_t at = 40 + DISCRIM_FILTER_TAG::kSize * k;
        // A closed filter window sends its zero "on" and nothing else.
        if (k > 0 && filters[k].on == 0)
            continue;
        PutFilter(bytes, at, filters[k]);
        PutLatency(bytes, 456 + DISCRIM_LATENCY_TAG::kSize * k, latency[k]);
    }
    return bytes;
}
