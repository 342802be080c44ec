// Every command a user gives the run-data tree and a browser's strip chart and waterfall, run on a live document
// of a day's recording (a million elements) while a device thread stores 200 spikes a second into it, and the
// tree's commands and the browser's selection again on every shape of document a lab makes (LabShapes.h) while a
// continuous recording grows as well: no hold of the store's lock takes its thread more than a piece of work's
// processor time (the hold check of every test program, HoldCheck.h, fails the row that makes one and names where
// it was held), no store fails, and no box is shown with the store's lock held. A check beside the table reads the
// windows' own context menus, so that a command added to them is either run here or listed among the commands
// that touch no elements.
#include "FileDialogAnswer.h"
#include "HoldCheck.h"
#include "LabShapes.h"
#include "TestSupport.h"
#include "../run_data/RunDataTestSupport.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/BrowserResource.h"
#include "browser/CopyDlg.h"
#include "browser/TreeOpeners.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "browser/SelectMoveAction.h"
#include "browser/V7TreeView.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "discrimination/ManualClassificationDlg.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "run_data/LatencyDescriptor.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StoreMutex.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kivex_test;

namespace
{
using LiveClock = std::chrono::steady_clock;

// A sanitizer build runs the same rows at a tenth of the size (each hold then handles a tenth of the elements,
// so a hold that grows with the document still shows against the bound it allows for its slower code).
#if defined(KIVEX_SANITIZED)
constexpr int kElements = 100'000;
constexpr int kTraces = 10'000;
#else
constexpr int kElements = 1'000'000;
constexpr int kTraces = 100'000;
#endif
constexpr double kSpikeRate = 200.0;

// A discriminator storing 2-ms spikes through its shortcut, each an element, the views woken every 50.
class SpikeRecorder
{
public:
    SpikeRecorder() : m_shortcut("Recording", "Spikes", static_cast<int>(ElementType::Waveform), "Spikes")
    {
        Store(0);
        m_thread = std::thread([this] {
            const LiveClock::time_point begin = LiveClock::now();
            for (int k = 1; !m_stop; ++k)
            {
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(k / kSpikeRate));
                Store(k);
            }
        });
    }
    ~SpikeRecorder()
    {
        m_stop = true;
        m_thread.join();
    }
    int Failures() const { return m_failures; }
    int Stored() const { return m_stored; }
    // The longest a store took since the last call, its wait for the store's lock included: a figure of the
    // machine as much as of the program, printed with each row, asserted nowhere (bench/ measures it).
    std::chrono::microseconds TakeLongestStore() { return std::chrono::microseconds(m_longestUs.exchange(0)); }

private:
    void Store(int k)
    {
        const std::vector<float> samples(40, 0.1f * static_cast<float>(k % 5));
        const LiveClock::time_point start = LiveClock::now();
        m_shortcut.ClearCurrentElement();
        if (m_shortcut.AddElement(MakeWaveform(5000.0 + k / kSpikeRate, 5e-5, samples), 0) == 0)
            ++m_failures;
        else
            ++m_stored;
        const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(LiveClock::now() - start).count();
        for (std::int64_t longest = m_longestUs; us > longest && !m_longestUs.compare_exchange_weak(longest, us);)
        {
        }
        if (k % 50 == 0)
            m_shortcut.NotifyViews();
    }

    CStorageShortcut m_shortcut;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    std::atomic<int> m_stored{0};
    std::atomic<std::int64_t> m_longestUs{0};
    std::thread m_thread;
};

// Answers the move-or-combine question of a drop onto a substream.
void AnswerCombine()
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<CSelectMoveAction*>(QApplication::activeModalWidget()))
        {
            platform::FindControl<QRadioButton>(dialog, IDC_COMBINE_STREAMS)->setChecked(true);
            dialog->accept();
        }
    });
}

// What the user answers to what a command of the tree shows.
enum class Answer
{
    None,
    Yes,        // the question
    CsvFile,    // the file dialog: a file of a few waveforms
    CopyDialog, // the copy dialog: Copy, and the copy runs to its end
    Accept,     // the dialog: OK
};

// A row: the command as the tree's menu gives it (on the node at the path), or a drop of one node onto another.
struct CommandRow
{
    const char* name;
    int command; // 0: a drop
    const char* node;
    const char* target; // of a drop
    Answer answer;
};

