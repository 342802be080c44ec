// The latency tool: measurements from From to To firings, their limits, the list and its copy text; the window
// on the program's real trigger lines.
#include "../devices/DeviceTestSupport.h"
#include "TestSupport.h"

#include "app_core/AppInterfaces.h"
#include "discrimination/LatencyDlg.h"
#include "discrimination/LatencyMeasurement.h"
#include "platform/qt/Controls.h"
#include "shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
// Two lines' pending firings as one listener of each sees them.
class FakeLines : public ILatencyLines
{
public:
    void ClearFromPending() override { from.clear(); }
    // An empty list answers -1, as ToTimeAfter does when nothing matches, so the tests keep their
    // firing times at zero or above.
    double NextFromTime() override { return from.empty() ? -1.0 : from.front(); }
    // Returns the first match in stored order, so a test must list the times ascending. Inclusive
    // decides a firing at exactly t: with 20.0 and 20.012 pending, a search from 20.0 gives 20.0
    // when inclusive and 20.012 when not.
    double ToTimeAfter(double t, bool inclusive) override
    {
        for (double time : to)
            if (inclusive ? time >= t : time > t)
                return time;
        return -1.0;
    }
    void ClearToPending() override { to.clear(); }

    std::vector<double> from;
    std::vector<double> to;
};

// The count is a double because a limit may carry a fraction; one case passes 2.9. The 1.0 seconds
// only fills the field of the other limit type.
LatencyLimits CountLimit(double n, bool autoreset = false)
{
    return LatencyLimits{static_cast<int>(LatencyLimitType::Count), n, 1.0, autoreset};
}

LatencyLimits TimeLimit(double seconds)
{
    return LatencyLimits{static_cast<int>(LatencyLimitType::Time), 1.0, seconds, false};
}

struct LimitCase
{
    const char* name;
    LatencyLimits limits;
    std::vector<double> toOffsets; // seconds after the From firing at t = 20
    // The clock reading handed to OnTimer, on the same scale as the From firing at 20.
    double now;
    std::string line;
    bool stopped;
};

TEST(LatencyMeasurementTest, LimitsDecideTheLineAndTheStop)
{
    const std::vector<double> four{0.012, 0.040, 0.055, 0.080};
    // The time cases turn on two bounds. With a limit of 0.05 s, 12 and 40 ms are listed and 55 ms
    // ends the measurement. With no To firing at all it runs on until 20 + 0.05 + 0.5 = 20.55, so
    // 20.5 still runs and 20.551 has stopped. A count of 2.9 acts as 2.
    const LimitCase cases[] = {
        {"count 3", CountLimit(3), four, 20.1, "1: 12.0; 40.0; 55.0", true},
        {"count 5 not reached", CountLimit(5), four, 20.1, "1: 12.0; 40.0; 55.0; 80.0", false},
        {"count truncated", CountLimit(2.9), four, 20.1, "1: 12.0; 40.0", true},
        {"time 50 ms", TimeLimit(0.05), four, 20.1, "1: 12.0; 40.0", true},
        {"time, nothing yet", TimeLimit(0.05), {}, 20.5, "", false},
        {"time, silence past limit + 0.5 s", TimeLimit(0.05), {}, 20.551, "", true},
        {"firing at the From time", CountLimit(1), {0.0}, 20.0, "1: 0.0", true},
    };
    for (const LimitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeLines lines;
        CLatencyMeasurement m(lines);
        m.SetLimits(c.limits);
        lines.to = {19.0}; // before Reset: dropped with the arming
        m.Reset();
        EXPECT_TRUE(lines.to.empty());
        lines.to = {19.99}; // before the From firing: never counted
        lines.from = {20.0};
        ASSERT_TRUE(m.OnFromFired());
        for (double offset : c.toOffsets)
            lines.to.push_back(20.0 + offset);
        // One timer call has to take in all the pending To firings, since no second call follows
        // before the checks.
        m.OnTimer(c.now);
        EXPECT_EQ(m.GetLines().front(), c.line);
        EXPECT_EQ(m.IsRunning(), !c.stopped);
    }
}

