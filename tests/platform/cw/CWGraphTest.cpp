// The graph's behaviour through its interface, on the recording fake (same core as the widget, no painting).
#include "platform/cw/RecordingGraph.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include <string>
#include <vector>

namespace
{
CWPairs Pairs(std::vector<double> xy) { return std::make_shared<const std::vector<double>>(std::move(xy)); }
CWValues Values(std::vector<float> v) { return std::make_shared<const std::vector<float>>(std::move(v)); }

class GraphTest : public ::testing::Test
{
protected:
    GraphTest()
    {
        m_graph.SetAxisRange(CWAxis::X, 0.0, 100.0);
        m_graph.SetAxisRange(CWAxis::Y, -10.0, 10.0);
    }
    int Reports() { return m_env.App().GetSettingInt("Debug", "Number", 0); }
    // Records the events of the graph as text, in order.
    void RecordEvents()
    {
        CWGraphEvents& e = m_graph.Events();
        e.mouseDown = [this](int b, int, int, int) { m_log.push_back("down " + std::to_string(b)); };
        e.mouseUp = [this](int b, int, int, int) { m_log.push_back("up " + std::to_string(b)); };
        e.click = [this] { m_log.push_back("click"); };
        e.plotAreaMouseMove = [this](int, int, double, double) { m_log.push_back("area"); };
        e.plotMouseMove = [this](int, int, double, double, int plot, int point) {
            m_log.push_back("plot " + std::to_string(plot) + " " + std::to_string(point));
        };
        e.cursorMouseMove = [this](int, int, double, double, int cursor, int) {
            m_log.push_back("cursor " + std::to_string(cursor));
        };
        e.cursorChange = [this](int cursor, double x, double, bool tracking) {
            m_log.push_back("change " + std::to_string(cursor) + (tracking ? " tracking" : " done"));
            m_lastCursorX = x;
        };
    }

    kivex_test::AppEnvironment m_env;
    CRecordingGraph m_graph;
    std::vector<std::string> m_log;
    double m_lastCursorX = 0.0;
};
} // namespace

// A live waterfall drops the oldest half of 100,000 traces at once: one pass keeps the rest in order.
TEST_F(GraphTest, ManyPlotsGoInOnePassAndTheRestKeepTheirOrder)
{
    constexpr int kPlots = 100000;
    for (int i = 1; i <= kPlots; ++i)
    {
        m_graph.AddPlot();
        m_graph.SetPlotLineColor(i, static_cast<COLORREF>(i));
    }
    std::vector<int> gone;
    for (int i = 1; i <= kPlots / 2; ++i)
        gone.push_back(i);
    gone.push_back(kPlots / 2 + 2);
    gone.push_back(kPlots);
    m_graph.RemovePlots(gone);
    ASSERT_EQ(m_graph.GetPlotCount(), kPlots / 2 - 2);
    EXPECT_EQ(m_graph.GetPlotStyle(1).lineColor, static_cast<COLORREF>(kPlots / 2 + 1));
    EXPECT_EQ(m_graph.GetPlotStyle(2).lineColor, static_cast<COLORREF>(kPlots / 2 + 3));
    EXPECT_EQ(m_graph.GetPlotStyle(kPlots / 2 - 2).lineColor, static_cast<COLORREF>(kPlots - 1));
}

TEST_F(GraphTest, PlotsKeepTheirNumbersInOrderOfAdding)
{
    for (int i = 1; i <= 5; ++i)
    {
        EXPECT_EQ(m_graph.AddPlot(), i);
        m_graph.SetPlotLineColor(i, static_cast<COLORREF>(i));
    }
    m_graph.RemovePlot(2); // 3, 4, 5 move down
    m_graph.RemovePlot(4); // was plot 5
    ASSERT_EQ(m_graph.GetPlotCount(), 3);
    std::vector<COLORREF> colors;
    for (int i = 1; i <= 3; ++i)
        colors.push_back(m_graph.GetPlotStyle(i).lineColor);
    EXPECT_EQ(colors, (std::vector<COLORREF>{1, 3, 4}));
    EXPECT_EQ(m_graph.AddPlot(), 4);

    // A number that is not a plot is reported and changes nothing.
    for (int bad : {0, 5, -1})
        m_graph.RemovePlot(bad);
    EXPECT_EQ(Reports(), 3);
    EXPECT_EQ(m_graph.GetPlotCount(), 4);
    m_graph.RemoveAllPlots();
    EXPECT_EQ(m_graph.GetPlotCount(), 0);
}

