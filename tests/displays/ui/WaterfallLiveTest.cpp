// A waterfall showing all traces of a recording while it goes on: the traces a device thread stores come into
// the picture without it being emptied and drawn again, and the replots finish while the recording asks for new
// ones with every few spikes.
#include "../../run_data/RunDataTestSupport.h"
#include "ShownBrowser.h"

#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "run_data/StorageShortcut.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace kivex_test;

namespace
{
using LiveClock = std::chrono::steady_clock;

constexpr double kLiveRate = 50.0; // spikes a second
constexpr int kLiveNotifyEvery = 12; // the views hear of the spikes about every 250 ms
constexpr int kLiveSpikeSamples = 40;
// A sanitizer build replots several times slower: it records longer, at the smaller size only.
#if defined(KIVEX_SANITIZED)
constexpr auto kLiveRecording = std::chrono::seconds(6);
#else
constexpr auto kLiveRecording = std::chrono::seconds(2);
#endif

constexpr int kMarkSample = 30;
constexpr float kMarkValue = -0.3f;

// A discriminator's output: spikes of 2 ms stored through a shortcut, a new element each.
struct SpikeStorer
{
    SpikeStorer() : shortcut("Recording", "Spikes", static_cast<int>(ElementType::Waveform), "Spikes") {}
    // marked: a dip 1.5 ms into the spike where the others are flat, so that it shows where it is drawn.
    bool StoreOne(bool marked = false)
    {
        std::vector<float> samples(kLiveSpikeSamples, 0.0f);
        samples[12] = -0.4f - 0.01f * static_cast<float>(stored % 7);
        samples[15] = 0.25f;
        if (marked)
            samples[kMarkSample] = kMarkValue;
        shortcut.ClearCurrentElement();
        if (shortcut.AddElement(MakeWaveform(1.0 + stored / kLiveRate, 5e-5, samples), 0) == 0)
            return false;
        if (++stored % kLiveNotifyEvery == 0)
            shortcut.NotifyViews();
        return true;
    }
    CStorageShortcut shortcut;
    std::atomic<int> stored{0};
};

class WaterfallLiveTest : public ::testing::TestWithParam<int>
{
protected:
    WaterfallLiveTest() { CV7RunData::SetLive(&runData); }
    ~WaterfallLiveTest() override
    {
        browser.reset();
        CV7RunData::SetLive(nullptr);
    }

    // Stores the traces, opens a browser on them and shows them all in its waterfall, drawn.
    bool ShowAll(int traces)
    {
        for (int i = 0; i < traces; ++i)
            if (!storer.StoreOne())
                return false;
        CV7Substream* spikes = storer.shortcut.GetSubstream(false);
        if (!spikes)
            return false;
        browser = std::make_unique<ShownBrowser>(runData, spikes->GetParent(), spikes);
        if (!browser->Replotted())
            return false;
        CV7WaterfallChild& waterfall = browser->Waterfall();
        platform::FindControl<QPushButton>(&waterfall, CV7WaterfallChild::IDC_SHOW_ALL)->click();
        return WaitFor([&] { return !waterfall.IsReplotRunning() && !waterfall.GetMainGraph().IsDrawingPlots(); },
                       std::chrono::seconds(120));
    }

    // Waits until the waterfall has finished a replot begun after `runs` finished ones and its graph has drawn it.
    bool Drawn(int runs)
    {
        CV7WaterfallChild& waterfall = browser->Waterfall();
        return WaitFor(
            [&] {
                return waterfall.GetPlot().GetFinishedRuns() > runs && !waterfall.IsReplotRunning() &&
                       !waterfall.GetMainGraph().IsDrawingPlots();
            },
            std::chrono::seconds(120));
    }

    RunDataEnvironment env;
    CV7RunData runData{"Live Data"};
    SpikeStorer storer;
    std::unique_ptr<ShownBrowser> browser;
};
} // namespace

