/*
 * Keeps what a graph shows (plots, axes, cursors, annotations) and turns axis settings and plot
 * data into the ranges and mappings used for drawing. Plots, axes and cursors are numbered from 1;
 * a setter given a bad number reports it and changes nothing, while a valid edit is stored first
 * and announced through Changed afterwards. Autoscaled ranges rest on data bounds kept per axis:
 * edits to data, visibility or axis choice extend or invalidate them, and ShownRange computes them
 * again when next asked. Mapping joins an X and a value range with the rectangle last given to
 * SetGeometry, so that rectangle must be set before positions are mapped or hit-tested.
 */
#include "platform/cw/CWGraphCore.h"

#include "platform/InternalError.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
// GetPlotStyle returns a reference, so the answer for a bad plot number must outlive the call.
const CWPlotStyle kNoPlotStyle{};
// The step is rounded up from a sixth of the range, so there are at most six steps and seven
// ticks.
constexpr int kTargetTicks = 6;
// The smallest span relative to the values at its ends (about 4500 doubles), and the smallest one at all.
constexpr double kSmallestRelativeSpan = 1e-12;
// The floor matters near zero, where the relative span shrinks to nothing.
constexpr double kSmallestSpan = 1e-300;

// A range the pixel mapping can divide by, and at least the smallest span the axis shows there.
void Widen(double& minimum, double& maximum)
{
    // An infinite or NaN end is left as it is; no width could be derived from it.
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    // Written as a negation so that a reversed range is caught as well as an empty one.
    if (!(maximum > minimum))
    {
        // Centres the new range on the old minimum and drops the old maximum: 10..10 becomes
        // 5..15, 0..0 becomes -0.5..0.5, and a reversed 20..10 becomes 10..30.
        const double half = minimum == 0.0 ? 0.5 : std::abs(minimum) * 0.5;
        minimum -= half;
        maximum = minimum + 2 * half;
    }
    // The larger end decides, as doubles are spaced widest there: around 1e6 the span is at least
    // 1e-6. Only the maximum moves, so the minimum stays where it was set.
    const double smallest = CCWGraphCore::SmallestSpan(std::max(std::abs(minimum), std::abs(maximum)));
    if (maximum - minimum < smallest)
        maximum = minimum + smallest;
}

// The tick's value with enough significant digits to tell it from its neighbours `step` away.
std::string TickText(double value, double step, double magnitude, int digits)
{
    // Counts the decimal places from the leading digit of the largest value down to that of the
    // step: magnitude 1000 with step 0.5 gives 3 - (-1) + 1 = 5 digits, enough for 1000.5.
    const int needed = static_cast<int>(std::floor(std::log10(magnitude)) - std::floor(std::log10(step))) + 1;
    // The caller's digits are a lower bound and must not exceed 17, the count that tells any two
    // doubles apart.
    const int precision = std::clamp(needed, digits, 17);
    // The longest text is 24 characters (sign, 17 digits, point, four-digit exponent part with its
    // e), so to_chars cannot run out of room. It writes no terminator, hence the string is built
    // from both ends.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision).ptr;
    return std::string(text, end);
}
} // namespace

double CCWGraphCore::SmallestSpan(double at) { return std::max(std::abs(at) * kSmallestRelativeSpan, kSmallestSpan); }