TEST_F(GraphTest, DataIsReplacedWholeAndShared)
{
    const int plot = m_graph.AddPlot();
    m_graph.PlotXvsY(plot, Pairs({1, 2, 3, 4, 5, 6}));
    m_graph.PlotXvsY(plot, Pairs({7, 8}));
    ASSERT_EQ(m_graph.GetPlotPointCount(plot), 1);
    EXPECT_EQ(m_graph.GetPlotPoint(plot, 0).x, 7.0);
    EXPECT_EQ(m_graph.GetPlotPoint(plot, 0).y, 8.0);

    // Values at a regular step: value k at first + k * step; the graph keeps the caller's buffer, not a copy.
    auto values = Values({1.0f, 2.0f, 3.0f});
    m_graph.PlotY(plot, values, 2.0, 0.5);
    EXPECT_EQ(values.use_count(), 2);
    ASSERT_EQ(m_graph.GetPlotPointCount(plot), 3);
    EXPECT_EQ(m_graph.GetPlotPoint(plot, 2).x, 3.0);
    EXPECT_EQ(m_graph.GetPlotPoint(plot, 2).y, 3.0);
    m_graph.PlotXvsY(plot, Pairs({0, 0}));
    EXPECT_EQ(values.use_count(), 1);

    // Clearing the data keeps the plots and their styles.
    m_graph.SetPlotLineWidth(plot, 3);
    m_graph.ClearData();
    EXPECT_EQ(m_graph.GetPlotCount(), 1);
    EXPECT_EQ(m_graph.GetPlotPointCount(plot), 0);
    EXPECT_EQ(m_graph.GetPlotStyle(plot).lineWidth, 3);

    // A step that places nothing leaves the plot empty.
    m_graph.PlotY(plot, Values({1.0f}), 0.0, 0.0);
    EXPECT_EQ(m_graph.GetPlotPointCount(plot), 0);
    EXPECT_EQ(Reports(), 1);
}

TEST_F(GraphTest, PlotPointEventNamesPlotAndPoint)
{
    RecordEvents();
    m_graph.AddPlot();
    m_graph.PlotY(1, Values({0, 0, 0, 0, 0}), 10.0, 10.0); // points at x 10 .. 50, y 0
    m_graph.AddPlot();
    m_graph.PlotXvsY(2, Pairs({20, 5, 30, 5, 40, 5}));
    m_graph.AddPlot();
    m_graph.PlotXvsY(3, Pairs({60, -5}));
    m_graph.SetPlotEnabled(3, false); // e.g. a selection band: no point events

    m_graph.MouseMove(0, 0, m_graph.PixelX(40) + 2, m_graph.PixelY(0) - 1);
    m_graph.MouseMove(0, 0, m_graph.PixelX(30), m_graph.PixelY(5) + 1);
    m_graph.MouseMove(0, 0, m_graph.PixelX(60), m_graph.PixelY(-5));
    m_graph.MouseMove(0, 0, m_graph.PixelX(45), m_graph.PixelY(0)); // between points
    EXPECT_EQ(m_log, (std::vector<std::string>{"plot 0 3", "plot 1 1", "area", "area"}));
}

TEST_F(GraphTest, HoverOverCursorWinsOverPlots)
{
    RecordEvents();
    m_graph.SetCursorCount(2);
    m_graph.SetCursorPosition(1, 50.0, 0.0);
    m_graph.SetCursorPosition(2, 80.0, 5.0);
    m_graph.SetCursorEnabled(2, false); // shown, not draggable: no hover either
    m_graph.AddPlot();
    m_graph.PlotXvsY(1, Pairs({50, 0, 80, 5}));
    m_graph.MouseMove(0, 0, m_graph.PixelX(50), m_graph.PixelY(0));
    m_graph.MouseMove(0, 0, m_graph.PixelX(80), m_graph.PixelY(5));
    EXPECT_EQ(m_log, (std::vector<std::string>{"cursor 0", "plot 0 1"}));
}

