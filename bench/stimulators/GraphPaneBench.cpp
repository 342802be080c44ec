// The waveform graph pane's work for live analog input: two channels at 10 kHz arriving in blocks of 2,500
// samples (eight blocks a second), through the sweep buffer, the redraw rule and file storage. The figure to
// compare with one core: time per block x 8.
#include "TestSupport.h"
#include "devices/MessagePair.h"
#include "platform/cw/RecordingGraph.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "stimulators/WaveformGraphCore.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kBlock = 2500;
constexpr double kRate = 10000.0;

void BM_GraphPaneBlock(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CRecordingGraph graph;
    CWaveformGraphCore core(graph, [] { return 16384; });
    core.SetSweep(30.0, false);
    core.ResetPlot();
    CTransferList<double> starts;
    core.SetSegmentTimeList(&starts);
    CStorageShortcut first("Stim 1", "Stim 1: Analog Input 1", 2, "a");
    CStorageShortcut second("Stim 1", "Stim 1: Analog Input 2", 2, "b");
    core.ApplyFileStorage(state.range(0) != 0, {&first, &second});
    std::vector<float> samples(kBlock);
    for (int i = 0; i < kBlock; ++i)
        samples[i] = static_cast<float>(std::sin(i * 0.01));
    MessageHeader header = MessageHeader::Make(19);
    header.SetDouble(16, kRate);
    double time = 1.0;
    long blocks = 0;
    for (auto _ : state)
    {
        header.time = time;
        core.OnDataBlock(header, samples.data(), kBlock, blocks % 2 == 0 ? &first : &second, RGB(255, 0, 0));
        if (++blocks % 2 == 0)
            time += kBlock / kRate;
        // A segment starts every 30 s of signal.
        if (blocks % 240 == 0)
            starts.AddTail(time + 0.1);
    }
    CV7RunData::SetLive(nullptr);
}
BENCHMARK(BM_GraphPaneBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
