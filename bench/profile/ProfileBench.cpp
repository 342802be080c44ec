// The runner pane's editor on a long profile: pasting 5,000 statements, and Select all + Delete of them.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "profile/ProfileEditor.h"

#include <benchmark/benchmark.h>

namespace
{
std::string LongProfile(int statements)
{
    std::string text;
    for (int i = 0; i < statements; ++i)
        text += i % 3 == 0 ? "Plateau(0.5, 2.25, \"\")\n" : i % 3 == 1 ? "SRamp(1, -0.5, \"beep.wav\")\n" : "DTI()\n";
    return text;
}

void BM_PasteStatements(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    ui.clipboard = LongProfile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        RecordingPaneHost host;
        CProfileEditor editor(host);
        state.ResumeTiming();
        editor.Paste();
        benchmark::DoNotOptimize(editor.GetText());
    }
}
BENCHMARK(BM_PasteStatements)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_SelectAllAndDelete(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    const std::string text = LongProfile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        RecordingPaneHost host;
        CProfileEditor editor(host);
        editor.InsertProfileText(text, true);
        state.ResumeTiming();
        editor.SelectAll();
        editor.Delete();
        benchmark::DoNotOptimize(editor.GetText());
    }
}
BENCHMARK(BM_SelectAllAndDelete)->Arg(5000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
