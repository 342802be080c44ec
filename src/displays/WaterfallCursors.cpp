// The waterfall's graph cursors, the times of its current traces and the main graph's colours.
#include "displays/WaterfallPlot.h"

#include "app_core/KivexApp.h"
#include "platform/cw/CWTypes.h"
#include "platform/cw/ICWGraph.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Substream.h"

#include <algorithm>
#include <optional>

namespace
{
// Given to a hidden cursor as both x and y in the graph only; m_cursorPos keeps the remembered
// place, so ShowCursor can bring it back.
constexpr double kHiddenPos = -1000.0;
// Used by SetGraphFrameColor when its flag is off; when on, the plot area gets colour 0. The frame
// itself is coloured by HighlightGraphFrame.
constexpr std::uint32_t kDarkPlotArea = 0x646464;
constexpr std::uint32_t kHighlightFrame = 0x00FFFF;
} // namespace

// Cursor numbers run from 1 to kCursors while m_cursorPos counts from 0, hence the i - 1 at each
// access.
bool CWaterfallPlot::IsCursorIndex(int i) const
{
    if (i >= 1 && i <= kCursors)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

// Pairs count from 0, and pair p owns cursors 2p + 3 and 2p + 4: pair 0 is cursors 3 and 4.
bool CWaterfallPlot::IsPairIndex(int pair) const
{
    if (pair >= 0 && pair < kCursorPairs)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

// Both coordinates must lie within the main graph's present axis limits, so the answer can change
// with the axes. limitsInside decides whether a value exactly on a limit counts as inside.
bool CWaterfallPlot::IsInVisibleRanges(std::pair<double, double> pos, bool limitsInside) const
{
    auto inside = [limitsInside](double v, double lo, double hi) {
        return limitsInside ? v >= lo && v <= hi : v > lo && v < hi;
    };
    return inside(pos.first, m_main.GetAxisMinimum(CWAxis::X), m_main.GetAxisMaximum(CWAxis::X)) &&
           inside(pos.second, m_main.GetAxisMinimum(CWAxis::Y), m_main.GetAxisMaximum(CWAxis::Y));
}

std::pair<double, double> CWaterfallPlot::GetDefaultCursorPos(int i) const
{
    if (!IsCursorIndex(i) || i == 9)
        return {0.0, 0.0};
    // The measurement cursors sit left of the middle; the window pairs at 30, 60 and 90 % of the time range,
    // the first cursor of a pair above the second.
    double fx = 0.0, fy = 0.0;
    if (i <= 2)
        fx = fy = i == 1 ? 0.23 : 0.43;
    else
    {
        // Integer division puts both cursors of a pair at the same x: 5 and 6 both give 0.3 * (1 +
        // 1) = 0.6.
        fx = 0.3 * ((i - 3) / 2 + 1);
        // Odd numbers get 0.9 and even ones 0.6 of the value range.
        fy = 0.3 * ((i % 2) + 2);
    }
    const double xMin = m_main.GetAxisMinimum(CWAxis::X);
    const double yMin = m_main.GetAxisMinimum(CWAxis::Y);
    return {xMin + fx * (m_main.GetAxisMaximum(CWAxis::X) - xMin),
            yMin + fy * (m_main.GetAxisMaximum(CWAxis::Y) - yMin)};
}

// Reads the remembered position, which differs from the graph's after a move with remember off or
// while the cursor is hidden.
std::pair<double, double> CWaterfallPlot::GetCursorPos(int i) const
{
    return IsCursorIndex(i) ? m_cursorPos[i - 1] : std::pair{0.0, 0.0};
}

void CWaterfallPlot::SetCursorX(int i, double x, bool remember)
{
    if (!IsCursorIndex(i))
        return;
    m_main.SetCursorX(i, x);
    // Without remember only the graph moves, and the next ShowCursor of a hidden cursor returns it
    // to the old place.
    if (remember)
        m_cursorPos[i - 1].first = x;
}

void CWaterfallPlot::SetCursorY(int i, double y, bool remember)
{
    if (!IsCursorIndex(i))
        return;
    m_main.SetCursorY(i, y);
    if (remember)
        m_cursorPos[i - 1].second = y;
}

void CWaterfallPlot::ShowCursor(int i)
{
    if (!IsCursorIndex(i) || m_main.GetCursorVisible(i))
        return;
    // A cursor left outside the time or value range would come back out of reach: it starts over instead.
    // Cursor 9 always follows the current mark.
    if (i != 9 && !IsInVisibleRanges(m_cursorPos[i - 1], false))
        m_cursorPos[i - 1] = GetDefaultCursorPos(i);
    // Position comes before visibility, so the cursor does not appear at kHiddenPos first.
    m_main.SetCursorPosition(i, m_cursorPos[i - 1].first, m_cursorPos[i - 1].second);
    m_main.SetCursorVisible(i, true);
    m_main.SetCursorEnabled(i, true);
}

void CWaterfallPlot::HideCursor(int i)
{
    if (!IsCursorIndex(i) || !m_main.GetCursorVisible(i))
        return;
    m_main.SetCursorVisible(i, false);
    m_main.SetCursorEnabled(i, false);
    // Goes straight to the graph, because storing this position would lose the one to restore.
    m_main.SetCursorPosition(i, kHiddenPos, kHiddenPos);
}

void CWaterfallPlot::ShowCursorPair(int pair, bool on)
{
    if (!IsPairIndex(pair))
        return;
    for (int i : {2 * pair + 3, 2 * pair + 4})
        on ? ShowCursor(i) : HideCursor(i);
}

bool CWaterfallPlot::ResetCursorPair(int pair, bool force)
{
    if (!IsPairIndex(pair))
        return false;
    const int a = 2 * pair + 3;
    const int b = a + 1;
    // One cursor outside is enough to move both. Limits count as inside here, whereas ShowCursor
    // treats a position on a limit as outside.
    if (!force && IsInVisibleRanges(m_cursorPos[a - 1], true) && IsInVisibleRanges(m_cursorPos[b - 1], true))
        return false;
    for (int i : {a, b})
    {
        const auto [x, y] = GetDefaultCursorPos(i);
        SetCursorX(i, x, true);
        SetCursorY(i, y, true);
    }
    return true;
}

void CWaterfallPlot::ShowWindowFilter(int pair, bool on)
{
    ShowCursorPair(pair, on);
    // ShowCursor skips cursors that are already visible, so this catches a pair left outside after
    // the axes changed.
    ResetCursorPair(pair, false);
}

// The time comes from the pair's first cursor alone. The values are sorted, so the cursors may
// cross: 5 and 2 give low 2 and high 5. Both must be visible for the filter to be enabled, and a
// bad pair yields a default CWindowFilter.
CWindowFilter CWaterfallPlot::GetWindowFilter(int pair) const
{
    CWindowFilter filter;
    if (!IsPairIndex(pair))
        return filter;
    const int a = 2 * pair + 3;
    const int b = a + 1;
    filter.x = m_cursorPos[a - 1].first;
    filter.low = std::min(m_cursorPos[a - 1].second, m_cursorPos[b - 1].second);
    filter.high = std::max(m_cursorPos[a - 1].second, m_cursorPos[b - 1].second);
    filter.enabled = m_main.GetCursorVisible(a) && m_main.GetCursorVisible(b);
    return filter;
}

// ---- the current traces

bool CWaterfallPlot::IsTimeInCurrentRange(double t)
{
    CV7Substream* focus = m_context.GetFocus();
    if (!focus)
        return false;
    const int k = focus->FindElementIndex(t, FindMode::Before);
    // Both ends of the current range count; a negative index never matches, even if the current
    // element is negative too.
    return k >= 0 && k >= m_context.GetCurrentElement() && k <= m_context.GetLastCurrentElement();
}

std::optional<double> CWaterfallPlot::GetCurrentTraceStart(int index)
{
    CV7Substream* focus = m_context.GetFocus();
    // The tests run left to right, so GetElement is reached only with a focus, a non-empty range
    // and a non-negative index.
    const CStreamElement* element =
        focus && m_context.GetCurrentRangeSize() > 0 && index >= 0 ? focus->GetElement(index) : nullptr;
    return element ? std::optional(element->GetStartTime()) : std::nullopt;
}

double CWaterfallPlot::GetFirstTraceLeftTime()
{
    const std::optional<double> start = GetCurrentTraceStart(m_context.GetCurrentElement());
    // The axis counts in thousandths of the start time's unit: start 2.0 with minimum -50 gives
    // 1.95. Without a trace the result is 0.0.
    return start ? *start + m_main.GetAxisMinimum(CWAxis::X) / 1000.0 : 0.0;
}

double CWaterfallPlot::GetLastTraceRightTime()
{
    const std::optional<double> start = GetCurrentTraceStart(m_context.GetLastCurrentElement());
    return start ? *start + m_main.GetAxisMaximum(CWAxis::X) / 1000.0 : 0.0;
}

// ---- colours

void CWaterfallPlot::SetGraphFrameColor(bool on) { m_main.SetPlotAreaColor(on ? 0 : kDarkPlotArea); }

void CWaterfallPlot::HighlightGraphFrame(const CStreamCursor& cursor)
{
    CV7Substream* focus = m_context.GetFocus();
    // IsValid is tested before the element ID is read. A cursor on another substream, or no focus
    // at all, restores the saved colour.
    const bool onFocus =
        focus && cursor.IsValid() && focus->IndexOfElementID(static_cast<std::uint32_t>(cursor.GetElementID())) >= 0;
    m_main.SetFrameColor(onFocus ? kHighlightFrame : m_nSavedGraphColor);
}
