// CDisplayCursors: the ten cursors of a discriminator display and the rules that tie them together. Cursor 1
// is the detection point (threshold time and level), cursor 2 lies at the same level a cursor distance later,
// 3 and 4 are a measuring pair, and 5 to 10 are three amplitude windows (a pair of cursors at one time whose
// levels bound the window). The remembered position of each cursor is what is saved and sent to the routine;
// the graph cursor follows it except while the cursor is hidden. Times are ms from the first sample of a
// snippet, levels volts; the graph's x axis is time and its first value axis level.
//
// UI thread. The display forwards its graph's cursor-change events and axis-field changes here and reacts to
// the notices (reconfigure the routine; cursor 1 or 2 moved) by messaging its parent.
#pragma once

#include "discrimination/DiscrimConfig.h"
#include "platform/WinTypes.h"

#include <array>
#include <functional>
#include <string>

class ICWGraph;

class CDisplayCursors
{
public:
    static constexpr int kCount = 10;
    // Where a hidden cursor is parked on the graph.
    static constexpr double kParked = -1000.0;
    // Window cursors are drawn as short bars in a colour of their own, so that they are told apart from the
    // crosshairs of the other cursors and from the average's red.
    static constexpr COLORREF kWindowColor = RGB(255, 165, 0);

    enum class Notice
    {
        Reconfigure, // the routine's configuration changed (message 1045 to the parent)
        CursorMoved, // cursor 1 or 2 moved (message 1048, then 1045)
    };
    struct Position
    {
        double x = 0.0;
        double y = 0.0;
    };

    CDisplayCursors(ICWGraph& graph, bool primary, std::function<void(Notice)> notify);

    // While loading, no notice goes out and the axis fields are not checked.
    void SetLoading(bool loading) { m_bLoading = loading; }
    bool IsLoading() const { return m_bLoading; }

    Position DefaultPosition(int cursor) const;
    double GetCursorX(int cursor) const;
    double GetCursorY(int cursor) const;
    // Moves the graph cursor; with remember, also the remembered value.
    void SetCursorX(int cursor, double x, bool remember);
    void SetCursorY(int cursor, double y, bool remember);
    double GetCursorDistance() const { return m_dDistance; }
    void SetCursorDistance(double distance) { m_dDistance = distance; }
    bool IsEnabled(int cursor) const;

    void EnableCursor(int cursor);
    void DisableCursor(int cursor);
    // Window 0 to 2; true when its cursors moved to their defaults.
    bool ResetWindowCursors(int window, bool force);
    void ShowWindowCursors(int window, bool on);
    // A window switch flipped by the user.
    void OnWindowSwitch(int window, bool on);
    // The measuring pair's switch flipped by the user; returns the readout text.
    std::string OnCursorsSwitch(bool on);

    int GetTriggerMode() const { return m_nTriggerMode; }
    void SetTriggerMode(int mode);
    // The graph's cursor-change event (cursor 1 to 10).
    void OnCursorChange(int cursor, double x, double y);
    // A cursor distance from the routine: cursor 2 goes there, cursor 1 keeps the common level.
    void ApplyCursorDistance(double distance);

    // The caller sets record.on first.
    void FillFilterRecord(DISCRIM_FILTER_TAG& record, int triggerOut) const;
    std::string GetReadout() const;

    // Axis fields. Each returns the value the field must show afterwards; a refused value returns the
    // previous one.
    double OnYMaxChanged(double value);
    double OnYMinChanged(double value);
    double OnSweepChanged(double value, double previous);
    double OnOffsetChanged(double value, double previous, double sweep);
    static double StepOffset(double offset, double sweep, bool forward);

private:
    bool Valid(int cursor) const { return cursor >= 1 && cursor <= kCount; }
    Position& At(int cursor) { return m_pos[static_cast<std::size_t>(cursor - 1)]; }
    const Position& At(int cursor) const { return m_pos[static_cast<std::size_t>(cursor - 1)]; }
    bool InView(const Position& p) const;
    void MoveAndRemember(int cursor, double x, double y);
    void ResetWindowsOutOfView();
    void OnCursor2Change(double x, double y);
    void Notify(Notice notice);
    void EnterCrossingMode();
    void EnterLineMode();

    ICWGraph& m_graph;
    bool m_bPrimary;
    std::function<void(Notice)> m_notify;
    std::array<Position, kCount> m_pos;
    double m_dDistance = 0.0;
    int m_nTriggerMode = DiscrimTrigger::Disable;
    bool m_bLoading = false;
};
