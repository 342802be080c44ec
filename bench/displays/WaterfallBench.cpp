// The waterfall's replot on the recording graph (1,000 px wide): 1,000 traces of 50 ms at 20 kHz drawn as a
// waterfall in one go, the longest slice of the same replot run interruptibly, the Tracks (low filter)
// replot that finds the envelope peaks of every trace, and 10,000 and 100,000 traces with a second stream.
#include "../../tests/displays/WaterfallFixture.h"
#include "run_data/TextElement.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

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
// Traces of 5 ms, one a second, each holding one spike of a second displayed substream: the replot draws that
// spike relative to its trace and looks up, for every element it draws, whether a plot shows it already.
std::unique_ptr<Waterfall> MakeWaterfallWithSecondStream(int traces)
{
    auto w = std::make_unique<Waterfall>(traces, 0.005, 1000);
    CV7Substream* spikes = w->runData.GetRootFolder().AddSubstream(2, 0, "Spikes B");
    const std::vector<float> spike(20, 1.0f);
    for (int i = 0; i < traces; ++i)
        spikes->AddElementID(kivex_test::StoreWave(w->runData, i + 0.002, 5e-5, spike), 0, 0);
    w->context.count = traces;
    w->context.displayed = {w->focus, spikes};
    w->context.type = static_cast<int>(WaterfallType::Waterfall);
    return w;
}

void BM_ReplotWithASecondStream(benchmark::State& state)
{
    TimeReplot(state, [&] { return MakeWaterfallWithSecondStream(static_cast<int>(state.range(0))); });
}
BENCHMARK(BM_ReplotWithASecondStream)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// Show All of a recording that goes on: a thread stores 50 spikes of 2 ms a second, and every 12 of them the
// window of all traces follows it (its first trace moves on) and asks for a replot, as a live browser does. The
// counter is the replots that reached their end per second of recording.
void BM_LiveShowAllReplotsPerSecond(benchmark::State& state)
{
    const int traces = static_cast<int>(state.range(0));
    constexpr double kRate = 50.0;
    constexpr int kNotifyEvery = 12;
    constexpr auto kLength = std::chrono::seconds(3);
    for (auto _ : state)
    {
        state.PauseTiming();
        Waterfall w(traces, 0.002, 1000);
        w.context.count = traces;
        w.context.type = static_cast<int>(WaterfallType::Overlapped);
        w.plot = std::make_unique<CWaterfallPlot>(w.main, w.side, w.context, w.random, [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        });
        w.plot->Request(false);
        const int before = w.plot->GetFinishedRuns();
        std::atomic<int> stored{traces};
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        std::thread producer([&] {
            const std::vector<float> spike(40, 0.25f);
            for (int k = 1; std::chrono::steady_clock::now() < begin + kLength; ++k)
            {
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(k / kRate));
                const CStoreLock lock = w.runData.GetStore().Lock(__LINE__, "bench");
                w.focus->AddElementID(kivex_test::StoreWave(w.runData, traces + k / kRate, 5e-5, spike), 0, 0);
                ++stored;
            }
        });
        int notified = traces;
        while (std::chrono::steady_clock::now() < begin + kLength)
        {
            if (stored - notified >= kNotifyEvery)
            {
                notified = stored;
                w.context.first = notified - traces;
                w.context.rangeChanged = true;
                w.plot->Request(true);
            }
            if (!w.plot->RunSlice())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        producer.join();
        state.counters["replots_per_s"] =
            (w.plot->GetFinishedRuns() - before) / std::chrono::duration<double>(kLength).count();
        state.counters["requests_per_s"] =
            (notified - traces) / kNotifyEvery / std::chrono::duration<double>(kLength).count();
    }
}
BENCHMARK(BM_LiveShowAllReplotsPerSecond)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