TEST_P(WaterfallLiveTest, ShowAllFollowsTheRecordingNeverBlankAndItsReplotsFinish)
{
    const int traces = GetParam();
    ASSERT_TRUE(ShowAll(traces));
    CV7WaterfallChild& waterfall = browser->Waterfall();
    const CWaterfallPlot& plot = waterfall.GetPlot();
    ASSERT_EQ(plot.GetPlots().size(), static_cast<std::size_t>(traces));

    const int finishedBefore = plot.GetFinishedRuns();
    std::atomic<int> failures{0};
    // The recording goes on until a replot has finished meanwhile, however long a loaded machine takes; one that
    // never finishes shows when the recording gives up.
    std::atomic<bool> replotFinished{false};
    std::thread producer([&] {
        const LiveClock::time_point begin = LiveClock::now();
        const int amount = static_cast<int>(kLiveRate * std::chrono::duration<double>(kLiveRecording).count());
        const LiveClock::time_point giveUp = begin + std::chrono::seconds(kTimeBoundsHold ? 60 : 600);
        for (int k = 0; (k < amount || !replotFinished) && failures == 0 && LiveClock::now() < giveUp; ++k)
        {
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(k / kLiveRate));
            failures += storer.StoreOne() ? 0 : 1;
        }
        storer.shortcut.NotifyViews();
    });
    std::atomic<bool> recording{true};
    std::size_t fewestPlots = plot.GetPlots().size();
    int fewestGraphPlots = waterfall.GetMainGraph().GetPlotCount();
    std::thread watch([&] {
        producer.join();
        recording = false;
    });
    while (recording)
    {
        QApplication::processEvents();
        replotFinished = plot.GetFinishedRuns() > finishedBefore;
        fewestPlots = std::min(fewestPlots, plot.GetPlots().size());
        fewestGraphPlots = std::min(fewestGraphPlots, waterfall.GetMainGraph().GetPlotCount());
    }
    watch.join();
    const int finishedWhileRecording = plot.GetFinishedRuns() - finishedBefore;
    ASSERT_TRUE(WaitFor([&] { return !waterfall.IsReplotRunning(); }, std::chrono::seconds(120)));

    EXPECT_EQ(failures, 0);
    // The window of all traces follows the recording: with each replot the oldest few leave it and the newest
    // come. The rest stays in the picture all the while.
    EXPECT_GT(fewestPlots, static_cast<std::size_t>(traces / 2)) << "the picture was emptied while the recording went on";
    EXPECT_GT(fewestGraphPlots, traces / 2);
    // Every notification asks for a replot: each of them finishes, or is followed by one that does.
    EXPECT_GE(finishedWhileRecording, 1);
    const std::vector<CWFPlotDescriptor>& plots = plot.GetPlots();
    EXPECT_EQ(plots.size(), static_cast<std::size_t>(traces));
    const int newest = storer.stored - 1;
    EXPECT_TRUE(std::any_of(plots.begin(), plots.end(), [newest](const CWFPlotDescriptor& d) {
        return d.m_nTrace == newest;
    })) << "the newest spike is not drawn";
    std::printf("%d traces: %d replots finished while %d spikes were recorded\n", traces, finishedWhileRecording,
                storer.stored - traces);
}

