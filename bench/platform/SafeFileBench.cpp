// Cost of one crash-safe save of a small file (a settings file, a profile) into a folder that holds many other
// files, as Data/Temp does after months of recordings: the save looks through the folder for leftovers before it
// writes and, once it has replaced the file, for whole copies of it that killed saves left.
#include "platform/SafeFile.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
void BM_SaveIntoAFolderOfFiles(benchmark::State& state)
{
    kivex_test::TempDir dir;
    for (int i = 0; i < state.range(0); ++i)
        kivex_test::WriteFile(dir / ("2026-12-16_14-03-27_" + std::to_string(i) + ".kvx"), "recorded");
    const std::string text(4096, 's');
    for (auto _ : state)
    {
        if (!platform::WriteFileAtomically(dir.Path() / "settings.txt", text))
            state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveIntoAFolderOfFiles)->Arg(10)->Arg(2000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
