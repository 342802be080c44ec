// Codes, data buffers and event signatures shared by the graph, numeric edit, button and slide controls and
// the windows that use them. Plain C++: the graph's model side and its recording fake include it without Qt.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Axes of a graph, by number.
namespace CWAxis
{
constexpr int X = 1;
constexpr int Y = 2;
constexpr int Y2 = 3; // second value axis
constexpr int Count = 3;
} // namespace CWAxis

// Point styles of plots and cursors. Display settings store these codes and pass them on unchanged; any
// other code (text substreams carry -1) draws no points.
namespace CWPointStyle
{
constexpr int None = 0;
constexpr int EmptySquare = 1;
constexpr int SolidSquare = 2;
constexpr int EmptyCircle = 9;
constexpr int SolidCircle = 10;
constexpr int SimpleDot = 21;
} // namespace CWPointStyle

namespace CWLineStyle
{
constexpr int None = 0;
constexpr int Solid = 1;
} // namespace CWLineStyle

// Which lines of a cursor are drawn (and can be grabbed).
namespace CWCrosshair
{
constexpr int None = 0;
constexpr int Vertical = 2;   // a time marker: only x matters
constexpr int Horizontal = 4; // a level marker: only y matters
constexpr int Full = 8;       // both lines through the cursor's point
constexpr int Bar = 16;       // a short horizontal line through the point: a level at one time
} // namespace CWCrosshair

// The part of a cursor under the pointer, reported with the cursor hover event.
namespace CWCursorPart
{
constexpr int Point = 0;
constexpr int VerticalLine = 1;
constexpr int HorizontalLine = 2;
} // namespace CWCursorPart

// What a press and drag with the left button does on a graph.
enum class CWTrackMode : int
{
    PlainEvents = 1, // only events are reported
    DragCursor = 2,  // a press on a cursor drags it, reporting cursor changes
    RectSelect = 6,  // the user draws a rectangle; afterwards the x and y axes show its limits
    RectZoom = 7,    // the same gesture, used by the windows for zooming
};

// Mouse buttons and shift states of the mouse and key events (bits, as the windows test them).
namespace CWMouse
{
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Middle = 4;
} // namespace CWMouse
namespace CWShift
{
constexpr int Shift = 1;
constexpr int Ctrl = 2;
constexpr int Alt = 4;
} // namespace CWShift

// Plot data is handed over whole and kept by reference, never copied again: values at a regular x step, or
// x-versus-y pairs stored point by point (x0, y0, x1, y1, ...), the column-major form of a 2 x N matrix.
using CWValues = std::shared_ptr<const std::vector<float>>;
using CWPairs = std::shared_ptr<const std::vector<double>>;

// A text a value axis shows at a value in place of its numbers.
struct CWAxisLabel
{
    double value = 0.0;
    std::string text;

    bool operator==(const CWAxisLabel&) const = default;
};

struct CWPoint
{
    double x = 0.0;
    double y = 0.0;
};

// The look and behaviour of one plot.
struct CWPlotStyle
{
    COLORREF lineColor = RGB(255, 255, 0);
    COLORREF pointColor = RGB(255, 255, 0);
    COLORREF fillColor = RGB(255, 255, 0);
    int pointStyle = CWPointStyle::None;
    int lineStyle = CWLineStyle::Solid;
    int lineWidth = 1;
    bool visible = true;
    bool enabled = true; // a disabled plot raises no plot-point events
    bool fillToBase = false;
    double baseValue = 0.0;
    int yAxis = CWAxis::Y;
};

// The events of a graph. Pixel coordinates are relative to the graph's top left corner and may lie outside it
// while a button is held (the graph keeps the mouse from the press to the release). Axis coordinates are in
// the units of the x axis and of the plot's (or the first) value axis. Unset handlers are skipped.
struct CWGraphEvents
{
    std::function<void(int button, int shift, int x, int y)> mouseDown;
    std::function<void(int button, int shift, int x, int y)> mouseMove;
    std::function<void(int button, int shift, int x, int y)> mouseUp;
    // Windows virtual-key codes.
    std::function<void(int key, int shift)> keyDown;
    std::function<void(int key, int shift)> keyUp;
    std::function<void()> click;
    std::function<void()> dblClick;
    // Press on, or move over, the plot area away from any cursor or plot point.
    std::function<void(int button, int shift, double x, double y)> plotAreaMouseDown;
    std::function<void(int button, int shift, double x, double y)> plotAreaMouseMove;
    // The pointer over a cursor; cursorIndex counts from 0.
    std::function<void(int button, int shift, double x, double y, int cursorIndex, int part)> cursorMouseMove;
    // The pointer over a point of a plot; plotIndex counts from 0 (plot number - 1).
    std::function<void(int button, int shift, double x, double y, int plotIndex, int pointIndex)> plotMouseMove;
    // The user dragged a cursor (numbered from 1): tracking while the button is held, then once more without.
    std::function<void(int cursor, double x, double y, bool tracking)> cursorChange;
};
