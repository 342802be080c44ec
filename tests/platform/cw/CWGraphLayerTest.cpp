// The graph's kept picture of its plots: whatever the order of changes and paints, what it shows in the end is
// what a graph drawn afresh shows; what does not touch the plots draws none of them again; a graph of many
// plots is drawn by several paints, with the event loop running between them.
#include "platform/cw/CWGraph.h"

#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

namespace
{
constexpr int kLayerWidth = 500;
constexpr int kLayerHeight = 300;

// Paints the graph (hidden, into an image) until it holds every plot; the picture.
QImage DrawnWhole(CCWGraph& graph)
{
    QImage image(graph.size(), QImage::Format_RGB32);
    for (int paints = 0; paints == 0 || (graph.IsDrawingPlots() && paints < 1000); ++paints)
        graph.render(&image);
    return image;
}

CWValues LayerWave(std::mt19937& random, int n)
{
    std::normal_distribution<float> value(0.0f, 1.0f);
    auto values = std::make_shared<std::vector<float>>(n);
    for (float& v : *values)
        v = value(random);
    return values;
}

CWPairs LayerPoints(std::mt19937& random, int n)
{
    std::uniform_real_distribution<double> value(-3.0, 13.0);
    auto pairs = std::make_shared<std::vector<double>>(2 * n);
    for (double& v : *pairs)
        v = value(random);
    return pairs;
}

// A trace of a stack: a spike on baseline -row that reaches into the rows of its neighbours, drawn from 0 to 10
// (x) by the given samples.
CWValues StackedTrace(double row, std::uint32_t seed, int samples = 40)
{
    auto values = std::make_shared<std::vector<float>>(samples, static_cast<float>(-row));
    (*values)[samples * (10 + seed % 5) / 40] -= 1.6f;
    (*values)[samples * (16 + seed % 7) / 40] += 0.7f + 0.1f * static_cast<float>(seed % 3);
    return values;
}

// Adds traces of a stack below the last one, in a colour and with points of their own now and then.
void AddStackedTraces(CCWGraph& graph, int count, std::uint32_t seed)
{
    for (int i = 0; i < count; ++i)
    {
        const int plot = graph.AddPlot();
        graph.PlotY(plot, StackedTrace(plot, seed + i), 0.0, 0.25);
        graph.SetPlotLineColor(plot, RGB((seed + i) % 3 == 0 ? 255 : 0, 255, (plot * 37) % 256));
        if ((seed + i) % 11 == 0)
            graph.SetPlotPointStyle(plot, (seed + i) % 2 ? CWPointStyle::SimpleDot : CWPointStyle::EmptyCircle);
    }
}

// One change a program makes to a graph, drawn at random: plots added, filled, emptied, restyled and removed, the
// axes moved and scaled, as a waterfall, a strip chart or a live display does; a stack of traces that follows a
// recording, its value range moved on by a part of a row or by many, its oldest traces taken out.
using GraphChange = std::function<void(CCWGraph&)>;

// kinds: the cases below to draw from; the first when the graph has no plots.
GraphChange RandomGraphChange(std::mt19937& random, int plots, const std::vector<int>& kinds)
{
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int plot = plots > 0 ? 1 + pick(plots) : 0;
    const int kind = plots > 0 ? kinds[pick(static_cast<int>(kinds.size()))] : kinds.front();
    const std::uint32_t seed = random();
    switch (kind)
    {
    case 0:
    case 1: return [](CCWGraph& g) { g.AddPlot(); };
    case 2:
    case 3:
        return [plot, seed](CCWGraph& g) {
            std::mt19937 r(seed);
            g.PlotY(plot, LayerWave(r, 20 + static_cast<int>(seed % 1000)), -1.0 + seed % 5, 0.01);
        };
    case 4:
        return [plot, seed](CCWGraph& g) {
            std::mt19937 r(seed);
            g.PlotXvsY(plot, LayerPoints(r, 1 + static_cast<int>(seed % 50)));
        };
    case 5: return [plot](CCWGraph& g) { g.ClearPlotData(plot); };
    case 6: return [plot](CCWGraph& g) { g.RemovePlot(plot); };
    case 7: return [](CCWGraph& g) { g.ClearData(); };
    case 12: return [](CCWGraph& g) { g.RemoveAllPlots(); };
    case 8:
        return [plot, seed](CCWGraph& g) {
            g.SetPlotLineColor(plot, RGB(seed % 256, 255, 0));
            g.SetPlotPointColor(plot, RGB(255, seed % 256, 0));
            g.SetPlotLineWidth(plot, 1 + seed % 3);
        };
    case 9:
        return [plot, seed](CCWGraph& g) {
            const int styles[] = {CWPointStyle::None, CWPointStyle::SimpleDot, CWPointStyle::SolidSquare};
            g.SetPlotPointStyle(plot, styles[seed % 3]);
            g.SetPlotVisible(plot, seed % 4 != 0);
        };
    case 10: return [seed](CCWGraph& g) { g.SetAxisRange(CWAxis::X, -2.0 + seed % 3, 8.0 + seed % 7); };
    case 14: return [seed](CCWGraph& g) { AddStackedTraces(g, 1 + static_cast<int>(seed % 300), seed); };
    case 15:
        return [seed](CCWGraph& g) {
            // The range of a stack, or a move of it by 0.01 to 40 traces, mostly on to the newer ones.
            const double span =
                seed % 4 == 0 ? 60.0 + seed % 500 : g.GetAxisMaximum(CWAxis::Y) - g.GetAxisMinimum(CWAxis::Y);
            const double move = (seed % 5 == 0 ? 0.01 : -0.01) * (1 + seed % 4000);
            const double top = seed % 4 == 0 ? 0.0 : g.GetAxisMaximum(CWAxis::Y) + move;
            g.SetAxisAutoScale(CWAxis::Y, false);
            g.SetAxisRange(CWAxis::Y, top - span, top);
        };
    case 16:
        return [plots, seed](CCWGraph& g) {
            std::vector<int> oldest(std::min<std::size_t>(plots, 1 + seed % 40));
            std::iota(oldest.begin(), oldest.end(), 1);
            g.RemovePlots(oldest);
        };
    case 17:
        return [plot, seed](CCWGraph& g) {
            g.SetPlotYAxis(plot, seed % 2 ? CWAxis::Y2 : CWAxis::Y);
            g.SetAxisRange(CWAxis::Y2, -50.0 - seed % 200, 0.0);
        };
    case 18:
        return [plots, seed](CCWGraph& g) {
            std::vector<int> some;
            for (int p = 1 + static_cast<int>(seed % 7); p <= plots; p += 2 + static_cast<int>(seed % 13))
                some.push_back(p);
            g.RemovePlots(some);
        };
    case 11:
        return [seed](CCWGraph& g) {
            g.SetAxisAutoScale(CWAxis::Y, seed % 2 == 0);
            g.SetAxisRange(CWAxis::Y, -3.0, 3.0 + seed % 2);
        };
    default:
        return [seed](CCWGraph& g) {
            // A waterfall's worth of traces at once: more than one paint draws.
            std::mt19937 r(seed);
            const CWValues trace = LayerWave(r, 40);
            for (int i = 0; i < 3000; ++i)
                g.PlotY(g.AddPlot(), trace, -1.0 + i % 7, 0.25);
        };
    }
}

class GraphLayerTest : public ::testing::Test
{
protected:
    kivex_test::AppEnvironment m_env;
};
} // namespace

