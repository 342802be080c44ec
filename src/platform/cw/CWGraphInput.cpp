// The graph's answers to the user's mouse and keys: hit tests, hover events and the gestures of the track
// modes.
#include "platform/cw/CWGraphCore.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename Handler, typename... Args>
void Fire(const Handler& handler, Args... args)
{
    if (handler)
        handler(args...);
}

// A rectangle thinner than this many pixels was a click, not a rectangle.
constexpr double kMinRectangle = 2.0;
} // namespace

int CCWGraphCore::CursorAt(double px, double py, int& part) const
{
    const CWMapping m = Mapping();
    int best = 0;
    const double radius = m_dCursorHitRadius;
    double bestDistance = radius;
    for (int i = GetCursorCount(); i >= 1; --i)
    {
        const Cursor& c = m_cursors[i - 1];
        if (!c.visible || !c.enabled)
            continue;
        const double dx = std::abs(m.PixelX(c.x) - px), dy = std::abs(m.PixelY(c.y) - py);
        const bool vertical = c.crosshair == CWCrosshair::Full || c.crosshair == CWCrosshair::Vertical;
        const bool horizontal = c.crosshair == CWCrosshair::Full || c.crosshair == CWCrosshair::Horizontal;
        const bool point = c.crosshair == CWCrosshair::Full || c.pointStyle != CWPointStyle::None;
        const auto consider = [&](double distance, int hitPart) {
            if (distance < bestDistance || (distance == bestDistance && best == 0))
            {
                best = i;
                bestDistance = distance;
                part = hitPart;
            }
        };
        if (c.crosshair == CWCrosshair::Bar && dx <= kBarHalfLength && dy <= radius)
            consider(dy, CWCursorPart::Point);
        else if (point && dx <= radius && dy <= radius)
            consider(std::max(dx, dy), CWCursorPart::Point);
        else if (vertical && dx <= radius)
            consider(dx, CWCursorPart::VerticalLine);
        else if (horizontal && dy <= radius)
            consider(dy, CWCursorPart::HorizontalLine);
    }
    return best;
}

int CCWGraphCore::PlotPointAt(double px, double py, int& pointIndex) const
{
    int best = 0;
    double bestD2 = HUGE_VAL;
    // One mapping per value axis: with automatic scaling each one looks at every plot.
    const CWMapping mappings[] = {Mapping(CWAxis::Y), Mapping(CWAxis::Y2)};
    // Later plots are drawn on top, so they win ties.
    for (int n = GetPlotCount(); n >= 1; --n)
    {
        const Plot& p = m_plots[n - 1];
        double xlo, xhi, ylo, yhi;
        if (!p.style.visible || !p.style.enabled || !p.data.XBounds(xlo, xhi) || !p.data.YBounds(ylo, yhi))
            continue;
        const CWMapping& m = mappings[p.style.yAxis == CWAxis::Y2 ? 1 : 0];
        // Per-plot bounds first: most plots are far from the pointer.
        const double pxa = m.PixelX(xlo), pxb = m.PixelX(xhi), pya = m.PixelY(yhi), pyb = m.PixelY(ylo);
        if (px < pxa - kHitRadius || px > pxb + kHitRadius || py < pya - kHitRadius || py > pyb + kHitRadius)
            continue;
        double d2;
        const int index = p.data.Nearest(m, px, py, kHitRadius, d2);
        if (index >= 0 && d2 < bestD2)
        {
            best = n;
            bestD2 = d2;
            pointIndex = index;
        }
    }
    return best;
}

void CCWGraphCore::Hover(int buttons, int shift, double px, double py)
{
    int part = 0;
    if (const int cursor = CursorAt(px, py, part))
    {
        const CWMapping m = Mapping();
        Fire(m_events.cursorMouseMove, buttons, shift, m.AxisX(px), m.AxisY(py), cursor - 1, part);
        return;
    }
    int point = 0;
    if (const int plot = PlotPointAt(px, py, point))
    {
        const CWMapping m = Mapping(m_plots[plot - 1].style.yAxis);
        Fire(m_events.plotMouseMove, buttons, shift, m.AxisX(px), m.AxisY(py), plot - 1, point);
        return;
    }
    if (IsInPlotArea(static_cast<int>(px), static_cast<int>(py)))
    {
        const CWMapping m = Mapping();
        Fire(m_events.plotAreaMouseMove, buttons, shift, m.AxisX(px), m.AxisY(py));
    }
}

