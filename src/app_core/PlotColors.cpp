/*
 * Serves plot colours and their names from one fixed table. An index of zero or more selects an
 * entry by its remainder, while a negative one draws from an atomic counter shared by the whole
 * process.
 */
#include "app_core/PlotColors.h"

#include "app_core/KivexApp.h"

#include <array>
#include <atomic>

namespace
{
struct PlotColor
{
    const char* name;
    COLORREF color;
};

constexpr std::array<PlotColor, 12> kPlotColors = {{
    {"Red", RGB(255, 50, 50)},
    {"Blue", RGB(100, 100, 255)},
    {"Green", RGB(50, 255, 50)},
    {"Yellow", RGB(255, 255, 0)},
    {"Magenta", RGB(255, 50, 255)},
    {"Cyan", RGB(50, 255, 255)},
    {"Pink", RGB(255, 175, 255)},
    {"Light Blue", RGB(175, 175, 255)},
    {"Light Green", RGB(175, 255, 175)},
    {"Light Yellow", RGB(255, 255, 0)},
    {"Orange", RGB(255, 127, 50)},
    {"Purple", RGB(150, 100, 255)},
}};

std::atomic<unsigned> g_nextPlotColor{0};

// Wraps an index of either sign into the table. Adding count before the second remainder handles
// negatives: -1 gives (-1 + 12) % 12 = 11, Purple, and 12 gives 0, Red.
const PlotColor& Entry(int index)
{
    const int count = static_cast<int>(kPlotColors.size());
    return kPlotColors[static_cast<std::size_t>(((index % count) + count) % count)];
}
} // namespace

int GetNumPlotColors() { return static_cast<int>(kPlotColors.size()); }

COLORREF GetPlotColor(int index)
{
    if (index < 0)
        return kPlotColors[g_nextPlotColor++ % kPlotColors.size()].color;
    return Entry(index).color;
}

std::string GetPlotColorName(int index)
{
    // Names are asked for by table position; a negative one is a caller's mistake, answered with a valid
    // name.
    if (index < 0)
        KVX_INTERNAL_ERROR();
    return Entry(index).name;
}
