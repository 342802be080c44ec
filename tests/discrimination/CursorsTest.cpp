/*
 * Checks the rules that tie a display's cursors to each other, to the axes and to the trigger
 * mode. Each test drives a CDisplayCursors on a recording graph, as a user's drag or an edited
 * axis field would, then compares three things: the positions the object keeps, what the graph
 * shows, and the notices sent to the parent. Kept and shown positions can differ, because a hidden
 * cursor is parked on the graph only. Most tests run as one sequence on one display, so a step
 * starts from the state the steps before it left.
 */
#include "discrimination/DisplayCursors.h"

#include "TestSupport.h"
#include "platform/cw/RecordingGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Notice = CDisplayCursors::Notice;

// A display's cursors on a graph with the time axis 0 to 4 ms and the level axis -10 to 10 V.
struct Cursors
{
    // The callback writes to notices through this, so a Cursors object must stay where it was
    // built.
    explicit Cursors(bool primary = true) : cursors(graph, primary, [this](Notice n) { notices.push_back(n); })
    {
        graph.SetAxisRange(CWAxis::X, 0, 4);
        graph.SetAxisRange(CWAxis::Y, -10, 10);
        // Cursors are numbered from 1. They start hidden and disabled, so one that is visible
        // later was switched on by the code under test.
        for (int c = 1; c <= CDisplayCursors::kCount; ++c)
        {
            graph.SetCursorVisible(c, false);
            graph.SetCursorEnabled(c, false);
        }
    }
    // The order matters: graph and notices must exist before cursors, which is built with the
    // graph and a callback that fills notices.
    CRecordingGraph graph;
    std::vector<Notice> notices;
    CDisplayCursors cursors;
};
} // namespace

TEST(Cursors, DefaultPositionsFollowTheAxes)
{
    Cursors d;
    // Defaults are fractions of the visible axes: cursor 1 stands at 0.37 * 4 = 1.48 ms and at -10
    // + 0.68 * 20 = 3.6 V.
    const struct
    {
        int cursor;
        double x, y;
    } cases[] = {{1, 1.48, 3.6}, {2, 1.8, 3.6}, {3, 0.92, -5.4}, {4, 1.72, -1.4},
                 {5, 1.2, 8.0},  {6, 1.2, 2.0}, {7, 2.4, 8.0},   {10, 3.6, 2.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cursor);
        EXPECT_NEAR(d.cursors.DefaultPosition(c.cursor).x, c.x, 1e-12);
        EXPECT_NEAR(d.cursors.DefaultPosition(c.cursor).y, c.y, 1e-12);
    }
}

TEST(Cursors, TriggerModesSetUpCursorsOneAndTwo)
{
    Cursors d;
    d.cursors.SetCursorX(1, 3.9, true);
    d.cursors.SetCursorY(1, 1.0, true);
    d.cursors.SetCursorDistance(0.32);
    d.cursors.SetTriggerMode(DiscrimTrigger::NegativeCrossing);
    // 3.9 + 0.32 lies past the sweep: back to the default with a distance from the room left.
    EXPECT_NEAR(d.cursors.GetCursorX(1), 1.48, 1e-12);
    // The room right of cursor 1 is 4 - 1.48 = 2.52 ms, and 0.23 of it is 0.5796, which puts
    // cursor 2 at 2.0596.
    EXPECT_NEAR(d.cursors.GetCursorDistance(), (4 - 1.48) * 0.23, 1e-12);
    EXPECT_NEAR(d.cursors.GetCursorX(2), 1.48 + 0.5796, 1e-12);
    EXPECT_TRUE(d.graph.GetCursorVisible(2));
    EXPECT_EQ(d.graph.GetCursorCrosshairStyle(1), CWCrosshair::Full);
    // The four calls together raise a single notice, so positions set from code are not reported
    // one by one.
    EXPECT_EQ(d.notices, std::vector<Notice>{Notice::Reconfigure});

    struct Case
    {
        int mode;
        double moveFirst; // cursor 1's time before the switch
        double x1;
        bool shown1, shown2;
    };
    // The rows run in order on the same display, each switching from the mode of the row before;
    // reordering them changes what they test.
    const Case cases[] = {
        {DiscrimTrigger::PositiveCrossing, 2.0, 2.0, true, true}, // crossing to crossing: stays
        {3, 2.5, 2.5, true, false},                               // to a line: cursor 2 goes
        {5, 3.0, 3.0, true, false},                               // line to line: stays
        {DiscrimTrigger::Disable, 3.0, 3.0, false, false},
        {0, 7.0, 1.48, true, false}, // out of view: the default time
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        d.cursors.SetCursorX(1, c.moveFirst, true);
        d.cursors.SetTriggerMode(c.mode);
        EXPECT_NEAR(d.cursors.GetCursorX(1), c.x1, 1e-12);
        EXPECT_EQ(d.graph.GetCursorVisible(1), c.shown1);
        EXPECT_EQ(d.graph.GetCursorVisible(2), c.shown2);
    }
    EXPECT_EQ(d.graph.GetCursorCrosshairStyle(1), CWCrosshair::Vertical);

    Cursors filter(false);
    filter.cursors.SetTriggerMode(DiscrimTrigger::NegativeCrossing);
    EXPECT_TRUE(filter.graph.GetCursorVisible(1));
    EXPECT_FALSE(filter.graph.GetCursorEnabled(1)); // shows the primary's point, cannot be dragged
    EXPECT_FALSE(filter.graph.GetCursorVisible(2));
}