TEST(LatencyMeasurementTest, AutoresetArmsTheNextNumberedLine)
{
    FakeLines lines;
    CLatencyMeasurement m(lines);
    m.SetLimits(CountLimit(3, true));
    m.Reset();
    lines.from = {5.0};
    ASSERT_TRUE(m.OnFromFired());
    lines.to = {5.012, 5.040, 5.055, 5.080};
    m.OnTimer(5.1);
    ASSERT_EQ(m.GetLines().size(), 2u);
    EXPECT_EQ(m.GetLines()[0], "2:");
    EXPECT_EQ(m.GetLines()[1], "1: 12.0; 40.0; 55.0");
    EXPECT_TRUE(m.IsRunning());
    EXPECT_FALSE(m.IsCollecting());
    EXPECT_TRUE(lines.from.empty());
}

TEST(LatencyMeasurementTest, ResetWhileWaitingStopsAndKeepsThePlaceholder)
{
    FakeLines lines;
    CLatencyMeasurement m(lines);
    m.Reset();
    // The second Reset acts as a stop because the first is still waiting for its From firing. The
    // later firing is then refused.
    m.Reset();
    EXPECT_FALSE(m.IsRunning());
    ASSERT_EQ(m.GetLines().size(), 1u);
    EXPECT_EQ(m.GetLines()[0], "1:");
    lines.from = {1.0};
    EXPECT_FALSE(m.OnFromFired());
    m.Clear();
    m.Reset();
    EXPECT_EQ(m.GetLines().front(), "1:");
}

TEST(LatencyMeasurementTest, ListKeepsTwoHundredLinesAndCopiesAsTabs)
{
    FakeLines lines;
    CLatencyMeasurement m(lines);
    m.SetLimits(CountLimit(2));
    for (int i = 0; i < 205; ++i)
    {
        // Each round reaches its limit of two and stops, so this Reset arms a new line instead of
        // stopping a waiting one.
        m.Reset();
        lines.from = {1.0};
        m.OnFromFired();
        lines.to = {1.0015, 1.003};
        m.OnTimer(1.1);
    }
    // Of 205 lines the oldest five are dropped, while the numbering runs on to 205.
    EXPECT_EQ(m.GetLines().size(), 200u);
    EXPECT_EQ(m.GetLines().front(), "205: 1.5; 3.0");
    // Fourteen characters are exactly the first copied line with its newline. The colon and
    // semicolons turn into tabs, and the space before each value stays.
    EXPECT_EQ(m.GetCopyText().substr(0, 14), "205\t 1.5\t 3.0\n");
}

class ClipboardUi : public IKivexAppUi
{
public:
    void ShowStatusBox(const std::string&, int, int) override {}
    void HideStatusBox() override {}
    bool CopyTextToClipboard(const std::string& text) override
    {
        clipboard = text;
        return true;
    }
    bool GetClipboardText(std::string& text) override
    {
        text = clipboard;
        return true;
    }
    void OpenFolder(const std::string&) override {}

    std::string clipboard;
};

// The window on the real trigger lines: a test thread fires them as a stimulator and a discriminator would.
class LatencyDlgTest : public ::testing::Test
{
protected:
    LatencyDlgTest() { m_env.App().SetUi(&m_ui); }
    // The UI is detached here because m_ui, declared last, is destroyed before m_env, which would
    // otherwise keep a dangling pointer.
    ~LatencyDlgTest() override { m_env.App().SetUi(nullptr); }

    kivex_test::AppEnvironment m_env;
    TestDeviceServices m_services;
    ClipboardUi m_ui;
};