// Changes come between paints, during them (a paint leaves plots for the next) and in bursts; after each burst
// the picture must be the one a graph given only the final state draws. Any change, and those of a stack of
// traces that follows a recording, which the picture follows by moving what it drew and drawing again only what
// its steps changed.
TEST_F(GraphLayerTest, WhateverTheOrderOfChangesAndPaintsThePictureIsTheOneDrawnAfresh)
{
    struct Mix
    {
        const char* what;
        std::vector<int> kinds;
    };
    std::vector<int> any(19);
    std::iota(any.begin(), any.end(), 0);
    const Mix mixes[] = {{"any change", any},
                         {"a stack that follows a recording", {14, 14, 15, 15, 15, 15, 15, 16, 16, 16, 18, 18, 9, 17}}};
    for (const Mix& mix : mixes)
    {
        for (std::uint32_t seed : {1u, 2u, 3u})
        {
            std::mt19937 random(seed);
            CCWGraph painted;
            painted.resize(kLayerWidth, kLayerHeight);
            std::vector<GraphChange> history;
            for (int step = 0; step < 30; ++step)
            {
                const int burst = 1 + static_cast<int>(random() % 8);
                for (int i = 0; i < burst; ++i)
                {
                    history.push_back(RandomGraphChange(random, painted.GetPlotCount(), mix.kinds));
                    history.back()(painted);
                    // Now and then a single paint, which may leave plots to the next.
                    if (random() % 4 == 0)
                    {
                        QImage partial(painted.size(), QImage::Format_RGB32);
                        painted.render(&partial);
                    }
                }
                CCWGraph fresh;
                fresh.resize(kLayerWidth, kLayerHeight);
                for (const GraphChange& change : history)
                    change(fresh);
                ASSERT_EQ(DrawnWhole(painted), DrawnWhole(fresh)) << mix.what << ", seed " << seed << ", step " << step;
            }
        }
    }
}