TEST_F(GraphTest, RectangleLeavesItsLimitsOnTheAxes)
{
    RecordEvents();
    double seenMin = 0.0;
    m_graph.Events().mouseUp = [&](int, int, int, int) { seenMin = m_graph.GetAxisMinimum(CWAxis::X); };
    m_graph.SetAxisAutoScale(CWAxis::Y, true);
    m_graph.SetTrackMode(CWTrackMode::RectSelect);
    m_graph.MousePress(CWMouse::Left, 0, m_graph.PixelX(20), m_graph.PixelY(5));
    m_graph.MouseMove(CWMouse::Left, 0, m_graph.PixelX(40), m_graph.PixelY(0));
    m_graph.MouseRelease(CWMouse::Left, 0, m_graph.PixelX(60), m_graph.PixelY(-5));
    EXPECT_NEAR(m_graph.GetAxisMinimum(CWAxis::X), 20.0, 0.1);
    EXPECT_NEAR(m_graph.GetAxisMaximum(CWAxis::X), 60.0, 0.1);
    EXPECT_NEAR(m_graph.GetAxisMinimum(CWAxis::Y), -5.0, 0.05);
    EXPECT_NEAR(m_graph.GetAxisMaximum(CWAxis::Y), 5.0, 0.05);
    EXPECT_FALSE(m_graph.GetAxisAutoScale(CWAxis::Y));
    EXPECT_NEAR(seenMin, 20.0, 0.1); // the release handler already sees the new axes

    // A click draws no rectangle and leaves the axes alone.
    m_graph.MousePress(CWMouse::Left, 0, m_graph.PixelX(30), m_graph.PixelY(0));
    m_graph.MouseRelease(CWMouse::Left, 0, m_graph.PixelX(30), m_graph.PixelY(0));
    EXPECT_NEAR(m_graph.GetAxisMinimum(CWAxis::X), 20.0, 0.1);
    EXPECT_EQ(m_graph.GetTrackMode(), CWTrackMode::RectSelect);
}

TEST_F(GraphTest, CursorDragChosenOnMouseDownReportsChanges)
{
    RecordEvents();
    m_graph.SetCursorCount(3);
    m_graph.SetCursorVisible(1, false);
    m_graph.SetCursorVisible(2, false);
    m_graph.SetCursorPosition(3, 50.0, 0.0);
    // As the windows do: hovering a cursor, then switching to cursor dragging in the mouse-down handler.
    m_graph.Events().mouseDown = [this](int, int, int, int) { m_graph.SetTrackMode(CWTrackMode::DragCursor); };
    m_graph.MousePress(CWMouse::Left, 0, m_graph.PixelX(50) + 1, m_graph.PixelY(0));
    m_graph.MouseMove(CWMouse::Left, 0, m_graph.PixelX(60), m_graph.PixelY(2));
    m_graph.MouseRelease(CWMouse::Left, 0, m_graph.PixelX(70), m_graph.PixelY(2));
    EXPECT_EQ(m_log, (std::vector<std::string>{"change 3 tracking", "cursor 2", "change 3 done", "up 1", "click"}));
    EXPECT_NEAR(m_graph.GetCursorX(3), 70.0, 0.1);
    EXPECT_NEAR(m_lastCursorX, 70.0, 0.1);
    EXPECT_NEAR(m_graph.GetCursorY(3), 2.0, 0.05);

    // A time-only cursor keeps its level; a drag never leaves the plot area.
    m_graph.SetCursorCrosshairStyle(3, CWCrosshair::Vertical);
    m_graph.MousePress(CWMouse::Left, 0, m_graph.PixelX(70), m_graph.PixelY(-8));
    m_graph.MouseRelease(CWMouse::Left, 0, -500, m_graph.PixelY(-8));
    EXPECT_NEAR(m_graph.GetCursorX(3), 0.0, 1e-9);
    EXPECT_NEAR(m_graph.GetCursorY(3), 2.0, 0.05);
}

TEST_F(GraphTest, AutoScaleFollowsPlotsOfItsAxis)
{
    m_graph.SetAxisAutoScale(CWAxis::Y, true);
    EXPECT_EQ(m_graph.GetAxisMinimum(CWAxis::Y), -10.0); // no data: the set range
    m_graph.AddPlot();
    m_graph.PlotXvsY(1, Pairs({0, 2, 1, 7}));
    m_graph.AddPlot();
    m_graph.SetPlotYAxis(2, CWAxis::Y2);
    m_graph.PlotXvsY(2, Pairs({0, 100}));
    EXPECT_EQ(m_graph.GetAxisMinimum(CWAxis::Y), 2.0);
    EXPECT_EQ(m_graph.GetAxisMaximum(CWAxis::Y), 7.0);
    // Values that are not finite do not stretch the range.
    m_graph.AddPlot();
    m_graph.PlotY(3, Values({-1.0f, INFINITY, NAN}), 0.0, 1.0);
    EXPECT_EQ(m_graph.GetAxisMinimum(CWAxis::Y), -1.0);
    EXPECT_EQ(m_graph.GetAxisMaximum(CWAxis::Y), 7.0);
    m_graph.SetAxisAutoScale(CWAxis::Y, false);
    EXPECT_EQ(m_graph.GetAxisMaximum(CWAxis::Y), 10.0);
}

