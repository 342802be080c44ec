// "Show All" in a waterfall of an hour's spikes (100,000 of 2 ms): the window keeps answering while the traces
// are replotted and painted, and in the end every trace is drawn.
#include "ShownBrowser.h"

#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "platform/qt/Controls.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/WaveformElement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <list>
#include <thread>

using namespace kivex_test;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kSpikes = 100'000;
// The target is 100 ms of work between two events; the bound is ten times that, and catches a window that replots
// and paints everything at once (3 s here). A store's wait, which load stretches, has the same bound.
constexpr double kBoundMs = 1000.0;
constexpr int kSpikeSamples = 40;

// An hour of spikes as the discriminator stores them, 36 ms apart from the first second, each a little different.
struct HourOfSpikes
{
    HourOfSpikes() : runData("Root Folder")
    {
        folder = runData.GetRootFolder().AddFolder(0, "Recording");
        focus = folder->AddSubstream(kWaveformKind, 0, "Spikes");
        std::list<std::uint32_t> ids;
        std::vector<float> samples(kSpikeSamples);
        for (int i = 0; i < kSpikes; ++i)
        {
            for (int s = 0; s < kSpikeSamples; ++s)
                samples[s] = (s == 12   ? -0.4f
                              : s == 15 ? 0.25f
                                        : 0.0f) +
                             0.01f * static_cast<float>((i * 7 + s * 3) % 11);
            ids.push_back(StoreWave(runData, 1.0 + i * 0.036, 5e-5, samples));
        }
        focus->AddElementIDs(ids, 0, 0);
    }
    RunDataEnvironment env;
    CV7RunData runData;
    CV7Folder* folder = nullptr;
    CV7Substream* focus = nullptr;
};

// The longest the event loop worked without answering while it lived, by a timer that asks every millisecond:
// the user interface thread's processor time between two answers, which other programs on a loaded machine do
// not stretch as they stretch the time on the clock.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            Beat();
            ++beats;
        });
        m_timer.start(1);
    }
    // The longest wait up to now, the one still going on included.
    double LongestMs()
    {
        Beat();
        return m_dLongestMs;
    }
    int beats = 0;

private:
    static double ThreadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    void Beat()
    {
        const double now = ThreadMs();
        m_dLongestMs = std::max(m_dLongestMs, now - m_lastMs);
        m_lastMs = now;
    }

    QTimer m_timer;
    double m_lastMs = ThreadMs();
    double m_dLongestMs = 0.0;
};

