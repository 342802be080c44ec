// Speed of the graph control: repainting huge plots, hover hit tests, and a waterfall of many small plots.
// Runs offscreen; the figures are per repaint, per mouse move and per batch.
#include "platform/cw/CWGraph.h"
#include "platform/cw/RecordingGraph.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// A graph whose plot area is about 1,000 pixels wide.
constexpr int kGraphWidth = 1060;
constexpr int kGraphHeight = 400;

CWValues Noise(std::size_t n)
{
    auto v = std::make_shared<std::vector<float>>(n);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& x : *v)
        x = noise(rng);
    return v;
}

void BM_RepaintRegularStep(benchmark::State& state)
{
    CCWGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    const auto n = static_cast<std::size_t>(state.range(0));
    graph.AddPlot();
    graph.PlotY(1, Noise(n), 0.0, 1.0 / n);
    graph.SetAxisRange(CWAxis::X, 0.0, 1.0);
    graph.SetAxisRange(CWAxis::Y, -5.0, 5.0);
    QImage image(graph.size(), QImage::Format_RGB32);
    graph.render(&image);
    // Each repaint scrolls by a little, so that every one draws the plot anew.
    bool shifted = false;
    for (auto _ : state)
    {
        shifted = !shifted;
        graph.SetAxisRange(CWAxis::X, shifted ? 0.001 : 0.0, shifted ? 1.001 : 1.0);
        graph.render(&image);
    }
    state.counters["plot_px"] = graph.Mapping().width;
}
BENCHMARK(BM_RepaintRegularStep)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_ReplaceData(benchmark::State& state)
{
    CRecordingGraph graph;
    graph.AddPlot();
    const CWValues values = Noise(10'000'000);
    for (auto _ : state)
        graph.PlotY(1, values, 0.0, 1e-7); // shares the buffer: no copy of the 10^7 values
}
BENCHMARK(BM_ReplaceData)->Unit(benchmark::kMicrosecond);

void BM_HoverHitTest(benchmark::State& state)
{
    CRecordingGraph graph(1000, 400);
    constexpr int kPoints = 1'000'000;
    auto pairs = std::make_shared<std::vector<double>>(2 * kPoints);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int i = 0; i < kPoints; ++i)
    {
        (*pairs)[2 * i] = i * 1e-6;
        (*pairs)[2 * i + 1] = value(rng);
    }
    graph.SetAxisRange(CWAxis::X, 0.0, 1.0);
    graph.SetAxisRange(CWAxis::Y, -1.0, 1.0);
    graph.AddPlot();
    graph.PlotXvsY(1, pairs);
    graph.AddPlot();
    graph.PlotY(2, Noise(kPoints), 0.0, 1e-6);
    int hits = 0;
    graph.Events().plotMouseMove = [&](int, int, double, double, int, int) { ++hits; };
    std::uniform_int_distribution<int> px(0, 999), py(0, 399);
    graph.MouseMove(0, 0, 1, 1); // bounds are computed once, with the first move
    for (auto _ : state)
        graph.MouseMove(0, 0, px(rng), py(rng));
    state.counters["hit_share"] = static_cast<double>(hits) / state.iterations();
}
BENCHMARK(BM_HoverHitTest)->Unit(benchmark::kMicrosecond);

void BM_WaterfallBatch(benchmark::State& state)
{
    CCWGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    constexpr int kPlots = 5000;
    constexpr int kSamples = 200;
    graph.SetAxisRange(CWAxis::X, 0.0, kSamples);
    graph.SetAxisRange(CWAxis::Y, -kPlots - 1.0, 1.0);
    graph.SetAxisAutoScale(CWAxis::Y, state.range(0) != 0);
    std::vector<CWValues> traces;
    for (int i = 0; i < kPlots; ++i)
    {
        auto v = std::make_shared<std::vector<float>>(kSamples);
        for (int k = 0; k < kSamples; ++k)
            (*v)[k] = static_cast<float>(-i + 0.4 * std::sin(k * 0.1 + i));
        traces.push_back(v);
    }
    QImage image(graph.size(), QImage::Format_RGB32);
    for (auto _ : state)
    {
        for (int i = 0; i < kPlots; ++i)
        {
            const int plot = graph.AddPlot();
            graph.SetPlotLineColor(plot, RGB(0, 255, 0));
            graph.PlotY(plot, traces[i], 0.0, 1.0);
        }
        // The repaints of the batch: each draws its share of the plots until all are drawn.
        while (graph.IsDrawingPlots())
            graph.render(&image);
        graph.RemoveAllPlots();
    }
}
BENCHMARK(BM_WaterfallBatch)->ArgName("autoscale")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One step of a picture that follows a recording: the oldest plots leave it, as many new ones come, and the
// repaints draw until the picture holds them. The oldest leave by DropOldestPlots (the picture is kept) or by
// RemovePlots (the picture starts afresh); 60,000 overlapped spikes of 40 samples, 12 new ones a step.
void BM_FollowRecordingStep(benchmark::State& state)
{
    CCWGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    constexpr int kPlots = 60'000;
    constexpr int kStep = 12;
    constexpr int kSamples = 40;
    graph.SetAxisRange(CWAxis::X, 0.0, kSamples);
    graph.SetAxisRange(CWAxis::Y, -1.0, 1.0);
    graph.SetAxisAutoScale(CWAxis::Y, false);
    auto spike = std::make_shared<std::vector<float>>(kSamples, 0.0f);
    (*spike)[12] = -0.4f;
    (*spike)[15] = 0.25f;
    const auto add = [&] {
        const int plot = graph.AddPlot();
        graph.SetPlotLineColor(plot, RGB(0, 255, 0));
        graph.PlotY(plot, spike, 0.0, 1.0);
    };
    for (int i = 0; i < kPlots; ++i)
        add();
    QImage image(graph.size(), QImage::Format_RGB32);
    while (graph.IsDrawingPlots())
        graph.render(&image);
    std::vector<int> oldest(kStep);
    for (int i = 0; i < kStep; ++i)
        oldest[i] = i + 1;
    for (auto _ : state)
    {
        if (state.range(0))
            graph.DropOldestPlots(oldest);
        else
            graph.RemovePlots(oldest);
        for (int i = 0; i < kStep; ++i)
            add();
        while (graph.IsDrawingPlots())
            graph.render(&image);
    }
}
BENCHMARK(BM_FollowRecordingStep)->ArgName("keep")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