void CCWGraphCore::DragCursorTo(double px, double py, bool tracking)
{
    if (m_nDragCursor < 1 || m_nDragCursor > GetCursorCount())
        return; // the window removed the cursor meanwhile
    const CWMapping m = Mapping();
    px = std::clamp(px, m_dLeft, m_dLeft + m_dWidth);
    py = std::clamp(py, m_dTop, m_dTop + m_dHeight);
    Cursor& c = m_cursors[m_nDragCursor - 1];
    // A line-only cursor moves only along the coordinate it shows.
    if (c.crosshair != CWCrosshair::Horizontal)
        c.x = m.AxisX(px);
    if (c.crosshair != CWCrosshair::Vertical)
        c.y = m.AxisY(py);
    Changed(CWGraphOp::CursorPosition, m_nDragCursor);
    Fire(m_events.cursorChange, m_nDragCursor, c.x, c.y, tracking);
}

void CCWGraphCore::FinishRectangle()
{
    double x0, y0, x1, y1;
    GetRubberBand(x0, y0, x1, y1);
    m_gesture = Gesture::None;
    if (x1 - x0 >= kMinRectangle && y1 - y0 >= kMinRectangle)
    {
        const CWMapping m = Mapping();
        for (int axis : {CWAxis::X, CWAxis::Y})
            m_axes[axis - 1].autoScale = false;
        SetAxisRange(CWAxis::X, m.AxisX(x0), m.AxisX(x1));
        SetAxisRange(CWAxis::Y, m.AxisY(y1), m.AxisY(y0));
    }
    Changed(CWGraphOp::Gesture, 0);
}

void CCWGraphCore::MousePress(int button, int shift, int px, int py)
{
    m_bLeftPressed = button == CWMouse::Left;
    Fire(m_events.mouseDown, button, shift, px, py);
    if (IsInPlotArea(px, py))
    {
        const CWMapping m = Mapping();
        Fire(m_events.plotAreaMouseDown, button, shift, m.AxisX(px), m.AxisY(py));
    }
    // The handlers above may have chosen the track mode for this press.
    if (button != CWMouse::Left || m_gesture != Gesture::None)
        return;
    if (m_trackMode == CWTrackMode::DragCursor)
    {
        int part = 0;
        m_nDragCursor = CursorAt(px, py, part);
        if (m_nDragCursor > 0)
            m_gesture = Gesture::DragCursor;
    }
    else if ((m_trackMode == CWTrackMode::RectSelect || m_trackMode == CWTrackMode::RectZoom) && IsInPlotArea(px, py))
    {
        m_gesture = Gesture::Rectangle;
        m_dPressX = m_dRectX = px;
        m_dPressY = m_dRectY = py;
    }
}

void CCWGraphCore::MouseMove(int buttons, int shift, int px, int py)
{
    if (m_gesture == Gesture::DragCursor)
    {
        DragCursorTo(px, py, true);
        const CWMapping m = Mapping();
        Fire(m_events.cursorMouseMove, buttons, shift, m.AxisX(px), m.AxisY(py), m_nDragCursor - 1,
             CWCursorPart::Point);
    }
    else if (m_gesture == Gesture::Rectangle)
    {
        m_dRectX = std::clamp<double>(px, m_dLeft, m_dLeft + m_dWidth);
        m_dRectY = std::clamp<double>(py, m_dTop, m_dTop + m_dHeight);
        Changed(CWGraphOp::Gesture, 0);
    }
    else
        Hover(buttons, shift, px, py);
    Fire(m_events.mouseMove, buttons, shift, px, py);
}

void CCWGraphCore::MouseRelease(int button, int shift, int px, int py)
{
    // The gesture ends before the window hears of the release, so that it finds the axes already showing the
    // rectangle and the cursor at its final place.
    if (m_gesture == Gesture::DragCursor)
    {
        DragCursorTo(px, py, false);
        m_gesture = Gesture::None;
    }
    else if (m_gesture == Gesture::Rectangle)
    {
        m_dRectX = std::clamp<double>(px, m_dLeft, m_dLeft + m_dWidth);
        m_dRectY = std::clamp<double>(py, m_dTop, m_dTop + m_dHeight);
        FinishRectangle();
    }
    Fire(m_events.mouseUp, button, shift, px, py);
    const bool inside = px >= 0 && px < m_nWidthPixels && py >= 0 && py < m_nHeightPixels;
    if (button == CWMouse::Left && m_bLeftPressed && inside)
        Fire(m_events.click);
    m_bLeftPressed = false;
}

void CCWGraphCore::MouseDoubleClick(int button, int shift, int px, int py)
{
    // The second press of a double click: reported as a press so that the release has its partner, and then
    // as the double click; it starts no gesture and ends in no click.
    m_bLeftPressed = false;
    Fire(m_events.mouseDown, button, shift, px, py);
    Fire(m_events.dblClick);
}

void CCWGraphCore::KeyPress(int key, int shift) { Fire(m_events.keyDown, key, shift); }

void CCWGraphCore::KeyRelease(int key, int shift) { Fire(m_events.keyUp, key, shift); }
