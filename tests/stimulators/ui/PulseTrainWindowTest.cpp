// The pulse-train stimulator window offscreen, over a host device whose routines answer from a thread of their
// own: a new tool's defaults, axis and cursor rules, button colours, and the definitions dialog's lists and its
// edits during a run.
#include "stimulators/PulseTrainStimDlg.h"

#include "FeedEdits.h"
#include "FeedTexts.h"
#include "StoredExtremes.h"
#include "FileDialogAnswer.h"
#include "TestSupport.h"
#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/MessagePair.h"
#include "discrimination/SpikeHistory.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "res/ProfileResource.h"
#include "res/PulseTrainResource.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "stimulators/GenericStimConfigDlg.h"
#include "stimulators/PulseTrainDefDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace
{
using platform::FindControl;

// A host device whose control and analog-input routines accept every opening and closing, start the first
// block of a run at once, and keep what the window sent.
class AnsweringDevice : public CKivexHostDevice
{
public:
    AnsweringDevice()
    {
        m_control = AddRoutineChannel(RoutineKind::Control);
        m_input = AddRoutineChannel(RoutineKind::AnalogInput);
        m_thread = std::thread([this] { Serve(); });
    }
    ~AnsweringDevice() override
    {
        m_stop = true;
        m_thread.join();
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "NI DAQ"; }
    bool Stop() override { return true; }
    bool IsRunning() const override { return true; }

    std::vector<MessageHeader> Sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    // Nothing waits for the routines and they are between two looks at their queues.
    bool Settled() const { return !m_busy && !m_control->HasRoutineMessages() && !m_input->HasRoutineMessages(); }
    void ClearSent()
    {
        std::lock_guard lock(m_mutex);
        m_sent.clear();
    }
    // The routine of this channel leaves the window's openings unanswered; none: every routine answers.
    void LeaveOpeningsUnanswered(CRoutineCommChannel* channel) { m_unanswering = channel; }
    // The routines stop as a board's do when it loses them: they answer nothing more, and their channels say so.
    void StopRoutines()
    {
        m_routinesStopped = true;
        for (CRoutineCommChannel* channel : {m_control, m_input})
            channel->MarkRoutineStopped();
    }

private:
    void Serve()
    {
        while (!m_stop)
        {
            m_busy = true;
            bool idle = true;
            for (CRoutineCommChannel* channel : {m_control, m_input})
                while (auto m = channel->GetRoutineMessage())
                {
                    idle = false;
                    Answer(*channel, *m);
                }
            m_busy = false;
            if (idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Answer(CRoutineCommChannel& channel, CMessagePair& m)
    {
        const MessageHeader& h = m.Header();
        {
            std::lock_guard lock(m_mutex);
            m_sent.push_back(h);
            TRIAL_TAG tag{};
            if (h.type == routine_msg::TrialRecord && h.length == sizeof tag)
            {
                std::memcpy(&tag, m.GetPayload(), sizeof tag);
                if (tag.firstRecord && h.GetInt(24))
                    m_firstIndex = tag.moduleIndex;
            }
        }
        MessageHeader reply;
        if (m_routinesStopped || (h.type == routine_msg::OpenClose && h.GetInt(16) && &channel == m_unanswering.load()))
            return;
        if (h.type == routine_msg::OpenClose)
        {
            // As every routine answers: a copy of the request's header, which names the request.
            reply = h;
            reply.type = h.GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
        }
        else if (h.type == routine_msg::StartRun)
        {
            reply = MessageHeader::Make(routine_msg::ModuleStarted);
            reply.SetInt(16, m_firstIndex);
            reply.SetInt(48, 1);
        }
        else if (h.type == routine_msg::StopRun)
            reply = MessageHeader::Make(routine_msg::RunStopped);
        else
            return;
        channel.RoutineSend(reply, nullptr, true);
    }

    CRoutineCommChannel* m_control;
    CRoutineCommChannel* m_input;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::atomic<CRoutineCommChannel*> m_unanswering{nullptr};
    std::atomic<bool> m_routinesStopped{false};
    std::mutex m_mutex;
    std::vector<MessageHeader> m_sent;
    int m_firstIndex = 0;
};

class PulseTrainWindow : public ::testing::Test
{
protected:
    PulseTrainWindow()
    {
        env.App().SetHostDeviceFactory([this](int) -> IKivexHostDevice* {
            auto owned = std::make_unique<AnsweringDevice>();
            device = owned.get();
            return new CHostDeviceAdapter(std::move(owned));
        });
        env.App().GetHostDevice(2);
    }
    ~PulseTrainWindow() override { Close(); }

    CPulseTrainStimDlg& Open()
    {
        window = new CPulseTrainStimDlg(identity, PulseTrainContext{});
        window->CreateDeviceWindow();
        return *window;
    }
    void Close()
    {
        if (!window)
            return;
        window->Shutdown(1);
        delete window;
        window = nullptr;
    }
    template <typename W>
    W* Control(int id)
    {
        return FindControl<W>(window, id);
    }
    // What the routines got once they took everything sent so far.
    int Count(std::uint16_t type)
    {
        EXPECT_TRUE(kivex_test::WaitFor([&] { return device->Settled(); }));
        int n = 0;
        for (const MessageHeader& h : device->Sent())
            n += h.type == type;
        return n;
    }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CToolIdentity identity{"Pulse", 5, 2, 0};
    AnsweringDevice* device = nullptr;
    CPulseTrainStimDlg* window = nullptr;
};

TEST_F(PulseTrainWindow, NewToolOpensWithItsDefaultsAndKeepsWhatTheUserChanged)
{
    CPulseTrainStimDlg& w = Open();
    EXPECT_EQ(w.windowTitle(), "Pulse   Pulse Stimulator");
    EXPECT_EQ(w.Graph()->GetAxisMinimum(CWAxis::Y), -10);
    EXPECT_EQ(w.Graph()->GetAxisMaximum(CWAxis::Y), 10);
    EXPECT_EQ(w.GetSweepStartMs(), 0);
    EXPECT_EQ(w.GetSweepEndMs(), 20);
    EXPECT_EQ(Control<CCWNumEdit>(IDC_PT_HISTORY_LENGTH)->GetValue(), 1);
    EXPECT_EQ(Control<CCWNumEdit>(IDC_PT_LATENCY_PERCENT)->GetValue(), 50);
    EXPECT_EQ(Control<CCWSlide>(IDC_PT_VOLUME)->GetValue(), -1000);
    EXPECT_TRUE(Control<QRadioButton>(IDC_PT_ONE_SHOT)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(IDC_PT_SHOW_ALL)->isChecked());
    for (int id : {IDC_PT_CONTINUOUS, IDC_PT_MEASURE, IDC_PT_MANUAL_ZERO})
        EXPECT_FALSE(Control<QCheckBox>(id)->isChecked()) << id;
    // Connected: both routines opened and told so, then configured.
    EXPECT_EQ(Count(routine_msg::WindowConnected), 2);
    EXPECT_EQ(Count(routine_msg::StimConfig), 2);

    Control<QCheckBox>(IDC_PT_CONTINUOUS)->setChecked(true);
    Control<QCheckBox>(IDC_PT_MEASURE)->setChecked(true);
    // Enter does not close the window.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(window->isVisible());
    Close();
    EXPECT_EQ(env.App().GetSettingInt(identity.GetKey(), "StoreContinuous", 0), 1);
    EXPECT_EQ(env.App().GetSettingInt(identity.GetKey(), "AlwaysShowCursors", 0), 1);
    Open();
    EXPECT_TRUE(Control<QCheckBox>(IDC_PT_CONTINUOUS)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(IDC_PT_MEASURE)->isChecked());
}

TEST_F(PulseTrainWindow, AxisLimitsAndCursorRules)
{
    CPulseTrainStimDlg& w = Open();
    auto* sweep = Control<CCWNumEdit>(IDC_PT_SWEEP);
    sweep->SetValue(0.4); // whole milliseconds: 0, below the shortest sweep
    EXPECT_EQ(sweep->GetValue(), 20);
    EXPECT_EQ(w.GetSweepEndMs(), 20);
    auto* yMax = Control<CCWNumEdit>(IDC_PT_YMAX);
    yMax->SetValue(-12);
    EXPECT_DOUBLE_EQ(yMax->GetValue(), -9.9);

    // Cursor 1 dragged to 7.4 ms with the axis from -10: the axis starts at -17, the cursor is back at 0.
    w.Graph()->SetAxisMinimum(CWAxis::X, -10);
    w.OnGraphCursorChange(1, 7.4);
    EXPECT_EQ(w.GetSweepStartMs(), -17);
    EXPECT_EQ(w.Graph()->GetCursorX(1), 0.0);
    // Cursor 2 dragged before the pulse goes back to 0.
    w.Graph()->SetCursorX(2, -3);
    w.OnGraphCursorChange(2, -3);
    EXPECT_EQ(w.Graph()->GetCursorX(2), 0.0);
    EXPECT_EQ(w.Definitions()[0].LW, 0.0);

    // Window repair against the axes.
    struct Case
    {
        double xmin, xmax, lw, lz;
        double expectedLw, expectedLz;
    };
    for (const Case c : {Case{-20, 100, 150, -30, 10, -15}, Case{-20, 100, 150, 5, 10, 5}, Case{0, 20, 5, -10, 5, 6}})
    {
        w.Graph()->SetAxisRange(CWAxis::X, c.xmin, c.xmax);
        CStimDef& d = w.Definitions()[3];
        d.LW = c.lw;
        d.LZ = c.lz;
        w.ValidateCursorPositions();
        EXPECT_DOUBLE_EQ(d.LW, c.expectedLw);
        EXPECT_DOUBLE_EQ(d.LZ, c.expectedLz);
    }
}

// The window's numbers left at the extremes in the settings (StoredExtremes.h): each is read within its edit's
// range, and the sweep's start reaches the axis and the whole milliseconds the window counts in as a number.
TEST_F(PulseTrainWindow, StoredNumbersAtTheExtremesAreReadWithinTheEditsRanges)
{
    CPulseTrainStimDlg& window = Open();
    // The window reads its settings again, as it does when it opens.
    const auto opened = [&window](auto read) {
        return [&window, read] {
            window.LoadSettings();
            return read(window);
        };
    };
    const auto edit = [this](int id) {
        return [this, id](CPulseTrainStimDlg&) { return Control<CCWNumEdit>(id)->GetValue(); };
    };
    const std::string section = identity.GetKey();
    kivex_test::ReadEveryStoredExtreme(
        {{section, "PreTrigTimeMS", false, {-10000, 10000},
          opened([](CPulseTrainStimDlg& w) { return static_cast<double>(w.GetSweepStartMs()); })},
         {section, "Sweep", false, {1, 10000},
          opened([](CPulseTrainStimDlg& w) { return static_cast<double>(w.GetSweepEndMs()); })},
         {section, "YMin", false, {-1000, 1000},
          opened([](CPulseTrainStimDlg& w) { return w.Graph()->GetAxisMinimum(CWAxis::Y); })},
         {section, "YMax", false, {-1000, 1000},
          opened([](CPulseTrainStimDlg& w) { return w.Graph()->GetAxisMaximum(CWAxis::Y); })},
         {section, "LatencyPercentage", false, {0, 1000}, opened(edit(IDC_PT_LATENCY_PERCENT))},
         {section, "HistoryLength", true, {1, CSpikeHistory::kCapacity}, opened(edit(IDC_PT_HISTORY_LENGTH))},
         {section, "Volume", true, {-10000, 0}, opened([this](CPulseTrainStimDlg&) {
              return static_cast<double>(Control<CCWSlide>(IDC_PT_VOLUME)->GetValue());
          })},
         // The definitions dialog shows the definition it showed last.
         {window.GetDeviceName(), "CurrentStimDef", true, {1, CStimDef::kCount}, [&window] {
              window.OnStimDefSettings();
              CPulseTrainDefDlg* dialog = window.GetDefinitionsDialog();
              dialog->LoadState();
              return FindControl<CCWNumEdit>(dialog, IDC_PTD_SELECTOR)->GetValue();
          }}});
}

// Stored definitions holding a value the dialog would not accept are refused with one message; an amplitude
// beyond an output range narrowed since is kept (a run refuses it), so that the user's definitions survive.
TEST_F(PulseTrainWindow, StoredDefinitionsAreCheckedWhenTheWindowOpens)
{
    const std::string section = identity.GetKey();
    env.App().WriteSettingInt(section, "MPType1", 100);
    env.App().WriteSettingString(section, "MPAmp1", "25.000000");
    CPulseTrainStimDlg& kept = Open();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_DOUBLE_EQ(kept.Definitions()[1].MPAmp, 25.0);
    Close();

    env.App().WriteSettingString(section, "MPWidth4", "nan");
    CPulseTrainStimDlg& w = Open();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The stimulus definitions were not loaded from the settings of " +
                                                      section + ": Def 5: MPWidth = nan is not a number."});
    EXPECT_DOUBLE_EQ(w.Definitions()[4].MPWidth, CStimDef().MPWidth);
    EXPECT_DOUBLE_EQ(w.Definitions()[1].MPAmp, CStimDef().MPAmp);
}

// The latency window is set as the user sets it: dragging its cursor with the mouse moves the definition's edge.
TEST_F(PulseTrainWindow, LatencyWindowCursorsAreDraggedWithTheMouse)
{
    CPulseTrainStimDlg& w = Open();
    QTest::mouseClick(Control<QCheckBox>(IDC_PT_MEASURE), Qt::LeftButton);
    ASSERT_TRUE(w.Graph()->GetCursorVisible(2));
    const CStimDef& d = w.Definitions()[0];
    ASSERT_DOUBLE_EQ(d.LW, 10.0);
    const CWMapping m = w.Graph()->Mapping();
    const auto at = [&m](double ms) { return QPoint(qRound(m.PixelX(ms)), qRound(m.PixelY(3.0))); };
    QTest::mousePress(w.Graph(), Qt::LeftButton, {}, at(10.0));
    QTest::mouseMove(w.Graph(), at(7.0));
    QTest::mouseMove(w.Graph(), at(4.0));
    QTest::mouseRelease(w.Graph(), Qt::LeftButton, {}, at(4.0));
    EXPECT_NEAR(d.LW, 4.0, 0.2);
    EXPECT_NEAR(w.Graph()->GetCursorX(2), 4.0, 0.2);
    EXPECT_DOUBLE_EQ(d.RW, 15.0);
}

// In a long sweep the latency window a definition starts with is spread out, so that its cursors are apart and
// easy to grab: a press a few pixels beside a cursor's line, at any height, takes it along.
TEST_F(PulseTrainWindow, LatencyWindowCursorsStartApartAndAreGrabbedBesideTheirLine)
{
    env.App().WriteSettingDouble(identity.GetKey(), "Sweep", 500);
    CPulseTrainStimDlg& w = Open();
    w.Graph()->resize(500, 300);
    QTest::mouseClick(Control<QCheckBox>(IDC_PT_MEASURE), Qt::LeftButton);
    const CStimDef& d = w.Definitions()[0];
    const CWMapping m = w.Graph()->Mapping();
    EXPECT_GT(m.PixelX(d.RW) - m.PixelX(d.LW), 50.0) << d.LW << " " << d.RW;
    const double left = d.LW, right = d.RW;
    const auto at = [&m](double ms, double volts, int dx) {
        return QPoint(qRound(m.PixelX(ms)) + dx, qRound(m.PixelY(volts)));
    };
    QTest::mousePress(w.Graph(), Qt::LeftButton, {}, at(right, -4.0, 6));
    QTest::mouseMove(w.Graph(), at(right + 40.0, 2.0, 6));
    QTest::mouseMove(w.Graph(), at(right + 80.0, 2.0, 6));
    QTest::mouseRelease(w.Graph(), Qt::LeftButton, {}, at(right + 80.0, 2.0, 6));
    // The cursor follows the pointer, a grip's width beside where it was pressed.
    EXPECT_NEAR(d.RW, right + 80.0, 10.0);
    EXPECT_EQ(d.LW, left);
}

// The pulse window's I/O Settings name the gain P for what it does there: the gain of threshold tracking.
TEST_F(PulseTrainWindow, TheGainPIsLabelledAsThresholdTrackings)
{
    CGenericStimConfigDlg dialog(identity, identity.GetKey());
    auto* gain = FindControl<CCWNumEdit>(&dialog, IDC_CFG_P);
    ASSERT_NE(gain, nullptr);
    QString caption;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy() == gain)
            caption = label->text();
    EXPECT_EQ(caption, "Threshold tracking gain P = ");
}

// The I/O Settings reconnect the routines, which ends a run: during one the button asks before it stops it.
TEST_F(PulseTrainWindow, IOSettingsDuringARunAskBeforeStoppingIt)
{
    CPulseTrainStimDlg& w = Open();
    CStimDef& d = w.Definitions()[2];
    d.MPType = 100;
    d.TotDur = 5.0;
    w.RequestDefinition(2);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 2; }));
    // A settings dialog that opens is closed at once.
    const auto closeSettingsSoon = [] {
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
    };
    const std::string question =
        "The stimulus is running. Changing the I/O settings stops it.\n\nStop the stimulus and change the settings?";
    boxes.Answer(IDNO);
    closeSettingsSoon();
    QTest::mouseClick(Control<QPushButton>(IDC_PT_IO_SETTINGS), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
    EXPECT_TRUE(w.Controller().IsRunning());
    EXPECT_EQ(w.Controller().GetCurrentDefinition(), 2);

    boxes.Clear();
    boxes.Answer(IDYES);
    closeSettingsSoon();
    QTest::mouseClick(Control<QPushButton>(IDC_PT_IO_SETTINGS), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
    EXPECT_FALSE(w.Controller().IsRunning());
    // Without a run the settings open without a question.
    boxes.Clear();
    closeSettingsSoon();
    QTest::mouseClick(Control<QPushButton>(IDC_PT_IO_SETTINGS), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The board's control routine stops during a train: the window ends the run as soon as the routine's channel
// wakes it and says so once; Stop and closing go at once, without "Error stopping profile", and a click on a
// definition says again why nothing starts.
TEST_F(PulseTrainWindow, ARoutineThatStopsEndsTheTrainAndNoStopWaitsForIt)
{
    CPulseTrainStimDlg& w = Open();
    CStimDef& d = w.Definitions()[2];
    d.MPType = 100;
    d.TotDur = 5.0;
    w.RequestDefinition(2);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 2; }));
    const std::string stopped =
        "The DAP board's control routine stopped: the pulse train ended. Restart the board to run pulse trains again.";
    const auto began = std::chrono::steady_clock::now();
    device->StopRoutines();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !w.Controller().IsRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{stopped});
    EXPECT_FALSE(Control<CCWButton>(IDC_PT_STOP)->isEnabled());
    w.OnStopClicked();
    const int starts = Count(routine_msg::StartRun);
    w.RequestDefinition(2);
    EXPECT_FALSE(w.Controller().IsRunning());
    EXPECT_EQ(Count(routine_msg::StartRun), starts);
    Close();
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(2, stopped));
}

