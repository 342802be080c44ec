// Recording into the live document from device threads while a user works a stream browser on it: the strip
// chart and the waterfall replot, hover, select, copy to the clipboard and export all the while, and every
// control and context-menu command of the browser is used. The thread sanitizer run of CI checks the threads;
// the tests themselves check that every reader held the store's lock and that nothing stored was lost or
// miscounted.
#include "../../run_data/RunDataTestSupport.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/CopyDlg.h"
#include "browser/CopyEngine.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "run_data/StorageShortcut.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace kivex_test;

namespace
{
constexpr double kSamplePeriod = 1.0 / 20000.0;
constexpr int kSpikeSamples = 333; // 2 ms at 20 kHz
// The thread sanitizer runs the work ten times slower: a shorter recording shows its races as well.
#if defined(KIVEX_SANITIZED)
constexpr auto kRecording = std::chrono::seconds(4);
#else
constexpr auto kRecording = std::chrono::seconds(20);
#endif
constexpr const char* kFolder = "Stress";
// The work left after the recording (the last replot, copy and export; the export of everything recorded)
// takes seconds, ten times that under the thread sanitizer, more on a loaded machine: the limit catches a stall.
constexpr auto kFinishing = std::chrono::seconds(240);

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
    // Whether it stored the recording's worth, or gave up.
    bool Done() const { return stored == amount || failures > 0; }
    void Start(const std::atomic<bool>& stop)
    {
        thread = std::thread([this, &stop] {
            const auto begin = std::chrono::steady_clock::now();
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
    int amount = static_cast<int>(rate * std::chrono::duration<double>(kRecording).count());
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
    // The user works until the producers have stored the recording's worth, however long a loaded machine takes;
    // the limit catches a stall.
    const std::vector<Producer*> producers = Producers();
    const auto allDone = [&] {
        return std::all_of(producers.begin(), producers.end(), [](const Producer* p) { return p->Done(); });
    };
    const auto giveUp = std::chrono::steady_clock::now() + kRecording + kFinishing;
    for (int turn = 0; !allDone() && std::chrono::steady_clock::now() < giveUp; ++turn)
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
        EXPECT_EQ(p->stored.load(), p->amount) << p->shortcut.GetName();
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

namespace
{
// Controls of the strip chart found by their identifiers.
constexpr int kStripAuto = 231;
constexpr int kStripAutoScroll = 234;
constexpr int kStripPageBack = 219;
constexpr int kStripPageForward = 220;
constexpr int kStripHistoryBack = 1555;
constexpr int kStripHistoryForward = 1554;
constexpr int kStripSelectMode = 1568;
constexpr int kStripZoomMode = 1569;

// Picks the item at the path (submenus first, each item found by the start of its text) in the open context
// menu; closes the menus and fails when an item is missing.
void PickInOpenMenu(const std::vector<QString>& path)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    for (std::size_t i = 0; menu && i < path.size(); ++i)
    {
        // The item of that text, else the first that starts with it.
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->isEnabled() && (a->text() == path[i] || (!found && a->text().startsWith(path[i]))))
                found = a;
        if (!found)
        {
            ADD_FAILURE() << "no menu item " << path[i].toStdString();
            while (QWidget* open = QApplication::activePopupWidget())
                open->close();
            return;
        }
        menu->setActiveAction(found);
        if (i + 1 == path.size())
            QTest::keyClick(menu, Qt::Key_Return);
        else
        {
            QTest::keyClick(menu, Qt::Key_Right);
            menu = found->menu();
        }
    }
}

class BrowserControlsTest : public LiveDataStressTest
{
protected:
    struct Control
    {
        std::string name;
        std::function<void()> use;
    };

    template <class W>
    W& In(QWidget& window, int id)
    {
        W* control = platform::FindControl<W>(&window, id);
        EXPECT_NE(control, nullptr) << id;
        return *control;
    }
    static void Click(QWidget& control) { QTest::mouseClick(&control, Qt::LeftButton, {}, control.rect().center()); }
    static void Step(CCWNumEdit& edit, double by) { edit.SetValue(edit.GetValue() + by); }
    // A right click in the middle of the graph, and the item picked from the menu it opens.
    static void Command(QWidget& graph, std::vector<QString> path)
    {
        QTimer picker;
        picker.setInterval(5);
        QObject::connect(&picker, &QTimer::timeout, [&picker, path = std::move(path)] {
            if (!qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                return;
            picker.stop();
            PickInOpenMenu(path);
        });
        picker.start();
        // Where a click falls on a cursor of the graph, it moves the cursor instead: a user clicks again beside.
        for (double x : {0.45, 0.25, 0.65, 0.05})
        {
            const QPoint at(static_cast<int>(graph.width() * x), graph.height() / 2);
            QTest::mouseMove(&graph, at);
            QTest::mouseClick(&graph, Qt::RightButton, {}, at);
            if (!picker.isActive())
                return;
        }
        ADD_FAILURE() << "no context menu";
    }
    // The index of a stream's entry in the strip chart's waterfall box.
    int ComboIndexOf(Producer& p) { return StripChart().GetWaterfallCombo().findData(nodeIDs.at(&p)); }

    std::vector<Control> StripChartControls()
    {
        auto strip = [this] { return &StripChart(); };
        return {
            {"strip chart start edit", [=, this] { Step(strip()->GetStartEdit(), 0.5); }},
            {"strip chart width edit", [=, this] { Step(strip()->GetWidthEdit(), -0.1); }},
            {"strip chart value range top", [=, this] { Step(strip()->GetYMaxEdit(), 1.0); }},
            {"strip chart value range bottom", [=, this] { Step(strip()->GetYMinEdit(), -1.0); }},
            {"strip chart Auto", [=, this] { Click(In<QCheckBox>(*strip(), kStripAuto)), Click(In<QCheckBox>(*strip(), kStripAuto)); }},
            {"strip chart Auto scroll",
             [=, this] { Click(In<QCheckBox>(*strip(), kStripAutoScroll)), Click(In<QCheckBox>(*strip(), kStripAutoScroll)); }},
            {"strip chart <<", [=, this] { Click(In<QPushButton>(*strip(), kStripPageBack)); }},
            {"strip chart >>", [=, this] { Click(In<QPushButton>(*strip(), kStripPageForward)); }},
            {"strip chart history back", [=, this] { Click(In<QPushButton>(*strip(), kStripHistoryBack)); }},
            {"strip chart history forward", [=, this] { Click(In<QPushButton>(*strip(), kStripHistoryForward)); }},
            // The select mode last: in the zoom mode a right click zooms out instead of opening the menu.
            {"strip chart zoom and select modes", [=, this] {
                 Click(In<CCWButton>(*strip(), kStripZoomMode));
                 Click(In<CCWButton>(*strip(), kStripSelectMode));
             }},
            {"strip chart hover", [=, this] { Sweep(strip()->GetMainGraph(), false); }},
            {"strip chart rectangle selection", [=, this] { Sweep(strip()->GetMainGraph(), true); }},
            {"strip chart overview drag", [=, this] { Sweep(strip()->GetOverviewGraph(), true); }},
            {"focus combo", [=, this] {
                 strip()->GetWaterfallCombo().setCurrentIndex(ComboIndexOf(spikesB));
                 strip()->GetWaterfallCombo().setCurrentIndex(ComboIndexOf(spikesA));
             }},
            {"waterfall closed and opened from the focus combo", [=, this] {
                 strip()->GetWaterfallCombo().setCurrentIndex(0);
                 QApplication::processEvents();
                 strip()->GetWaterfallCombo().setCurrentIndex(ComboIndexOf(spikesA));
                 QApplication::processEvents();
             }},
        };
    }

    std::vector<Control> WaterfallControls()
    {
        using W = CV7WaterfallChild;
        auto fall = [this] { return &Waterfall(); };
        auto bar = [=, this](int id, QAbstractSlider::SliderAction action) { In<QScrollBar>(*fall(), id).triggerAction(action); };
        return {
            {"waterfall start edit", [=, this] { Step(In<CCWNumEdit>(*fall(), W::IDC_START), 1.0); }},
            {"waterfall width edit", [=, this] { Step(In<CCWNumEdit>(*fall(), W::IDC_WIDTH), 1.0); }},
            {"waterfall spacing edit", [=, this] { Step(In<CCWNumEdit>(*fall(), W::IDC_SPACING), 0.5); }},
            {"waterfall count edit", [=, this] { Step(In<CCWNumEdit>(*fall(), W::IDC_COUNT), 1.0); }},
            {"waterfall plot type", [=, this] {
                 In<QComboBox>(*fall(), W::IDC_TYPE).setCurrentIndex(2);
                 In<QComboBox>(*fall(), W::IDC_TYPE).setCurrentIndex(0);
             }},
            {"waterfall Autoscale time",
             [=, this] { Click(In<QCheckBox>(*fall(), W::IDC_AUTOSCALE)), Click(In<QCheckBox>(*fall(), W::IDC_AUTOSCALE)); }},
            {"waterfall Cursors",
             [=, this] { Click(In<QCheckBox>(*fall(), W::IDC_CURSORS)), Click(In<QCheckBox>(*fall(), W::IDC_CURSORS)); }},
            {"waterfall <<", [=, this] { Click(In<QPushButton>(*fall(), W::IDC_PAGE_BACK)); }},
            {"waterfall >>", [=, this] { Click(In<QPushButton>(*fall(), W::IDC_PAGE_FORWARD)); }},
            // Every trace shown, then ten again (drawing all of them takes long).
            {"waterfall Show All", [=, this] {
                 Click(In<QPushButton>(*fall(), W::IDC_SHOW_ALL));
                 In<CCWNumEdit>(*fall(), W::IDC_COUNT).SetValue(10);
             }},
            {"waterfall trace bar", [=, this] {
                 bar(W::IDC_TRACE_BAR, QAbstractSlider::SliderSingleStepAdd);
                 bar(W::IDC_TRACE_BAR, QAbstractSlider::SliderPageStepSub);
             }},
            {"waterfall time bar", [=, this] {
                 bar(W::IDC_TIME_BAR, QAbstractSlider::SliderSingleStepAdd);
                 bar(W::IDC_TIME_BAR, QAbstractSlider::SliderPageStepSub);
             }},
            {"waterfall wheel", [=, this] {
                 const QPointF at(10, 10);
                 QWheelEvent wheel(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(fall(), &wheel);
             }},
            {"waterfall hover", [=, this] { Sweep(fall()->GetMainGraph(), false); }},
            {"waterfall rectangle selection", [=, this] { Sweep(fall()->GetMainGraph(), true); }},
        };
    }

    // The context-menu commands, in the strip chart and in the waterfall (Undo and Redo are greyed on the live
    // recording, which keeps no undo history).
    std::vector<Control> Commands()
    {
        const std::vector<std::vector<QString>> common = {
            {"Add\\Remove Streams"}, {"Set Plot Properties"},   {"Edit", "Copy"}, {"Edit", "Cut"},
            {"Edit", "Paste\t"},     {"Edit", "Paste into New"}, {"Copy/Export"},  {"Save to a File"},
            {"Classify/Sort", "Manual Classification"},
        };
        std::vector<Control> commands;
        const auto add = [&](const char* window, std::function<QWidget&()> graph, std::vector<QString> path) {
            std::string name = std::string(window) + " menu";
            for (const QString& item : path)
                name += " > " + item.toStdString();
            commands.push_back({name, [graph, path] { Command(graph(), path); }});
        };
        const auto strip = [this]() -> QWidget& { return StripChart().GetMainGraph(); };
        const auto fall = [this]() -> QWidget& { return Waterfall().GetMainGraph(); };
        for (const auto& path : common)
        {
            add("strip chart", strip, path);
            add("waterfall", fall, path);
        }
        add("strip chart", strip, {"Play Selection"});
        add("waterfall", fall, {"Create Latency Tracks"});
        add("waterfall", fall, {"Reference Waveform", "Set", "1:"});
        add("waterfall", fall, {"Reference Waveform", "Clear", "1:"});
        add("waterfall", fall, {"Reference Waveform", "Clear All"});
        return commands;
    }

    // Accepts every dialog a command opens; notes one shown with the store's lock held.
    void AnswerDialogs(const std::string& name)
    {
        auto* asking = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!asking)
            return;
        if (runData.GetStore().IsHeldByThisThread())
            heldInDialog.push_back(name);
        asking->accept();
    }

    // Closes the windows the commands opened besides the browser.
    void CloseOthers()
    {
        std::vector<QPointer<CV7BrowserDlg>> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<CV7BrowserDlg*>(w); other && other != dialog)
                others.emplace_back(other);
        for (QPointer<CV7BrowserDlg>& other : others)
            delete other.data();
        CCopyDlg::DeleteAll();
    }

    std::vector<std::string> heldInDialog;
    std::map<const Producer*, int> nodeIDs;
};
} // namespace

// Every control and context-menu command of a browser, its strip chart and its waterfall is used while threads
// record into the shown streams: none reads the live document without the store's lock, and none keeps the lock
// while a dialog or a box waits for the user.
TEST_F(BrowserControlsTest, EveryControlAndCommandReadsTheLiveDocumentUnderTheLock)
{
    OpenBrowser();
    for (Producer* p : Producers())
        nodeIDs[p] = Stream(*p)->GetNodeID();
    RecordingWhileAsked boxes(runData.GetStore(), [] {});
    std::string current;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] { AnswerDialogs(current); });
    answerer.start();
    std::atomic<bool> stop{false};
    for (Producer* p : Producers())
        p->Start(stop);
    ASSERT_TRUE(WaitFor([&] { return spikesA.stored > 10 && marks.stored > 10; }));
    std::vector<Control> controls = StripChartControls();
    for (std::vector<Control> more : {WaterfallControls(), Commands()})
        controls.insert(controls.end(), more.begin(), more.end());
    for (const Control& c : controls)
    {
        SCOPED_TRACE(c.name);
        current = c.name;
        const int unlocked = CV7Stream::UnlockedReads();
        c.use();
        QApplication::processEvents();
        ASSERT_NE(dialog->GetWaterfall(), nullptr);
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        EXPECT_FALSE(boxes.heldWhileAsked);
        boxes.heldWhileAsked = false;
    }
    stop = true;
    for (Producer* p : Producers())
        p->thread.join();
    answerer.stop();
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return !Waterfall().IsReplotRunning();
    }));
    EXPECT_EQ(heldInDialog, std::vector<std::string>{});
    for (Producer* p : Producers())
        EXPECT_EQ(p->failures.load(), 0) << p->shortcut.GetName();
    CloseOthers();
}
