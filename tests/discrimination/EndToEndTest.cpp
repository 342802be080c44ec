// The discriminator on the simulated board: scripted spikes of two fibres and trigger pulses, detected by the
// board's routine, drained by the window and stored in the live document.
#include "TestSupport.h"
#include "devices/DapRoutineParams.h"
#include "devices/VDAP.h"
#include "platform/MessageBoxResponder.h"
#include "platform/dap/SimDapBoard.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/DiscrimFilterDlg.h"
#include "discrimination/DiscrimResource.h"
#include "discrimination/DiscriminatorDlg.h"
#include "discrimination/DisplayCursors.h"
#include "discrimination/SpikeDisplay.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/qt/Controls.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
constexpr double kLevel = -0.15;
constexpr int kTrigger1 = 0; // "Trigger 1"

// The board's routine list: one discriminator on channel 0.
void ConfigureOneDiscriminatorRoutine()
{
    CDapRoutineParams discriminator;
    discriminator.m_nType = 3;
    discriminator.m_nChannel = 0;
    SaveDAPRoutineConfigs({discriminator});
}

void WriteSettings(const std::string& key)
{
    auto& app = KivexApp();
    for (const std::string& section : {key, key + "_1", key + "_2"})
    {
        app.WriteSettingDouble(section, "Sweep", 3.0);
        app.WriteSettingDouble(section, "YMin", -1.0);
        app.WriteSettingDouble(section, "YMax", 1.0);
        app.WriteSettingInt(section, "FileStOn", 1);
    }
    app.WriteSettingDouble(key, "Csr1x", 1.0);
    app.WriteSettingDouble(key, "Csr1y", kLevel);
    app.WriteSettingInt(key, "Csr1On", 1);
    app.WriteSettingInt(key, "TrigIn", -101);
    app.WriteSettingInt(key, "Filter1Enabled", 1);
    app.WriteSettingInt(key, "Filter2Enabled", 1);
    // Filter 1 passes fibre 2, which lies between -0.3 and -0.2 V a quarter ms after its crossing.
    const std::string f1 = key + "_1";
    app.WriteSettingInt(f1, "W1Enabled", 1);
    for (const auto& [cursor, level] : {std::pair{5, -0.2}, std::pair{6, -0.3}})
    {
        app.WriteSettingDouble(f1, "Csr" + std::to_string(cursor) + "x", 1.25);
        app.WriteSettingDouble(f1, "Csr" + std::to_string(cursor) + "y", level);
        app.WriteSettingInt(f1, "Csr" + std::to_string(cursor) + "On", 1);
    }
    // Filter 2 passes spikes 10 to 50 ms after Trigger 1.
    const std::string f2 = key + "_2";
    app.WriteSettingInt(f2, "LWTrigger", kTrigger1 + 1);
    app.WriteSettingDouble(f2, "LWMin", 10);
    app.WriteSettingDouble(f2, "LWMax", 50);
}

std::vector<const CWaveformElement*> Elements(CV7RunData& live, CStorageShortcut* shortcut)
{
    std::vector<const CWaveformElement*> out;
    for (std::uint32_t id : shortcut->GetSubstream(true)->GetElementIDs())
        out.push_back(static_cast<const CWaveformElement*>(live.GetStore().GetElement(id)));
    return out;
}

// The routine detects only once the worker has handed it the window's configuration and the board's next pass
// has taken it. Until then the board's time runs on, and on a busy computer it runs seconds behind its clock and
// catches up in one pass: spikes placed ahead of its time before that would come before the routine detects
// anything. Returns false when the worker did not take the records.
bool BoardTookTheConfiguration(const CDiscriminatorDlg& window, dapsim::CSimDapBoard& board)
{
    if (!kivex_test::WaitFor([&] { return !window.GetChannel()->HasRoutineMessages(); }))
        return false;
    board.Sync();
    return true;
}

// Moves the board's clock on to the time in steps of 10 ms, each once the worker has carried the last step's
// records on: the board's pipe holds only a few snippets, and a worker that a busy computer holds up for a while
// must not lose what a board in real time would have sent meanwhile. False when the worker did not keep up.
bool RunBoardTo(double time, dapsim::ManualClock& clock, dapsim::CSimDapBoard& board)
{
    std::string error;
    const auto drained = [&] {
        return board.Available("Cp2Out", &error) == 0 && board.Available("Cp4Out", &error) == 0;
    };
    while (board.Now() < time)
    {
        clock.Advance(0.01);
        board.Sync();
        if (!kivex_test::WaitFor(drained))
            return false;
    }
    return true;
}

