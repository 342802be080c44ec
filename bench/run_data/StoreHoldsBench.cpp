// Holds of the store's lock on the shapes of document a lab makes: the processor time of the holding thread and
// its wall time, with a recording storing 200 spikes a second beside it (its longest wait). A day's continuous
// waveform growing and then stopping, Select All's steps over a stream whose IDs run against its times, and the
// status line's size of a stream of 5 million marks.
#include "SpikeRecording.h"
#include "run_data/StreamCursor.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <list>

namespace
{
using kivex_test::SpikeRecording;
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The longest of the holds measured, processor and wall time.
struct Longest
{
    template <class Work>
    void Measure(Work&& work)
    {
        const double cpu = ThreadCpuSeconds();
        const auto wall = Clock::now();
        work();
        cpuMs = std::max(cpuMs, 1000.0 * (ThreadCpuSeconds() - cpu));
        wallMs = std::max(wallMs, std::chrono::duration<double, std::milli>(Clock::now() - wall).count());
    }
    void Report(benchmark::State& state, const std::string& name) const
    {
        state.counters[name + "_cpu_ms"] = cpuMs;
        state.counters[name + "_wall_ms"] = wallMs;
    }
    double cpuMs = 0.0;
    double wallMs = 0.0;
};

struct LiveDocument
{
    LiveDocument() { CV7RunData::SetLive(&runData); }
    ~LiveDocument() { CV7RunData::SetLive(nullptr); }
    CV7RunData runData{"Live Data"};
};

void ReportRecording(benchmark::State& state, SpikeRecording& recording)
{
    recording.Stop();
    state.counters["longest_spike_wait_ms"] = static_cast<double>(recording.longestUs) / 1000.0;
    state.counters["failed_stores"] = static_cast<double>(recording.failed.load());
}

// 10 kHz in blocks of 0.5 s up to the given number of samples, then acquisition restarts into a new element.
void BM_ContinuousRecording(benchmark::State& state)
{
    const auto samples = static_cast<std::int64_t>(state.range(0));
    constexpr int kBlock = 5000;
    for (auto _ : state)
    {
        LiveDocument live;
        SpikeRecording recording;
        CStorageShortcut shortcut("", "Continuous", kivex_test::kSpikeKind, "Continuous");
        const std::vector<float> block(kBlock, 1.0f);
        auto store = [&](std::int64_t first) {
            auto element = std::make_unique<CWaveformElement>();
            element->SetTimebase(static_cast<double>(first) * 1e-4, 1e-4, -1.0, 0.0, -1);
            element->AppendSamples(block.data(), kBlock, false);
            shortcut.AddElement(std::move(element), 0);
        };
        Longest growth, restart;
        for (std::int64_t first = 0; first < samples; first += kBlock)
            growth.Measure([&] { store(first); });
        shortcut.ClearCurrentElement();
        restart.Measure([&] { store(0); });
        growth.Report(state, "growing_store");
        restart.Report(state, "restart_store");
        ReportRecording(state, recording);
    }
}
BENCHMARK(BM_ContinuousRecording)->Arg(144'000'000)->Arg(288'000'000)->Unit(benchmark::kSecond)->Iterations(1);

// Marks whose IDs run against their times (a paste into interleaving times), stepped through as Select All does:
// pieces of 2048 steps with the storing threads let in between.
void BM_SelectAllStepsOutOfIDOrder(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        LiveDocument live;
        CV7Substream* marks = live.runData.GetRootFolder().AddSubstream(3, 0, "Marks");
        std::list<std::uint32_t> ids;
        for (int i = n - 1; i >= 0; --i)
        {
            auto mark = std::make_unique<CTextElement>(i * 0.01 + (i % 2 == 0 ? 0.0 : 0.005), "");
            ids.push_back(mark->GetID());
            live.runData.GetStore().AddElement(std::move(mark), 0);
        }
        marks->AddElementIDs(ids, 0, 0);
        SpikeRecording recording;
        recording.AwaitStores(2);
        CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "bench");
        CStreamCursor cursor(marks, static_cast<int>(marks->GetElementID(0)));
        Longest piece;
        for (bool more = true; more;)
        {
            piece.Measure([&] {
                for (int k = 0; k < 2048 && (more = cursor.MoveNext()); ++k)
                {
                }
            });
            CV7Stream::LetStorersIn(lock);
        }
        lock.unlock();
        piece.Report(state, "piece");
        ReportRecording(state, recording);
    }
}
BENCHMARK(BM_SelectAllStepsOutOfIDOrder)->Arg(200'000)->Unit(benchmark::kSecond)->Iterations(1);

// The status line's size every 15 s while recording, of a stream of 5 million marks.
void BM_TotalSize(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        LiveDocument live;
        CV7Substream* marks = live.runData.GetRootFolder().AddSubstream(3, 0, "Marks");
        {
            const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "bench");
            for (int i = 0; i < n; ++i)
            {
                auto mark = std::make_unique<CTextElement>(i * 0.01, "");
                const std::uint32_t id = mark->GetID();
                live.runData.GetStore().AddElement(std::move(mark), 0);
                marks->AddElementID(id, 0, 0);
            }
        }
        SpikeRecording recording;
        recording.AwaitStores(2);
        Longest call;
        call.Measure([&] { benchmark::DoNotOptimize(live.runData.GetTotalSize()); });
        call.Report(state, "whole_call");
        ReportRecording(state, recording);
    }
}
BENCHMARK(BM_TotalSize)->Arg(5'000'000)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