TEST_F(LatencyDlgTest, MeasuresFiringsOfTheRealLinesAndSavesItsSettings)
{
    // Written before the window opens, so that it starts with them. 2 and 5 are the indices of the
    // lines fired below.
    m_env.App().WriteSettingInt("Latency", "From Event", 2);
    m_env.App().WriteSettingInt("Latency", "To Event", 5);
    m_env.App().WriteSettingDouble("Latency", "Count Limit", 3);
    CLatencyDlgList list;
    CLatencyDlg* dlg = list.Open(nullptr);
    auto* state = dlg->findChild<QLabel*>("state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), "Press Reset to start.") << "a new window records nothing until Reset";
    auto* reset = platform::FindControl<QPushButton>(dlg, CLatencyDlg::IDC_RESET);
    reset->click();
    EXPECT_EQ(state->text(), "Waiting for the lines' firings.");
    auto* items = platform::FindControl<QListWidget>(dlg, CLatencyDlg::IDC_LIST);
    std::thread first([this] {
        m_services.m_lines[5].Fire(99.0); // the To line before the From firing
        m_services.m_lines[2].Fire(100.0);
        m_services.m_lines[5].Fire(100.012);
    });
    // The join ends the firing, not the window's handling of it, so the list is polled for its
    // text.
    first.join();
    // Once latencies are listed the window no longer says it waits.
    ASSERT_TRUE(kivex_test::WaitFor([&] { return items->count() > 0 && items->item(0)->text() == "1: 12.0"; }));
    EXPECT_EQ(state->text(), "Measuring since the From line fired.");
    std::thread stimulator([this] {
        // 12 ms is already listed, so 40 and 55 ms complete the count of three and 80 ms is left
        // out.
        for (double latency : {0.040, 0.055, 0.080})
            m_services.m_lines[5].Fire(100.0 + latency);
    });
    stimulator.join();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !dlg->GetMeasurement().IsRunning(); }));
    EXPECT_EQ(items->item(0)->text().toStdString(), "1: 12.0; 40.0; 55.0");
    EXPECT_FALSE(dlg->IsTimerActive());
    EXPECT_EQ(state->text(), "Press Reset to start.");
    platform::FindControl<QPushButton>(dlg, CLatencyDlg::IDC_COPY)->click();
    EXPECT_EQ(m_ui.clipboard, "1\t 12.0\t 40.0\t 55.0\n");

    list.Open(nullptr);
    EXPECT_EQ(list.GetWindows().size(), 2u);
    list.CloseAll();
    EXPECT_TRUE(list.GetWindows().empty());
    // The default of 0 differs from each expected value, so a setting that is absent fails the
    // check.
    EXPECT_EQ(m_env.App().GetSettingInt("Latency", "From Event", 0), 2);
    EXPECT_EQ(m_env.App().GetSettingInt("Latency", "To Event", 0), 5);
    EXPECT_EQ(m_env.App().GetSettingDouble("Latency", "Count Limit", 0), 3.0);
}

TEST_F(LatencyDlgTest, ToolsMenuOpensAnotherWindowEachTimeAndClosingTheFrameClosesThem)
{
    // Declared before the frame, whose hooks refer to it, so it outlives the frame.
    CLatencyDlgList list;
    FrameHooks hooks;
    hooks.openLatencyMeasurement = [&list] { list.Open(nullptr); };
    hooks.closeToolWindows = [&list] { list.CloseAll(); };
    CMainFrame frame(nullptr, hooks);
    // The action is found by its object name, which is the command number as text.
    QAction* command = frame.GetToolsMenu()->findChild<QAction*>(QString::number(32915));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "New Latency Measurement...");
    command->trigger();
    command->trigger();
    command->trigger();
    ASSERT_EQ(list.GetWindows().size(), 3u);
    EXPECT_EQ(list.GetWindows()[0]->windowTitle(), "Latency Measurement");
    list.GetWindows()[0]->close(); // the close box: that window goes
    EXPECT_EQ(list.GetWindows().size(), 2u);
    // The closed window has left the list, so index 0 is now the next one.
    CLatencyDlg* escaped = list.GetWindows()[0];
    escaped->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(escaped->focusWidget() ? escaped->focusWidget() : escaped, Qt::Key_Escape); // Escape too
    EXPECT_EQ(list.GetWindows().size(), 1u);
    frame.close();
    EXPECT_TRUE(list.GetWindows().empty());
}

TEST_F(LatencyDlgTest, ClearingTheLinesStopsTheMeasurement)
{
    CLatencyDlgList list;
    CLatencyDlg* dlg = list.Open(nullptr);
    platform::FindControl<QPushButton>(dlg, CLatencyDlg::IDC_RESET)->click();
    ASSERT_TRUE(dlg->GetMeasurement().IsRunning());
    // The window is armed but nothing has fired, so the stop can come only from the line being
    // cleared.
    m_services.m_lines[0].Reset();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !dlg->GetMeasurement().IsRunning(); }));
    list.CloseAll();
}
} // namespace