// Places ticks at whole multiples of a step of 1, 2 or 5 times a power of ten. For 0..10 the raw
// step is 1.67, the power 1 and the step 2, giving 0, 2, 4, 6, 8, 10.
std::vector<CWAxisLabel> CCWGraphCore::AxisTicks(double lo, double hi, int digits)
{
    std::vector<CWAxisLabel> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return ticks;
    // Divided first: the span of a range across most doubles is not a double.
    const double raw = hi / kTargetTicks - lo / kTargetTicks;
    // The largest power of ten not above the raw step, so the multiplier sought lies between 1 and
    // 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Ten closes the list for raw steps above five powers: a raw step of 7 gives 10.
    for (double m : {1.0, 2.0, 5.0, 10.0})
    {
        step = m * power;
        if (step >= raw)
            break;
    }
    // Ends so close that their sixths are equal make the raw step zero, and the power and step
    // with it.
    if (!(step > 0.0) || !std::isfinite(step))
        return ticks;
    // Counted, not stepped: where a step is below the spacing of doubles, adding it would not move.
    const double first = std::ceil(lo / step);
    // For 0.5..9.5 the step is 2, first is 1 and the count 4 - 1 + 1 = 4: ticks 2, 4, 6, 8. The
    // count stays a double so that a huge one is capped before it meets an integer.
    const double count = std::min(std::floor(hi / step) - first + 1, static_cast<double>(kMaxTicks));
    const double magnitude = std::max(std::abs(lo), std::abs(hi));
    for (int i = 0; i < count; ++i)
    {
        double t = (first + i) * step;
        if (std::abs(t) < step * 1e-9)
            t = 0.0;
        // Neighbouring multiples can round to the same double in a very narrow range; skipping
        // repeats keeps the ticks strictly ascending. The tolerance keeps a tick that rounding put
        // just beyond an end.
        if (t < lo - step * 1e-9 || t > hi + step * 1e-9 || (!ticks.empty() && t <= ticks.back().value))
            continue;
        ticks.push_back({t, TickText(t, step, magnitude, digits)});
    }
    return ticks;
}

// The second value axis starts hidden with the range 0..1; the other axes keep the defaults of
// their declaration.
CCWGraphCore::CCWGraphCore()
{
    m_axes[CWAxis::Y2 - 1].minimum = 0.0;
    m_axes[CWAxis::Y2 - 1].maximum = 1.0;
    m_axes[CWAxis::Y2 - 1].visible = false;
}

// Guards the `plot - 1` indexing used throughout: 0 and GetPlotCount() + 1 are both refused.
// Callers must still handle false, by giving up or returning a neutral value.
bool CCWGraphCore::IsValidPlot(int plot) const
{
    if (plot >= 1 && plot <= GetPlotCount())
        return true;
    PLATFORM_INTERNAL_ERROR();
    return false;
}

bool CCWGraphCore::IsValidAxis(int axis) const
{
    if (axis >= 1 && axis <= CWAxis::Count)
        return true;
    PLATFORM_INTERNAL_ERROR();
    return false;
}

bool CCWGraphCore::IsValidCursor(int cursor) const
{
    if (cursor >= 1 && cursor <= GetCursorCount())
        return true;
    PLATFORM_INTERNAL_ERROR();
    return false;
}

// Applies the edit, then announces it, so that an override of Changed sees the new style. Setting
// the value a style already has is announced too.
template <typename F>
void CCWGraphCore::EditPlot(int plot, F&& edit)
{
    if (!IsValidPlot(plot))
        return;
    edit(m_plots[plot - 1].style);
    Changed(CWGraphOp::PlotStyle, plot);
}

template <typename F>
void CCWGraphCore::EditCursor(int cursor, F&& edit)
{
    if (!IsValidCursor(cursor))
        return;
    edit(m_cursors[cursor - 1]);
    Changed(CWGraphOp::CursorStyle, cursor);
}

// ---- plots

int CCWGraphCore::AddPlot()
{
    // The kept data bounds are left alone here; NewData brings the plot into them once it is given
    // values.
    m_plots.emplace_back();
    Changed(CWGraphOp::AddPlot, GetPlotCount());
    return GetPlotCount();
}

void CCWGraphCore::ReservePlots(int count)
{
    // A negative count would turn into an enormous size_t.
    if (count > 0)
        m_plots.reserve(static_cast<std::size_t>(count));
}

void CCWGraphCore::RemovePlot(int plot)
{
    if (!IsValidPlot(plot))
        return;
    // Must come before the erase: an override can still look the plot up by its old number. By the
    // time Changed is called, the later plots have moved down by one.
    RemovingPlots({plot}, false);
    m_plots.erase(m_plots.begin() + (plot - 1));
    ForgetDataBounds();
    Changed(CWGraphOp::RemovePlot, plot);
}