// The window closed while its question about the running stimulus is open (the box's event loop runs the
// queued close): it goes once the question's handling has returned, and changes nothing more.
TEST_F(PulseTrainWindow, ClosedDuringTheRunningQuestionGoesAfterIt)
{
    CPulseTrainStimDlg& w = Open();
    env.App().RegisterDeviceWindow(kFirstToolCommand, &w);
    CStimDef& d = w.Definitions()[2];
    d.MPType = 100;
    d.TotDur = 5.0;
    w.RequestDefinition(2);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 2; }));
    const QPointer<CPulseTrainStimDlg> alive(&w);
    struct CloseDuringBox : platform::IMessageBoxBackend
    {
        std::function<void()> close;
        int Show(const std::string&, UINT, const std::string&) override
        {
            close();
            return IDYES;
        }
    } backend;
    bool inQuestion = false;
    bool deletedInQuestion = false;
    backend.close = [&] { env.App().CloseReader(&w, 1); };
    QObject::connect(&w, &QObject::destroyed, [&] { deletedInQuestion = inQuestion; });
    platform::IMessageBoxBackend* previous = platform::SetMessageBoxBackend(&backend);
    inQuestion = true;
    w.OnWindowMessage(WM_CONFIGURE_STIM, 0, 0);
    inQuestion = false;
    platform::SetMessageBoxBackend(previous);
    window = nullptr;
    EXPECT_FALSE(deletedInQuestion);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(env.App().GetDeviceWindowCount(), 0);
}