// The live document: "Day" holds two text streams of half the elements each whose times interleave (a paste
// or combine of one into the other merges them), an empty folder, and a third such stream for the browser, which
// the tree's commands leave alone whichever test runs first; "Waves" holds the waterfall's traces, each with a
// response a millisecond in; the recorder adds "Recording".
class LiveCommandsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_env = new AppEnvironment;
        s_runData = new CV7RunData("Live Data");
        CV7RunData::SetLive(s_runData);
        CV7Folder* day = s_runData->GetRootFolder().AddFolder(0, "Day");
        day->AddFolder(0, "Empty");
        for (int stream = 0; stream < 3; ++stream)
        {
            const char* names[] = {"Marks A", "Marks B", "Browsed"};
            CV7Substream* s = day->AddSubstream(kTextKind, 0, names[stream]);
            std::list<std::uint32_t> ids;
            for (int k = 0; k < kElements / 2; ++k)
                ids.push_back(StoreText(*s_runData, 0.002 * k + 0.001 * (stream % 2)));
            s->AddElementIDs(ids, 0, 0);
        }
        CV7Folder* waves = s_runData->GetRootFolder().AddFolder(0, "Waves");
        CV7Substream* traces = waves->AddSubstream(kWaveformKind, 0, "Traces");
        std::list<std::uint32_t> ids;
        std::vector<float> samples(40);
        std::mt19937 noise(7);
        std::normal_distribution<float> background(0.0f, 0.02f);
        for (int k = 0; k < kTraces; ++k)
        {
            for (int i = 0; i < 40; ++i)
            {
                const auto from = static_cast<float>(i - 20);
                samples[i] = background(noise) + 0.5f * std::exp(-from * from / 8.0f) * std::sin(0.8f * (from + 2.0f));
            }
            ids.push_back(StoreWave(*s_runData, 0.01 * k, 5e-5, samples));
        }
        traces->AddElementIDs(ids, 0, 0);
        s_recorder = new SpikeRecorder;
        s_view = new CV7TreeView(*s_runData, nullptr);
        s_view->show();
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(s_view, nullptr);
        delete std::exchange(s_recorder, nullptr);
        CV7RunData::SetLive(nullptr);
        delete std::exchange(s_runData, nullptr);
        delete std::exchange(s_env, nullptr);
    }

    static CV7TreeNode* Node(const std::string& path)
    {
        return s_runData->GetRootFolder().FindNode(path.empty() ? "Live Data" : "Live Data\\" + path);
    }
    // Delivers the posted change notices (the tree's items follow them), then lets what the command left running
    // in the event loop go on for a while.
    static void Settle()
    {
        while (platform::PumpMessages() > 0)
        {
        }
        const LiveClock::time_point until = LiveClock::now() + std::chrono::milliseconds(100);
        do
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        while (LiveClock::now() < until);
        while (platform::PumpMessages() > 0)
        {
        }
    }

    static inline AppEnvironment* s_env = nullptr;
    static inline CV7RunData* s_runData = nullptr;
    static inline SpikeRecorder* s_recorder = nullptr;
    static inline CV7TreeView* s_view = nullptr;
    void RunRow(const std::string& name, const std::function<void()>& command);
    void RunTreeRow(const CommandRow& row, const std::string& csv = "");

    // Every box a command shows is shown with the store's lock free.
    RecordingWhileAsked m_boxes{s_runData->GetStore(), [] {}};
};

// In an order that keeps the document large: what copies and adds first, what removes last.
const std::vector<CommandRow> kRows{
    {"Browse", ID_NODE_BROWSE, "Day\\Marks A", nullptr, Answer::None},
    {"Copy to Excel", ID_COPY_TO_EXCEL, "Day\\Marks A", nullptr, Answer::CopyDialog},
    {"Import CSV", ID_IMPORT_WAVEFORMS_CSV, "Day", nullptr, Answer::CsvFile},
    {"Copy of the stream a device stores into", ID_EDIT_COPY, "Recording\\Spikes", nullptr, Answer::None},
    {"Create a Duplicate of the stream a device stores into", ID_NODE_DUPLICATE, "Recording\\Spikes", nullptr,
     Answer::None},
    {"Copy", ID_EDIT_COPY, "Day\\Marks A", nullptr, Answer::None},
    {"Paste into a stream whose times interleave", ID_EDIT_PASTE, "Day\\Marks B", nullptr, Answer::None},
    {"Paste as a new stream", ID_EDIT_PASTE, "Day\\Empty", nullptr, Answer::None},
    {"Create a Duplicate of this Substream", ID_NODE_DUPLICATE, "Day\\Marks A", nullptr, Answer::None},
    {"Create a Duplicate of this Folder", ID_NODE_DUPLICATE, "Day", nullptr, Answer::None},
    {"Sort", ID_NODE_SORT, "Day", nullptr, Answer::None},
    {"New Folder", ID_NEW_FOLDER, "Day", nullptr, Answer::None},
    {"New Text Stream", ID_NEW_TEXT_STREAM, "Day\\Marks A", nullptr, Answer::None},
    {"New Waveform Stream", ID_NEW_WAVEFORM_STREAM, "Day", nullptr, Answer::None},
    {"Drop of a stream onto a folder (move)", 0, "Copy of Day\\Marks B", "Day\\Empty", Answer::None},
    {"Drop of a stream onto a stream (combine)", 0, "Day\\Empty\\Marks A", "Day\\Marks A", Answer::None},
    {"Cut", ID_EDIT_CUT, "Day\\Marks B", nullptr, Answer::None},
    {"Delete a stream", ID_NODE_DELETE, "Day\\Copy of Marks A", nullptr, Answer::Yes},
    {"Delete a folder", ID_NODE_DELETE, "Copy of Day", nullptr, Answer::Yes},
};

