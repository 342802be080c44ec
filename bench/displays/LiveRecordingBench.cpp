// Recording into the live document while the UI thread works on it: a storing thread stores 333-sample spikes
// through a storage shortcut at 20,000 per second (ten times a busy recording; it catches up when it falls
// behind), while a waterfall of 1,000 traces replots continuously and a copy of the same traces runs, in slices
// and steps as the windows run them. Counters: the longest single store (its wait for the store's lock
// included) and the stores per second reached; the same without any reader beside.
#include "../../tests/displays/WaterfallFixture.h"
#include "browser/CopyEngine.h"
#include "run_data/StorageShortcut.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using kivex_test::Waterfall;
using Clock = std::chrono::steady_clock;

constexpr int kTraces = 1000;
constexpr auto kRecording = std::chrono::seconds(3);
constexpr double kOffered = 20000.0; // stores per second

double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The UI thread's share: replot slices, restarted whenever a replot ends, and copy steps.
void WorkOnIt(Waterfall& w, CCopyEngine& copy)
{
    if (!w.plot->IsPending())
    {
        w.plot->GetFlags().rebuild = true;
        w.plot->Request(true);
    }
    w.plot->RunSlice();
    if (!copy.IsBusy())
        copy.BeginCopy(CCopyOptions{});
    copy.Step(100);
}

void Record(benchmark::State& state, bool readers)
{
    double longest = 0.0;
    double perSecond = 0.0;
    for (auto _ : state)
    {
        Waterfall w(kTraces, 0.05, 1000);
        w.context.count = kTraces;
        w.context.type = static_cast<int>(WaterfallType::Waterfall);
        w.plot = std::make_unique<CWaterfallPlot>(w.main, w.side, w.context, w.random, Seconds);
        CV7RunData::SetLive(&w.runData);
        CStorageShortcut shortcut("Bench", "Spikes", static_cast<int>(ElementType::Waveform), "Bench Spikes");
        CCopyHooks hooks;
        hooks.ask = [](const std::string&, unsigned) { return IDNO; };
        hooks.setClipboard = [](const std::string&) { return true; };
        CCopyEngine copy(w.runData, hooks);
        copy.SetSubstreams({w.focus});

        std::atomic<bool> stop{false};
        long stores = 0;
        double longestStore = 0.0;
        std::thread producer([&] {
            const std::vector<float> samples(333, 0.5f);
            const auto begin = Clock::now();
            for (int k = 0; !stop; ++k)
            {
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(k / kOffered));
                auto spike = kivex_test::MakeWaveform(k * 1e-3, 5e-5, samples);
                const auto start = Clock::now();
                shortcut.ClearCurrentElement();
                shortcut.AddElement(std::move(spike), 0);
                longestStore = std::max(longestStore, std::chrono::duration<double>(Clock::now() - start).count());
                ++stores;
            }
        });
        const auto begin = Clock::now();
        while (Clock::now() - begin < kRecording)
            if (readers)
                WorkOnIt(w, copy);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        producer.join();
        longest = std::max(longest, longestStore);
        perSecond = stores / std::chrono::duration<double>(kRecording).count();
        CV7RunData::SetLive(nullptr);
    }
    state.counters["longest_store_ms"] = longest * 1000.0;
    state.counters["stores_per_s"] = perSecond;
}

void BM_RecordingAlone(benchmark::State& state) { Record(state, false); }
void BM_RecordingBesideReplotAndCopy(benchmark::State& state) { Record(state, true); }
BENCHMARK(BM_RecordingAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordingBesideReplotAndCopy)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