TEST_F(PulseTrainWindow, ButtonsShowTheRunAndDefinitionsDialogEditsReachIt)
{
    CPulseTrainStimDlg& w = Open();
    w.Controller().Settings().progression = true;
    Control<QRadioButton>(IDC_PT_PROGRESS_MODE)->click();
    CStimDef& d = w.Definitions()[2];
    d.MPType = 100;
    d.TotDur = 5.0;
    d.NextStimDef = 6;
    d.Repetitions = 1;
    EXPECT_FALSE(w.StopButton()->isEnabled());
    w.RequestDefinition(2);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 2; }));
    EXPECT_EQ(w.DefinitionButton(2)->GetOffColor(), CPulseTrainStimDlg::kCurrentColor);
    EXPECT_EQ(w.DefinitionButton(6)->GetOffColor(), CPulseTrainStimDlg::kUpcomingColor);
    EXPECT_EQ(w.DefinitionButton(0)->GetOffColor(), w.GetButtonColor());
    EXPECT_TRUE(w.StopButton()->isEnabled());
    EXPECT_EQ(w.StopButton()->GetOffColor(), CPulseTrainStimDlg::kStopColor);

    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    w.OnStimDefSettings(); // a second click keeps the one dialog
    EXPECT_EQ(w.GetDefinitionsDialog(), dialog);
    auto* mainList = FindControl<QComboBox>(dialog, IDC_PTD_MP_LIST);
    auto* trigger = FindControl<QComboBox>(dialog, IDC_PTD_TRIGGER_LIST);
    auto* cpList = FindControl<QComboBox>(dialog, IDC_PTD_CP_LIST);
    FindControl<CCWNumEdit>(dialog, IDC_PTD_SELECTOR)->SetValue(5); // edit another definition than the running one
    const CStimDef& shown = w.Definitions()[4];
    mainList->setCurrentIndex(2); // Square Pulse (Output 2)
    EXPECT_EQ(shown.MPType, 100);
    EXPECT_EQ(shown.MPChannel, 1);
    ASSERT_EQ(trigger->count(), 2);
    EXPECT_EQ(trigger->itemText(1), "Send Onset Trigger to 1");
    mainList->setCurrentIndex(5); // Sine Pulse (Output 1)
    EXPECT_EQ(shown.MPType, 501);
    EXPECT_EQ(shown.MPChannel, 0);
    EXPECT_EQ(trigger->itemText(1), "Send Onset Trigger to 2");
    cpList->setCurrentIndex(0);
    EXPECT_EQ(shown.CPType, 0);
    EXPECT_EQ(shown.CPChannel, 1);
    EXPECT_FALSE(FindControl<CCWNumEdit>(dialog, IDC_PTD_CP_AMP)->isEnabled());

    // Each requeued change sends the running definition with replace set, then 81; "Next Stimulus" does not.
    Count(routine_msg::DontRepeatBlock);
    device->ClearSent();
    FindControl<CCWNumEdit>(dialog, IDC_PTD_MAX_STIM)->SetValue(4.0);
    EXPECT_EQ(Count(routine_msg::DontRepeatBlock), 1);
    const auto sent = device->Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().type, routine_msg::TrialRecord);
    EXPECT_EQ(sent.front().GetInt(24), 1);
    EXPECT_EQ(sent.back().type, routine_msg::DontRepeatBlock);
    EXPECT_EQ(shown.TTMaxStim, 4.0);
    device->ClearSent();
    FindControl<CCWNumEdit>(dialog, IDC_PTD_NEXT)->SetValue(0);
    EXPECT_EQ(shown.NextStimDef, -1);
    EXPECT_EQ(Count(routine_msg::TrialRecord), 0);

    w.OnStopClicked();
    EXPECT_FALSE(w.Controller().IsRunning());
    EXPECT_FALSE(w.StopButton()->isEnabled());
    EXPECT_EQ(w.DefinitionButton(2)->GetOffColor(), w.GetButtonColor());
}

