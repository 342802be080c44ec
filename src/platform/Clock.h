// The high-resolution counter that every time stamp comes from.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform
{

constexpr std::int64_t kCounterFrequency = 1'000'000'000; // counts per second

inline std::int64_t QueryPerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace platform