// The ranges a window's edits can give an axis: starts at the edits' limits and between, the smallest widths and
// spans of a few doubles there, up to the widest range. Every one gets a bounded number of ticks in order, each
// with its own label; the axis shows a range of at least the span it can show, with ticks across it.
TEST(AxisTicksTest, EveryRangeFromTheEditsLimitsGetsFewTicksWithTheirOwnLabels)
{
    const double starts[] = {-1e12, -2.7e11, -1.0, 0.0, 1e-4, 1.0, 1e6, 2.7e11, 1e12 - 1e-4, 1e12};
    for (double start : starts)
    {
        const double ulp = std::nextafter(start, HUGE_VAL) - start;
        for (double width : {0.0, ulp, 2 * ulp, 100 * ulp, 1e-6, 1e-4, 1e-3, 1.0, 1e12, 2e12})
        {
            for (int digits : {5, 6})
            {
                const double lo = start;
                const double hi = start + width;
                SCOPED_TRACE(std::to_string(lo) + " .. " + std::to_string(hi) + " digits " + std::to_string(digits));
                const std::vector<CWAxisLabel> ticks = CCWGraphCore::AxisTicks(lo, hi, digits);
                EXPECT_LE(ticks.size(), static_cast<std::size_t>(CCWGraphCore::kMaxTicks));
                for (std::size_t i = 0; i < ticks.size(); ++i)
                {
                    EXPECT_GE(ticks[i].value, lo - width * 1e-6);
                    EXPECT_LE(ticks[i].value, hi + width * 1e-6);
                    if (i > 0)
                    {
                        EXPECT_GT(ticks[i].value, ticks[i - 1].value);
                        EXPECT_NE(ticks[i].text, ticks[i - 1].text);
                    }
                    double read = NAN;
                    std::from_chars(ticks[i].text.data(), ticks[i].text.data() + ticks[i].text.size(), read);
                    EXPECT_NEAR(read, ticks[i].value, width * 1e-3 + 2 * ulp) << ticks[i].text;
                }
                if (hi == lo)
                    continue; // an empty range is widened about its value, as an automatic scale's one value is
                CRecordingGraph graph;
                graph.SetAxisRange(CWAxis::X, lo, hi);
                const CWMapping m = graph.Mapping();
                EXPECT_EQ(m.xMin, lo);
                EXPECT_GE(m.xMax - m.xMin, std::max(width, CCWGraphCore::SmallestSpan(hi)) * 0.999);
                EXPECT_GE(CCWGraphCore::AxisTicks(m.xMin, m.xMax, digits).size(), 2u);
            }
        }
    }
}

// Ranges no edit gives but data or a file can: across most doubles, beyond the edits' limits, next to zero.
TEST(AxisTicksTest, RangesBeyondTheEditsStayBounded)
{
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::pair<double, double> ranges[] = {
        {-max, max}, {-1e308, 1e308}, {1e300, 1e300 * (1 + 1e-15)}, {-tiny, tiny}, {0.0, tiny}, {1e20, 1e20 + 1e5}};
    for (const auto& [lo, hi] : ranges)
    {
        SCOPED_TRACE(std::to_string(lo) + " .. " + std::to_string(hi));
        const std::vector<CWAxisLabel> ticks = CCWGraphCore::AxisTicks(lo, hi, 6);
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(CCWGraphCore::kMaxTicks));
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_GT(ticks[i].value, ticks[i - 1].value);
    }
    const std::pair<double, double> none[] = {{0.0, 0.0}, {1.0, -1.0}, {0.0, HUGE_VAL}, {NAN, 1.0}};
    for (const auto& [lo, hi] : none)
        EXPECT_TRUE(CCWGraphCore::AxisTicks(lo, hi, 6).empty());
}