// Counts and definition numbers are whole numbers: a typed 2.7 shows as 3 and the definition holds 3.
TEST_F(PulseTrainWindow, DefinitionCountsHoldWhatTheirEditsShow)
{
    CPulseTrainStimDlg& w = Open();
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    const CStimDef& shown = w.Definitions()[0];
    struct Case
    {
        int id;
        std::function<int()> held;
    };
    const Case cases[] = {{IDC_PTD_CP_NUM, [&] { return shown.CPNum; }},
                          {IDC_PTD_MP_NUM, [&] { return shown.MPNum; }},
                          {IDC_PTD_ITERATIONS, [&] { return shown.Repetitions; }},
                          {IDC_PTD_NEXT, [&] { return shown.NextStimDef + 1; }}};
    for (const Case& c : cases)
    {
        auto* edit = FindControl<CCWNumEdit>(dialog, c.id);
        for (const char* typed : {"2.7", "inf"})
        {
            edit->findChild<QLineEdit*>()->setText(typed);
            // Leaving the edit commits it (Return would also press the dialog's default button).
            QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &leave);
            EXPECT_EQ(edit->findChild<QLineEdit*>()->text(), "3") << c.id << " " << typed;
            EXPECT_EQ(edit->GetValue(), 3.0) << c.id << " " << typed;
            EXPECT_EQ(c.held(), 3) << c.id << " " << typed;
        }
    }
}

