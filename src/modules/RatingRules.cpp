/*
 * Turns screen, joystick and mouse readings into window places and ratings from 0 to 100, and
 * holds the editor's rules for captions, order and selection. The functions keep no state. For the
 * joystick, FromRanges comes first, its calibration feeds JoystickDeflection or JoystickHighlight,
 * and ApplyJoystick adds the step to the rating.
 */
#include "modules/RatingRules.h"

#include "modules/VASBase.h"

#include <algorithm>
#include <cmath>

namespace rating
{
Rect SubjectMonitorRect(const std::vector<Rect>& monitors, const Rect& primary, const SubjectScreenSettings& settings)
{
    // An empty monitor list falls back to the primary monitor.
    Rect rect = settings.secondaryMonitor && !monitors.empty() ? monitors.back() : primary;
    // Truncated to whole pixels: 25 percent of 1366 is 341.5 and gives 341.
    const int width = static_cast<int>(std::trunc(rect.Width() * settings.widthPercent / 100.0));
    if (settings.rightPart)
        rect.left = rect.right - width;
    else
        rect.right = rect.left + width;
    return rect;
}

JoystickCalibration JoystickCalibration::FromRanges(unsigned xMin, unsigned xMax, unsigned yMin, unsigned yMax)
{
    JoystickCalibration c;
    // Half the range is added to the minimum, so that adding two large unsigned limits cannot
    // overflow. A range of 0 to 65535 has its centre at 32767.
    c.centreX = (xMax - xMin) / 2 + xMin;
    c.centreY = (yMax - yMin) / 2 + yMin;
    c.xBand = (xMax - xMin) / 6;
    c.yUnit = (yMax - yMin) / 15;
    return c;
}

int JoystickDeflection(const JoystickCalibration& calibration, unsigned y)
{
    // A Y range under 15 makes the unit 0, which must not become a divisor.
    if (calibration.yUnit == 0)
        return 0;
    // Doubles, because an unsigned difference would wrap for y past the centre. With centre 32767
    // and unit 4369, y 20000 is 2.92 steps, truncated to 2.
    const double steps =
        (static_cast<double>(calibration.centreY) - static_cast<double>(y)) / static_cast<double>(calibration.yUnit);
    return static_cast<int>(std::trunc(steps));
}

double JoystickRatingStep(int deflection)
{
    static constexpr double kSteps[] = {0.1, 0.3, 1.0, 1.7, 2.5}; // deflections 2 to 6
    const int magnitude = std::abs(deflection);
    if (magnitude <= 1)
        return 0.0;
    // Magnitude 2 reads index 0 and magnitude 6 the last entry; larger ones must not reach the
    // table.
    const double step = magnitude > 6 ? 5.0 : kSteps[magnitude - 2];
    return deflection > 0 ? step : -step;
}

double ApplyJoystick(double rating, int deflection)
{
    return std::clamp(rating + JoystickRatingStep(deflection), 0.0, 100.0);
}

JoystickChoice JoystickHighlight(const JoystickCalibration& calibration, unsigned x, JoystickChoice current)
{
    // Signed 64-bit values keep the sum and the difference with the band from wrapping.
    const long long centre = calibration.centreX;
    const long long band = calibration.xBand;
    if (static_cast<long long>(x) < centre - band)
        return JoystickChoice::Yes;
    if (static_cast<long long>(x) > centre + band)
        return JoystickChoice::No;
    return current;
}

double MouseToRating(int y, const Rect& slider)
{
    if (y <= slider.top)
        return 100.0;
    // The height test also keeps the division below from a zero divisor.
    if (y >= slider.top + slider.Height() || slider.Height() <= 0)
        return 0.0;
    // With top 100 and height 400, y 200 gives 75.
    return (1.0 - static_cast<double>(y - slider.top) / slider.Height()) * 100.0;
}

bool CrossesThreshold(double previous, double value, double threshold, bool rising)
{
    // A negative rating means not yet rated, so the first real rating crosses nothing.
    if (previous < 0.0 || value < 0.0)
        return false;
    if (rising)
        return value > previous && previous <= threshold && threshold <= value;
    return previous > value && value <= threshold && threshold <= previous;
}

std::vector<Rect> SliderLayout(int width, int height, int n)
{
    n = std::clamp(n, 1, 5);
    const int w = static_cast<int>(std::trunc(width * 0.1)) + 30;
    const int h = static_cast<int>(std::trunc(height * 0.75));
    const int top = (height - h) / 3;
    std::vector<Rect> slots;
    int left = (width - w * n) / 2;
    for (int i = 0; i < n; ++i)
    {
        slots.push_back({left, top, left + w, top + h});
        left += w + 30;
    }
    return slots;
}

int MarkY(double rating, const Rect& slider)
{
    // Adding 0.5 before truncating rounds to the nearest pixel. With top 100 and height 400, a
    // rating of 75 lands on 200, matching MouseToRating.
    return static_cast<int>(std::trunc(slider.Height() * (1.0 - rating / 100.0) + 0.5)) + slider.top;
}
} // namespace rating

namespace vas_editor
{
std::string Caption(const std::string& name, bool modified)
{
    return "VAS File: " + (name.empty() ? std::string("<Untitled>") : name) + " " + (modified ? " (modified) " : "");
}

void SortByRating(std::vector<CVASItem>& marks)
{
    std::stable_sort(marks.begin(), marks.end(),
                     [](const CVASItem& a, const CVASItem& b) { return a.rating > b.rating; });
}

int SelectionAfterDelete(int deleted, int count)
{
    if (count == 0)
        return -1;
    // Deleting index 2 of three marks leaves count 2, so index 1 is selected; otherwise the index
    // stays and means the following mark.
    return deleted >= count ? count - 1 : deleted;
}
} // namespace vas_editor
