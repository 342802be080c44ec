// The waterfall's graph cursors and window pairs, the times of its current traces and the main graph's colours,
// on the recording graph.
#include "WaterfallFixture.h"

#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
using Pos = std::pair<double, double>;

// The window's nine cursors; time axis 0..100 ms, value axis -10..0.
void SetRanges(Waterfall& w)
{
    w.main.SetCursorCount(CWaterfallPlot::kCursors);
    for (int axis : {CWAxis::X, CWAxis::Y})
        w.main.SetAxisAutoScale(axis, false);
    w.main.SetAxisRange(CWAxis::X, 0.0, 100.0);
    w.main.SetAxisRange(CWAxis::Y, -10.0, 0.0);
}

void Remember(CWaterfallPlot& plot, int i, Pos pos)
{
    plot.SetCursorX(i, pos.first, true);
    plot.SetCursorY(i, pos.second, true);
}

Pos GraphPos(const CRecordingGraph& graph, int i) { return {graph.GetCursorX(i), graph.GetCursorY(i)}; }

void ExpectAt(Pos actual, Pos expected)
{
    EXPECT_NEAR(actual.first, expected.first, 1e-9);
    EXPECT_NEAR(actual.second, expected.second, 1e-9);
}

TEST(WaterfallCursorsTest, AHiddenCursorComesBackWhereItWasUnlessThatIsOutOfView)
{
    struct Case
    {
        int cursor;
        Pos remembered;
        Pos shown;
    };
    const Case cases[] = {
        {3, {50.0, -5.0}, {50.0, -5.0}},
        {3, {0.0, -5.0}, {30.0, -1.0}},   // on the time minimum: default of pair 0, upper cursor
        {4, {100.0, -5.0}, {30.0, -4.0}}, // on the time maximum: lower cursor of pair 0
        {6, {50.0, 0.0}, {60.0, -4.0}},   // on the value maximum
        {8, {50.0, -10.0}, {90.0, -4.0}}, // on the value minimum
        {1, {-10000.0, -5.0}, {23.0, -7.7}},
        {2, {120.0, -5.0}, {43.0, -5.7}},
        {9, {200.0, 7.0}, {200.0, 7.0}}, // the mark cursor keeps its absolute place
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cursor);
        Waterfall w;
        SetRanges(w);
        CWaterfallPlot& plot = *w.plot;
        plot.HideCursor(c.cursor);
        Remember(plot, c.cursor, c.remembered);
        plot.ShowCursor(c.cursor);
        EXPECT_TRUE(w.main.GetCursorVisible(c.cursor));
        EXPECT_TRUE(w.main.GetCursorEnabled(c.cursor));
        ExpectAt(GraphPos(w.main, c.cursor), c.shown);
        ExpectAt(plot.GetCursorPos(c.cursor), c.shown);

        plot.HideCursor(c.cursor);
        EXPECT_FALSE(w.main.GetCursorVisible(c.cursor));
        EXPECT_FALSE(w.main.GetCursorEnabled(c.cursor));
        EXPECT_EQ(GraphPos(w.main, c.cursor), Pos(-1000.0, -1000.0));
        ExpectAt(plot.GetCursorPos(c.cursor), c.shown);
    }
}

TEST(WaterfallCursorsTest, ShowingAShownCursorOrHidingAHiddenOneChangesNothing)
{
    Waterfall w;
    SetRanges(w);
    CWaterfallPlot& plot = *w.plot;
    plot.SetCursorX(5, 40.0, false); // moved, not remembered
    w.main.ClearCalls();
    plot.ShowCursor(5);
    EXPECT_TRUE(w.main.GetCalls().empty());
    EXPECT_EQ(w.main.GetCursorX(5), 40.0);
    plot.HideCursor(5);
    w.main.ClearCalls();
    plot.HideCursor(5);
    EXPECT_TRUE(w.main.GetCalls().empty());
    // A cursor the graph does not have is reported and nothing moves.
    auto reports = [&w] { return w.env.app.App().GetSettingInt("Debug", "Number", 0); };
    const int before = reports();
    plot.ShowCursor(0);
    plot.SetCursorX(10, 1.0, true);
    EXPECT_TRUE(w.main.GetCalls().empty());
    EXPECT_EQ(reports(), before + 2);
}