// Every numeric edit of the window and of its definitions dialog, fed what users type and paste (FeedEdits.h):
// the graph, the controller's settings and histories and the shown definition hold what the edits show.
TEST_F(PulseTrainWindow, EveryNumericEditHoldsWhatItShows)
{
    platform::MessageBoxResponder boxes; // a definition the window refuses is reported
    CPulseTrainStimDlg& w = Open();
    ASSERT_EQ(w.GetDefinitionsDialog(), nullptr); // its edits are fed on their own below
    CCWGraph& graph = *w.Graph();
    const auto settings = [&w](auto PulseTrainSettings::*field, double offset = 0.0) {
        return [&w, field, offset] {
            w.SendConfiguration();
            return static_cast<double>(w.Controller().Settings().*field) + offset;
        };
    };
    kivex_test::FeedEveryEdit(
        w, "pulse window",
        {{IDC_PT_YMAX, [&graph] { return graph.GetAxisMaximum(CWAxis::Y); }},
         {IDC_PT_YMIN, [&graph] { return graph.GetAxisMinimum(CWAxis::Y); }},
         {IDC_PT_SWEEP, settings(&PulseTrainSettings::sweepEndMs)},
         {IDC_PT_SHOWN_DEF, settings(&PulseTrainSettings::shownDefinition, 1.0)},
         {IDC_PT_HISTORY_LENGTH, [&w] { return static_cast<double>(w.Controller().GetHistory(0).GetLength()); }},
         {IDC_PT_LATENCY_PERCENT, settings(&PulseTrainSettings::latencyPercent)}});

    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    auto* selector = Control<CCWNumEdit>(IDC_PTD_SELECTOR);
    const auto field = [&w, selector](auto CStimDef::*member, double offset = 0.0) {
        return [&w, selector, member, offset] {
            const CStimDef& shown = w.Definitions()[static_cast<int>(selector->GetValue()) - 1];
            return static_cast<double>(shown.*member) + offset;
        };
    };
    kivex_test::FeedEveryEdit(*dialog, "pulse definitions",
                              {{IDC_PTD_SELECTOR, settings(&PulseTrainSettings::shownDefinition, 1.0)},
                               {IDC_PTD_TOTDUR, field(&CStimDef::TotDur)},
                               {IDC_PTD_ITERATIONS, field(&CStimDef::Repetitions)},
                               {IDC_PTD_NEXT, field(&CStimDef::NextStimDef, 1.0)},
                               {IDC_PTD_CP_START, field(&CStimDef::CPStart)},
                               {IDC_PTD_CP_NUM, field(&CStimDef::CPNum)},
                               {IDC_PTD_CP_AMP, field(&CStimDef::CPAmp)},
                               {IDC_PTD_CP_WIDTH, field(&CStimDef::CPWidth)},
                               {IDC_PTD_CP_FREQ, field(&CStimDef::CPFreq)},
                               {IDC_PTD_MP_NUM, field(&CStimDef::MPNum)},
                               {IDC_PTD_MP_AMP, field(&CStimDef::MPAmp)},
                               {IDC_PTD_MP_WIDTH, field(&CStimDef::MPWidth)},
                               {IDC_PTD_MP_FREQ, field(&CStimDef::MPFreq)},
                               {IDC_PTD_MAX_STIM, field(&CStimDef::TTMaxStim)},
                               {IDC_PTD_TRACK_PERCENT, field(&CStimDef::TTPercent)},
                               {IDC_PTD_TRACK_DELTA, field(&CStimDef::TTStimDelta)}});
}

