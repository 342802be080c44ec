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
} // namespace stimulator_ctrl
