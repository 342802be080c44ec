// Constants shared by the source files of CV7StripChartChild.
#pragma once

#include "platform/cw/CWGraphCore.h"

#include <algorithm>
#include <cmath>

namespace strip_chart
{
// The narrowest time window and the smallest value range the chart zooms to.
inline constexpr double kMinWidth = 1e-4;
inline constexpr double kMinValueRange = 0.001;

// The width the chart shows for the one asked at start: at least kMinWidth, and at least the span the time axis
// can show there (far from zero, neighbouring doubles are further apart than kMinWidth).
inline double UsableWidth(double start, double width)
{
    return std::max({width, kMinWidth, CCWGraphCore::SmallestSpan(std::abs(start) + std::abs(width))});
}
} // namespace strip_chart
