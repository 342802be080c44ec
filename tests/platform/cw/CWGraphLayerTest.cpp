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

#include <functional>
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

// One change a program makes to a graph, drawn at random: plots added, filled, emptied, restyled and removed, the
// axes moved and scaled, as a waterfall, a strip chart or a live display does.
using GraphChange = std::function<void(CCWGraph&)>;

GraphChange RandomGraphChange(std::mt19937& random, int plots)
{
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int plot = plots > 0 ? 1 + pick(plots) : 0;
    const int kind = plots > 0 ? pick(14) : 0;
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
// the picture must be the one a graph given only the final state draws.
TEST_F(GraphLayerTest, WhateverTheOrderOfChangesAndPaintsThePictureIsTheOneDrawnAfresh)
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
                history.push_back(RandomGraphChange(random, painted.GetPlotCount()));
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
            ASSERT_EQ(DrawnWhole(painted), DrawnWhole(fresh)) << "seed " << seed << ", step " << step;
        }
    }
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
