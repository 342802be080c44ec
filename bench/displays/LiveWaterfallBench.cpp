// What each notice of a recording costs a browser whose waterfall shows all its traces stacked (the "Waterfall"
// type after Show All) while spikes are stored at 50 a second: the views hear of them every 12 spikes, and the
// window follows the recording, its oldest traces leaving at the top as the new ones come at the bottom. Per
// notice: the plots the graph drew, the interface thread's processor time from the notice until the replot and
// the graph's drawing are done, and that time as a share of the 240 ms between notices. Runs offscreen.
#include "../../tests/displays/ui/ShownBrowser.h"
#include "../../tests/run_data/RunDataTestSupport.h"

#include "platform/cw/CWGraph.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "run_data/StorageShortcut.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
using kivex_test::ShownBrowser;

constexpr double kRate = 50.0;   // spikes a second
constexpr int kNotifyEvery = 12; // spikes between two notices
constexpr int kSpikeSamples = 40;

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// A discriminator's spikes of 2 ms stored through a storage shortcut into the live document.
class SpikeRecording
{
public:
    SpikeRecording() : m_shortcut("Recording", "Spikes", static_cast<int>(ElementType::Waveform), "Spikes")
    {
        CV7RunData::SetLive(&m_runData);
    }
    ~SpikeRecording() { CV7RunData::SetLive(nullptr); }

    // Stores the spikes; the views hear of them with the last one.
    void Store(int spikes)
    {
        std::vector<float> samples(kSpikeSamples, 0.0f);
        for (int i = 0; i < spikes; ++i, ++m_nStored)
        {
            samples[12] = -0.4f - 0.01f * static_cast<float>(m_nStored % 7);
            samples[15] = 0.25f + 0.01f * static_cast<float>(m_nStored % 5);
            m_shortcut.ClearCurrentElement();
            m_shortcut.AddElement(kivex_test::MakeWaveform(1.0 + m_nStored / kRate, 5e-5, samples), 0);
        }
        m_shortcut.NotifyViews();
    }
    CV7RunData& RunData() { return m_runData; }
    CV7Substream* Spikes() { return m_shortcut.GetSubstream(false); }

private:
    kivex_test::RunDataEnvironment m_env;
    CV7RunData m_runData{"Live Data"};
    CStorageShortcut m_shortcut;
    int m_nStored = 0;
};

// Runs the event loop until the waterfall has finished a replot begun after `runs` and its graph has drawn it.
void UntilDrawn(CV7WaterfallChild& waterfall, int runs)
{
    CWaterfallPlot& plot = waterfall.GetPlot();
    do
        QApplication::processEvents();
    while (plot.GetFinishedRuns() <= runs || waterfall.IsReplotRunning() || waterfall.GetMainGraph().IsDrawingPlots());
}

void BM_LiveShowAllPerNotice(benchmark::State& state)
{
    SpikeRecording recording;
    recording.Store(static_cast<int>(state.range(0)));
    CV7Substream* spikes = recording.Spikes();
    ShownBrowser browser(recording.RunData(), spikes->GetParent(), spikes);
    CV7WaterfallChild& waterfall = browser.Waterfall();
    CCWGraph& graph = waterfall.GetMainGraph();
    browser.Replotted();
    platform::FindControl<QPushButton>(&waterfall, CV7WaterfallChild::IDC_SHOW_ALL)->click();
    platform::FindControl<QComboBox>(&waterfall, CV7WaterfallChild::IDC_TYPE)
        ->setCurrentIndex(static_cast<int>(WaterfallType::Waterfall));
    UntilDrawn(waterfall, waterfall.GetPlot().GetFinishedRuns());
    double seconds = 0.0, longest = 0.0;
    const long long drawnBefore = graph.GetDrawnPlots();
    for (auto _ : state)
    {
        const int runs = waterfall.GetPlot().GetFinishedRuns();
        const double start = ThreadSeconds();
        recording.Store(kNotifyEvery);
        UntilDrawn(waterfall, runs);
        const double took = ThreadSeconds() - start;
        seconds += took;
        longest = std::max(longest, took);
    }
    const double notices = static_cast<double>(state.iterations());
    state.counters["plots_per_notice"] = static_cast<double>(graph.GetDrawnPlots() - drawnBefore) / notices;
    state.counters["cpu_ms_per_notice"] = seconds / notices * 1000.0;
    state.counters["longest_ms"] = longest * 1000.0;
    state.counters["busy_percent"] = seconds / notices / (kNotifyEvery / kRate) * 100.0;
}
BENCHMARK(BM_LiveShowAllPerNotice)
    ->ArgName("traces")
    ->Arg(5'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KIVEX_LARGE_SCREEN);
    QApplication app(argc, argv);
    // Window messages (the recording's notices among them) go through Qt's event loop, as in the program.
    platform::InstallQtPlatform();
    kivex_test::SetEventProcessor([] { QApplication::processEvents(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::UninstallQtPlatform();
    return 0;
}
