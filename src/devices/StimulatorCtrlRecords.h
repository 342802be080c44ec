// Tests on trial records shared by the stimulator control routine's source files.
#pragma once

#include "devices/TrialTag.h"

#include <cstdint>

namespace stimulator_ctrl
{
inline std::uint16_t LineMask(double line)
{
    const int n = static_cast<int>(line);
    return n >= 0 && n < 16 ? static_cast<std::uint16_t>(1u << n) : 0;
}

inline bool Is(const TRIAL_TAG* record, ModuleType type)
{
    return record && record->moduleType == static_cast<std::int16_t>(type);
}

// A module that takes no time and leaves the output as it is: the routine passes it at once (a DTI by the next
// step), so a buffer that repeats the rest of its block's round plays the round as written.
inline bool IsInstant(const TRIAL_TAG& record)
{
    return record.duration == 0.0 &&
           (Is(&record, ModuleType::TTL) || Is(&record, ModuleType::TriggerOut) || Is(&record, ModuleType::DTI));
}
} // namespace stimulator_ctrl
