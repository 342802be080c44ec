// Cost of one user action's settings on a store of the size a used program has (about 1,500 values): a browser
// move writes six. Each write of the store goes to a temporary file that is synced and renamed over it.
#include "platform/RegistryStore.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int kStoredValues = 1500;
constexpr int kValuesPerAction = 6;

void Fill(platform::RegistryStore& store)
{
    store.SetFlushScheduler([] {});
    for (int i = 0; i < kStoredValues; ++i)
        store.SetString("Section" + std::to_string(i % 40), "Key" + std::to_string(i), "value " + std::to_string(i));
    store.SetFlushScheduler(nullptr);
}

void WriteAction(platform::RegistryStore& store, int round)
{
    for (int i = 0; i < kValuesPerAction; ++i)
        store.SetDword("Browser", "Value" + std::to_string(i), static_cast<std::uint32_t>(round + i));
}

// Every value written at once: one whole-store write per value.
void BM_ActionWritingEachValue(benchmark::State& state)
{
    kivex_test::TempDir dir;
    platform::RegistryStore store(dir.Path() / "registry.txt");
    Fill(store);
    int round = 0;
    for (auto _ : state)
        WriteAction(store, ++round);
}
BENCHMARK(BM_ActionWritingEachValue)->Unit(benchmark::kMillisecond);

// The action's values written in the one flush queued behind it.
void BM_ActionWrittenInOneFlush(benchmark::State& state)
{
    kivex_test::TempDir dir;
    platform::RegistryStore store(dir.Path() / "registry.txt");
    Fill(store);
    bool scheduled = false;
    store.SetFlushScheduler([&scheduled] { scheduled = true; });
    int round = 0;
    for (auto _ : state)
    {
        WriteAction(store, ++round);
        if (std::exchange(scheduled, false))
            store.Flush();
    }
}
BENCHMARK(BM_ActionWrittenInOneFlush)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
