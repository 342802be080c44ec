// The runner pane as the user sees it, with its text shown: Paste of 5,000 statements and Select all + Delete of
// them, each including the redisplay. Runs on the offscreen platform.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "profile/ProfileChild.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace
{
std::string LongProfile(int statements)
{
    std::string text;
    for (int i = 0; i < statements; ++i)
        text += i % 2 == 0 ? "Plateau(0.5, 2.25, \"\")\n" : "Wait(1, \"beep.wav\")\n";
    return text;
}

void BM_PanePaste(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    ui.clipboard = LongProfile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        CProfileChild pane(CToolIdentity{}, 0, {});
        state.ResumeTiming();
        pane.OnCommand(profile_cmd::Paste);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PanePaste)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PaneSelectAllDelete(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    ui.clipboard = LongProfile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        CProfileChild pane(CToolIdentity{}, 0, {});
        pane.OnCommand(profile_cmd::Paste);
        QApplication::processEvents();
        state.ResumeTiming();
        pane.OnCommand(profile_cmd::SelectAll);
        pane.OnCommand(profile_cmd::Delete);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PaneSelectAllDelete)->Arg(5000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