// Takes plot numbers in ascending order without checking them, and announces the whole batch once
// with the lowest number.
void CCWGraphCore::RemovePlots(const std::vector<int>& ascending)
{
    if (ascending.empty())
        return;
    RemovingPlots(ascending, false);
    RemoveKept(ascending);
    Changed(CWGraphOp::RemovePlot, ascending.front());
}

// Removes the listed plots and closes the gaps in one pass, so the cost does not grow with the
// number removed. From five plots, {2, 4} leaves plots 1, 3 and 5 as 1, 2 and 3. The list must
// ascend without repeats: the search waits at its next entry, so {4, 2} would remove only plot 4.
void CCWGraphCore::RemoveKept(const std::vector<int>& ascending)
{
    std::size_t next = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_plots.size(); ++i)
    {
        if (next < ascending.size() && ascending[next] == static_cast<int>(i) + 1)
        {
            ++next;
            continue;
        }
        // Before the first removal a plot is already in its place, and moving it onto itself could
        // lose its contents.
        if (kept != i)
            m_plots[kept] = std::move(m_plots[i]);
        ++kept;
    }
    m_plots.erase(m_plots.begin() + static_cast<std::ptrdiff_t>(kept), m_plots.end());
    ForgetDataBounds();
}

// Removes like RemovePlots but tells overrides that these are the oldest plots, which lets them
// treat the drawing differently. That the listed plots are the oldest is the caller's promise; it
// is not checked here.
void CCWGraphCore::DropOldestPlots(const std::vector<int>& ascending)
{
    if (ascending.empty())
        return;
    RemovingPlots(ascending, true);
    RemoveKept(ascending);
    Changed(CWGraphOp::DropOldestPlots, ascending.front());
}

// RemovingPlots is not called here: an override learns of it only from Changed, when the plots are
// gone.
void CCWGraphCore::RemoveAllPlots()
{
    m_plots.clear();
    ForgetDataBounds();
    Changed(CWGraphOp::RemoveAllPlots, 0);
}

// Empties the plots but keeps them, with their numbers and styles.
void CCWGraphCore::ClearData()
{
    for (Plot& p : m_plots)
        p.data.Clear();
    ForgetDataBounds();
    Changed(CWGraphOp::ClearData, 0);
}

void CCWGraphCore::ClearPlotData(int plot)
{
    if (!IsValidPlot(plot))
        return;
    m_plots[plot - 1].data.Clear();
    ForgetDataBounds();
    Changed(CWGraphOp::ClearPlotData, plot);
}

void CCWGraphCore::PlotY(int plot, CWValues values, double firstX, double stepX)
{
    if (!IsValidPlot(plot))
        return;
    CCWPlotData& data = m_plots[plot - 1].data;
    // Read before the values are replaced, as NewData needs to know whether older values may have
    // shaped the bounds.
    const bool wasEmpty = data.IsEmpty();
    // Without a positive step the values have no places: the plot is left empty.
    if (!(stepX > 0.0) || !std::isfinite(firstX))
    {
        PLATFORM_INTERNAL_ERROR();
        data.Clear();
    }
    else
        data.SetValues(std::move(values), firstX, stepX);
    // Bounds are settled before the announcement, so that an override asking for a range gets one
    // that includes the new data.
    NewData(plot, wasEmpty);
    Changed(CWGraphOp::PlotY, plot);
}

void CCWGraphCore::PlotXvsY(int plot, CWPairs pairs)
{
    if (!IsValidPlot(plot))
        return;
    const bool wasEmpty = m_plots[plot - 1].data.IsEmpty();
    m_plots[plot - 1].data.SetPairs(std::move(pairs));
    NewData(plot, wasEmpty);
    Changed(CWGraphOp::PlotXvsY, plot);
}

