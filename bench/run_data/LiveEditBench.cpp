// Editing the live document's streams while a recording stores 200 spikes a second into it: how long the
// recording's longest store waited during each command, on 100,000 and 1,000,000 elements.
#include "SpikeRecording.h"
#include "run_data/StreamCursor.h"
#include "run_data/TreeDrop.h"
#include "run_data/V7Clipboard.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <list>

namespace
{
using kivex_test::SpikeRecording;

// "Spikes" (the recording's stream) and "Other" share n elements of the given samples each, their times interleaved.
struct LiveStreams
{
    LiveStreams(int n, int samplesEach)
    {
        CV7RunData::SetLive(&runData);
        {
            SpikeRecording first;
            first.AwaitStores(1);
        }
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "bench");
        spikes = static_cast<CV7Substream*>(runData.GetRootFolder().GetChild("Spikes"));
        other = runData.GetRootFolder().AddSubstream(kivex_test::kSpikeKind, 0, "Other");
        const std::vector<float> samples(samplesEach, 1.0f);
        for (int i = 0; i < n / 2; ++i)
            for (auto [stream, start] : {std::pair{spikes, 0.01 * i}, std::pair{other, 0.01 * i + 0.005}})
            {
                auto element = SpikeRecording::Spike(start, samples);
                const std::uint32_t id = element->GetID();
                runData.GetStore().AddElement(std::move(element));
                stream->AddElementID(id, 0, 0);
            }
    }
    ~LiveStreams() { CV7RunData::SetLive(nullptr); }

    std::list<CStreamCursor> Cursors(CV7Substream* stream, int step)
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "bench");
        std::list<CStreamCursor> cursors;
        for (int i = 0; i < stream->GetElementCount(); i += step)
            cursors.emplace_back(stream, stream->GetElementID(i));
        return cursors;
    }

    CV7RunData runData{"Live Data"};
    CV7Substream* spikes = nullptr;
    CV7Substream* other = nullptr;
};

// Prepares the command on the document (not timed) and returns it.
using Command = std::function<std::function<void()>(LiveStreams&)>;

// Elements of 3 samples keep a million of them small; the statistics Combine reads grow with real spikes' 333.
void RunCommand(benchmark::State& state, const Command& prepare, int samplesEach = 3)
{
    std::int64_t longestUs = 0;
    int failed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        LiveStreams streams(static_cast<int>(state.range(0)), samplesEach);
        const std::function<void()> command = prepare(streams);
        SpikeRecording recording(2);
        recording.AwaitStores(3);
        state.ResumeTiming();
        command();
        state.PauseTiming();
        recording.AwaitStores(2);
        recording.Stop();
        longestUs = std::max<std::int64_t>(longestUs, recording.longestUs);
        failed += recording.failed;
        state.ResumeTiming();
    }
    state.counters["longest_store_ms"] = static_cast<double>(longestUs) / 1000.0;
    state.counters["failed_stores"] = failed;
}

void Combine(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) {
        return [&s] { DropOnto(s.other, s.spikes, 1, [] { return DropAction::Combine; }); };
    });
}

// Spikes of 333 samples: the check whether the streams look alike reads every sample.
void CombineSpikes(benchmark::State& state)
{
    RunCommand(
        state,
        [](LiveStreams& s) {
            return [&s] { DropOnto(s.other, s.spikes, 1, [] { return DropAction::Combine; }); };
        },
        333);
}

void PasteElements(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) {
        s.runData.GetClipboard().CopyElements(s.Cursors(s.other, 1), true);
        return [&s] { s.runData.GetClipboard().Paste(s.spikes); };
    });
}

void PasteStream(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) {
        s.runData.GetClipboard().CopyStream(s.other);
        return [&s] { s.runData.GetClipboard().Paste(s.spikes); };
    });
}

// Half of the stream, every other element, as the clipboard's Cut and the browser's Delete take it.
void Cut(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) {
        auto cut = std::make_shared<std::list<CStreamCursor>>(s.Cursors(s.spikes, 2));
        return [&s, cut] { s.runData.GetClipboard().CutElements(*cut); };
    });
}

void Delete(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) {
        auto doomed = std::make_shared<std::list<CStreamCursor>>(s.Cursors(s.spikes, 2));
        return [&s, doomed] {
            CStoreLock lock = s.runData.GetStore().Lock(__LINE__, "bench");
            s.spikes->RemoveElementIDSet(*doomed, 1, 1, &lock);
        };
    });
}

void Duplicate(benchmark::State& state)
{
    RunCommand(state, [](LiveStreams& s) { return [&s] { s.runData.GetClipboard().CopyStream(s.spikes); }; });
}

#define LIVE_EDIT(name) BENCHMARK(name)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)
LIVE_EDIT(Combine);
LIVE_EDIT(CombineSpikes);
LIVE_EDIT(PasteElements);
LIVE_EDIT(PasteStream);
LIVE_EDIT(Cut);
LIVE_EDIT(Delete);
LIVE_EDIT(Duplicate);
} // namespace

BENCHMARK_MAIN();
