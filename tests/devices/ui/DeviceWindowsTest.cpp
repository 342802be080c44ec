#include "devices/DapInterfaceDlg.h"
#include "devices/KivexDevice.h"
#include "devices/SoftTriggerCtrl.h"

#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "FramedWindow.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/qt/Controls.h"
#include "res/DevicesResource.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

// Each test begins with a running board. The dialog takes no CVDAP as an argument and finds it
// through the services, so m_pDap must be set before a dialog is built.
class DapConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_services.m_pDap = &m_dap;
        ASSERT_TRUE(m_dap.Start());
    }
    // Some tests have already stopped the board by this point, so a second Stop must do no harm.
    void TearDown() override { m_dap.Stop(); }
    QPlainTextEdit* Output(CDapInterfaceDlg& dlg)
    {
        return platform::FindControl<QPlainTextEdit>(&dlg, IDC_DAP_OUTPUT);
    }

    AppEnvironment m_env;
    TestDeviceServices m_services;
    platform::MessageBoxResponder m_boxes;
    std::shared_ptr<FakeDapClient> m_board = std::make_shared<FakeDapClient>();
    // Built from m_board, which therefore has to be declared above it.
    CVDAP m_dap{m_board};
};

TEST_F(DapConsoleTest, ShowsEarlierLinesAtOnceAndAppendsLaterOnes)
{
    m_board->PushLine("first");
    m_board->PushLine("second");
    // Both lines must be waiting before the dialog is built, because the test is about what it
    // shows straight away, with no later update.
    ASSERT_TRUE(WaitFor([&] { return m_dap.GetTextLines().GetCount() == 2; }));
    CDapInterfaceDlg dlg;
    EXPECT_EQ(Output(dlg)->toPlainText(), "first\nsecond\n");

    platform::FindControl<QPushButton>(&dlg, IDC_DAP_CLEAR)->click();
    EXPECT_EQ(Output(dlg)->toPlainText(), "");
    platform::FindControl<QLineEdit>(&dlg, IDC_DAP_COMMAND)->setText("ECHO");
    platform::FindControl<QPushButton>(&dlg, IDC_DAP_SEND)->click();
    EXPECT_EQ(m_board->SysInLines().back(), "ECHO");
    // The reply goes through the worker and the dialog's own update, so it is waited for. It
    // stands alone in the output because Clear removed the earlier lines.
    EXPECT_TRUE(WaitFor([&] { return Output(dlg)->toPlainText() == "ECHO done\n"; }));
    // The command stays in the box after sending, ready to be sent again.
    EXPECT_EQ(platform::FindControl<QLineEdit>(&dlg, IDC_DAP_COMMAND)->text(), "ECHO");
}

TEST_F(DapConsoleTest, EmptyCommandIsSentAsAnEmptyLine)
{
    CDapInterfaceDlg dlg;
    dlg.OnSend();
    // The last line was START from SetUp, so an empty last line shows that one was really written.
    EXPECT_EQ(m_board->SysInLines().back(), "");
}

TEST_F(DapConsoleTest, LinesThatWouldStopTheRunningBoardAreRefusedWithTheReason)
{
    CDapInterfaceDlg dlg;
    auto* command = platform::FindControl<QLineEdit>(&dlg, IDC_DAP_COMMAND);
    // The samples cover capitals, leading blanks and a command with an argument. The first word is
    // compared as a whole, which is why STOPWATCH passes further down.
    for (const char* line : {"STOP", "  stop", "Reset", "ERASE ALL"})
    {
        SCOPED_TRACE(line);
        m_boxes.Clear();
        // Counting the lines before and after shows that nothing was written, whatever the last
        // line happens to be.
        const std::size_t sent = m_board->SysInLines().size();
        command->setText(line);
        dlg.OnSend();
        EXPECT_EQ(m_board->SysInLines().size(), sent);
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_NE(m_boxes.Texts()[0].find("would stop the routines that Kivex runs on the DAP board"),
                  std::string::npos);
        // What stops the board now: the preference alone takes effect only at the next start.
        EXPECT_NE(m_boxes.Texts()[0].find("To stop the board, close Kivex (File > Exit)"), std::string::npos)
            << m_boxes.Texts()[0];
    }
    // Other lines go to the board, and so does STOP once the program's routines no longer run.
    for (const char* line : {"TIME", "STOPWATCH"})
    {
        command->setText(line);
        dlg.OnSend();
        EXPECT_EQ(m_board->SysInLines().back(), line);
    }
    m_dap.Stop();
    command->setText("STOP");
    dlg.OnSend();
    // Still the one box from "ERASE ALL", the last pass that cleared them. TIME, STOPWATCH and the
    // final STOP added none.
    EXPECT_EQ(m_boxes.Count(), 1u);
}