TEST(WaterfallCursorsTest, APairResetsOnlyWhenForcedOrOutOfViewAndGivesItsWindowFilter)
{
    struct Case
    {
        Pos upper, lower;
        bool force;
        bool reset;
    };
    const Case cases[] = {
        {{50.0, -2.0}, {50.0, -8.0}, false, false},
        {{0.0, 0.0}, {100.0, -10.0}, false, false}, // the limits count as in view
        {{50.0, -2.0}, {50.0, -10.5}, false, true},
        {{-0.1, -2.0}, {50.0, -8.0}, false, true},
        {{50.0, -2.0}, {50.0, -8.0}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lower.second);
        Waterfall w;
        SetRanges(w);
        CWaterfallPlot& plot = *w.plot;
        Remember(plot, 5, c.upper);
        Remember(plot, 6, c.lower);
        EXPECT_EQ(plot.ResetCursorPair(1, c.force), c.reset);
        const Pos upper = c.reset ? Pos(60.0, -1.0) : c.upper;
        const Pos lower = c.reset ? Pos(60.0, -4.0) : c.lower;
        ExpectAt(plot.GetCursorPos(5), upper);
        ExpectAt(plot.GetCursorPos(6), lower);
        if (c.reset)
            ExpectAt(GraphPos(w.main, 6), lower);
    }

    // The filter's limits come out ordered whichever cursor is higher; it is on only while both show.
    Waterfall w;
    SetRanges(w);
    CWaterfallPlot& plot = *w.plot;
    plot.ShowCursorPair(2, false);
    Remember(plot, 7, {70.0, -9.0});
    Remember(plot, 8, {70.0, -3.0});
    CWindowFilter filter = plot.GetWindowFilter(2);
    EXPECT_EQ(filter.enabled, 0);
    EXPECT_EQ(filter.x, 70.0);
    EXPECT_EQ(filter.low, -9.0);
    EXPECT_EQ(filter.high, -3.0);
    plot.ShowWindowFilter(2, true);
    filter = plot.GetWindowFilter(2);
    EXPECT_EQ(filter.enabled, 1);
    EXPECT_EQ(filter.low, -9.0);
    w.main.SetCursorVisible(8, false);
    EXPECT_EQ(plot.GetWindowFilter(2).enabled, 0);
    EXPECT_EQ(plot.GetWindowFilter(3).enabled, 0); // no such pair

    // Shown again after the value range moved away: both cursors start over at the pair's defaults.
    plot.ShowWindowFilter(0, false);
    w.main.SetAxisRange(CWAxis::Y, -30.0, -20.0);
    plot.ShowWindowFilter(0, true);
    ExpectAt(GraphPos(w.main, 3), {30.0, -21.0});
    EXPECT_NEAR(plot.GetWindowFilter(0).low, -24.0, 1e-9);
    EXPECT_EQ(plot.GetWindowFilter(0).enabled, 1);
}

TEST(WaterfallCursorsTest, TimesOfTheCurrentTraces)
{
    // Traces start every second; 2, 3 and 4 are current; the axis shows 0..100 ms of each.
    Waterfall w;
    SetRanges(w);
    w.context.first = 2;
    w.context.count = 3;
    CWaterfallPlot& plot = *w.plot;
    const std::pair<double, bool> inRange[] = {
        {-1.0, false}, {1.99, false}, {2.0, true}, {4.9, true}, {5.0, false}, {20.0, false},
    };
    for (auto [t, expected] : inRange)
        EXPECT_EQ(plot.IsTimeInCurrentRange(t), expected) << t;
    EXPECT_DOUBLE_EQ(plot.GetFirstTraceLeftTime(), 2.0);
    EXPECT_DOUBLE_EQ(plot.GetLastTraceRightTime(), 4.1);

    w.main.SetAxisRange(CWAxis::X, -20.0, 30.0);
    w.context.first = 0; // the first trace starts at 0: a start, not "none"
    EXPECT_DOUBLE_EQ(plot.GetFirstTraceLeftTime(), -0.02);
    EXPECT_DOUBLE_EQ(plot.GetLastTraceRightTime(), 2.03);

    w.context.first = 10; // past the last trace: nothing is current
    EXPECT_EQ(plot.GetFirstTraceLeftTime(), 0.0);
    EXPECT_EQ(plot.GetLastTraceRightTime(), 0.0);
    w.context.focus = nullptr;
    EXPECT_FALSE(plot.IsTimeInCurrentRange(2.0));
    EXPECT_EQ(plot.GetLastTraceRightTime(), 0.0);
}

TEST(WaterfallCursorsTest, TheFrameLightsUpOnlyForAFocusElementAndOtherwiseKeepsItsOwnColour)
{
    Waterfall w;
    w.main.SetFrameColor(0x123456);
    w.plot = std::make_unique<CWaterfallPlot>(w.main, w.side, w.context, w.random, [] { return 0.0; });
    CV7Substream* other = w.runData.GetRootFolder().AddSubstream(2, 0, "Other");
    other->AddElementID(StoreWave(w.runData, 0.5, 5e-5, std::vector<float>(10, 0.0f)), 0, 0);
    struct Case
    {
        CStreamCursor cursor;
        COLORREF frame;
    };
    const Case cases[] = {
        {CStreamCursor(w.focus, w.focus->GetElementID(3)), 0x00FFFF},
        {CStreamCursor(other, other->GetElementID(0)), 0x123456},
        {CStreamCursor(), 0x123456},
    };
    for (const Case& c : cases)
    {
        w.main.SetFrameColor(0);
        w.plot->HighlightGraphFrame(c.cursor);
        EXPECT_EQ(w.main.GetFrameColor(), c.frame);
    }
    w.plot->SetGraphFrameColor(true);
    EXPECT_EQ(w.main.GetPlotAreaColor(), 0u);
    w.plot->SetGraphFrameColor(false);
    EXPECT_EQ(w.main.GetPlotAreaColor(), 0x646464u);
}

} // namespace