class WaterfallShowAllTest : public ::testing::Test
{
protected:
    // A click in the middle of the widget, posted as the window system posts a user's input.
    static void PostClick(QWidget& widget)
    {
        const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                &widget,
                new QMouseEvent(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
    // Runs the event loop until what was posted is handled and the replot and the graph's drawing it brought
    // are done; the longest it went without answering meanwhile and how often it answered.
    struct Waits
    {
        double longestMs;
        int beats;
    };
    Waits WhileDrawing()
    {
        Heartbeat heartbeat;
        const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(3);
        QCoreApplication::sendPostedEvents();
        do
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        while ((m_browser.Waterfall().IsReplotRunning() || Graph().IsDrawingPlots()) && Clock::now() < giveUp);
        return {heartbeat.LongestMs(), heartbeat.beats};
    }
    CCWGraph& Graph() { return m_browser.Waterfall().GetMainGraph(); }

    HourOfSpikes m_spikes;
    ShownBrowser m_browser{m_spikes.runData, m_spikes.folder, m_spikes.focus};
};
} // namespace

// The traces come in slices of the replot and are painted in slices between events: an event waits for one
// slice, never for the whole drawing (seconds at this size), and so does a click, whose replot keeps the traces
// drawn (they are all current) instead of emptying the picture to draw them again.
TEST_F(WaterfallShowAllTest, TheWindowAnswersWhileAllTracesAreDrawn)
{
    ASSERT_TRUE(m_browser.IsExposed());
    ASSERT_TRUE(m_browser.Replotted());
    CV7WaterfallChild& waterfall = m_browser.Waterfall();
    PostClick(*platform::FindControl<QPushButton>(&waterfall, CV7WaterfallChild::IDC_SHOW_ALL));
    const Waits showAll = WhileDrawing();
    EXPECT_GT(showAll.beats, 10);
    if (kTimeBoundsHold)
    {
        EXPECT_LT(showAll.longestMs, kBoundMs);
    }
    ASSERT_FALSE(Graph().IsDrawingPlots());
    EXPECT_EQ(waterfall.GetPlot().GetPlots().size(), static_cast<std::size_t>(kSpikes));
    EXPECT_EQ(waterfall.GetPlot().GetPlotType(), static_cast<int>(WaterfallType::Overlapped));

    PostClick(Graph());
    const Waits click = WhileDrawing();
    if (kTimeBoundsHold)
    {
        EXPECT_LT(click.longestMs, kBoundMs);
    }
    EXPECT_FALSE(Graph().IsDrawingPlots());
    EXPECT_EQ(Graph().GetPlotCount(), kSpikes);
    std::printf("The event loop worked at most %.0f ms without answering after Show All (%d beats), %.0f ms after a "
                "click (%d beats)\n",
                showAll.longestMs, showAll.beats, click.longestMs, click.beats);
}

// A rectangle over every trace of Show All while acquisition stores: the traces are looked at with the store's
// lock let go to storing threads between pieces, so no store waits for the whole list, every stored element is
// kept and every trace is selected.
TEST_F(WaterfallShowAllTest, ARectangleOverEveryTraceKeepsTheRecordingStoring)
{
    CV7RunData& runData = m_spikes.runData;
    CV7Substream* marks = m_spikes.folder->AddSubstream(kTextKind, 0, "Marks");
    ASSERT_TRUE(m_browser.Replotted());
    PostClick(*platform::FindControl<QPushButton>(&m_browser.Waterfall(), CV7WaterfallChild::IDC_SHOW_ALL));
    WhileDrawing();
    CCWGraph& graph = Graph();
    const CWMapping m = graph.Mapping();
    // From the first sample to the last, over every trace's trough and peak.
    const QPoint from(static_cast<int>(m.PixelX(0.01)), static_cast<int>(m.PixelY(0.3)));
    const QPoint to(static_cast<int>(m.PixelX(1.9)), static_cast<int>(m.PixelY(-0.38)));
    QTest::mouseMove(&graph, from);
    QTest::mousePress(&graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(&graph, (from + to) / 2);
    QTest::mouseMove(&graph, to);

    std::atomic<bool> recording{true};
    std::atomic<int> stored{0};
    std::atomic<std::int64_t> longestWaitUs{0};
    std::thread producer([&] {
        for (int i = 0; recording; ++i)
        {
            const Clock::time_point asked = Clock::now();
            {
                const CStoreLock lock = runData.GetStore().Lock(__LINE__, "recording");
                const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked);
                longestWaitUs = std::max<std::int64_t>(longestWaitUs, waited.count());
                if (lock.owns_lock())
                {
                    marks->AddElementID(StoreText(runData, 4000.0 + i * 0.001), 0, 0);
                    ++stored;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (stored < 5)
        std::this_thread::yield();
    const int unlocked = CV7Stream::UnlockedReads();
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, to);
    QCoreApplication::sendPostedEvents();
    recording = false;
    producer.join();
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_EQ(m_browser.Dialog().GetContext().m_selection.GetCount(), kSpikes);
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(marks->GetElementCount(), stored);
    }
    // Pieces take a millisecond or so; on a loaded machine a store may still wait for a slice of the replot the
    // selection brings, so the bound only catches a wait many times the hold of the whole list.
    if (kTimeBoundsHold)
    {
        EXPECT_LT(longestWaitUs, kBoundMs * 1000) << "the longest store waited " << longestWaitUs << " us";
    }
    std::printf("The longest store waited %lld us during the rectangle\n", static_cast<long long>(longestWaitUs));
}