// Commands of the tree's menus that touch no elements: a name, a dialog of display settings or the root's
// properties, and the classifications that start nothing from the tree.
const std::set<int> kTouchNoElements{ID_NODE_RENAME,       ID_NODE_PROPERTIES,       ID_CROSS_CORRELATION,
                                     ID_FH_CLASSIFICATION, ID_WINDOW_DISCRIMINATION, ID_MANUAL_CLASSIFICATION};

void CollectCommands(const QMenu& menu, std::set<int>& commands)
{
    for (QAction* action : menu.actions())
        if (action->menu())
            CollectCommands(*action->menu(), commands);
        else if (action->data().isValid())
            commands.insert(action->data().toInt());
}

// Copies what the copy dialog the command opened shows to the clipboard, as its Copy button does, to the end.
void CopyInDialog(CV7RunData& runData)
{
    CCopyDlg* copy = CCopyDlg::Find(runData);
    ASSERT_NE(copy, nullptr);
    copy->OnCopy();
    EXPECT_TRUE(WaitFor([&] { return !copy->IsBusy(); }, std::chrono::minutes(2)));
}

// Accepts the next dialog that opens (as its OK does).
void AcceptNextDialog()
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
        else
            AcceptNextDialog();
    });
}

// Closes the browsers a command opened.
void CloseBrowsers()
{
    std::vector<QPointer<CV7BrowserDlg>> browsers;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<CV7BrowserDlg*>(w))
            browsers.emplace_back(browser);
    for (const QPointer<CV7BrowserDlg>& browser : browsers)
        delete browser.data();
}
} // namespace

// Runs one command and checks what the storing thread saw meanwhile. Every hold of the store's lock is judged by
// the program's hold check (HoldCheck.h), by the processor time it took its thread; each row prints its longest.
void LiveCommandsTest::RunRow(const std::string& name, const std::function<void()>& command)
{
    SCOPED_TRACE(name);
    const int storedBefore = s_recorder->Stored();
    const int failedBefore = s_recorder->Failures();
    Settle();
    ProcessHoldCheck()->TakeLongest();
    s_recorder->TakeLongestStore();
    command();
    Settle();
    const std::chrono::nanoseconds longest = ProcessHoldCheck()->TakeLongest();
    EXPECT_EQ(s_recorder->Failures(), failedBefore);
    EXPECT_GT(s_recorder->Stored(), storedBefore);
    EXPECT_FALSE(std::exchange(m_boxes.heldWhileAsked, false)) << "a box was shown with the store's lock held";
    std::printf("%-55s longest hold %7.1f ms of processor time (longest store %7.1f ms)\n", name.c_str(),
                static_cast<double>(longest.count()) / 1e6,
                static_cast<double>(s_recorder->TakeLongestStore().count()) / 1e3);
    m_boxes.Clear();
}

// Runs a row of the tree's commands on the tree view s_view; csv is the file the CSV import's dialog chooses.
void LiveCommandsTest::RunTreeRow(const CommandRow& row, const std::string& csv)
{
    CV7TreeNode* node = Node(row.node);
    ASSERT_NE(node, nullptr) << row.node;
    RunRow(row.name, [&] {
        if (row.command == 0)
        {
            CV7TreeNode* target = Node(row.target);
            ASSERT_NE(target, nullptr) << row.target;
            AnswerCombine();
            EXPECT_TRUE(s_view->DropItem(s_view->FindItemOfNode(node), s_view->FindItemOfNode(target)));
            return;
        }
        ASSERT_NE(s_view->SelectNode(node), nullptr);
        if (row.answer == Answer::Yes)
            m_boxes.Answer(IDYES);
        std::unique_ptr<FileDialogAnswer> file;
        if (row.answer == Answer::CsvFile)
            file = std::make_unique<FileDialogAnswer>(QString::fromStdString(csv), QMessageBox::Yes);
        s_view->OnCommand(row.command);
        if (row.answer == Answer::CopyDialog)
            CopyInDialog(*s_runData);
    });
    CloseBrowsers();
}

TEST_F(LiveCommandsTest, NoTreeCommandHoldsTheRecordingUp)
{
    CV7TreeView::SetOpeners(MakeTreeOpeners());
    InstallStripChart();
    InstallWaterfall();
    const std::string csv = s_env->Dir() / "spikes.csv";
    WriteFile(csv, "0,0.001,0.002\n1,2,3\n0.5,0.6,0.8\n4,5,6\n");
    for (const CommandRow& row : kRows)
        RunTreeRow(row, csv);
    EXPECT_NE(Node("Day\\spikes.csv"), nullptr);
    CCopyDlg::DeleteAll();
    CV7TreeView::SetOpeners({});
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}