TEST_F(PulseTrainWindow, ADamagedDefinitionFileChangesNothingAndQueuesNothing)
{
    CPulseTrainStimDlg& w = Open();
    w.Controller().Settings().progression = true;
    Control<QRadioButton>(IDC_PT_PROGRESS_MODE)->click();
    w.Definitions()[0].MPType = 100;
    w.Definitions()[0].MPAmp = 0.7;
    w.Definitions()[0].TotDur = 5;
    w.RequestDefinition(0);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 0; }));
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    const std::string damaged = env.Dir() / "damaged.sdf";
    kivex_test::WriteFile(damaged, "SDF|MPAmp0\n9.5\nthis is not a key line\n");
    const StimDefArray before = w.Definitions();
    Count(routine_msg::TrialRecord);
    device->ClearSent();
    EXPECT_FALSE(dialog->LoadFile(damaged));
    EXPECT_EQ(w.Definitions()[0].MPAmp, 0.7);
    EXPECT_EQ(w.Definitions()[5].MPAmp, before[5].MPAmp);
    EXPECT_EQ(Count(routine_msg::TrialRecord), 0);
    EXPECT_EQ(Count(routine_msg::DontRepeatBlock), 0);
    EXPECT_EQ(boxes.Count(), 1u); // the settings file said why

    // A good file is taken and reaches the running stimulus.
    const std::string good = env.Dir() / "good.sdf";
    kivex_test::WriteFile(good, "SDF|MPAmp0\n1.25\nSDF|MPType0\n100\nSDF|TotDur0\n5\n");
    EXPECT_TRUE(dialog->LoadFile(good));
    EXPECT_EQ(w.Definitions()[0].MPAmp, 1.25);
    EXPECT_EQ(Count(routine_msg::DontRepeatBlock), 1);
    EXPECT_EQ(w.windowTitle(), "Pulse   Pulse Stimulator: good.sdf");
    EXPECT_EQ(dialog->windowTitle(), "Stimulus Definitions: good.sdf");
}

// A label pasted with a line break cannot make the definition file unreadable: the edit refuses the paste, and a
// file saved with CR CR LF line ends (a copy converted twice) loads the values it holds.
TEST_F(PulseTrainWindow, DefinitionFilesReadBackAsWrittenWhateverTheLabelOrLineEnds)
{
    CPulseTrainStimDlg& w = Open();
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    auto* label = FindControl<QLineEdit>(dialog, IDC_PTD_LABEL);
    ASSERT_NE(label, nullptr);
    label->setText("Heat");
    QGuiApplication::clipboard()->setText("Pulse\nsecond line");
    label->setFocus();
    label->end(false);
    label->paste();
    EXPECT_EQ(label->text(), "Heat");
    QTest::keyClicks(label, " pulse");
    emit label->editingFinished();
    EXPECT_EQ(w.Definitions()[0].Label, "Heat pulse");
    const std::string path = env.Dir() / "labels.sdf";
    ASSERT_TRUE(dialog->SaveFile(path));
    w.Definitions()[0].Label = "changed";
    ASSERT_TRUE(dialog->LoadFile(path));
    EXPECT_EQ(w.Definitions()[0].Label, "Heat pulse");

    const std::string converted = env.Dir() / "converted.sdf";
    kivex_test::WriteFile(converted, "SDF|TotDur0\r\r\n1\r\r\nSDF|Label0\r\r\nWarm\r\r\n");
    boxes.Clear();
    ASSERT_TRUE(dialog->LoadFile(converted));
    EXPECT_EQ(w.Definitions()[0].TotDur, 1.0);
    EXPECT_EQ(w.Definitions()[0].Label, "Warm");
    EXPECT_EQ(boxes.Count(), 0u);
}

// Every text field of the window and its definitions dialog: the label goes into the definition file and is
// refused with a message or read back as typed once the file is saved and loaded; the window's own report
// writes nothing.
TEST_F(PulseTrainWindow, EveryTextFieldIsRefusedOrReadBackFromTheFile)
{
    CPulseTrainStimDlg& w = Open();
    kivex_test::FeedEveryText(w, "Pulse Stimulator", {}, {}, boxes);
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    auto* label = FindControl<QLineEdit>(dialog, IDC_PTD_LABEL);
    ASSERT_NE(label, nullptr);
    const std::string path = env.Dir() / "labels.sdf";
    const auto saved = [&]() -> std::optional<QString> {
        emit label->editingFinished();
        if (!dialog->SaveFile(path))
            return std::nullopt;
        w.Definitions()[0].Label = "changed";
        if (!dialog->LoadFile(path))
            return QString("(the file cannot be read back)");
        return label->text();
    };
    kivex_test::FeedEveryText(*dialog, "Stimulus Definitions", {{QString::number(IDC_PTD_LABEL), saved}}, {}, boxes);
}

