// Recording into the live document from device threads while a user works a stream browser on it: the strip
// chart and the waterfall replot, hover, select, copy to the clipboard and export all the while. The thread
// sanitizer run of CI checks the threads; the test itself checks that every reader held the store's lock and
// that nothing stored was lost or miscounted.
#include "../../run_data/RunDataTestSupport.h"

#include "browser/BrowseContext.h"
#include "browser/CopyEngine.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "run_data/StorageShortcut.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>

using namespace kivex_test;

namespace
{
constexpr double kSamplePeriod = 1.0 / 20000.0;
constexpr int kSpikeSamples = 333; // 2 ms at 20 kHz
constexpr auto kRecording = std::chrono::seconds(20);
constexpr const char* kFolder = "Stress";
// The work left after the recording (the last replot, copy and export; the export of everything recorded)
// takes seconds, ten times that under the thread sanitizer, more on a loaded machine: the limit catches a stall.
constexpr auto kFinishing = std::chrono::seconds(240); // both waits within the suite's 600 s per test

float SampleOf(int spike, int i) { return static_cast<float>((spike % 13) * 0.1 + std::sin(i * 0.05)); }

// One device thread storing through its shortcut at a steady rate, the recording's worth of elements; falls
// behind under load and catches up. The amount is fixed, so that a slow machine tests as much as a fast one,
// not more.
struct Producer
{
    Producer(const char* stream, int kind, double rate) : shortcut(kFolder, stream, kind, stream), rate(rate) {}

    std::unique_ptr<CStreamElement> Make(int k) const
    {
        const double t = k / rate;
        if (shortcut.GetElementType() == static_cast<int>(ElementType::Text))
            return std::make_unique<CTextElement>(t, "mark " + std::to_string(k));
        std::vector<float> samples(kSpikeSamples);
        for (int i = 0; i < kSpikeSamples; ++i)
            samples[i] = SampleOf(k, i);
        return MakeWaveform(t, kSamplePeriod, samples);
    }
    bool StoreOne()
    {
        shortcut.ClearCurrentElement(); // every spike an element of its own
        if (shortcut.AddElement(Make(stored), 0) == 0)
            return false;
        ++stored;
        if (stored % 20 == 0)
            shortcut.NotifyViews();
        return true;
    }
    void Start(const std::atomic<bool>& stop)
    {
        thread = std::thread([this, &stop] {
            const auto begin = std::chrono::steady_clock::now();
            const int amount = static_cast<int>(rate * std::chrono::duration<double>(kRecording).count());
            while (!stop && failures == 0 && stored < amount)
            {
                const auto due = begin + std::chrono::duration<double>(stored / rate);
                std::this_thread::sleep_until(due);
                failures += StoreOne() ? 0 : 1;
            }
            shortcut.NotifyViews();
        });
    }

    CStorageShortcut shortcut;
    double rate;
    std::atomic<int> stored{0};
    std::atomic<int> failures{0};
    std::thread thread;
};

class LiveDataStressTest : public ::testing::Test
{
protected:
    LiveDataStressTest()
    {
        CV7RunData::SetLive(&runData);
        InstallStripChart();
        InstallWaterfall();
    }
    ~LiveDataStressTest() override
    {
        for (Producer* p : Producers())
            if (p->thread.joinable())
                p->thread.join();
        delete dialog;
        CStripChartView::SetFactory(nullptr);
        CWaterfallView::SetFactory(nullptr);
        CV7RunData::SetLive(nullptr);
    }
    std::vector<Producer*> Producers() { return {&spikesA, &spikesB, &marks}; }
    CV7Substream* Stream(Producer& p) { return p.shortcut.GetSubstream(false); }