#if defined(KIVEX_SANITIZED)
INSTANTIATE_TEST_SUITE_P(Traces, WaterfallLiveTest, ::testing::Values(5'000));
#else
INSTANTIATE_TEST_SUITE_P(Traces, WaterfallLiveTest, ::testing::Values(5'000, 20'000));
#endif

namespace
{
// Whether the graph shows a marked spike: its dip crosses rows where the other spikes draw nothing.
bool ShowsAMarkedSpike(CCWGraph& graph)
{
    const QImage picture = graph.grab().toImage();
    const CWMapping m = graph.Mapping(CWAxis::Y);
    const auto column = [&m](int sample) { return static_cast<int>(std::lround(m.PixelX(sample * 5e-5 * 1000.0))); };
    const QRgb background = platform::ToQColor(graph.GetPlotAreaColor()).rgb() & 0xFFFFFF;
    int inked = 0;
    for (const double value : {0.4 * kMarkValue, 0.5 * kMarkValue, 0.6 * kMarkValue})
    {
        const int y = static_cast<int>(std::lround(m.PixelY(value)));
        for (int x = column(kMarkSample - 1) + 2; x <= column(kMarkSample + 1) - 2; ++x)
            inked += picture.valid(x, y) && (picture.pixel(x, y) & 0xFFFFFF) != background;
    }
    return inked >= 2;
}
} // namespace

// Show All of a large live waterfall while spikes are stored: each notice's new traces come into the picture
// at what they cost, not after every trace shown is drawn again (which at 60,000 traces never ended before the
// next notice asked for it).
TEST_F(WaterfallLiveTest, TheNewestTracesOfALargeShowAllComeOnScreen)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kTraces = 20'000;
    constexpr auto kDeadline = std::chrono::seconds(600);
#else
    constexpr int kTraces = 60'000;
    constexpr auto kDeadline = std::chrono::seconds(60);
#endif
    ASSERT_TRUE(ShowAll(kTraces));
    CCWGraph& graph = browser->Waterfall().GetMainGraph();
    ASSERT_FALSE(ShowsAMarkedSpike(graph));

    std::atomic<bool> shown{false};
    std::atomic<int> failures{0};
    std::thread producer([&] {
        const LiveClock::time_point begin = LiveClock::now();
        for (int k = 0; !shown && failures == 0 && LiveClock::now() - begin < kDeadline; ++k)
        {
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(k / kLiveRate));
            failures += storer.StoreOne(true) ? 0 : 1;
        }
    });
    const int before = storer.stored;
    const LiveClock::time_point begin = LiveClock::now();
    LiveClock::time_point lastLook = begin;
    while (!shown && LiveClock::now() - begin < kDeadline && failures == 0)
    {
        QApplication::processEvents();
        if (LiveClock::now() - lastLook > std::chrono::milliseconds(100))
        {
            lastLook = LiveClock::now();
            shown = ShowsAMarkedSpike(graph);
        }
    }
    shown = true;
    producer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(ShowsAMarkedSpike(graph)) << "no spike stored in "
                                         << std::chrono::duration<double>(LiveClock::now() - begin).count()
                                         << " s came on screen";
    std::printf("%d traces: the first new spike on screen after %d stored, %.1f s\n", kTraces,
                storer.stored - before, std::chrono::duration<double>(lastLook - begin).count());
}

// Show All of a recording in the stacked type while it goes on: at each notice the window follows the recording,
// its oldest traces leaving at the top as the new ones come at the bottom. The graph draws the new traces and again
// those of the few rows that changed, not every trace it already showed (which at 20,000 traces kept the window
// busy half the time); and its picture is the one drawn afresh.
TEST_F(WaterfallLiveTest, AStackedShowAllDrawsAtEachNoticeWhatTheNoticeBrings)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kTraces = 5'000;
#else
    constexpr int kTraces = 20'000;
#endif
    ASSERT_TRUE(ShowAll(kTraces));
    CV7WaterfallChild& waterfall = browser->Waterfall();
    const CWaterfallPlot& plot = waterfall.GetPlot();
    CCWGraph& graph = waterfall.GetMainGraph();
    int runs = plot.GetFinishedRuns();
    platform::FindControl<QComboBox>(&waterfall, CV7WaterfallChild::IDC_TYPE)
        ->setCurrentIndex(static_cast<int>(WaterfallType::Waterfall));
    ASSERT_TRUE(Drawn(runs));

    long long most = 0;
    for (int notice = 0; notice < 8; ++notice)
    {
        runs = plot.GetFinishedRuns();
        const long long before = graph.GetDrawnPlots();
        for (int i = 0; i < kLiveNotifyEvery; ++i)
            ASSERT_TRUE(storer.StoreOne());
        storer.shortcut.NotifyViews();
        ASSERT_TRUE(Drawn(runs));
        most = std::max(most, graph.GetDrawnPlots() - before);
    }
    EXPECT_LT(most, kTraces / 10) << "a notice of " << kLiveNotifyEvery << " spikes drew " << most << " plots";
    ASSERT_EQ(plot.GetPlots().size(), static_cast<std::size_t>(kTraces));
    EXPECT_EQ(plot.GetPlots().back().m_nTrace, storer.stored - 1);

    // Drawn afresh: the plot area in another colour and back.
    const QImage followed = graph.grab().toImage();
    const COLORREF area = graph.GetPlotAreaColor();
    for (const COLORREF colour : {area ^ 0x010101u, area})
    {
        graph.SetPlotAreaColor(colour);
        ASSERT_TRUE(WaitFor([&] { return !graph.IsDrawingPlots(); }, std::chrono::seconds(120)));
    }
    EXPECT_EQ(graph.grab().toImage(), followed);
    std::printf("%d stacked traces: a notice drew at most %lld plots\n", kTraces, most);
}
