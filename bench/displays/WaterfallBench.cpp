// The waterfall's replot on the recording graph (1,000 px wide): 1,000 traces of 50 ms at 20 kHz drawn as a
// waterfall in one go, the longest slice of the same replot run interruptibly, and the Tracks (low filter)
// replot that finds the envelope peaks of every trace.
#include "../../tests/displays/WaterfallFixture.h"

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

void BM_WaterfallReplot(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = MakeWaterfall(WaterfallType::Waterfall);
        state.ResumeTiming();
        w->plot->Request(false);
        state.counters["plots"] = static_cast<double>(w->plot->GetPlots().size());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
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
} // namespace

BENCHMARK_MAIN();