// The board reads a line break as the end of a command: a pasted "TIME\nSTOP" is two lines to it.
TEST_F(DapConsoleTest, ALineWithALineBreakOrAnotherControlCharacterIsNeverSent)
{
    // Each line of the text is judged by its own first word, so a stopping command is found after
    // a break too. TIME and MEMORY stop nothing, yet OnSend refuses them together because of the
    // break itself.
    EXPECT_TRUE(CDapInterfaceDlg::StopsTheBoard("TIME\nSTOP"));
    EXPECT_TRUE(CDapInterfaceDlg::StopsTheBoard("TIME\r\nreset 1"));
    EXPECT_FALSE(CDapInterfaceDlg::StopsTheBoard("TIME\nMEMORY"));
    CDapInterfaceDlg dlg;
    auto* command = platform::FindControl<QLineEdit>(&dlg, IDC_DAP_COMMAND);
    // A tab is a blank to the board, not a control of the line.
    command->setText("TIME\t1");
    dlg.OnSend();
    EXPECT_EQ(m_board->SysInLines().back(), "TIME\t1");
    // The running pass comes first because nothing starts the board again. Unlike a plain STOP,
    // control characters are refused in both states.
    for (bool running : {true, false})
    {
        if (!running)
            m_dap.Stop();
        // A hex escape in C++ runs on through every hex digit that follows. "\x1bSTOP" works
        // because S is not one; a letter from A to F there would become part of the character.
        for (const char* line : {"TIME\nSTOP", "TIME\rSTOP", "TIME\r\nMEMORY", "TIME\x1bSTOP", "HELP\t\x7f"})
        {
            SCOPED_TRACE(::testing::PrintToString(line) + (running ? " running" : " stopped"));
            m_boxes.Clear();
            const std::size_t sent = m_board->SysInLines().size();
            command->setText(line);
            dlg.OnSend();
            EXPECT_EQ(m_board->SysInLines().size(), sent);
            ASSERT_EQ(m_boxes.Count(), 1u);
        }
    }
}

// A configuration that records what the window asks of it.
class RecordingConfiguration : public IDeviceConfiguration
{
public:
    // The list belongs to the test and is held by reference, so it must outlive the configuration
    // and the window that owns it.
    explicit RecordingConfiguration(std::vector<std::string>& calls) : m_calls(calls) {}
    bool DoModal() override
    {
        m_calls.push_back("DoModal");
        // Plays the user's choice: true is OK, false is Cancel. No dialog appears.
        return m_bAccept;
    }
    void SaveSettings(const std::string& section) override { m_calls.push_back("Save " + section); }
    void LoadSettings(const std::string& section) override { m_calls.push_back("Load " + section); }
    std::string GetOutputPortName() const override { return {}; }
    void SetOutputPortName(const std::string&) override {}
    std::string GetAnalogInputName() const override { return {}; }
    void SendConfiguration(CRoutineCommChannel&) override {}
    std::vector<std::string>& m_calls;
    bool m_bAccept = true;
};