// A conditioning pulse that would still be on when the main train starts is refused where it is typed: the box
// names both fields, the edit shows the stored value again and the running stimulus gets nothing new.
TEST_F(PulseTrainWindow, AConditioningPulseWiderThanItsLeadIsRefusedInTheDialog)
{
    CPulseTrainStimDlg& w = Open();
    CStimDef& d = w.Definitions()[0];
    d.MPType = d.CPType = 100;
    d.CPStart = 10.0;
    d.CPWidth = 2.0;
    d.TotDur = 5;
    w.RequestDefinition(0);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return w.Controller().GetCurrentDefinition() == 0; }));
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    auto* width = FindControl<CCWNumEdit>(dialog, IDC_PTD_CP_WIDTH);
    auto* start = FindControl<CCWNumEdit>(dialog, IDC_PTD_CP_START);
    struct Case
    {
        CCWNumEdit* edit;
        double value;
        const char* box; // empty: taken
    };
    const Case cases[] = {
        {width, 12.0, "The change was not made: Def 1: CPWidth = 12 is more than CPStart = 10"},
        {start, 1.5, "The change was not made: Def 1: CPWidth = 2 is more than CPStart = 1.5"},
        {width, 10.0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const CStimDef before = d;
        Count(routine_msg::TrialRecord);
        device->ClearSent();
        boxes.Clear();
        c.edit->SetValue(c.value);
        if (*c.box == 0)
        {
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_EQ(d.CPWidth, c.value);
            EXPECT_GT(Count(routine_msg::TrialRecord), 0);
            continue;
        }
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Texts()[0].rfind(c.box, 0), 0u) << boxes.Texts()[0];
        EXPECT_EQ(d.CPWidth, before.CPWidth);
        EXPECT_EQ(d.CPStart, before.CPStart);
        EXPECT_EQ(width->GetValue(), before.CPWidth);
        EXPECT_EQ(start->GetValue(), before.CPStart);
        EXPECT_EQ(Count(routine_msg::TrialRecord), 0);
    }
}
} // namespace

namespace
{
TEST_F(PulseTrainWindow, TrackingStreamChoiceAndTheFileQuestionOnClosing)
{
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CStorageShortcut unitA("Disc", "Unit A", 3, "a"), unitB("Disc", "Unit B", 3, "b");
    for (CStorageShortcut* s : {&unitA, &unitB})
        s->AddElement(std::make_unique<CTextElement>(1.0, "spike"), 1);
    CPulseTrainStimDlg& w = Open();
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    auto* source = FindControl<QComboBox>(dialog, IDC_PTD_TRACK_SOURCE);
    ASSERT_EQ(source->count(), 17);
    EXPECT_EQ(source->itemText(15), "(No event stream selected)");
    const CStimDef& d = w.Definitions()[0];

    struct Case
    {
        const char* name;
        bool ok;
        std::list<CV7TreeNode*> ticked;
        int expectedSource;
        std::size_t boxes;
    };
    CV7TreeNode* a = unitA.GetSubstream(true);
    CV7TreeNode* b = unitB.GetSubstream(true);
    const Case cases[] = {
        {"cancelled", false, {}, -1, 0},
        {"nothing ticked", true, {}, -1, 0},
        {"two ticked", true, {a, b}, -1, 1},
        {"one ticked", true, {b}, CStimDef::kEventSource, 0},
    };
    for (const Case& c : cases)
    {
        boxes.Clear();
        dialog->GetQuestions().chooseStreams = [&](std::list<CV7TreeNode*>& ticked) {
            ticked = c.ticked;
            return c.ok;
        };
        source->setCurrentIndex(16);
        emit source->activated(16);
        EXPECT_EQ(d.TTStimDefSource, c.expectedSource) << c.name;
        EXPECT_EQ(source->currentIndex(), c.expectedSource + 1) << c.name;
        EXPECT_EQ(boxes.Count(), c.boxes) << c.name;
    }
    EXPECT_EQ(d.TTEventSource, "\\Live Data\\Disc\\Unit B");
    EXPECT_EQ(source->itemText(15), "Track Unit B");

    // A named file changed afterwards: the title says so, and closing asks; Cancel closes all the same.
    const std::string path = env.Dir() / "defs.sdf";
    ASSERT_TRUE(dialog->SaveFile(path));
    EXPECT_EQ(dialog->windowTitle(), "Stimulus Definitions: defs.sdf");
    FindControl<CCWNumEdit>(dialog, IDC_PTD_TOTDUR)->SetValue(2.5);
    EXPECT_EQ(dialog->windowTitle(), "Stimulus Definitions: defs.sdf [modified]");
    boxes.Clear();
    boxes.Answer(IDCANCEL);
    dialog->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(w.GetDefinitionsDialog(), nullptr);
    EXPECT_EQ(w.windowTitle(), "Pulse   Pulse Stimulator");
    Close();
    CV7RunData::SetLive(nullptr);
}
} // namespace

// A definition-file name typed without extension is checked as the ".sdf" file it becomes: replacing one is
// asked about.
TEST_F(PulseTrainWindow, SaveAsAsksBeforeReplacingTheDefinitionFileItWrites)
{
    CPulseTrainStimDlg& w = Open();
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    const std::string folder = env.App().GetInstallFolder() + "/SDF";
    std::filesystem::create_directories(folder);
    const std::string existing = folder + "/abc.sdf";
    kivex_test::WriteFile(existing, "kept");
    {
        kivex_test::FileDialogAnswer user("abc", QMessageBox::No);
        EXPECT_EQ(dialog->GetQuestions().askPath(true, folder), "");
        EXPECT_EQ(user.Questions(), std::vector<std::string>{"abc.sdf already exists.\nDo you want to replace it?"});
    }
    kivex_test::FileDialogAnswer user("abc", QMessageBox::Yes);
    EXPECT_EQ(dialog->GetQuestions().askPath(true, folder), existing);
    EXPECT_EQ(user.Questions().size(), 1u);
    EXPECT_EQ(kivex_test::ReadFile(existing), "kept");
}

