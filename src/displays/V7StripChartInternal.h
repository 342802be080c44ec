// Constants shared by the source files of CV7StripChartChild.
#pragma once

namespace strip_chart
{
// The narrowest time window and the smallest value range the chart zooms to.
inline constexpr double kMinWidth = 1e-4;
inline constexpr double kMinValueRange = 0.001;
} // namespace strip_chart