void CCWGraphCore::AppendXvsY(int plot, std::size_t keep, const double* pairs, std::size_t count)
{
    if (!IsValidPlot(plot))
        return;
    // A null pointer is accepted only when there is nothing to append.
    if (count > 0 && !pairs)
    {
        PLATFORM_INTERNAL_ERROR();
        return;
    }
    const bool wasEmpty = m_plots[plot - 1].data.IsEmpty();
    m_plots[plot - 1].data.AppendPairs(keep, pairs, count);
    NewData(plot, wasEmpty);
    Changed(CWGraphOp::AppendXvsY, plot);
}

int CCWGraphCore::GetPlotPointCount(int plot) const { return IsValidPlot(plot) ? m_plots[plot - 1].data.Count() : 0; }

CWPoint CCWGraphCore::GetPlotPoint(int plot, int index) const
{
    return IsValidPlot(plot) ? m_plots[plot - 1].data.Point(index) : CWPoint{};
}

// The reference points into the plot list: adding or removing plots can leave it dangling.
const CWPlotStyle& CCWGraphCore::GetPlotStyle(int plot) const
{
    return IsValidPlot(plot) ? m_plots[plot - 1].style : kNoPlotStyle;
}

void CCWGraphCore::SetPlotLineColor(int plot, COLORREF color)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.lineColor = color; });
}
void CCWGraphCore::SetPlotPointColor(int plot, COLORREF color)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.pointColor = color; });
}
void CCWGraphCore::SetPlotFillColor(int plot, COLORREF color)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.fillColor = color; });
}
void CCWGraphCore::SetPlotPointStyle(int plot, int style)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.pointStyle = style; });
}
void CCWGraphCore::SetPlotLineStyle(int plot, int style)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.lineStyle = style; });
}
void CCWGraphCore::SetPlotLineWidth(int plot, int width)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.lineWidth = std::max(0, width); });
}
void CCWGraphCore::SetPlotVisible(int plot, bool visible)
{
    // Hidden plots do not count towards autoscaling, so a real change of visibility forgets the
    // bounds. An unchanged value keeps them and spares a pass over the plots.
    EditPlot(plot, [&](CWPlotStyle& s) {
        if (s.visible != visible)
            ForgetDataBounds();
        s.visible = visible;
    });
}
void CCWGraphCore::SetPlotEnabled(int plot, bool enabled)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.enabled = enabled; });
}
void CCWGraphCore::SetPlotFillToBase(int plot, bool fill)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.fillToBase = fill; });
}
void CCWGraphCore::SetPlotBaseValue(int plot, double base)
{
    EditPlot(plot, [&](CWPlotStyle& s) { s.baseValue = base; });
}
void CCWGraphCore::SetPlotYAxis(int plot, int axis)
{
    // Only the two value axes are accepted; the X axis is shared by the plots and cannot be
    // chosen.
    if (axis != CWAxis::Y && axis != CWAxis::Y2)
    {
        PLATFORM_INTERNAL_ERROR();
        return;
    }
    EditPlot(plot, [&](CWPlotStyle& s) {
        if (s.yAxis != axis)
            ForgetDataBounds();
        s.yAxis = axis;
    });
}

// ---- axes

void CCWGraphCore::ShownRange(int axis, double& minimum, double& maximum) const
{
    // A fixed axis returns its stored range untouched, even a reversed one; an autoscaled axis
    // returns the widened bounds of its data. The bounds are filled in on demand, so this const
    // method may write to m_dataBounds.
    const Axis& a = m_axes[axis - 1];
    minimum = a.minimum;
    maximum = a.maximum;
    if (!a.autoScale)
        return;
    DataBounds& bounds = m_dataBounds[axis - 1];
    if (!bounds.valid)
    {
        bounds = DataBounds{true};
        for (const Plot& p : m_plots)
        {
            // The X axis takes in every visible plot, a value axis only those assigned to it.
            if (!p.style.visible || (axis != CWAxis::X && p.style.yAxis != axis))
                continue;
            double plo, phi;
            if (axis == CWAxis::X ? p.data.XBounds(plo, phi) : p.data.YBounds(plo, phi))
            {
                bounds.lo = std::min(bounds.lo, plo);
                bounds.hi = std::max(bounds.hi, phi);
            }
        }
    }
    // No values found leaves lo above hi: the axis then falls back to its stored range.
    if (bounds.lo <= bounds.hi)
    {
        minimum = bounds.lo;
        maximum = bounds.hi;
        Widen(minimum, maximum);
    }
}

