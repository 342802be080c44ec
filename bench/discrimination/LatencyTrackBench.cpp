// The latency-track search over 500 traces of 50 ms at 20 kHz of a drifting fibre: preparation (signal,
// noise level) and the indexing of track candidates, which a first Auto-create runs.
#include "../../tests/discrimination/DriftingFibre.h"
#include "discrimination/LatencyTrackSearch.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_PrepareAndIndex500Traces(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto fibre = std::make_unique<kivex_test::DriftingFibre>(500);
        std::mt19937 random(0);
        CLatencyTrackSearch search(random);
        state.ResumeTiming();
        search.Prepare(fibre->focus, 3, 1.5);
        search.IndexTrackCandidates();
        benchmark::DoNotOptimize(search.GetCandidates().size());
        state.counters["candidates"] = static_cast<double>(search.GetCandidates().size());
        state.PauseTiming();
        fibre.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareAndIndex500Traces)->Unit(benchmark::kMillisecond)->Iterations(3);

// The preparation alone (the part that reads the stream under the store's lock, and the noise level) at the
// default radius and shift and at the largest the dialog allows.
void BM_Prepare500Traces(benchmark::State& state)
{
    const int radius = static_cast<int>(state.range(0));
    const double shiftMs = static_cast<double>(state.range(1)) / 100.0;
    auto fibre = std::make_unique<kivex_test::DriftingFibre>(500);
    for (auto _ : state)
    {
        std::mt19937 random(0);
        CLatencyTrackSearch search(random);
        search.Prepare(fibre->focus, radius, shiftMs);
        benchmark::DoNotOptimize(search.GetNoiseLevel());
    }
}
BENCHMARK(BM_Prepare500Traces)
    ->Args({3, 150})
    ->Args({CLatencyTrackSearch::kMaxRadius, 150})
    ->Args({3, static_cast<int>(CLatencyTrackSearch::kMaxShiftMs * 100)})
    ->Args({CLatencyTrackSearch::kMaxRadius, static_cast<int>(CLatencyTrackSearch::kMaxShiftMs * 100)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

BENCHMARK_MAIN();