// The strip chart's keys and context-menu commands on a browser of one large stream, all its elements selected.
struct BrowserRow
{
    const char* name;
    int command;  // of the menu (0 for a key alone)
    Qt::Key key;  // Key_unknown: the command as the menu runs it
    Answer answer = Answer::None;
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
};
const std::vector<BrowserRow> kBrowserRows{
    {"Select All (Ctrl+A)", 0, Qt::Key_A},
    {"Copy (Ctrl+C)", ID_BROWSER_COPY, Qt::Key_C},
    {"Copy of the menu", ID_BROWSER_COPY, Qt::Key_unknown},
    {"Play Selection", ID_PLAY_SELECTION, Qt::Key_unknown},
    {"Copy/Export", ID_COPY_EXPORT, Qt::Key_unknown, Answer::CopyDialog},
    {"Save to a File", ID_SAVE_TO_FILE, Qt::Key_unknown, Answer::Accept},
    {"Manual Classification", ID_BROWSER_MANUAL_CLASSIFICATION, Qt::Key_unknown},
    {"Paste (Ctrl+V)", ID_BROWSER_PASTE, Qt::Key_V},
    {"Paste into New Stream (Ctrl+N)", ID_PASTE_INTO_NEW_STREAM, Qt::Key_N},
    {"Select All again", 0, Qt::Key_A},
    {"Cut (Ctrl+X)", ID_BROWSER_CUT, Qt::Key_X},
};
// Commands of the strip chart's menu that touch no elements: the plot's properties, the displayed streams'
// choice, and what a live document offers greyed (undo, shortcuts, the classifications that start nothing).
const std::set<int> kBrowserTouchNoElements{ID_SET_PLOT_PROPERTIES, ID_ADD_REMOVE_STREAMS, ID_COPY_MOVE_SHORTCUTS,
                                            ID_BROWSER_UNDO, ID_BROWSER_REDO, ID_CROSS_CORRELATION,
                                            ID_FH_CLASSIFICATION, ID_WINDOW_DISCRIMINATION};

// Runs a row of the browser's children: the command as their menu runs it, or its key on the graph.
void RunBrowserRow(CV7BrowserChild& child, QWidget& graph, const BrowserRow& row, CV7RunData& runData)
{
    if (row.answer == Answer::Accept)
        AcceptNextDialog();
    if (row.key == Qt::Key_unknown)
        child.RunCommand(row.command);
    else
        QTest::keyClick(&graph, row.key, row.modifiers);
    if (row.answer == Answer::CopyDialog)
        CopyInDialog(runData);
}

TEST_F(LiveCommandsTest, NoBrowserCommandHoldsTheRecordingUp)
{
    CV7TreeNode* marks = Node("Day\\Browsed");
    ASSERT_NE(marks, nullptr);
    InstallStripChart();
    InstallWaterfall();
    auto* browser = new CV7BrowserDlg(s_runData, marks);
    browser->setGeometry(50, 50, 1200, 900);
    browser->show();
    auto* stripChart = dynamic_cast<CV7StripChartChild*>(browser->GetStripChart());
    ASSERT_NE(stripChart, nullptr);
    Settle();
    for (const BrowserRow& row : kBrowserRows)
        RunRow(row.name, [&] { RunBrowserRow(*stripChart, stripChart->GetMainGraph(), row, *s_runData); });
    delete browser;
    CCopyDlg::DeleteAll();
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}

TEST_F(LiveCommandsTest, EveryCommandOfTheStripChartsMenuIsInTheTable)
{
    std::set<int> inTable;
    for (const BrowserRow& row : kBrowserRows)
        inTable.insert(row.command);
    InstallStripChart();
    InstallWaterfall();
    {
        CV7BrowserDlg browser(s_runData, Node("Day"));
        auto* stripChart = dynamic_cast<CV7StripChartChild*>(browser.GetStripChart());
        ASSERT_NE(stripChart, nullptr);
        const std::unique_ptr<QMenu> menu(stripChart->MakeContextMenu());
        std::set<int> commands;
        CollectCommands(*menu, commands);
        for (int command : commands)
            EXPECT_TRUE(inTable.count(command) || kBrowserTouchNoElements.count(command))
                << "the strip chart's menu offers command " << command << ", which the table does not run";
    }
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}

TEST_F(LiveCommandsTest, EveryCommandOfTheTreesMenusIsInTheTable)
{
    std::set<int> inTable;
    for (const CommandRow& row : kRows)
        if (row.command != 0)
            inTable.insert(row.command);
    for (const char* path : {"", "Day", "Day\\Marks A", "Recording\\Spikes"})
    {
        CV7TreeNode* node = Node(path);
        ASSERT_NE(node, nullptr) << path;
        const std::unique_ptr<QMenu> menu(s_view->MakeContextMenu(node, nullptr));
        std::set<int> commands;
        CollectCommands(*menu, commands);
        for (int command : commands)
            EXPECT_TRUE(inTable.count(command) || kTouchNoElements.count(command))
                << "the menu of \"" << path << "\" offers command " << command << ", which the table does not run";
    }
}