TEST(PlotDataTest, ReductionKeepsEveryExtremeAndReachesTheEdges)
{
    // A spike of one sample among millions must still be drawn; the line must run to both edges of the view.
    const CWMapping m{.xMin = 10.0, .xMax = 20.0, .yMin = -10.0, .yMax = 10.0, .width = 1000.0, .height = 500.0};
    constexpr std::size_t kValues = 3'000'000;
    auto values = std::make_shared<std::vector<float>>(kValues, 0.0f);
    (*values)[1'234'567] = 9.0f;  // x = 12.34567
    (*values)[2'000'001] = -7.0f; // x = 20.00001, just beyond the view
    std::vector<double> xy;
    for (std::size_t i = 0; i < kValues; i += 3)
    {
        xy.push_back(i * 1e-5);
        xy.push_back((*values)[i] + (i == 1'234'566 ? 5.0 : 0.0));
    }
    CCWPlotData regular, pairs;
    regular.SetValues(values, 0.0, 1e-5);
    pairs.SetPairs(std::make_shared<const std::vector<double>>(std::move(xy)));

    for (const CCWPlotData* data : {&regular, &pairs})
    {
        std::vector<CWPoint> out;
        data->Reduce(m, out);
        ASSERT_FALSE(out.empty());
        EXPECT_LT(out.size(), 5000u); // bounded by the pixel columns, not by the points
        const auto top = std::min_element(out.begin(), out.end(), [](CWPoint a, CWPoint b) { return a.y < b.y; });
        EXPECT_NEAR(top->y, m.PixelY(data == &regular ? 9.0 : 5.0), 1e-6);
        EXPECT_NEAR(top->x, m.PixelX(12.34567), 1.0);
        EXPECT_LE(out.front().x, 0.0);
        EXPECT_GE(out.back().x, 1000.0);
    }
    double lo, hi;
    ASSERT_TRUE(regular.YBounds(lo, hi));
    EXPECT_EQ(lo, -7.0);
    EXPECT_EQ(hi, 9.0);
}

// A growing plot is extended in place, dropping a changed tail first; whatever the steps, it reads as the same
// pairs set whole: points, bounds, what a repaint draws and what the pointer finds. The caller's buffer that the
// plot started from stays as it was.
TEST(PlotDataTest, AppendedPairsReadAsTheSamePairsSetWhole)
{
    const CWMapping m{.xMin = 0.0, .xMax = 50.0, .yMin = -10.0, .yMax = 10.0, .width = 200.0, .height = 100.0};
    const std::vector<double> start{0, 1, 0.5, -2};
    const CWPairs given = std::make_shared<const std::vector<double>>(start);
    CCWPlotData grown;
    grown.SetPairs(given);
    double lo, hi;
    grown.YBounds(lo, hi); // bounds computed before the appends are kept up to date
    std::vector<double> expected = start;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-9.0, 9.0);
    double x = 1.0;
    for (int step = 0; step < 300; ++step)
    {
        SCOPED_TRACE(step);
        const std::size_t held = expected.size() / 2;
        // Mostly plain appends; every fifth step replaces a tail, and one step goes back in x.
        const std::size_t keep = step % 5 == 4 ? held - std::min<std::size_t>(held, random() % 4) : held + random() % 2;
        std::vector<double> more;
        for (int k = random() % 6; k > 0; --k)
        {
            x += step == 150 ? -20.0 : 0.1;
            more.insert(more.end(), {x, value(random)});
        }
        grown.AppendPairs(keep, more.data(), more.size() / 2);
        expected.resize(2 * std::min(keep, held));
        expected.insert(expected.end(), more.begin(), more.end());

        CCWPlotData whole;
        whole.SetPairs(std::make_shared<const std::vector<double>>(expected));
        ASSERT_EQ(grown.Count(), whole.Count());
        for (int i = 0; i < whole.Count(); ++i)
        {
            ASSERT_EQ(grown.Point(i).x, whole.Point(i).x);
            ASSERT_EQ(grown.Point(i).y, whole.Point(i).y);
        }
        double a[4], b[4];
        ASSERT_EQ(grown.XBounds(a[0], a[1]) && grown.YBounds(a[2], a[3]),
                  whole.XBounds(b[0], b[1]) && whole.YBounds(b[2], b[3]));
        EXPECT_TRUE(std::equal(a, a + 4, b));
        std::vector<CWPoint> drawnGrown, drawnWhole;
        grown.Reduce(m, drawnGrown);
        whole.Reduce(m, drawnWhole);
        ASSERT_EQ(drawnGrown.size(), drawnWhole.size());
        for (std::size_t i = 0; i < drawnWhole.size(); ++i)
            ASSERT_TRUE(drawnGrown[i].x == drawnWhole[i].x && drawnGrown[i].y == drawnWhole[i].y) << i;
        double d2a = 0.0, d2b = 0.0;
        const double px = m.PixelX(x - 0.2), py = m.PixelY(0.0);
        EXPECT_EQ(grown.Nearest(m, px, py, 50.0, d2a), whole.Nearest(m, px, py, 50.0, d2b));
    }
    EXPECT_EQ(*given, start);
}