// The discriminator tool on the board's first analog input, storing nowhere.
CDiscriminatorDlg* OpenBoardDiscriminator(CVDAP& dap)
{
    CToolIdentity tool;
    tool.m_strName = "Discriminator 1";
    tool.m_nToolType = 1;
    tool.m_nHostDevice = 1;
    tool.m_routine = {3, 0, 0, 0};
    DiscriminatorContext context;
    context.hostDevice = &dap;
    return static_cast<CDiscriminatorDlg*>(OpenDiscriminatorWindow(tool, context, nullptr));
}
} // namespace

TEST(EndToEnd, SpikesOfTheSimulatedBoardReachTheDocumentAndTheFilters)
{
    kivex_test::AppEnvironment env;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    dapsim::SimBoardOptions options;
    options.nerve.spontaneous = false;
    options.nerve.noiseSd = 0.003;
    auto clock = std::make_shared<dapsim::ManualClock>();
    options.clock = clock;
    auto board = std::make_shared<dapsim::CSimDapBoard>(options);
    dapsim::InstallBoard(board);
    ConfigureOneDiscriminatorRoutine();
    CVDAP dap;
    ASSERT_TRUE(dap.Start());

    CToolIdentity tool;
    tool.m_strName = "Discriminator 1";
    tool.m_nToolType = 1;
    tool.m_nHostDevice = 1;
    tool.m_nIndex = 0;
    tool.m_routine = {3, 0, 0, 0};
    WriteSettings(tool.GetKey());
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    DiscriminatorContext context;
    context.hostDevice = &dap;
    context.getShortcut = [&](const std::string& f, const std::string& s, int t, const std::string& n) {
        auto& p = shortcuts[n];
        if (!p)
            p = std::make_unique<CStorageShortcut>(f, s, t, n);
        return p.get();
    };
    auto* window = static_cast<CDiscriminatorDlg*>(OpenDiscriminatorWindow(tool, context, nullptr));
    ASSERT_NE(window->GetChannel(), nullptr);
    ASSERT_TRUE(window->GetChannel()->IsInUse());
    // Detection on the crossing alone.
    window->GetPrimaryDisplay()->Cursors().OnCursorChange(2, 1.0, kLevel);
    ASSERT_TRUE(BoardTookTheConfiguration(*window, *board));

    const double t0 = board->Now() + 0.3;
    const double pulses[] = {t0, t0 + 0.4};
    for (double p : pulses)
        board->ScriptInputPulse(kTrigger1, p);
    const std::pair<int, double> spikes[] = {{1, 0.005}, {2, 0.02}, {1, 0.04}, {2, 0.08},
                                             {1, 0.12},  {2, 0.43}, {1, 0.46}};
    for (const auto& [fibre, at] : spikes)
        board->ScriptSpike(0, fibre, t0 + at);
    const std::size_t expected = std::size(spikes);
    ASSERT_TRUE(RunBoardTo(t0 + 0.5, *clock, *board));
    ASSERT_TRUE(kivex_test::WaitFor(
        [&] { return window->GetPrimaryDisplay()->Display().GetCount() >= static_cast<int>(expected); }));
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !window->IsDraining(); }));

    const auto truth = board->TrueSpikes(0);
    ASSERT_EQ(truth.size(), expected);
    const auto stored = Elements(live, window->GetMainShortcut());
    ASSERT_EQ(stored.size(), expected);
    std::vector<std::uint32_t> fibre2, inLatency;
    for (std::size_t i = 0; i < expected; ++i)
    {
        SCOPED_TRACE(i);
        const CWaveformElement* e = stored[i];
        const double crossing =
            truth[i].time + dapsim::SpikeCrossingOffset(options.nerve.fibres[truth[i].fibre - 1], kLevel);
        EXPECT_NEAR(e->GetTriggerTime(), crossing, 0.1e-3);
        EXPECT_EQ(e->GetSourceCode(), truth[i].fibre);
        EXPECT_EQ(e->GetCount(), std::lround(3e-3 / e->GetPeriod()));
        // The board's sample at the detection point is in the element where the detection lies.
        const int at = static_cast<int>(std::lround((e->GetTriggerTime() - e->GetStartTime()) / e->GetPeriod()));
        EXPECT_EQ(e->SampleValue(at), static_cast<float>(e->GetSourceValue()));
        if (truth[i].fibre == 2)
            fibre2.push_back(e->GetID());
        for (double p : pulses)
            if (e->GetTriggerTime() - p >= 0.010 && e->GetTriggerTime() - p <= 0.050)
                inLatency.push_back(e->GetID());
    }
    EXPECT_EQ(fibre2.size(), 3u);
    EXPECT_EQ(inLatency.size(), 3u);
    EXPECT_EQ(window->GetFilter(0)->GetShortcut()->GetSubstream(true)->GetElementIDs(), fibre2);
    EXPECT_EQ(window->GetFilter(1)->GetShortcut()->GetSubstream(true)->GetElementIDs(), inLatency);
    EXPECT_EQ(window->GetFilter(0)->GetDisplay()->Display().GetCount(), 3);

    window->Shutdown(1);
    delete window;
    dap.Stop();
    dapsim::InstallBoard(nullptr);
    CV7RunData::SetLive(nullptr);
}