namespace
{
using W = CV7WaterfallChild;
// The waterfall's own context-menu commands, and those it runs otherwise than the strip chart, on a live
// waterfall of every trace of a large stream; the Edit commands last, which cut the traces.
const std::vector<BrowserRow> kWaterfallRows{
    {"Set Reference Waveform 1", W::ID_SET_REFERENCE_1, Qt::Key_unknown},
    {"Clear Reference Waveform 1", W::ID_CLEAR_REFERENCE_1, Qt::Key_unknown},
    {"Set Reference Waveform 2", W::ID_SET_REFERENCE_1 + 1, Qt::Key_unknown},
    {"Clear All Reference Waveforms", W::ID_CLEAR_ALL_REFERENCES, Qt::Key_unknown, Answer::Yes},
    {"Create Latency Tracks, its Auto-create", ID_CREATE_LATENCY_TRACKS, Qt::Key_unknown},
    {"Copy/Export of the waterfall", ID_COPY_EXPORT, Qt::Key_unknown, Answer::CopyDialog},
    {"Save to a File of the waterfall", ID_SAVE_TO_FILE, Qt::Key_unknown, Answer::Accept},
    {"Align Latency Track to positive maximum", W::ID_ALIGN_POSITIVE, Qt::Key_unknown},
    {"Align Latency Track to negative maximum", W::ID_ALIGN_NEGATIVE, Qt::Key_unknown},
    {"Align Latency Track to maximum power", W::ID_ALIGN_POWER, Qt::Key_unknown},
    {"Align Latency Track to template", W::ID_ALIGN_TEMPLATE, Qt::Key_unknown, Answer::Yes},
    {"Reset Latency Track to original track", W::ID_RESET_TRACK, Qt::Key_unknown},
    {"Manual Classification of traces", ID_BROWSER_MANUAL_CLASSIFICATION, Qt::Key_unknown},
    {"Select All traces (Ctrl+A)", 0, Qt::Key_A},
    {"Bin key 2: the traces into an empty bin", 0, Qt::Key_2, Answer::None, Qt::NoModifier},
    {"Bin key 2 again: the traces out of it", 0, Qt::Key_2, Answer::None, Qt::NoModifier},
    {"Copy of traces", ID_BROWSER_COPY, Qt::Key_unknown},
    {"Paste into New Stream of traces", ID_PASTE_INTO_NEW_STREAM, Qt::Key_unknown},
    {"Paste of traces", ID_BROWSER_PASTE, Qt::Key_unknown},
    {"Cut of traces", ID_BROWSER_CUT, Qt::Key_unknown},
};
bool IsTrackCommand(int command) { return command >= W::ID_RESET_TRACK && command <= W::ID_ALIGN_TEMPLATE; }

// A latency track over every trace of the stream, a mark on each trace's response before its peak, made as the
// track search makes one (under the store's lock), and shown in the browser as a made track is. Each alignment
// moves every mark, so that the waterfall draws the whole track anew while the recording stores.
CV7Substream* MakeTrack(CV7RunData& runData, CV7Substream& focus, CV7BrowserDlg& browser)
{
    CV7Substream* track = nullptr;
    {
        CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        std::vector<CLatencyDescriptor> marks;
        for (int k = 0; k < focus.GetElementCount(); ++k)
            marks.push_back({k, 0.0008, -1.0});
        track = focus.GetParent()->AddSubstream(kTextKind, 0, "Track");
        CV7DisplaySettings settings = track->GetDisplaySettings();
        settings.m_nPlotType = PLOT_LATENCY;
        settings.m_nLatencyRefID = focus.GetNodeID();
        settings.m_nLatencyUnits = LATENCY_UNITS_MS;
        track->SetDisplaySettings(settings, 0);
        track->BuildLatencyTrack(marks, focus, &lock);
    }
    platform::SendMessage(browser.GetHandle(), WM_BROWSER_SHOW_NODE, 0, track->GetNodeID());
    return track;
}

// The track's mark times, in its order.
std::vector<double> MarkTimes(CV7RunData& runData, const CV7Substream& track)
{
    const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
    std::vector<double> times;
    for (int i = 0; i < track.GetElementCount(); ++i)
        times.push_back(track.GetElement(i)->GetStartTime());
    return times;
}

// The pointer on the first trace, `ms` after its start: on its response, as the reference commands of the menu
// find it, or on the track's mark there, where the menu offers the track's alignments.
void HoverFirstTrace(W& waterfall, CV7Substream& focus, double ms = 1.0)
{
    const std::vector<CWFPlotDescriptor>& plots = waterfall.GetPlot().GetPlots();
    const auto first = std::find_if(plots.begin(), plots.end(), [&](const CWFPlotDescriptor& d) {
        return d.m_cursor.GetSubstream() == &focus && d.m_cursor.GetElementID() == focus.GetElementID(0);
    });
    ASSERT_NE(first, plots.end()) << "no first trace shown";
    const auto plot = static_cast<int>(first - plots.begin());
    waterfall.OnGraphPlotHover(0, ms, waterfall.GetPlot().GetTraceBaseline(0), plot);
}

// A click on the first trace makes it the cursor, so that Ctrl+A selects the traces, not the track shown beside.
void ClickFirstTrace(CV7RunData& runData, CV7BrowserDlg& browser, CV7Substream& focus)
{
    // As a click on the graph sends it, under the store's lock.
    const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
    const CStreamCursor first(&focus, focus.GetElementID(0));
    platform::SendMessage(browser.GetHandle(), WM_BROWSER_CLICK, 0, reinterpret_cast<LPARAM>(&first));
}

// "Create Empty Bin" of the open manual classification: its second bin, beside the traces.
CV7Substream* MakeEmptyBin(CV7BrowserDlg& browser)
{
    auto* tool = dynamic_cast<CManualClassificationDlg*>(browser.GetManualClassification());
    EXPECT_NE(tool, nullptr);
    if (!tool)
        return nullptr;
    platform::FindControl<QPushButton>(tool, CManualClassificationDlg::IDC_CREATE_BIN)->click();
    return tool->GetBinNode(1);
}

void HoverFirstMark(W& waterfall, CV7RunData& runData, CV7Substream& focus, const CV7Substream& track)
{
    double latency = 0.0;
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        latency = track.GetElement(0)->GetStartTime() - focus.GetElement(0)->GetStartTime();
    }
    HoverFirstTrace(waterfall, focus, latency * 1000.0);
}
} // namespace

