// Recording must not slow down as a document grows: spike-sized waveforms stored through a storage shortcut
// into a live run data that two windows watch, and searches by time in a large substream.
#include "app_core/KivexApp.h"
#include "platform/WindowMessages.h"
#include "run_data/ElementMemory.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace
{
constexpr int kSpikeSamples = 64;
constexpr int kMaxSpikeSamples = 667;
constexpr double kPeriod = 5e-5;
constexpr double kSpikeInterval = 0.01;
constexpr int kBatch = 1000;
constexpr std::uint16_t kBrowserMask = 16291;

// A private settings store for the shortcut's display settings.
CKivexApp& BenchApp()
{
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivex-bench-" + std::to_string(::getpid()));
    static CKivexApp* app = [] {
        std::filesystem::create_directories(folder);
        ::setenv("KIVEX_HOME", folder.c_str(), 1);
        return new CKivexApp(folder / "registry.txt");
    }();
    return *app;
}

class Window : public platform::IMessageTarget
{
public:
    explicit Window(CV7RunData& runData, std::uint16_t mask) : m_runData(runData), m_log(platform::RegisterWindow(this))
    {
        m_log.SetTypeMask(mask);
        runData.GetChangeLogSet().Register(&m_log);
    }
    ~Window() override
    {
        m_runData.GetChangeLogSet().Unregister(&m_log);
        platform::UnregisterWindow(m_log.GetWindow());
    }
    // What a window does on message 1059: take its changes.
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        m_nTaken += m_log.TakeChanges().size();
        return 0;
    }
    std::size_t Taken() const { return m_nTaken; }

private:
    CV7RunData& m_runData;
    CDocChangeLog m_log;
    std::size_t m_nTaken = 0;
};

// Heap in use, mapped blocks and the element pools' blocks included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + element_memory::BytesInUse();
}

std::unique_ptr<CWaveformElement> MakeSpike(double start, const float* samples, int count)
{
    auto spike = std::make_unique<CWaveformElement>();
    spike->SetTimebase(start, kPeriod, 1.0, start + 0.0008, 3);
    spike->AppendSamples(samples, count, false);
    return spike;
}

// Stores n spikes through a shortcut, waking the windows once per batch as acquisition does.
void StoreSpikes(CStorageShortcut& shortcut, int n, const float* samples, int count = kSpikeSamples)
{
    for (int i = 0; i < n; ++i)
    {
        shortcut.ClearCurrentElement();
        shortcut.AddElement(MakeSpike(i * kSpikeInterval, samples, count), 0, 1);
        if ((i + 1) % kBatch == 0)
        {
            shortcut.NotifyViews();
            platform::PumpMessages();
        }
    }
    shortcut.NotifyViews();
    platform::PumpMessages();
}

void BM_StoreSpikesThroughShortcut(benchmark::State& state)
{
    BenchApp();
    const int n = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    float samples[kMaxSpikeSamples];
    for (int i = 0; i < kMaxSpikeSamples; ++i)
        samples[i] = static_cast<float>(i % 7) - 3.0f;
    double bytesPerElement = 0.0;
    bool lost = false;
    // One untimed run first, so that every size is measured with its memory already taken from the system:
    // the figure is the cost of the store, the tree and the notification, not of the kernel clearing fresh
    // pages (which the first run of a process pays once, at every size alike).
    {
        CV7RunData warmUp("Live Data");
        CV7RunData::SetLive(&warmUp);
        CStorageShortcut shortcut("Discriminator", "All Responses", 2, "Bench Spikes");
        StoreSpikes(shortcut, n, samples, count);
        CV7RunData::SetLive(nullptr);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto runData = std::make_unique<CV7RunData>("Live Data");
        CV7RunData::SetLive(runData.get());
        auto tree = std::make_unique<Window>(*runData, CDocChangeLog::kAllTypes);
        auto browser = std::make_unique<Window>(*runData, kBrowserMask);
        CStorageShortcut shortcut("Discriminator", "All Responses", 2, "Bench Spikes");
        const std::size_t before = HeapInUse();
        state.ResumeTiming();

        StoreSpikes(shortcut, n, samples, count);

        state.PauseTiming();
        bytesPerElement = static_cast<double>(HeapInUse() - before) / n;
        lost = lost || browser->Taken() < static_cast<std::size_t>(n);
        tree.reset();
        browser.reset();
        CV7RunData::SetLive(nullptr);
        runData.reset();
        state.ResumeTiming();
    }
    if (lost)
        state.SkipWithError("a window missed changes");
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["bytes_per_element"] = bytesPerElement;
    // What a stored spike costs against its sample bytes alone (target: at most 1.15 from 333 samples on).
    state.counters["memory_per_sample_bytes"] = bytesPerElement / (sizeof(float) * static_cast<double>(count));
    state.counters["s_per_element"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Spikes of 64, 333 and 667 samples; a million only of the smallest.
BENCHMARK(BM_StoreSpikesThroughShortcut)
    ->ArgNames({"spikes", "samples"})
    ->Args({10000, kSpikeSamples})
    ->Args({100000, kSpikeSamples})
    ->Args({1000000, kSpikeSamples})
    ->Args({10000, 333})
    ->Args({100000, 333})
    ->Args({10000, kMaxSpikeSamples})
    ->Args({100000, kMaxSpikeSamples})
    ->Unit(benchmark::kMillisecond);

void BM_FindByTimeIn1e6Substream(benchmark::State& state)
{
    BenchApp();
    constexpr int n = 1000000;
    static CV7RunData* runData = [] {
        auto* data = new CV7RunData("Live Data");
        CV7RunData::SetLive(data);
        float samples[kSpikeSamples] = {};
        CStorageShortcut shortcut("Discriminator", "Search", 2, "Bench Search");
        StoreSpikes(shortcut, n, samples);
        CV7RunData::SetLive(nullptr);
        return data;
    }();
    CV7Substream* substream =
        static_cast<CV7Substream*>(runData->GetRootFolder().FindNode("Live Data\\Discriminator\\Search"));
    std::mt19937 random(42);
    std::uniform_real_distribution<double> time(0.0, n * kSpikeInterval);
    const FindMode mode = static_cast<FindMode>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(substream->FindElementIndex(time(random), mode));
}
BENCHMARK(BM_FindByTimeIn1e6Substream)->Arg(1)->Arg(2)->Arg(3);

} // namespace

BENCHMARK_MAIN();
