// The waterfall's replot on the recording graph (1,000 px wide): 1,000 traces of 50 ms at 20 kHz drawn as a
// waterfall in one go, the longest slice of the same replot run interruptibly, and the Tracks (low filter)
// replot that finds the envelope peaks of every trace.
#include "../../tests/displays/WaterfallFixture.h"
#include "run_data/TextElement.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using kivex_test::Waterfall;

constexpr int kTraces = 1000;

std::unique_ptr<Waterfall> MakeWaterfall(WaterfallType type)
{
    auto w = std::make_unique<Waterfall>(kTraces, 0.05, 1000);
    w->context.count = kTraces;
    w->context.type = static_cast<int>(type);
    return w;
}

// One whole replot per iteration of a waterfall that make builds outside the timing.
template <class Make>
void TimeReplot(benchmark::State& state, Make make)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<Waterfall> w = make();
        state.ResumeTiming();
        w->plot->Request(false);
        state.counters["plots"] = static_cast<double>(w->plot->GetPlots().size());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_WaterfallReplot(benchmark::State& state)
{
    TimeReplot(state, [] { return MakeWaterfall(WaterfallType::Waterfall); });
}
BENCHMARK(BM_WaterfallReplot)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LongestInterruptibleSlice(benchmark::State& state)
{
    double longest = 0.0;
    int slices = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = MakeWaterfall(WaterfallType::Waterfall);
        w->plot = std::make_unique<CWaterfallPlot>(w->main, w->side, w->context, w->random, [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        });
        state.ResumeTiming();
        w->plot->Request(true);
        for (bool more = true; more; ++slices)
        {
            const auto start = std::chrono::steady_clock::now();
            more = w->plot->RunSlice();
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["plots"] = static_cast<double>(w->plot->GetPlots().size());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["longest_slice_ms"] = longest;
    state.counters["slices"] = slices / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LongestInterruptibleSlice)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TracksLowFilterReplot(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = MakeWaterfall(WaterfallType::TracksLow);
        state.ResumeTiming();
        w->plot->Request(false);
        benchmark::DoNotOptimize(w->main.GetPlotPointCount(1));
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TracksLowFilterReplot)->Unit(benchmark::kMillisecond)->Iterations(3);
// 2,000 traces as a waterfall, each holding one mark of a latency track measured from it (argument 1), or the
// same traces without the track (0).
std::unique_ptr<Waterfall> MakeTrackedWaterfall(bool marks)
{
    constexpr int kTracked = 2000;
    auto w = std::make_unique<Waterfall>(kTracked, 0.05, 1000);
    CV7Substream* track = w->runData.GetRootFolder().AddSubstream(3, 0, "Track1");
    CV7DisplaySettings d = track->GetDisplaySettings();
    d.m_nPlotType = PLOT_LATENCY;
    d.m_nLatencyRefID = w->focus->GetNodeID();
    track->SetDisplaySettings(d, 0);
    for (int i = 0; i < kTracked && marks; ++i)
    {
        auto mark = std::make_unique<CTextElement>(i + 0.02, "");
        mark->SetReferenceID(w->focus->GetElementID(i));
        track->AddElementID(kivex_test::Store(w->runData, std::move(mark)), 0, 0);
    }
    w->context.count = kTracked;
    w->context.displayed = {w->focus, track};
    w->context.type = static_cast<int>(WaterfallType::Waterfall);
    return w;
}

void BM_WaterfallWithLatencyTrackReplot(benchmark::State& state)
{
    TimeReplot(state, [&] { return MakeTrackedWaterfall(state.range(0) != 0); });
}
BENCHMARK(BM_WaterfallWithLatencyTrackReplot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