TEST_F(LiveCommandsTest, NoWaterfallCommandHoldsTheRecordingUp)
{
    auto* focus = static_cast<CV7Substream*>(Node("Waves\\Traces"));
    ASSERT_NE(focus, nullptr);
    InstallStripChart();
    InstallWaterfall();
    auto* browser = new CV7BrowserDlg(s_runData, focus);
    browser->setGeometry(50, 50, 1200, 900);
    browser->show();
    // The waterfall opened as a user opens it, from the strip chart's box of streams.
    QComboBox& streams = dynamic_cast<CV7StripChartChild*>(browser->GetStripChart())->GetWaterfallCombo();
    streams.setCurrentIndex(streams.findData(focus->GetNodeID()));
    auto* waterfall = dynamic_cast<W*>(browser->GetWaterfall());
    ASSERT_NE(waterfall, nullptr);
    const int overlapped = static_cast<int>(WaterfallType::Overlapped);
    platform::FindControl<QComboBox>(waterfall, W::IDC_TYPE)->setCurrentIndex(overlapped);
    waterfall->OnShowAll();
    // The track the alignments run on, a mark per trace, made and shown before Create Latency Tracks, which then
    // collects the tracks shown beside its own: the reference commands before need the pointer on a trace.
    CV7Substream* track = nullptr;
    std::vector<double> original;
    // The manual classification's second bin, made empty beside the traces when its key comes.
    CV7Substream* bin = nullptr;
    int binKeys = 0;
    for (const BrowserRow& row : kWaterfallRows)
    {
        if ((IsTrackCommand(row.command) || row.command == ID_CREATE_LATENCY_TRACKS) && !track)
        {
            track = MakeTrack(*s_runData, *focus, *browser);
            original = MarkTimes(*s_runData, *track);
        }
        if (row.key == Qt::Key_A)
            ClickFirstTrace(*s_runData, *browser, *focus);
        if (row.key == Qt::Key_2 && !bin)
        {
            bin = MakeEmptyBin(*browser);
            ASSERT_NE(bin, nullptr);
        }
        // The pointer rests on the picture the last command left.
        ASSERT_TRUE(WaitFor([&] { return !waterfall->IsReplotRunning(); }, std::chrono::minutes(2)));
        if (IsTrackCommand(row.command))
            HoverFirstMark(*waterfall, *s_runData, *focus, *track);
        else if (row.command != 0 && row.command != ID_CREATE_LATENCY_TRACKS)
            HoverFirstTrace(*waterfall, *focus);
        if (row.answer == Answer::Yes)
            m_boxes.Answer(IDYES);
        RunRow(row.name, [&] {
            RunBrowserRow(*waterfall, waterfall->GetMainGraph(), row, *s_runData);
            if (row.command == W::ID_ALIGN_TEMPLATE)
            {
                // Among the waterfall's own questions of a long replot.
                const std::vector<std::string> asked = m_boxes.Texts();
                EXPECT_EQ(std::count(asked.begin(), asked.end(), "Copy template to clipboard?"), 1);
            }
            if (row.command != ID_CREATE_LATENCY_TRACKS)
                return;
            auto* tracks = dynamic_cast<CCreateLatencyTrackDlg*>(browser->GetLatencyTracks());
            ASSERT_NE(tracks, nullptr);
            tracks->OnAutoCreate();
        });
        // The key put every trace into the bin, and again took them out.
        if (row.key == Qt::Key_2)
        {
            const CStoreLock lock = s_runData->GetStore().Lock(__LINE__, "test");
            EXPECT_EQ(bin->GetElementCount(), ++binKeys == 1 ? focus->GetElementCount() : 0) << row.name;
        }
        // Each alignment moved the marks, the template's after its question; the reset put them back.
        if (IsTrackCommand(row.command))
        {
            EXPECT_EQ(MarkTimes(*s_runData, *track) == original, row.command == W::ID_RESET_TRACK) << row.name;
        }
    }
    delete browser;
    CCopyDlg::DeleteAll();
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}