// A plot that was empty can only extend the bounds, so its own are merged in. Otherwise its old
// values may have held an end (a peak of 9 replaced by 5), and only a new pass over the plots can
// tell.
void CCWGraphCore::NewData(int plot, bool wasEmpty)
{
    if (wasEmpty)
        TakeInDataBounds(m_plots[plot - 1]);
    else
        ForgetDataBounds();
}

void CCWGraphCore::ForgetDataBounds()
{
    for (DataBounds& bounds : m_dataBounds)
        bounds.valid = false;
}

// Invalid bounds stay invalid: merging one plot into them would pass off its range as that of all
// plots.
void CCWGraphCore::TakeInDataBounds(const Plot& plot)
{
    if (!plot.style.visible)
        return;
    for (int axis : {CWAxis::X, plot.style.yAxis})
    {
        DataBounds& bounds = m_dataBounds[axis - 1];
        if (!bounds.valid)
            continue;
        // Bounds of an axis that does not scale itself are not worth computing now; they are found when asked.
        double lo, hi;
        if (!m_axes[axis - 1].autoScale)
            bounds.valid = false;
        else if (axis == CWAxis::X ? plot.data.XBounds(lo, hi) : plot.data.YBounds(lo, hi))
        {
            bounds.lo = std::min(bounds.lo, lo);
            bounds.hi = std::max(bounds.hi, hi);
        }
    }
}

// Returns the shown minimum, so on an autoscaled axis with data it differs from what
// SetAxisMinimum stored.
double CCWGraphCore::GetAxisMinimum(int axis) const
{
    if (!IsValidAxis(axis))
        return 0.0;
    double lo, hi;
    ShownRange(axis, lo, hi);
    return lo;
}

double CCWGraphCore::GetAxisMaximum(int axis) const
{
    if (!IsValidAxis(axis))
        return 0.0;
    double lo, hi;
    ShownRange(axis, lo, hi);
    return hi;
}

// Leaves autoscaling on if it is on; the value then shows only once it is turned off or there is
// no data.
void CCWGraphCore::SetAxisMinimum(int axis, double value)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].minimum = value;
    Changed(CWGraphOp::AxisRange, axis);
}

void CCWGraphCore::SetAxisMaximum(int axis, double value)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].maximum = value;
    Changed(CWGraphOp::AxisRange, axis);
}

// Sets both ends under one announcement. Moving 0..10 to 20..30 one end at a time would pass
// through 20..10, which Mapping would show as 10..30.
void CCWGraphCore::SetAxisRange(int axis, double minimum, double maximum)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].minimum = minimum;
    m_axes[axis - 1].maximum = maximum;
    Changed(CWGraphOp::AxisRange, axis);
}

bool CCWGraphCore::GetAxisAutoScale(int axis) const { return IsValidAxis(axis) && m_axes[axis - 1].autoScale; }

// Turning autoscaling off brings back the stored range, not the data range shown last.
void CCWGraphCore::SetAxisAutoScale(int axis, bool on)
{
    if (!IsValidAxis(axis))
        return;
    m_dataBounds[axis - 1].valid = false;
    m_axes[axis - 1].autoScale = on;
    Changed(CWGraphOp::AxisAutoScale, axis);
}

bool CCWGraphCore::GetAxisAutoRangeHint(int axis) const { return IsValidAxis(axis) && m_axes[axis - 1].autoRangeHint; }

