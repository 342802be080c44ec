// Opening older files: decoding implode blocks, and converting a version-5 run file of spikes into the run
// data (an hour at 200 spikes per second is 720,000 snippets of 333 samples; a tenth of that here).
#include "OlderFixtures.h"
#include "TestSupport.h"
#include "run_data/ExperimentFile.h"
#include "run_data/V7RunData.h"
#include "run_data/conversion/Conversion.h"

#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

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

// Spikes of 333 samples (2 ms at 20 kHz), each in all fifteen window filters' first bin: the index block and
// the waveform block of a version-5 run file.
constexpr int kSpikeSamples = 333;

std::string SpikeIndex(int spikes)
{
    older_test::Bytes index;
    for (int i = 0; i < spikes; ++i)
        index.Append(older_test::SpikeRecord(i * 0.005, -1.0, kSpikeSamples, 8 + 4 * kSpikeSamples * i, 2));
    return index.Str();
}

std::string SpikeWaveforms(int spikes)
{
    return older_test::Bytes().Double(5e-5).Append(RecordedFloats(static_cast<std::size_t>(spikes) * kSpikeSamples));
}

std::string SpikeFile(int spikes)
{
    older_test::RunFileV5Blocks blocks;
    blocks.summary = older_test::InfoHeader(true, "3-15-2001", "14:30:05");
    blocks.spikeIndex = SpikeIndex(spikes);
    blocks.spikeWaveforms = SpikeWaveforms(spikes);
    return older_test::RunFileV5(blocks);
}

// Kilobytes of the process's resident set (VmRSS) or of its peak since the last reset (VmHWM).
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Starts a new peak of the resident set; false where the system does not allow it.
bool ResetPeakMemory()
{
    std::ofstream control("/proc/self/clear_refs");
    control << "5";
    control.flush();
    return static_cast<bool>(control);
}

// Opening: the time of the whole open, and its peak memory over the samples it decodes.
void BM_OpenVersionFiveSpikes(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    const std::string file = SpikeFile(static_cast<int>(state.range(0)));
    const double sampleBytes = static_cast<double>(state.range(0)) * kSpikeSamples * sizeof(float);
    double peakRatio = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const long before = StatusKilobytes("VmRSS:");
        if (!ResetPeakMemory())
            state.SkipWithError("the peak memory cannot be measured here");
        state.ResumeTiming();
        {
            CV7RunData runData("Root Folder");
            ExperimentTexts texts;
            std::string error;
            if (!LoadExperimentImage(file, "bench.kvx", runData, texts, error))
                state.SkipWithError(error.c_str());
            state.PauseTiming();
            const long peak = StatusKilobytes("VmHWM:");
            peakRatio = std::max(peakRatio, static_cast<double>(peak - before) * 1024.0 / sampleBytes);
            state.ResumeTiming();
        }
    }
    state.counters["peak_over_samples"] = peakRatio;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenVersionFiveSpikes)->Arg(72000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick of the open: one pass of the library's decoder over the same two blocks, into buffers of
// twice their decoded size.
void BM_DecodeVersionFiveSpikeBlocksOnce(benchmark::State& state)
{
    const std::string raw[] = {SpikeIndex(static_cast<int>(state.range(0))),
                               SpikeWaveforms(static_cast<int>(state.range(0)))};
    const std::string blocks[] = {older_test::Implode(raw[0]), older_test::Implode(raw[1])};
    const std::size_t sizes[] = {raw[0].size(), raw[1].size()};
    for (auto _ : state)
    {
        for (int b = 0; b < 2; ++b)
        {
            std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(2 * sizes[b]);
            int produced = static_cast<int>(2 * sizes[b]);
            // Only the time counts here; the output fills part of the buffer.
            SCompExplode(out.get(), &produced, const_cast<char*>(blocks[b].data()), static_cast<int>(blocks[b].size()));
            benchmark::DoNotOptimize(out.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeVersionFiveSpikeBlocksOnce)->Arg(72000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