TEST_F(LiveCommandsTest, EveryCommandOfTheWaterfallsMenusIsInTheTable)
{
    // The Edit commands the waterfall shares with the strip chart reach the same handler of the browser.
    std::set<int> inTable;
    for (const std::vector<BrowserRow>* rows : {&kWaterfallRows, &kBrowserRows})
    {
        for (const BrowserRow& row : *rows)
            inTable.insert(row.command);
    }
    // Each reference's Set and Clear run as the first's do.
    for (int j = 1; j < CWaterfallPlot::kReferences; ++j)
        inTable.insert({W::ID_SET_REFERENCE_1 + j, W::ID_CLEAR_REFERENCE_1 + j});
    InstallStripChart();
    InstallWaterfall();
    {
        CV7BrowserDlg browser(s_runData, Node("Waves\\Traces"));
        QComboBox& streams = dynamic_cast<CV7StripChartChild*>(browser.GetStripChart())->GetWaterfallCombo();
        streams.setCurrentIndex(streams.findData(Node("Waves\\Traces")->GetNodeID()));
        auto* waterfall = dynamic_cast<W*>(browser.GetWaterfall());
        ASSERT_NE(waterfall, nullptr);
        for (bool onTrack : {false, true})
        {
            const std::unique_ptr<QMenu> menu(waterfall->MakeContextMenu(onTrack));
            std::set<int> commands;
            CollectCommands(*menu, commands);
            for (int command : commands)
                EXPECT_TRUE(inTable.count(command) || kBrowserTouchNoElements.count(command))
                    << "the waterfall's menu offers command " << command << ", which the table does not run";
        }
    }
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}

namespace
{
// The tree's commands on the shapes of a lab's document, in an order that keeps them: what copies first, what
// removes last (the copies).
const std::vector<CommandRow> kShapeRows{
    {"Sort of a folder of 10,000 streams", ID_NODE_SORT, "Shapes\\Many", nullptr, Answer::None},
    {"Create a Duplicate of a folder of 10,000 streams", ID_NODE_DUPLICATE, "Shapes\\Many", nullptr, Answer::None},
    {"Create a Duplicate of folders 50 deep", ID_NODE_DUPLICATE, "Shapes\\Deep", nullptr, Answer::None},
    {"Copy of a stream of 5 million marks", ID_EDIT_COPY, "Shapes\\Long", nullptr, Answer::None},
    {"Paste of 5 million marks as a new stream", ID_EDIT_PASTE, "Shapes\\Deep", nullptr, Answer::None},
    {"Create a Duplicate of a stream of 5 million marks", ID_NODE_DUPLICATE, "Shapes\\Long", nullptr, Answer::None},
    {"Delete of a stream of 5 million marks", ID_NODE_DELETE, "Shapes\\Deep\\Long", nullptr, Answer::Yes},
    {"Delete of a copy of 5 million marks", ID_NODE_DELETE, "Shapes\\Copy of Long", nullptr, Answer::Yes},
    {"Delete of folders 50 deep", ID_NODE_DELETE, "Shapes\\Copy of Deep", nullptr, Answer::Yes},
    {"Delete of a folder of 10,000 streams", ID_NODE_DELETE, "Shapes\\Copy of Many", nullptr, Answer::Yes},
};

// The deepest folder's path.
std::string DeepestFolder(int depth)
{
    std::string path = kShapesFolder;
    for (int d = 0; d < depth; ++d)
        path += "\\Deep";
    return path;
}

// The restart of the continuous recording comes after this many blocks (half a second).
constexpr int kRestartAfter = 10;
} // namespace

// The table's commands on every shape of document a lab makes (LabShapes.h), built once, while the recording
// stores spikes and a continuous recording of a day's samples goes on growing and restarts.
class LiveShapesTest : public LiveCommandsTest
{
protected:
    static void SetUpTestSuite()
    {
        s_env = new AppEnvironment;
        s_runData = new CV7RunData("Live Data");
        CV7RunData::SetLive(s_runData);
        BuildLabShapes(*s_runData, LabShapeSizes::Lab());
        s_recorder = new SpikeRecorder;
    }

