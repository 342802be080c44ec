// The part of the monitor's width the subject's rating window takes, percent: what Preferences accepts and the
// rating window reads the stored "VAS" "Width" with.
#pragma once

namespace rating
{
inline constexpr int kMinWidthPercent = 25;
inline constexpr int kMaxWidthPercent = 100;
} // namespace rating
