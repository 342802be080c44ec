/*
 * Keeps the cursors of one display consistent with each other, with the axes and with the trigger
 * mode. Cursor 1 is the detection point, cursor 2 an end marker that keeps its distance from it, 3
 * and 4 measure, and the pairs from 5 up bound the amplitude windows. The graph holds what is
 * drawn, while the positions read through At are the ones remembered and sent, so a hidden cursor
 * can be parked without losing its place. User moves enter through OnCursorChange and axis edits
 * through the OnXxxChanged methods; dependent cursors are adjusted before the owner is notified.
 * While m_bLoading is set, notices and axis limits are suspended.
 */
#include "discrimination/DisplayCursors.h"

#include "platform/Text.h"
#include "platform/cw/ICWGraph.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cmath>

namespace
{
// Smallest span an axis edit may leave, in ms on the X axis and in V on the Y axis.
constexpr double kMinAxisSpan = 0.1;

bool IsCrossing(int mode)
{
    return mode == DiscrimTrigger::PositiveCrossing || mode == DiscrimTrigger::NegativeCrossing;
}
bool IsLine(int mode) { return mode >= 0 && mode <= 7; }
} // namespace

CDisplayCursors::CDisplayCursors(ICWGraph& graph, bool primary, std::function<void(Notice)> notify)
    : m_graph(graph), m_bPrimary(primary), m_notify(std::move(notify))
{
    // The count is only ever raised, so a graph set up with more cursors keeps them.
    if (m_graph.GetCursorCount() < kCount)
        m_graph.SetCursorCount(kCount);
    for (int c = 5; c <= kCount; ++c)
    {
        m_graph.SetCursorCrosshairStyle(c, CWCrosshair::Bar);
        m_graph.SetCursorColor(c, kWindowColor);
    }
}

CDisplayCursors::Position CDisplayCursors::DefaultPosition(int cursor) const
{
    double a = 0.0;
    double b = 0.0;
    switch (cursor)
    {
    case 1: a = 0.37, b = 0.68; break;
    case 2: a = 0.45, b = 0.68; break;
    case 3: a = b = 0.23; break;
    case 4: a = b = 0.43; break;
    default:
        if (cursor < 5 || cursor > kCount)
            KVX_INTERNAL_ERROR();
        // Integer division gives both cursors of a pair the same time, and the odd one the higher
        // level: 5 gets shares 0.3 and 0.9, 6 gets 0.3 and 0.6, 9 gets 0.9 and 0.9.
        a = 0.3 * ((cursor - 5) / 2 + 1);
        b = 0.3 * ((cursor % 2) + 2);
    }
    const double x0 = m_graph.GetAxisMinimum(CWAxis::X);
    const double x1 = m_graph.GetAxisMaximum(CWAxis::X);
    const double y0 = m_graph.GetAxisMinimum(CWAxis::Y);
    const double y1 = m_graph.GetAxisMaximum(CWAxis::Y);
    // On axes of 0 to 4 ms and -10 to 10 V, cursor 1 with shares 0.37 and 0.68 lands at 1.48 ms
    // and 3.6 V.
    return {x0 + a * (x1 - x0), y0 + b * (y1 - y0)};
}

double CDisplayCursors::GetCursorX(int cursor) const
{
    // The remembered position is returned, not the graph's, which for a hidden cursor is only its
    // parking place.
    return Valid(cursor) ? At(cursor).x : (KVX_INTERNAL_ERROR(), 0.0);
}

double CDisplayCursors::GetCursorY(int cursor) const
{
    return Valid(cursor) ? At(cursor).y : (KVX_INTERNAL_ERROR(), 0.0);
}

void CDisplayCursors::SetCursorX(int cursor, double x, bool remember)
{
    if (!Valid(cursor))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_graph.SetCursorX(cursor, x);
    // Without remember only the drawing moves; the getters and the configuration record still give
    // the old place.
    if (remember)
        At(cursor).x = x;
}

void CDisplayCursors::SetCursorY(int cursor, double y, bool remember)
{
    if (!Valid(cursor))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_graph.SetCursorY(cursor, y);
    if (remember)
        At(cursor).y = y;
}

bool CDisplayCursors::IsEnabled(int cursor) const { return Valid(cursor) && m_graph.GetCursorEnabled(cursor); }