    // Opens a browser on the stream and selects all its elements, as Ctrl+A on its strip chart does; with cut,
    // then cuts them (Ctrl+X).
    void BrowseAndSelectAll(const std::string& path, const std::string& shape, bool cut = false)
    {
        CV7TreeNode* stream = Node(path);
        ASSERT_NE(stream, nullptr) << path;
        std::unique_ptr<CV7BrowserDlg> browser;
        RunRow("Browse " + shape, [&] {
            browser = std::make_unique<CV7BrowserDlg>(s_runData, stream);
            browser->setGeometry(50, 50, 1200, 900);
            browser->show();
        });
        auto* stripChart = dynamic_cast<CV7StripChartChild*>(browser->GetStripChart());
        ASSERT_NE(stripChart, nullptr);
        RunRow("Select All (Ctrl+A) of " + shape,
               [&] { QTest::keyClick(&stripChart->GetMainGraph(), Qt::Key_A, Qt::ControlModifier); });
        if (cut)
            RunRow("Cut (Ctrl+X) of " + shape,
                   [&] { QTest::keyClick(&stripChart->GetMainGraph(), Qt::Key_X, Qt::ControlModifier); });
    }

    // A browser of the shapes' folder shows each of its streams, ten thousand and more: Add/Remove Streams lists
    // the document with each of them ticked, and OK keeps them; a stream deleted in the tree leaves it; the
    // waterfall of the continuous recording, opened from the box of streams, has the strip chart refresh them all,
    // and draws every other stream's elements over its trace of a day.
    void BrowseEveryShape()
    {
        std::unique_ptr<CV7BrowserDlg> browser;
        RunRow("Browse the folder of every shape", [&] {
            browser = std::make_unique<CV7BrowserDlg>(s_runData, Node(kShapesFolder));
            browser->setGeometry(50, 50, 1200, 900);
            browser->show();
        });
        auto* stripChart = dynamic_cast<CV7StripChartChild*>(browser->GetStripChart());
        ASSERT_NE(stripChart, nullptr);
        const int shown = browser->GetContext().GetDisplayedCount();
        RunRow("Add/Remove Streams of a browser of every shape", [&] {
            AcceptNextDialog();
            stripChart->RunCommand(ID_ADD_REMOVE_STREAMS);
        });
        EXPECT_EQ(browser->GetContext().GetDisplayedCount(), shown);
        RunRow("Delete of a stream shown in a browser of every shape", [&] {
            ASSERT_NE(s_view->SelectNode(Node("Shapes\\Many\\Unit 1")), nullptr);
            m_boxes.Answer(IDYES);
            s_view->OnCommand(ID_NODE_DELETE);
        });
        EXPECT_EQ(browser->GetContext().GetDisplayedCount(), shown - 1);
        QComboBox& streams = stripChart->GetWaterfallCombo();
        RunRow("Open the waterfall of a day's recording in a browser of every shape", [&] {
            streams.setCurrentIndex(streams.findText(kContinuousStream));
            auto* waterfall = dynamic_cast<W*>(browser->GetWaterfall());
            ASSERT_NE(waterfall, nullptr);
            // Hundreds of thousands of marks: the row watches the first tens of thousands drawn.
            EXPECT_TRUE(WaitFor(
                [&] { return !waterfall->IsReplotRunning() || waterfall->GetPlot().GetPlots().size() > 50'000; },
                std::chrono::minutes(2)));
        });
    }
};

TEST_F(LiveShapesTest, NoShapeOfDocumentHoldsTheRecordingUp)
{
    const LabShapeSizes sizes = LabShapeSizes::Lab();
    std::printf("shapes: %d streams, %d folders deep, %d marks, %d shuffled, %lld samples\n", sizes.streams,
                sizes.depth, sizes.marks, sizes.shuffled, static_cast<long long>(sizes.samples));
    CStorageShortcut shortcut(kShapesFolder, kContinuousStream, kWaveformKind, kContinuousStream);
    std::unique_ptr<ContinuousRecording> continuous;
    RunRow("A continuous recording grows and restarts", [&] {
        continuous = std::make_unique<ContinuousRecording>(shortcut, sizes.samples, kRestartAfter);
        EXPECT_TRUE(WaitFor([&] { return continuous->Blocks() > kRestartAfter + 2; }, std::chrono::minutes(1)));
    });
    CV7TreeView::SetOpeners(MakeTreeOpeners());
    InstallStripChart();
    InstallWaterfall();
    const CV7TreeNode* deepest = Node(DeepestFolder(sizes.depth));
    ASSERT_NE(deepest, nullptr);
    RunRow("Open the tree view", [&] {
        s_view = new CV7TreeView(*s_runData, nullptr);
        s_view->show();
        EXPECT_TRUE(WaitFor([&] { return s_view->FindItemOfNode(deepest) != nullptr; }, std::chrono::minutes(2)));
    });
    BrowseEveryShape();
    for (const CommandRow& row : kShapeRows)
        RunTreeRow(row);
    RunRow("The status line's size of the document", [&] { EXPECT_GT(s_runData->GetTotalSize(), 0); });
    BrowseAndSelectAll("Shapes\\Long", "5 million marks", true);
    BrowseAndSelectAll("Shapes\\Shuffled", "a stream whose IDs go against its times");
    EXPECT_EQ(continuous->Failures(), 0);
    continuous.reset();
    CCopyDlg::DeleteAll();
    CV7TreeView::SetOpeners({});
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
}
