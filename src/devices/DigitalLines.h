// What the DAP board's digital-line messages may carry: a mode the board knows for each of its eight input lines
// (0 disable, 1 pulse trigger, 2 edge trigger), and for the frequency-threshold trigger one of those lines and a
// frequency above 0 (Hz).
#pragma once

namespace digital_lines
{
inline constexpr int kLineCount = 8;
inline constexpr int kMinMode = 0;
inline constexpr int kMaxMode = 2;
inline constexpr double kMinTriggerLine = 1.0;
inline constexpr double kMaxTriggerLine = 8.0;
inline constexpr double kMinThreshold = 0.01;
inline constexpr double kMaxThreshold = 100000.0;
} // namespace digital_lines