// The window and its configuration write to the same list, so the order of calls between the two
// can be checked. Connect and Disconnect only record, so no board is needed.
class TestDeviceWindow : public CKivexDevice
{
public:
    TestDeviceWindow(const CToolIdentity& identity, std::vector<std::string>& calls)
        : CKivexDevice(identity, 100, std::make_unique<RecordingConfiguration>(calls)), m_calls(calls)
    {
    }
    void Connect(bool wait) override { m_calls.push_back(wait ? "Connect wait" : "Connect"); }
    void Disconnect(bool wait) override { m_calls.push_back(wait ? "Disconnect wait" : "Disconnect"); }
    std::string GetTypeName() const override { return "Test"; }
    void SendConfiguration() override { m_calls.push_back("Send"); }
    std::vector<std::string>& m_calls;
};

// The tests expect these values to give the settings section "0_1_Spikes". Tool type and host
// device are both 1, so the section name does not show which of them is used.
CToolIdentity Identity()
{
    CToolIdentity identity;
    identity.m_strName = "Spikes";
    identity.m_nToolType = 1;
    identity.m_nHostDevice = 1;
    identity.m_nIndex = 0;
    return identity;
}

TEST(DeviceWindowTest, MessagesReachTheirOperations)
{
    AppEnvironment env;
    std::vector<std::string> calls;
    TestDeviceWindow window(Identity(), calls);
    // Each message is paired with the result it must return. The first three add one call each to
    // the list, and WM_CONFIGURE_STIM adds the other five.
    const std::pair<UINT, LRESULT> messages[] = {
        {WM_LIVE_DOC_NEW, 1}, {WM_LIVE_DOC_CLOSING, 1}, {WM_RESEND_CONFIG, 0}, {WM_CONFIGURE_STIM, 1}};
    for (auto [message, result] : messages)
        EXPECT_EQ(platform::SendMessage(window.GetHandle(), message), result);
    // Configuring saves, reconnects and resends what the dialog accepted.
    EXPECT_EQ(calls, (std::vector<std::string>{"Connect", "Disconnect", "Send", "DoModal", "Save 0_1_Spikes",
                                               "Disconnect wait", "Connect wait", "Send"}));
    // Cancel changes nothing: no save, and a running run is not stopped by a reconnection.
    calls.clear();
    // The cast holds because TestDeviceWindow's constructor always passes a RecordingConfiguration
    // to its base.
    static_cast<RecordingConfiguration*>(window.GetConfiguration())->m_bAccept = false;
    EXPECT_EQ(platform::SendMessage(window.GetHandle(), WM_CONFIGURE_STIM), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"DoModal"}));
    EXPECT_EQ(platform::SendMessage(window.GetHandle(), WM_UPDATE_TITLE), 1);
    EXPECT_EQ(window.windowTitle(), "Spikes");
}

TEST(DeviceWindowTest, OnlyPositionsOnOrRightOfThePrimaryMonitorAreRestored)
{
    AppEnvironment env;
    std::vector<std::string> calls;
    EXPECT_FALSE(LoadDeviceWindowPosition("0_1_Spikes").has_value());
    // The arguments are top, then left. A left edge of -1200 lies on a monitor to the left of the
    // primary one, so the position is stored but not given back.
    SaveDeviceWindowPosition("0_1_Spikes", 40, -1200);
    EXPECT_FALSE(LoadDeviceWindowPosition("0_1_Spikes").has_value());
    SaveDeviceWindowPosition("0_1_Spikes", 40, 120);
    TestDeviceWindow window(Identity(), calls);
    window.LoadSettings();
    // QPoint takes x first, so the stored top 40 and left 120 come back as (120, 40).
    EXPECT_EQ(window.pos(), QPoint(120, 40));
    EXPECT_EQ(calls.back(), "Load 0_1_Spikes");
}

TEST(DeviceWindowTest, OpensWhollyOnTheScreenAtItsStoredPosition)
{
    AppEnvironment env;
    std::vector<std::string> calls;
    TestDeviceWindow window(Identity(), calls);
    window.resize(200, 100);
    const QRect area = window.screen()->availableGeometry();
    // Stored while a wider screen or a second monitor was attached.
    SaveDeviceWindowPosition("0_1_Spikes", area.bottom() - 20, area.right() - 50);
    window.CreateDeviceWindow();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().x();
    EXPECT_EQ(window.windowTitle(), "Spikes");
    // Opening the window loads its settings but does not connect to the board.
    EXPECT_EQ(calls, (std::vector<std::string>{"Load 0_1_Spikes"}));
}