    // The first element of each stream, stored here, makes the substreams; the browser opens on them.
    void OpenBrowser()
    {
        for (Producer* p : Producers())
            ASSERT_TRUE(p->StoreOne());
        CV7Folder* folder = dynamic_cast<CV7Folder*>(Stream(spikesA)->GetParent());
        ASSERT_NE(folder, nullptr);
        dialog = new CV7BrowserDlg(&runData, folder);
        dialog->GetContext().SetFocusNode(Stream(spikesA));
        dialog->show();
        dialog->RefreshViews(0);
        ASSERT_NE(dialog->GetStripChart(), nullptr);
        ASSERT_NE(dialog->GetWaterfall(), nullptr);
    }
    CV7WaterfallChild& Waterfall() { return *dynamic_cast<CV7WaterfallChild*>(dialog->GetWaterfall()); }
    CV7StripChartChild& StripChart() { return *dynamic_cast<CV7StripChartChild*>(dialog->GetStripChart()); }

    // A pointer sweep over a graph: hover, or a drag with the left button (a rectangle selection).
    void Sweep(QWidget& graph, bool drag)
    {
        const int w = std::max(graph.width(), 20), h = std::max(graph.height(), 20);
        const QPoint a(random() % w, random() % h), b(random() % w, random() % h);
        if (drag)
            QTest::mousePress(&graph, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&graph, a + (b - a) * i / 4);
        if (drag)
            QTest::mouseRelease(&graph, Qt::LeftButton, {}, b);
    }

    CCopyHooks Hooks()
    {
        CCopyHooks hooks;
        // Every stream exported; single waveforms copied rather than their average.
        hooks.ask = [](const std::string& text, unsigned) {
            return text.rfind("Export the stream", 0) == 0 ? IDYES : IDNO;
        };
        hooks.chooseFile = [this](const std::string&) { return dir / ("export" + std::to_string(++exports) + ".csv"); };
        hooks.setClipboard = [this](const std::string& text) {
            QApplication::clipboard()->setText(QString::fromStdString(text));
            copied += !text.empty();
            return true;
        };
        return hooks;
    }

    // One user action, taken in turn while the producers record. The copy and the export begin at the first
    // turn, so that they run beside the recording even where the machine (or the thread sanitizer) allows only
    // a few turns.
    void Act(int turn, CCopyEngine& copy, CCopyEngine& exporter)
    {
        switch (turn % 6)
        {
        case 1: Sweep(Waterfall().GetMainGraph(), false); break;
        case 2: Sweep(StripChart().GetMainGraph(), false); break;
        case 3: Sweep(StripChart().GetMainGraph(), true); break;
        case 4: Sweep(Waterfall().GetMainGraph(), true); break;
        case 5:
            // A new spacing replots every trace.
            platform::FindControl<CCWNumEdit>(&Waterfall(), CV7WaterfallChild::IDC_SPACING)->SetValue(0.5 + turn % 7);
            break;
        case 0:
            if (!copy.IsBusy())
            {
                CCopyOptions recent;
                recent.m_nRangeMode = 2;
                recent.m_dTo = spikesA.stored / spikesA.rate;
                recent.m_dFrom = recent.m_dTo - 0.1;
                copy.BeginCopy(recent);
            }
            if (!exporter.IsBusy())
                exporter.BeginExport(CCopyOptions{});
            copy.Step(100);
            exporter.Step(100);
            break;
        }
    }

    RunDataEnvironment env;
    CV7RunData runData{"Live Data"};
    TempDir dir;
    Producer spikesA{"Spikes A", static_cast<int>(ElementType::Waveform), 1000.0};
    Producer spikesB{"Spikes B", static_cast<int>(ElementType::Waveform), 500.0};
    Producer marks{"Marks", static_cast<int>(ElementType::Text), 500.0};
    CV7BrowserDlg* dialog = nullptr;
    std::minstd_rand random{42};
    int exports = 0;
    int copied = 0;
};

// Lines of an export file.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    return lines;
}
} // namespace