TEST(Cursors, DraggingKeepsTheRulesAndTellsTheParent)
{
    Cursors d;
    d.cursors.SetTriggerMode(DiscrimTrigger::NegativeCrossing);
    d.cursors.SetCursorDistance(0.5);
    // Cursor 2 follows at the kept distance, 1.0 + 0.5 = 1.5, and takes the same level.
    d.cursors.OnCursorChange(1, 1.0, -0.2);
    EXPECT_EQ(d.cursors.GetCursorX(2), 1.5);
    EXPECT_EQ(d.cursors.GetCursorY(2), -0.2);

    d.notices.clear();
    // Cursor 2 cannot pass cursor 1: 0.4 is held at 1.0, so the distance becomes 0. Its level
    // still counts and carries cursor 1 to 0.7, on the graph too.
    d.cursors.OnCursorChange(2, 0.4, 0.7); // left of cursor 1, and higher
    EXPECT_EQ(d.cursors.GetCursorX(2), 1.0);
    EXPECT_EQ(d.cursors.GetCursorDistance(), 0.0);
    EXPECT_EQ(d.cursors.GetCursorY(1), 0.7);
    EXPECT_EQ(d.graph.GetCursorY(1), 0.7);
    EXPECT_EQ(d.notices, (std::vector<Notice>{Notice::CursorMoved, Notice::Reconfigure}));

    d.cursors.OnCursorChange(2, 1.8, 0.7);
    EXPECT_DOUBLE_EQ(d.cursors.GetCursorDistance(), 0.8);
    // The distance is kept and cursor 1 gives way: 3.9 + 0.8 = 4.7 lies past 4, so cursor 1 stops
    // at 4 - 0.8 = 3.2.
    d.cursors.OnCursorChange(1, 3.9, 0.7); // cursor 2 would leave the sweep
    EXPECT_DOUBLE_EQ(d.cursors.GetCursorX(1), 3.2);
    EXPECT_DOUBLE_EQ(d.cursors.GetCursorX(2), 4.0);

    // The routine's distance: cursor 2 moves, the level stays common, a negative one becomes 0.
    for (const auto& [sent, used] : {std::pair{0.5, 0.5}, std::pair{-0.3, 0.0}})
    {
        d.cursors.ApplyCursorDistance(sent);
        EXPECT_DOUBLE_EQ(d.cursors.GetCursorDistance(), used);
        EXPECT_DOUBLE_EQ(d.cursors.GetCursorX(2), 3.2 + used);
        EXPECT_EQ(d.cursors.GetCursorY(2), d.cursors.GetCursorY(1));
    }

    // Window 0 is drawn by cursors 5 and 6, which share one time: dragging 6 to 2.5 takes 5 along
    // from 2.2. Their levels reach the record sorted into low and high.
    d.cursors.OnWindowSwitch(0, true);
    d.cursors.OnCursorChange(5, 2.2, 0.2);
    d.cursors.OnCursorChange(6, 2.5, -0.1);
    EXPECT_EQ(d.cursors.GetCursorX(5), 2.5);
    DISCRIM_FILTER_TAG record;
    record.on = 1;
    d.cursors.FillFilterRecord(record, 4);
    EXPECT_EQ(record.triggerOut, 4);
    EXPECT_EQ(record.windows[0].enabled, 1);
    EXPECT_EQ(record.windows[0].time, 2.5);
    EXPECT_EQ(record.windows[0].low, -0.1);
    EXPECT_EQ(record.windows[0].high, 0.2);
    EXPECT_EQ(record.windows[1].enabled, 0);

    d.notices.clear();
    // Loading stays on to the end of the test, so a step added below would raise no notices
    // either.
    d.cursors.SetLoading(true);
    d.cursors.OnCursorChange(1, 1.0, 0.0);
    d.cursors.SetTriggerMode(2);
    EXPECT_TRUE(d.notices.empty());
}