// A first run on the program's own board, as a new user makes it: "Positive Crossing", then window 1 switched on
// where it first stands. The window passes the board's spikes, and is drawn as short bars of its own colour
// that the mouse takes by their ends.
TEST(EndToEnd, OnTheProgramsBoardAWindowSwitchedOnWhereItFirstStandsPassesItsSpikes)
{
    kivex_test::AppEnvironment env;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    dapsim::InstallBoard(nullptr);
    ConfigureOneDiscriminatorRoutine();
    CVDAP dap;
    ASSERT_TRUE(dap.Start());
    const std::shared_ptr<dapsim::CSimDapBoard> board = dapsim::InstalledBoard();
    ASSERT_NE(board, nullptr);
    CDiscriminatorDlg* window = OpenBoardDiscriminator(dap);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CDiscrimChildDlg& display = *window->GetPrimaryDisplay();
    window->SelectTrigger(DiscrimTrigger::PositiveCrossing);
    QTest::mouseClick(platform::FindControl<CCWButton>(&display, IDC_WINDOW_SWITCH_1), Qt::LeftButton);
    CCWGraph& graph = display.Graph();
    ASSERT_TRUE(graph.GetCursorEnabled(5));
    ASSERT_TRUE(BoardTookTheConfiguration(*window, *board));

    const double t0 = board->Now() + 0.2;
    for (int k = 0; k < 3; ++k)
        board->ScriptSpike(0, 1, t0 + 0.1 * k);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return display.Display().GetCount() >= 3; }));

    // Short bars at the window's two levels, in a colour that is neither the cursors' nor the average's.
    for (int cursor : {5, 6})
    {
        EXPECT_EQ(graph.GetCursorCrosshairStyle(cursor), CWCrosshair::Bar);
        EXPECT_EQ(graph.GetCursorColor(cursor), CDisplayCursors::kWindowColor);
    }
    EXPECT_NE(CDisplayCursors::kWindowColor, graph.GetCursorColor(1));
    EXPECT_NE(CDisplayCursors::kWindowColor, CSpikeDisplay::kAverageColor);
    // The bar's end takes the mouse and moves the window; the same level far from the bar takes nothing.
    const CWMapping m = graph.Mapping();
    const QPoint bar(static_cast<int>(m.PixelX(graph.GetCursorX(5))), static_cast<int>(m.PixelY(graph.GetCursorY(5))));
    const double x5 = graph.GetCursorX(5);
    QTest::mousePress(&graph, Qt::LeftButton, {}, bar - QPoint(40, 0));
    QTest::mouseMove(&graph, bar + QPoint(-40, 20));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, bar + QPoint(-40, 20));
    EXPECT_EQ(graph.GetCursorX(5), x5);
    QTest::mousePress(&graph, Qt::LeftButton, {}, bar + QPoint(6, 0));
    QTest::mouseMove(&graph, bar + QPoint(26, 10));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, bar + QPoint(26, 10));
    EXPECT_GT(graph.GetCursorX(5), x5);
    EXPECT_EQ(display.Cursors().GetCursorX(6), display.Cursors().GetCursorX(5));

    window->Shutdown(1);
    delete window;
    dap.Stop();
    dapsim::InstallBoard(nullptr);
    CV7RunData::SetLive(nullptr);
}

TEST(EndToEnd, TheWindowSaysOnceThatTheBoardsRoutinesStopped)
{
    kivex_test::AppEnvironment env;
    auto board = std::make_shared<dapsim::CSimDapBoard>();
    dapsim::InstallBoard(board);
    ConfigureOneDiscriminatorRoutine();
    CVDAP dap;
    ASSERT_TRUE(dap.Start());
    CDiscriminatorDlg* window = OpenBoardDiscriminator(dap);
    ASSERT_NE(window->GetChannel(), nullptr);
    ASSERT_TRUE(window->GetChannel()->IsInUse());
    EXPECT_EQ(window->GetRoutineStoppedText(), "");

    board->Halt();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !window->GetRoutineStoppedText().empty(); }));
    EXPECT_EQ(window->GetRoutineStoppedText(), "The DAP board's routines stopped: no more spikes come from the "
                                               "board. Restart the board to go on.");

    // Closing does not wait for an answer that will never come, nor say that it could not close.
    platform::MessageBoxResponder boxes;
    window->Shutdown(1);
    EXPECT_TRUE(boxes.Texts().empty());
    delete window;
    dap.Stop();
    dapsim::InstallBoard(nullptr);
}