// Only stored and announced here; ShownRange does not consult it.
void CCWGraphCore::SetAxisAutoRangeHint(int axis, bool on)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].autoRangeHint = on;
    Changed(CWGraphOp::AxisAutoRangeHint, axis);
}

void CCWGraphCore::SetAxisVisible(int axis, bool visible)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].visible = visible;
    Changed(CWGraphOp::AxisVisible, axis);
}

const std::string& CCWGraphCore::GetAxisCaption(int axis) const
{
    static const std::string none;
    return IsValidAxis(axis) ? m_axes[axis - 1].caption : none;
}

void CCWGraphCore::SetAxisCaption(int axis, const std::string& caption)
{
    // An unchanged caption is not announced, which spares listeners the work when it is set
    // repeatedly.
    if (!IsValidAxis(axis) || m_axes[axis - 1].caption == caption)
        return;
    m_axes[axis - 1].caption = caption;
    Changed(CWGraphOp::AxisCaption, axis);
}

const std::vector<CWAxisLabel>& CCWGraphCore::GetAxisLabels(int axis) const
{
    static const std::vector<CWAxisLabel> none;
    return IsValidAxis(axis) ? m_axes[axis - 1].labels : none;
}

void CCWGraphCore::SetAxisLabels(int axis, std::vector<CWAxisLabel> labels)
{
    if (!IsValidAxis(axis))
        return;
    m_axes[axis - 1].labels = std::move(labels);
    // Labels share the caption's operation code, so an override cannot tell the two changes apart.
    Changed(CWGraphOp::AxisCaption, axis);
}

// ---- cursors

void CCWGraphCore::SetCursorCount(int count)
{
    // A negative count removes all cursors. Those that remain keep their position and style, and
    // added ones start with defaults.
    m_cursors.resize(static_cast<std::size_t>(std::max(0, count)));
    Changed(CWGraphOp::CursorCount, count);
}

double CCWGraphCore::GetCursorX(int cursor) const { return IsValidCursor(cursor) ? m_cursors[cursor - 1].x : 0.0; }
double CCWGraphCore::GetCursorY(int cursor) const { return IsValidCursor(cursor) ? m_cursors[cursor - 1].y : 0.0; }

void CCWGraphCore::SetCursorX(int cursor, double x)
{
    if (!IsValidCursor(cursor))
        return;
    m_cursors[cursor - 1].x = x;
    Changed(CWGraphOp::CursorPosition, cursor);
}

void CCWGraphCore::SetCursorY(int cursor, double y)
{
    if (!IsValidCursor(cursor))
        return;
    m_cursors[cursor - 1].y = y;
    Changed(CWGraphOp::CursorPosition, cursor);
}

// Moves both coordinates under one announcement, so no listener sees the cursor halfway.
void CCWGraphCore::SetCursorPosition(int cursor, double x, double y)
{
    if (!IsValidCursor(cursor))
        return;
    m_cursors[cursor - 1].x = x;
    m_cursors[cursor - 1].y = y;
    Changed(CWGraphOp::CursorPosition, cursor);
}

COLORREF CCWGraphCore::GetCursorColor(int cursor) const
{
    return IsValidCursor(cursor) ? m_cursors[cursor - 1].color : 0;
}
void CCWGraphCore::SetCursorColor(int cursor, COLORREF color)
{
    EditCursor(cursor, [&](Cursor& c) { c.color = color; });
}
bool CCWGraphCore::GetCursorVisible(int cursor) const { return IsValidCursor(cursor) && m_cursors[cursor - 1].visible; }
void CCWGraphCore::SetCursorVisible(int cursor, bool visible)
{
    EditCursor(cursor, [&](Cursor& c) { c.visible = visible; });
}
bool CCWGraphCore::GetCursorEnabled(int cursor) const { return IsValidCursor(cursor) && m_cursors[cursor - 1].enabled; }
void CCWGraphCore::SetCursorEnabled(int cursor, bool enabled)
{
    EditCursor(cursor, [&](Cursor& c) { c.enabled = enabled; });
}
int CCWGraphCore::GetCursorCrosshairStyle(int cursor) const
{
    return IsValidCursor(cursor) ? m_cursors[cursor - 1].crosshair : CWCrosshair::None;
}
void CCWGraphCore::SetCursorCrosshairStyle(int cursor, int style)
{
    EditCursor(cursor, [&](Cursor& c) { c.crosshair = style; });
}
int CCWGraphCore::GetCursorPointStyle(int cursor) const
{
    return IsValidCursor(cursor) ? m_cursors[cursor - 1].pointStyle : CWPointStyle::None;
}
void CCWGraphCore::SetCursorPointStyle(int cursor, int style)
{
    EditCursor(cursor, [&](Cursor& c) { c.pointStyle = style; });
}