void CDisplayCursors::MoveAndRemember(int cursor, double x, double y)
{
    m_graph.SetCursorPosition(cursor, x, y);
    At(cursor) = {x, y};
}

bool CDisplayCursors::InView(const Position& p) const
{
    // The edges count as in view, so a cursor exactly on an axis limit is not reset.
    return p.x >= m_graph.GetAxisMinimum(CWAxis::X) && p.x <= m_graph.GetAxisMaximum(CWAxis::X) &&
           p.y >= m_graph.GetAxisMinimum(CWAxis::Y) && p.y <= m_graph.GetAxisMaximum(CWAxis::Y);
}

void CDisplayCursors::EnableCursor(int cursor)
{
    if (!Valid(cursor))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (m_graph.GetCursorVisible(cursor))
        return;
    // The axes may have changed while the cursor was hidden. A place now outside them is replaced
    // for good, in the memory as well as on the graph.
    if (!InView(At(cursor)))
        At(cursor) = DefaultPosition(cursor);
    // Positioned before it is made visible, or it would first appear where it was parked.
    m_graph.SetCursorPosition(cursor, At(cursor).x, At(cursor).y);
    m_graph.SetCursorVisible(cursor, true);
    // A filter display shows the primary's detection point but cannot move it.
    m_graph.SetCursorEnabled(cursor, m_bPrimary || cursor != 1);
}

void CDisplayCursors::DisableCursor(int cursor)
{
    if (!Valid(cursor))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (!m_graph.GetCursorVisible(cursor))
        return;
    m_graph.SetCursorVisible(cursor, false);
    m_graph.SetCursorEnabled(cursor, false);
    // Only the drawn cursor is parked. At keeps the old place, which EnableCursor restores.
    m_graph.SetCursorPosition(cursor, kParked, kParked);
}

bool CDisplayCursors::ResetWindowCursors(int window, bool force)
{
    const int a = 2 * window + 5;
    const int b = a + 1;
    // The pair is judged and reset together, so its cursors keep a common time. If the sweep
    // shrinks from 4 to 2 ms, window 1 at 2.11 ms falls outside and both its cursors go to 1.2 ms.
    if (!force && InView(At(a)) && InView(At(b)))
        return false;
    for (int c : {a, b})
    {
        const Position p = DefaultPosition(c);
        // A hidden cursor keeps its place off the plot; only its remembered position moves.
        if (m_graph.GetCursorVisible(c))
            m_graph.SetCursorPosition(c, p.x, p.y);
        At(c) = p;
    }
    return true;
}

void CDisplayCursors::ShowWindowCursors(int window, bool on)
{
    for (int c : {2 * window + 5, 2 * window + 6})
        on ? EnableCursor(c) : DisableCursor(c);
}

void CDisplayCursors::OnWindowSwitch(int window, bool on)
{
    if (m_bLoading)
        return;
    ShowWindowCursors(window, on);
    // This also runs when the window is switched off, so that a remembered place outside the axes
    // is replaced before the next use.
    ResetWindowCursors(window, false);
    Notify(Notice::Reconfigure);
}

std::string CDisplayCursors::OnCursorsSwitch(bool on)
{
    if (m_bLoading)
        return GetReadout();
    // No notice follows, because cursors 3 and 4 feed only the readout and are not part of the
    // configuration.
    for (int c : {3, 4})
        on ? EnableCursor(c) : DisableCursor(c);
    return on ? GetReadout() : "Cursors off";
}

void CDisplayCursors::SetTriggerMode(int mode)
{
    if (IsCrossing(mode))
    {
        // Going from one crossing direction to the other leaves the cursors where they are.
        // m_nTriggerMode still holds the previous mode here and is replaced only after this
        // choice.
        if (!IsCrossing(m_nTriggerMode))
            EnterCrossingMode();
    }
    else if (mode == DiscrimTrigger::Disable)
    {
        DisableCursor(1);
        DisableCursor(2);
        // DisableCursor returns early for a cursor that is already hidden, so the flags are
        // cleared here in any case; a hidden cursor must not stay enabled.
        for (int c : {1, 2})
        {
            m_graph.SetCursorVisible(c, false);
            m_graph.SetCursorEnabled(c, false);
        }
    }
    else if (IsLine(mode))
    {
        if (!IsLine(m_nTriggerMode))
            EnterLineMode();
    }
    else
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_nTriggerMode = mode;
    // Sent even when no cursor moved, since a change from positive to negative crossing alters
    // only the trigger in the record.
    Notify(Notice::Reconfigure);
}