// A stack of traces that follows a recording, as a waterfall of all the traces does: at each step the oldest
// traces leave at the top, as many new ones come at the bottom and the value range moves on by them, by a part of
// a row or by many rows. A step draws the new traces and again only those of the rows that changed (which a
// picture of many traces to a row shares with a few hundred of them), not the whole stack; and the picture is the
// one a graph drawn afresh shows.
TEST_F(GraphLayerTest, AStackThatFollowsARecordingDrawsWhatItsStepsChange)
{
    struct Case
    {
        const char* what;
        int traces;
        int step;      // traces a step brings
        int mostDrawn; // plots a step may draw
    };
    const Case cases[] = {
        {"many traces to a row, a row a few steps", 20'000, 12, 2'000},
        {"many traces to a row, several rows a step", 4'000, 60, 800},
        {"a few rows to a trace", 60, 1, 15},
    };
    for (const Case& c : cases)
    {
        const auto showTraces = [&c](CCWGraph& g, int first) {
            g.SetAxisRange(CWAxis::X, 0.0, 10.0);
            g.SetAxisRange(CWAxis::Y, -(first + c.traces) - 0.5, -first - 0.5);
        };
        const auto stack = [&c](CCWGraph& g, int first) {
            for (int trace = first; trace < first + c.traces; ++trace)
                g.PlotY(g.AddPlot(), StackedTrace(trace, trace), 0.0, 0.25);
        };
        CCWGraph graph;
        graph.resize(kLayerWidth, kLayerHeight);
        showTraces(graph, 0);
        stack(graph, 0);
        DrawnWhole(graph);
        int first = 0;
        for (int i = 0; i < 10; ++i)
        {
            const long long before = graph.GetDrawnPlots();
            std::vector<int> oldest(c.step);
            std::iota(oldest.begin(), oldest.end(), 1);
            graph.RemovePlots(oldest);
            for (int trace = first + c.traces; trace < first + c.traces + c.step; ++trace)
                graph.PlotY(graph.AddPlot(), StackedTrace(trace, trace), 0.0, 0.25);
            first += c.step;
            showTraces(graph, first);
            DrawnWhole(graph);
            EXPECT_LE(graph.GetDrawnPlots() - before, c.mostDrawn) << c.what << ", step " << i;
        }
        CCWGraph fresh;
        fresh.resize(kLayerWidth, kLayerHeight);
        showTraces(fresh, first);
        stack(fresh, first);
        EXPECT_EQ(DrawnWhole(graph), DrawnWhole(fresh)) << c.what;
    }
}

// A step that uncovers many rows of a dense stack draws their thousands of traces over several paints: a step
// that comes before they are all drawn again (a removal, a move) joins the rows still to draw, and the picture ends
// as the one drawn afresh. Long traces, so that drawing those rows again takes several paints on any machine.
TEST_F(GraphLayerTest, AStepThatComesWhileRowsAreDrawnAgainJoinsThem)
{
    constexpr int kTraces = 8'000;
    constexpr int kSamples = 4'000;
    const auto trace = [](int i) { return StackedTrace(i, i, kSamples); };
    const auto showTraces = [](CCWGraph& g, double first) {
        g.SetAxisRange(CWAxis::X, 0.0, 10.0);
        g.SetAxisRange(CWAxis::Y, -(first + kTraces) - 0.5, -first - 0.5);
    };
    CCWGraph graph;
    graph.resize(kLayerWidth, kLayerHeight);
    showTraces(graph, 1'160);
    for (int i = 0; i < kTraces; ++i)
        graph.PlotY(graph.AddPlot(), trace(i), 0.0, 10.0 / kSamples);
    DrawnWhole(graph);
    // Back by some 40 rows to the first traces, a few plots out here and there, on by some 20 rows.
    showTraces(graph, 0);
    QImage partial(graph.size(), QImage::Format_RGB32);
    graph.render(&partial);
    graph.RemovePlots({500, 900, 901, 6'000});
    graph.render(&partial);
    showTraces(graph, 580.5);
    CCWGraph fresh;
    fresh.resize(kLayerWidth, kLayerHeight);
    showTraces(fresh, 580.5);
    for (int i = 0; i < kTraces; ++i)
        if (i + 1 != 500 && i + 1 != 900 && i + 1 != 901 && i + 1 != 6'000)
            fresh.PlotY(fresh.AddPlot(), trace(i), 0.0, 10.0 / kSamples);
    EXPECT_EQ(DrawnWhole(graph), DrawnWhole(fresh));
}

// Cursors, annotations, the frame and a rubber band lie over the plots: changing them draws no plot again. What
// the plots show, where, and on what does.
TEST_F(GraphLayerTest, OnlyWhatChangesThePlotsDrawsThemAgain)
{
    struct Case
    {
        const char* what;
        std::function<void(CCWGraph&)> change;
        bool redraws;
    };
    const Case cases[] = {
        {"cursor moved", [](CCWGraph& g) { g.SetCursorPosition(1, 3.0, 0.5); }, false},
        {"cursor restyled", [](CCWGraph& g) { g.SetCursorColor(1, RGB(0, 0, 255)); }, false},
        {"annotation", [](CCWGraph& g) { g.AddAnnotation(1.0, 1.0, "note", RGB(255, 255, 255)); }, false},
        {"frame colour", [](CCWGraph& g) { g.SetFrameColor(RGB(10, 20, 30)); }, false},
        {"track mode", [](CCWGraph& g) { g.SetTrackMode(CWTrackMode::RectZoom); }, false},
        {"data of a drawn plot", [](CCWGraph& g) { g.PlotXvsY(1, std::make_shared<std::vector<double>>(4, 1.0)); },
         true},
        {"colour of a drawn plot", [](CCWGraph& g) { g.SetPlotLineColor(2, RGB(255, 0, 0)); }, true},
        {"a plot hidden", [](CCWGraph& g) { g.SetPlotVisible(1, false); }, true},
        {"a plot removed", [](CCWGraph& g) { g.RemovePlot(1); }, true},
        {"x range", [](CCWGraph& g) { g.SetAxisRange(CWAxis::X, 0.0, 5.0); }, true},
        {"y autoscaled", [](CCWGraph& g) { g.SetAxisAutoScale(CWAxis::Y, true); }, true},
        {"plot area colour", [](CCWGraph& g) { g.SetPlotAreaColor(RGB(0, 0, 64)); }, true},
        {"a caption that takes room", [](CCWGraph& g) { g.SetAxisCaption(CWAxis::Y, "Level (V)"); }, true},
        {"resized", [](CCWGraph& g) { g.resize(kLayerWidth + 40, kLayerHeight); }, true},
    };
    for (const Case& c : cases)
    {
        CCWGraph graph;
        graph.resize(kLayerWidth, kLayerHeight);
        graph.show(); // so that a resize reaches it at once
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
        graph.SetAxisRange(CWAxis::X, 0.0, 10.0);
        std::mt19937 random(9);
        for (int plot = 1; plot <= 2; ++plot)
        {
            graph.AddPlot();
            graph.PlotY(plot, LayerWave(random, 1000), 0.0, 0.01);
        }
        graph.SetCursorCount(1);
        DrawnWhole(graph);
        ASSERT_FALSE(graph.IsDrawingPlots()) << c.what;
        c.change(graph);
        EXPECT_EQ(graph.IsDrawingPlots(), c.redraws) << c.what;
    }
}

// Ten thousand long plots take many paints: each paint draws its share and asks for the next once the events
// that came meanwhile have run, until all are drawn; then the picture is the whole one.
TEST_F(GraphLayerTest, ManyPlotsAreDrawnOverSeveralPaintsWithEventsBetween)
{
    CCWGraph graph;
    graph.resize(kLayerWidth, kLayerHeight);
    graph.SetAxisRange(CWAxis::X, 0.0, 10.0);
    graph.SetAxisRange(CWAxis::Y, -4.0, 4.0);
    std::mt19937 random(5);
    const CWValues wave = LayerWave(random, 400);
    for (int plot = 1; plot <= 10'000; ++plot)
    {
        graph.AddPlot();
        graph.PlotY(plot, wave, 0.0, 0.025);
    }
    // A timer that runs whenever the event loop gets its turn, and the number of its runs at each paint.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    struct PaintWatch : QObject
    {
        explicit PaintWatch(const int& t) : ticks(t) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                atPaint.push_back(ticks);
            return false;
        }
        const int& ticks;
        std::vector<int> atPaint;
    } watch(ticks);
    graph.installEventFilter(&watch);
    graph.show();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !watch.atPaint.empty() && !graph.IsDrawingPlots(); },
                                    std::chrono::seconds(60)));
    ASSERT_GT(watch.atPaint.size(), 2u);
    for (std::size_t i = 1; i < watch.atPaint.size(); ++i)
        EXPECT_GT(watch.atPaint[i], watch.atPaint[i - 1]) << "no event between paints " << i << " and " << i + 1;

    CCWGraph fresh;
    fresh.resize(kLayerWidth, kLayerHeight);
    fresh.SetAxisRange(CWAxis::X, 0.0, 10.0);
    fresh.SetAxisRange(CWAxis::Y, -4.0, 4.0);
    fresh.AddPlot();
    fresh.PlotY(1, wave, 0.0, 0.025);
    EXPECT_EQ(graph.grab().toImage().convertToFormat(QImage::Format_RGB32), DrawnWhole(fresh));
}

// Drawn anew for the same axes (a rebuild, a trace recoloured), the graph keeps showing its last whole picture
// until the new one is whole, rather than blanking and filling in; for other axes the old picture would be wrong,
// and the new one is shown as it is drawn.
TEST_F(GraphLayerTest, TheLastWholePictureStaysWhileItsSuccessorForTheSameAxesIsDrawn)
{
    CCWGraph graph;
    graph.resize(kLayerWidth, kLayerHeight);
    graph.SetAxisRange(CWAxis::X, 0.0, 10.0);
    graph.SetAxisRange(CWAxis::Y, -4.0, 4.0);
    std::mt19937 random(3);
    constexpr int kPlots = 10'000; // more than one paint draws on any machine
    for (int plot = 1; plot <= kPlots; ++plot)
    {
        graph.AddPlot();
        graph.PlotY(plot, LayerWave(random, 40), 0.0, 0.25);
    }
    const QImage whole = DrawnWhole(graph);
    const QRect area = QRectF(graph.Mapping().left, graph.Mapping().top, graph.Mapping().width, graph.Mapping().height)
                           .toAlignedRect();

    graph.SetPlotLineColor(kPlots, RGB(255, 0, 0));
    QImage shown(graph.size(), QImage::Format_RGB32);
    graph.render(&shown);
    ASSERT_TRUE(graph.IsDrawingPlots());
    EXPECT_EQ(shown, whole);
    EXPECT_NE(DrawnWhole(graph), whole); // the top trace is red now

    graph.SetAxisRange(CWAxis::X, 5.0, 10.0);
    graph.render(&shown);
    ASSERT_TRUE(graph.IsDrawingPlots());
    EXPECT_NE(shown.copy(area), whole.copy(area));
}

// A strip chart's few plots of long recordings take longer than a slice, and while a recording runs its axes move
// before every paint: each paint must still draw them all, or the last ones would never be seen.
TEST_F(GraphLayerTest, AFewLongPlotsAreDrawnWholeByEveryPaint)
{
    CCWGraph graph;
    graph.resize(kLayerWidth, kLayerHeight);
    graph.SetAxisRange(CWAxis::Y, -4.0, 4.0);
    std::mt19937 random(11);
    const CWValues recording = LayerWave(random, 10'000'000);
    for (int plot = 1; plot <= 8; ++plot)
    {
        graph.AddPlot();
        graph.PlotY(plot, recording, 0.0, 1e-6);
    }
    QImage image(graph.size(), QImage::Format_RGB32);
    for (double start : {0.0, 0.5, 1.0})
    {
        graph.SetAxisRange(CWAxis::X, start, start + 8.0);
        graph.render(&image);
        EXPECT_FALSE(graph.IsDrawingPlots()) << start;
    }
}
