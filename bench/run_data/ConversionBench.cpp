// Opening older files: decoding implode blocks, and converting a version-5 run file of spikes into the run
// data (an hour at 200 spikes per second is 720,000 snippets of 333 samples; a tenth of that here).
#include "OlderFixtures.h"
#include "TestSupport.h"
#include "run_data/ExperimentFile.h"
#include "run_data/V7RunData.h"
#include "run_data/conversion/Conversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{

std::string RecordedFloats(std::size_t n)
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::string bytes(n * sizeof(float), '\0');
    for (std::size_t i = 0; i < n; ++i)
    {
        const float v = std::sin(static_cast<float>(i) * 0.01f) + noise(random);
        std::memcpy(&bytes[i * sizeof(float)], &v, sizeof v);
    }
    return bytes;
}

void BM_ExplodeRecordedFloats(benchmark::State& state)
{
    const std::string raw = RecordedFloats(static_cast<std::size_t>(state.range(0)));
    const std::string packed = older_test::Implode(raw);
    std::vector<char> out;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ExplodeBlock(packed, out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BM_ExplodeRecordedFloats)->Arg(1 << 16)->Arg(1 << 22);

// Spikes of 333 samples (2 ms at 20 kHz), each in all fifteen window filters' first bin.
std::string SpikeFile(int spikes)
{
    using namespace older_test;
    constexpr int kSamples = 333;
    Bytes index;
    for (int i = 0; i < spikes; ++i)
        index.Append(SpikeRecord(i * 0.005, -1.0, kSamples, 8 + 4 * kSamples * i, 2));
    RunFileV5Blocks blocks;
    blocks.summary = InfoHeader(true, "3-15-2001", "14:30:05");
    blocks.spikeIndex = index;
    blocks.spikeWaveforms = Bytes().Double(5e-5).Append(RecordedFloats(static_cast<std::size_t>(spikes) * kSamples));
    return RunFileV5(blocks);
}

void BM_OpenVersionFiveSpikes(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    const std::string file = SpikeFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        CV7RunData runData("Root Folder");
        ExperimentTexts texts;
        std::string error;
        if (!LoadExperimentImage(file, "bench.kvx", runData, texts, error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenVersionFiveSpikes)->Arg(72000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