void CDisplayCursors::EnterCrossingMode()
{
    EnableCursor(1);
    m_bPrimary ? EnableCursor(2) : DisableCursor(2);
    m_graph.SetCursorCrosshairStyle(1, CWCrosshair::Full);
    m_graph.SetCursorPointStyle(1, CWPointStyle::EmptyCircle);
    const Position c1 = At(1);
    const double x0 = m_graph.GetAxisMinimum(CWAxis::X);
    const double x1 = m_graph.GetAxisMaximum(CWAxis::X);
    const bool levelOut = c1.y < m_graph.GetAxisMinimum(CWAxis::Y) || c1.y > m_graph.GetAxisMaximum(CWAxis::Y);
    // The end marker has to fit on the sweep as well, so cursor 1 and the distance are reset
    // together. On a 0 to 4 ms axis cursor 1 goes to 1.48 ms, the distance becomes 2.52 * 0.23,
    // about 0.58 ms, and cursor 2 stands near 2.06 ms.
    if (levelOut || c1.x < x0 || c1.x + m_dDistance > x1)
    {
        const Position p = DefaultPosition(1);
        m_dDistance = (x1 - p.x) * 0.23;
        MoveAndRemember(1, p.x, p.y);
        MoveAndRemember(2, p.x + m_dDistance, p.y);
    }
}

void CDisplayCursors::EnterLineMode()
{
    // A line trigger has a time but no level, so cursor 1 is drawn as a vertical line without a
    // point.
    m_graph.SetCursorCrosshairStyle(1, CWCrosshair::Vertical);
    m_graph.SetCursorPointStyle(1, CWPointStyle::None);
    EnableCursor(1);
    DisableCursor(2);
    // Only the time is checked; the level is not shown in this mode and is checked again on
    // entering a crossing mode.
    const double x = At(1).x;
    if (x < m_graph.GetAxisMinimum(CWAxis::X) || x > m_graph.GetAxisMaximum(CWAxis::X))
        SetCursorX(1, DefaultPosition(1).x, true);
}

void CDisplayCursors::OnCursorChange(int cursor, double x, double y)
{
    if (!Valid(cursor))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (cursor == 1)
    {
        // The end marker must stay on the sweep: a detection point dragged too far right stops where cursor 2
        // still fits.
        const double xMax = m_graph.GetAxisMaximum(CWAxis::X);
        // With the axis ending at 4 ms and a distance of 0.58 ms, a drag to 3.8 ms stops at 3.42
        // ms. If the distance exceeds the whole sweep, the left edge wins.
        if (IsCrossing(m_nTriggerMode) && x + m_dDistance > xMax)
            x = std::max(m_graph.GetAxisMinimum(CWAxis::X), xMax - m_dDistance);
        MoveAndRemember(1, x, y);
        MoveAndRemember(2, x + m_dDistance, y);
        // The move is announced before the configuration is asked for, so the owner can copy the
        // detection point to its other displays first.
        Notify(Notice::CursorMoved);
        Notify(Notice::Reconfigure);
    }
    else if (cursor == 2)
    {
        OnCursor2Change(x, y);
        Notify(Notice::CursorMoved);
        Notify(Notice::Reconfigure);
    }
    else if (cursor <= 4)
        At(cursor) = {x, y};
    else
    {
        // The partner is the other cursor of the pair, 6 for 5 and 5 for 6. It takes over the time
        // but keeps its own level.
        const int other = cursor % 2 == 1 ? cursor + 1 : cursor - 1;
        At(cursor) = {x, y};
        MoveAndRemember(other, x, At(other).y);
        Notify(Notice::Reconfigure);
    }
}

// Cursor 2 never lies before cursor 1; it carries cursor 1's level with it.
void CDisplayCursors::OnCursor2Change(double x, double y)
{
    const double x1 = At(1).x;
    if (x < x1)
        x = x1;
    MoveAndRemember(2, x, y);
    MoveAndRemember(1, x1, y);
    // Taken after x has been limited, so the distance cannot be negative: with cursor 1 at 1.48
    // ms, a drag to 1.0 ms gives 0.
    m_dDistance = x - x1;
}

