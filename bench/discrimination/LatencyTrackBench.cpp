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
} // namespace

BENCHMARK_MAIN();