TEST(Cursors, HiddenCursorsKeepTheirPlaceUnlessTheAxesLeaveIt)
{
    Cursors d;
    d.cursors.OnWindowSwitch(1, true);
    d.cursors.OnCursorChange(7, 3.0, 5.0);
    d.cursors.OnWindowSwitch(1, false);
    // Only the graph's copy is parked. The object still holds 3.0, which is what brings the cursor
    // back when the window is switched on again.
    EXPECT_EQ(d.graph.GetCursorX(7), CDisplayCursors::kParked);
    EXPECT_EQ(d.cursors.GetCursorX(7), 3.0);
    d.cursors.OnWindowSwitch(1, true);
    EXPECT_EQ(d.graph.GetCursorX(7), 3.0);

    // The sweep shrinks to 2 ms: window 2 at 3 ms is out of view and goes to its default.
    EXPECT_EQ(d.cursors.OnSweepChanged(2.0, 4.0), 2.0);
    // The default is 0.6 of the sweep: 2.4 on the 4 ms axis, 1.2 on this one. Cursor 8, the
    // window's other level, moves with it.
    EXPECT_NEAR(d.cursors.GetCursorX(7), 1.2, 1e-12);
    EXPECT_NEAR(d.graph.GetCursorX(8), 1.2, 1e-12);
}

TEST(Cursors, AxisFieldsAreCorrectedOrRefused)
{
    Cursors d;
    // The limits stay at least 0.1 apart: a maximum below the minimum of -10 becomes -9.9, and a
    // minimum above that maximum, or only 0.05 from it, becomes -10.
    EXPECT_DOUBLE_EQ(d.cursors.OnYMaxChanged(-10.05), -9.9);
    EXPECT_DOUBLE_EQ(d.graph.GetAxisMaximum(CWAxis::Y), -9.9);
    EXPECT_DOUBLE_EQ(d.cursors.OnYMinChanged(0.0), -10.0);
    EXPECT_DOUBLE_EQ(d.cursors.OnYMinChanged(-9.85), -10.0);
    // A sweep this short is refused: the second argument comes back and the axis stays as it was.
    EXPECT_EQ(d.cursors.OnSweepChanged(0.05, 4.0), 4.0);
    EXPECT_EQ(d.graph.GetAxisMaximum(CWAxis::X), 4.0);
    d.notices.clear();
    EXPECT_EQ(d.cursors.OnOffsetChanged(-1.0, 0.0, 4.0), 0.0);
    EXPECT_EQ(d.cursors.OnOffsetChanged(3.0, 0.0, 4.0), 3.0);
    EXPECT_EQ(d.graph.GetAxisMaximum(CWAxis::X), 7.0);
    EXPECT_TRUE(d.notices.empty()); // the offset only moves the view
    // A step is one whole sweep: back from 3 would give -1 and stops at 0, forward gives 3 + 4 =
    // 7.
    EXPECT_EQ(CDisplayCursors::StepOffset(3.0, 4.0, false), 0.0);
    EXPECT_EQ(CDisplayCursors::StepOffset(3.0, 4.0, true), 7.0);
}

TEST(Cursors, TheReadoutMeasuresThePair)
{
    Cursors d;
    EXPECT_EQ(d.cursors.OnCursorsSwitch(false), "Cursors off");
    d.cursors.OnCursorChange(3, 1.0, 0.5);
    d.cursors.OnCursorChange(4, 0.25, -0.25);
    // Cursor 4 lies left of and below cursor 3, yet both differences are shown without a sign.
    EXPECT_EQ(d.cursors.OnCursorsSwitch(true), "0.75 ms  0.75 v");
}