void CDisplayCursors::ApplyCursorDistance(double distance)
{
    const double x = At(1).x + distance;
    const double y = At(2).y;
    MoveAndRemember(2, x, y);
    // The distance passes through the same rule as a drag, so a negative one ends as 0 with both
    // cursors at the same time.
    OnCursor2Change(x, y);
    Notify(Notice::CursorMoved);
    Notify(Notice::Reconfigure);
}

void CDisplayCursors::FillFilterRecord(DISCRIM_FILTER_TAG& record, int triggerOut) const
{
    if (record.on == 0)
        KVX_INTERNAL_ERROR();
    record.triggerOut = static_cast<std::int16_t>(triggerOut);
    for (int w = 0; w < 3; ++w)
    {
        const int a = 2 * w + 5;
        DISCRIM_WINDOW_TAG& tag = record.windows[static_cast<std::size_t>(w)];
        // The first cursor speaks for the pair, because ShowWindowCursors switches both together.
        tag.enabled = m_graph.GetCursorEnabled(a) ? 1 : 0;
        tag.time = At(a).x;
        // Either cursor can be dragged past the other, so the levels are sorted here: -0.5 and
        // -2.5 give low -2.5 and high -0.5.
        tag.low = std::min(At(a).y, At(a + 1).y);
        tag.high = std::max(At(a).y, At(a + 1).y);
    }
}

std::string CDisplayCursors::GetReadout() const
{
    // Absolute differences, so it does not matter which of the two cursors lies further right or
    // higher.
    return platform::FormatC("%.2f ms  %.2f v", std::abs(At(4).x - At(3).x), std::abs(At(4).y - At(3).y));
}

void CDisplayCursors::ResetWindowsOutOfView()
{
    for (int w = 0; w < 3; ++w)
        ResetWindowCursors(w, false);
}

double CDisplayCursors::OnYMaxChanged(double value)
{
    const double floor = m_graph.GetAxisMinimum(CWAxis::Y) + kMinAxisSpan;
    // With a minimum of -10 V, an entry of -12 becomes -9.9. While loading, the limit is skipped
    // because the other end of the axis may still hold its old value. The value in force is
    // returned to the caller.
    if (!m_bLoading && value < floor)
        value = floor;
    m_graph.SetAxisMaximum(CWAxis::Y, value);
    ResetWindowsOutOfView();
    Notify(Notice::Reconfigure);
    return value;
}

double CDisplayCursors::OnYMinChanged(double value)
{
    const double ceiling = m_graph.GetAxisMaximum(CWAxis::Y) - kMinAxisSpan;
    // The mirror of the rule for the maximum: with a maximum of 10 V, an entry of 12 becomes 9.9.
    if (!m_bLoading && value > ceiling)
        value = ceiling;
    m_graph.SetAxisMinimum(CWAxis::Y, value);
    ResetWindowsOutOfView();
    Notify(Notice::Reconfigure);
    return value;
}

double CDisplayCursors::OnSweepChanged(double value, double previous)
{
    // A sweep that is too short is refused rather than limited: the previous value is returned,
    // and neither the axis nor the routine sees a change.
    if (!m_bLoading && value < kMinAxisSpan)
        return previous;
    // The sweep is a length counted from the current left edge, so an offset view keeps its start:
    // from 4 ms, a sweep of 5 ms ends at 9 ms.
    m_graph.SetAxisMaximum(CWAxis::X, m_graph.GetAxisMinimum(CWAxis::X) + value);
    ResetWindowsOutOfView();
    Notify(Notice::Reconfigure);
    return value;
}

// The offset only moves the view: the routine's snippets always start at 0 ms.
double CDisplayCursors::OnOffsetChanged(double value, double previous, double sweep)
{
    if (!m_bLoading && value < 0)
        return previous;
    // Both ends are set in one call, so the axis does not pass through a range with its minimum
    // above its maximum.
    m_graph.SetAxisRange(CWAxis::X, value, value + sweep);
    ResetWindowsOutOfView();
    return value;
}

double CDisplayCursors::StepOffset(double offset, double sweep, bool forward)
{
    // Steps are one whole sweep, and going back stops at 0: from 3 ms with a 4 ms sweep the result
    // is 0, not -1.
    return forward ? offset + sweep : std::max(0.0, offset - sweep);
}

void CDisplayCursors::Notify(Notice notice)
{
    // Notices pass through this one gate, so loading stays silent without a test in each caller,
    // and an absent handler is allowed.
    if (!m_bLoading && m_notify)
        m_notify(notice);
}