// A definition file under a name in another script is written as the system spells it and loads again through
// the dialog's own buttons.
TEST_F(PulseTrainWindow, ADefinitionFileNamedInAnyScriptSavesAndLoadsAgain)
{
    CPulseTrainStimDlg& w = Open();
    w.OnStimDefSettings();
    CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
    ASSERT_TRUE(dialog);
    w.Definitions()[0].TotDur = 2.5;
    {
        kivex_test::FileDialogAnswer user("Стимулы", QMessageBox::No);
        FindControl<QPushButton>(dialog, IDC_PTD_SAVE_AS)->click();
    }
    const std::string path = env.App().GetInstallFolder() + "/SDF/Стимулы.sdf";
    EXPECT_NE(kivex_test::ReadFile(path).find("TotDur0"), std::string::npos);
    EXPECT_EQ(dialog->windowTitle(), "Stimulus Definitions: Стимулы.sdf");
    w.Definitions()[0].TotDur = 7.0;
    {
        kivex_test::FileDialogAnswer user("Стимулы.sdf", QMessageBox::No);
        boxes.Answer(IDNO); // the changed definitions are not saved first
        FindControl<QPushButton>(dialog, IDC_PTD_LOAD)->click();
    }
    EXPECT_DOUBLE_EQ(w.Definitions()[0].TotDur, 2.5);
    Close();
}

// The control routine is held by another window (an NI stimulator window opened first): a click on a definition
// says so, as opening that window in the other order does, and starts nothing.
TEST_F(PulseTrainWindow, AStartWithoutAFreeControlRoutineSaysWhy)
{
    CRoutineCommChannel* control = device->FindRoutineChannelByKind(RoutineKind::Control);
    ASSERT_NE(control, nullptr);
    control->SetStatus(ChannelStatus::InUse);
    CPulseTrainStimDlg& w = Open();
    w.Definitions()[0].MPType = 100;
    emit w.DefinitionButton(0)->Click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Unable to find available instance of Control Routine", 0), 0u)
        << boxes.Texts()[0];
    EXPECT_FALSE(w.Controller().IsRunning());
    EXPECT_EQ(Count(routine_msg::StartRun), 0);
    control->SetStatus(ChannelStatus::Available);
}

// The control routine does not answer when the window opens: the user is told, and the window does not keep it,
// so that it is free again. Once it answers, a start takes it anew and runs.
TEST_F(PulseTrainWindow, AControlRoutineThatDoesNotAnswerTheOpeningIsLetGo)
{
    CRoutineCommChannel* control = device->FindRoutineChannelByKind(RoutineKind::Control);
    ASSERT_NE(control, nullptr);
    device->LeaveOpeningsUnanswered(control);
    CPulseTrainStimDlg& w = Open();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Unable to open \"Control Routine", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(w.Controller().GetControlChannel(), nullptr);
    EXPECT_TRUE(control->IsAvailable());
    ASSERT_NE(w.Controller().GetAnalogInputChannel(), nullptr);
    EXPECT_TRUE(w.Controller().GetAnalogInputChannel()->IsInUse());
    // Only the routine that opened was told that the window connected.
    EXPECT_EQ(Count(routine_msg::WindowConnected), 1);

    device->LeaveOpeningsUnanswered(nullptr);
    w.Definitions()[0].MPType = 100;
    emit w.DefinitionButton(0)->Click();
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(w.Controller().GetControlChannel(), control);
    EXPECT_TRUE(control->IsInUse());
    EXPECT_EQ(Count(routine_msg::StartRun), 1);
}

// The definitions dialog works on what the pulse window's graph shows: it opens where it leaves the graph in sight
// (beside the window, else below or above it, where the screen has room; it is wider than a pulse window's room
// beside it on most screens), and its Close button ends it as its close box does.
TEST_F(PulseTrainWindow, TheDefinitionsDialogLeavesTheGraphInSightAndCloses)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() < 1600 || area.height() < 1000)
        GTEST_SKIP() << "The screen is too small for these windows (ctest runs this on a larger one)";
    CPulseTrainStimDlg& w = Open();
    struct Case
    {
        const char* name;
        QPoint corner;
    };
    for (const Case& c : {Case{"at the top left", QPoint(0, 0)},
                          Case{"at the bottom right", QPoint(area.right() - w.width(), area.bottom() - w.height())}})
    {
        SCOPED_TRACE(c.name);
        w.move(c.corner);
        ASSERT_TRUE(kivex_test::WaitFor([&] { return w.frameGeometry().topLeft() == c.corner; }));
        w.OnStimDefSettings();
        CPulseTrainDefDlg* dialog = w.GetDefinitionsDialog();
        ASSERT_NE(dialog, nullptr);
        auto* graph = Control<QWidget>(IDC_PT_GRAPH);
        const QRect shown(graph->mapToGlobal(QPoint(0, 0)), graph->size());
        ASSERT_TRUE(kivex_test::WaitFor([&] { return !dialog->frameGeometry().intersects(shown); }))
            << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " " << dialog->width() << "x"
            << dialog->height() << " over the graph at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
            << shown.height();
        EXPECT_TRUE(area.contains(dialog->frameGeometry()));
        auto* close = FindControl<QPushButton>(dialog, IDCANCEL);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "Close");
        close->click();
        EXPECT_EQ(w.GetDefinitionsDialog(), nullptr);
    }
}