// ---- annotations and the whole graph

int CCWGraphCore::AddAnnotation(double x, double y, const std::string& text, COLORREF color)
{
    m_annotations.push_back({x, y, text, color});
    Changed(CWGraphOp::Annotation, GetAnnotationCount());
    // The new annotation's number, counted from 1, which is also the count.
    return GetAnnotationCount();
}

void CCWGraphCore::RemoveAllAnnotations()
{
    m_annotations.clear();
    Changed(CWGraphOp::Annotation, 0);
}

void CCWGraphCore::SetTrackMode(CWTrackMode mode)
{
    m_trackMode = mode;
    Changed(CWGraphOp::TrackMode, static_cast<int>(mode));
}

void CCWGraphCore::SetPlotAreaColor(COLORREF color)
{
    m_plotAreaColor = color;
    // The index tells the colours apart: 1 for the plot area, 2 for the frame.
    Changed(CWGraphOp::Colors, 1);
}

void CCWGraphCore::SetFrameColor(COLORREF color)
{
    m_frameColor = color;
    Changed(CWGraphOp::Colors, 2);
}

// Makes no announcement, unlike the setters above. The plot area is kept at least one pixel each
// way, so a collapsed widget never yields a zero or negative size.
void CCWGraphCore::SetGeometry(int widthPixels, int heightPixels, double left, double top, double width, double height)
{
    m_nWidthPixels = widthPixels;
    m_nHeightPixels = heightPixels;
    m_dLeft = left;
    m_dTop = top;
    m_dWidth = std::max(1.0, width);
    m_dHeight = std::max(1.0, height);
}

// Widens both ranges because fixed ones come from ShownRange as they were set, possibly empty or
// reversed. The axis number is not checked here and must be valid.
CWMapping CCWGraphCore::Mapping(int yAxis) const
{
    CWMapping m;
    ShownRange(CWAxis::X, m.xMin, m.xMax);
    ShownRange(yAxis, m.yMin, m.yMax);
    Widen(m.xMin, m.xMax);
    Widen(m.yMin, m.yMax);
    m.left = m_dLeft;
    m.top = m_dTop;
    m.width = m_dWidth;
    m.height = m_dHeight;
    return m;
}

bool CCWGraphCore::IsInPlotArea(int px, int py) const
{
    // The right and bottom edges are outside: with left 40 and width 200, pixels 40 to 239 are in.
    return px >= m_dLeft && px < m_dLeft + m_dWidth && py >= m_dTop && py < m_dTop + m_dHeight;
}

bool CCWGraphCore::GetRubberBand(double& x0, double& y0, double& x1, double& y1) const
{
    if (m_gesture != Gesture::Rectangle)
        return false;
    // Orders the corners whichever way the drag went: from (100, 80) to (60, 120) gives x 60..100
    // and y 80..120. Without a rectangle gesture the outputs are left unset.
    x0 = std::min(m_dPressX, m_dRectX);
    x1 = std::max(m_dPressX, m_dRectX);
    y0 = std::min(m_dPressY, m_dRectY);
    y1 = std::max(m_dPressY, m_dRectY);
    return true;
}