TEST_F(LiveDataStressTest, ABrowserWorkedWhileThreadsRecordReadsUnderTheLockAndLosesNothing)
{
    OpenBrowser();
    const int unlockedBefore = CV7Stream::UnlockedReads();
    CCopyEngine copy(runData, Hooks());
    CCopyEngine exporter(runData, Hooks());
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        copy.SetSubstreams({Stream(spikesA), Stream(marks)});
        exporter.SetSubstreams({Stream(marks)});
    }
    std::atomic<bool> stop{false};
    for (Producer* p : Producers())
        p->Start(stop);
    const auto end = std::chrono::steady_clock::now() + kRecording;
    for (int turn = 0; std::chrono::steady_clock::now() < end; ++turn)
    {
        QApplication::processEvents();
        Act(turn, copy, exporter);
    }
    stop = true;
    for (Producer* p : Producers())
        p->thread.join();
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return !Waterfall().IsReplotRunning() && (copy.Step(1000), !copy.IsBusy()) &&
                   (exporter.Step(1000), !exporter.IsBusy());
        },
        kFinishing));

    EXPECT_EQ(CV7Stream::UnlockedReads(), unlockedBefore);
    EXPECT_GT(copied, 0);
    EXPECT_GT(exports, 0);
    for (Producer* p : Producers())
    {
        EXPECT_EQ(p->failures.load(), 0) << p->shortcut.GetName();
        // Not starved (under the thread sanitizer on a loaded machine a producer may well fall behind).
        EXPECT_GT(p->stored.load(), p->rate * 2) << p->shortcut.GetName();
    }

    // Every stored element is in the export taken after the recording, in order and with its time.
    CCopyEngine after(runData, Hooks());
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        after.SetSubstreams({Stream(spikesA), Stream(spikesB), Stream(marks)});
    }
    const int firstFile = exports + 1;
    ASSERT_TRUE(after.BeginExport(CCopyOptions{}));
    ASSERT_TRUE(WaitFor([&] { return after.Step(1000); }, kFinishing));
    for (int s = 0; s < 3; ++s)
    {
        Producer& p = *Producers()[s];
        const std::vector<std::string> lines = Lines(dir / ("export" + std::to_string(firstFile + s) + ".csv"));
        const bool text = s == 2;
        const int stored = p.stored;
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(text ? stored : 2 * stored)) << p.shortcut.GetName();
        for (int k = 0; k < stored; ++k)
        {
            const std::string& line = lines[text ? k : 2 * k];
            EXPECT_NEAR(std::stod(line.substr(0, line.find(','))), k / p.rate, 1e-4) << p.shortcut.GetName() << k;
            if (text)
            {
                EXPECT_NE(line.find("\"mark " + std::to_string(k) + "\""), std::string::npos) << line;
            }
        }
    }

    // Counts and the average of a stream equal a recomputation from what the producers stored.
    const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
    for (Producer* p : Producers())
    {
        CV7Substream& s = *Stream(*p);
        ASSERT_EQ(s.GetElementCount(), p->stored.load());
        const double t0 = 1.00025, t1 = 3.00025; // no element starts or ends on an edge
        const double duration = p == &marks ? 0.0 : (kSpikeSamples - 1) * kSamplePeriod;
        // The elements starting in the range, and the one before it that still covers its start.
        int inRange = 0;
        bool covered = false;
        for (int k = 0; k < p->stored; ++k)
        {
            const double start = k / p->rate;
            inRange += start >= t0 && start <= t1;
            covered = start < t0 ? start + duration >= t0 : covered;
        }
        inRange += covered;
        EXPECT_EQ(s.CountInRange(t0, t1), inRange) << p->shortcut.GetName();
    }
    const CWaveformElement* average = Stream(spikesA)->GetAverageWaveform();
    ASSERT_NE(average, nullptr);
    ASSERT_EQ(average->GetCount(), kSpikeSamples);
    for (int i = 0; i < kSpikeSamples; i += 37)
    {
        double sum = 0.0;
        for (int k = 0; k < spikesA.stored; ++k)
            sum += SampleOf(k, i);
        EXPECT_NEAR(average->SampleValue(i), sum / spikesA.stored, 1e-3) << i;
    }
}
