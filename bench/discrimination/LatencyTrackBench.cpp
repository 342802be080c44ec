// The latency-track search over 500 traces of 50 ms at 20 kHz of a drifting fibre: preparation (signal,
// noise level) and the indexing of track candidates, which a first Auto-create runs. And the longest wait of a
// recording storing 200 spikes a second while Align to template and Auto-create run over a live stream.
#include "../../tests/discrimination/DriftingFibre.h"
#include "../../tests/discrimination/LiveTraces.h"
#include "discrimination/LatencyTrackMaker.h"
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
// Runs the command under the store's lock while the recording stores, and reports the recording's longest wait.
void MeasureWhileRecording(benchmark::State& state, kivex_test::LiveTraces& live,
                           const std::function<void(CStoreLock&)>& command)
{
    kivex_test::LiveRecording recording(live.runData, *live.focus);
    recording.WaitForStores(2);
    const auto start = std::chrono::steady_clock::now();
    {
        CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "bench");
        command(lock);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    recording.Stop();
    state.counters["command_s"] = took.count();
    state.counters["longest_store_wait_ms"] = static_cast<double>(recording.LongestWait().count()) / 1000.0;
    state.counters["stores"] = recording.Stored();
    state.counters["failed_stores"] = recording.Failed();
}

// Align to template over a track of one mark per trace (traces x samples).
void BM_AlignToTemplateWhileRecording(benchmark::State& state)
{
    kivex_test::LiveTraces live(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state)
        MeasureWhileRecording(state, live, [&](CStoreLock& lock) { live.track->AlignTrack(4, *live.focus, &lock); });
}
BENCHMARK(BM_AlignToTemplateWhileRecording)
    ->Args({100'000, 333})
    ->Args({1'000'000, 40})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Auto-create over the traces: the signal copy and the peaks (every start point lies in the artifact window, so
// no track follows).
void BM_AutoCreateWhileRecording(benchmark::State& state)
{
    kivex_test::LiveTraces live(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    TrackMakerContext context;
    context.focus = [&] { return live.focus; };
    context.displayed = [&] { return std::vector<CV7Substream*>{live.focus}; };
    context.lock = [&] { return live.runData.GetStore().Lock(__LINE__, "bench"); };
    std::mt19937 random(5);
    CLatencyTrackMaker maker(context, random);
    maker.Settings().artifactWindowMs = TrackMakerSettings::kMaxArtifactWindowMs;
    for (auto _ : state)
        MeasureWhileRecording(state, live, [&](CStoreLock& lock) {
            lock.unlock();
            maker.AutoCreateTracks();
            lock.lock();
        });
}
BENCHMARK(BM_AutoCreateWhileRecording)
    ->Args({100'000, 333})
    ->Args({1'000'000, 40})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// What every command of the dialog does first: gather the shown tracks of the focus, here a track of a mark per
// trace beside the traces.
void BM_GatherShownTrackWhileRecording(benchmark::State& state)
{
    kivex_test::LiveTraces live(static_cast<int>(state.range(0)), 40, true);
    TrackMakerContext context;
    context.focus = [&] { return live.focus; };
    context.displayed = [&] { return std::vector<CV7Substream*>{live.focus, live.track}; };
    std::mt19937 random(5);
    const CLatencyTrackMaker maker(context, random);
    for (auto _ : state)
        MeasureWhileRecording(state, live, [&](CStoreLock& lock) {
            benchmark::DoNotOptimize(maker.CollectExistingTracks(&lock).size());
        });
}
BENCHMARK(BM_GatherShownTrackWhileRecording)
    ->Arg(100'000)
    ->Arg(150'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

BENCHMARK_MAIN();