// A device window laid out at a fixed size, as the discriminator is, comes back with its frame exactly where it was
// closed, opening after opening. Under a window manager (KIVEX_TEST_FRAMED set) the frame is real and the test waits
// for it; elsewhere the window has none and the stored values make the round trip.
TEST(DeviceWindowTest, ReopensWithItsFrameWhereItWasClosed)
{
    AppEnvironment env;
    SaveDeviceWindowPosition("0_1_Spikes", 229, 300);
    // Each opening starts from what the previous one saved. An error as small as the width of the
    // frame would therefore add up and show by the third pass.
    for (int opening = 1; opening <= 3; ++opening)
    {
        SCOPED_TRACE(opening);
        std::vector<std::string> calls;
        TestDeviceWindow window(Identity(), calls);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QPushButton("Connect the routine", &window));
        layout->setSizeConstraint(QLayout::SetFixedSize);
        window.CreateDeviceWindow();
        ASSERT_TRUE(kivex_test::WaitForFramedWindow(window));
        // Read only after the wait, since the frame's size is not known before the window manager
        // has added it.
        const QRect frame = window.frameGeometry();
        EXPECT_EQ(std::make_pair(frame.top(), frame.left()), std::make_pair(229, 300));
        window.SaveSettings();
        EXPECT_EQ(LoadDeviceWindowPosition("0_1_Spikes"), std::make_pair(229, 300));
    }
}

// The handle is registered for exactly as long as the object lives, so no message can reach a
// listener that is gone.
class TriggerListener : public platform::IMessageTarget
{
public:
    TriggerListener() : m_hWnd(platform::RegisterWindow(this)) {}
    ~TriggerListener() override { platform::UnregisterWindow(m_hWnd); }
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_TRIGGER_FIRED)
            m_lines.push_back(static_cast<int>(wParam));
        return 0;
    }
    HWND m_hWnd;
    std::vector<int> m_lines;
};

TEST(SoftTriggerCtrlTest, ListensToTheChosenLineUntilDisabled)
{
    AppEnvironment env;
    TestDeviceServices services;
    // The services and the listener are declared before the control and so outlive it.
    TriggerListener listener;
    CSoftTriggerCtrl ctrl;
    ctrl.SetNotifyWindow(listener.m_hWnd);
    ctrl.FillList();
    // "Disable" comes first, followed by eight trigger lines, so the entry for a line is one place
    // further down than its number.
    ASSERT_EQ(ctrl.count(), 9);
    EXPECT_EQ(ctrl.itemText(0), "Disable");
    EXPECT_EQ(ctrl.itemText(8), "Profile synch");
    int changed = 0;
    QObject::connect(&ctrl, &CSoftTriggerCtrl::triggerChanged, [&] { ++changed; });

    ctrl.SelectTrigger(2);
    EXPECT_EQ(ctrl.GetSelectedTrigger(), 2);
    ctrl.Fire(4.5);
    // The notification is queued, so it reaches the listener only when messages are pumped.
    platform::PumpMessages();
    EXPECT_EQ(listener.m_lines, std::vector<int>{2});
    EXPECT_EQ(ctrl.GetNextTime(), 4.5);
    // With true, a firing at exactly the given time counts as found.
    EXPECT_EQ(ctrl.FindTimeAfter(4.5, true), 4.5);

    ctrl.SelectTrigger(-1);
    EXPECT_EQ(ctrl.GetSelectedTrigger(), -1);
    EXPECT_EQ(ctrl.GetNextTime(), -1.0);
    // Fired on the line itself, since the control no longer has one selected. The pump gives a
    // stray notification the chance to arrive before the count is checked.
    services.m_lines[2].Fire(5.0);
    platform::PumpMessages();
    EXPECT_EQ(listener.m_lines.size(), 1u); // no longer listening
    EXPECT_EQ(changed, 2);
}
} // namespace
