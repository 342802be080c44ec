// The Generic and Null Stimulator windows over a host device whose routines answer from a thread: layout,
// title, the channels they choose, runs and closing.
#include "FileDialogAnswer.h"
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/RoutineMessages.h"
#include "modules/MessageBoxDlg.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "profile/ProfileChild.h"
#include "profile/PulseTrainBuilderDlg.h"
#include "res/ProfileResource.h"
#include "shell/MainFrame.h"
#include "shell/ModelessMessageBox.h"
#include "shell/ProgramModuleHost.h"
#include "shell/SoundGenerator.h"
#include "shell/StorageShortcuts.h"
#include "stimulators/DAPStimulator.h"
#include "stimulators/WaveformGraphChild.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
// Routines that confirm every open and close at once and keep the rest for the test.
class AnsweringDevice : public CKivexHostDevice
{
public:
    AnsweringDevice()
    {
        const CHostDeviceIOChannelInfo output(0, true, false, true); // Analog Output 1 (buffered)
        const CHostDeviceIOChannelInfo input(0, true, true, true);   // Analog Input 1 (buffered)
        AddChannelInfo(output);
        AddChannelInfo(input);
        control = AddRoutineChannel(RoutineKind::Control, output);
        analog = AddRoutineChannel(RoutineKind::AnalogInput, input);
        m_thread = std::thread([this] { Answer(); });
    }
    ~AnsweringDevice() override
    {
        m_bStop = true;
        m_thread.join();
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "Answering"; }
    bool Stop() override { return true; }
    bool IsRunning() const override { return true; }

    std::vector<int> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool HasReceived(int type)
    {
        const auto received = Received();
        return std::find(received.begin(), received.end(), type) != received.end();
    }
    void Reply(MessageHeader header) { control->RoutineSend(header, nullptr, true); }
    void Forget()
    {
        std::lock_guard lock(m_mutex);
        m_received.clear();
    }
    // The routines stop as a board's do when it loses them: they answer nothing more, and their channels say so.
    void StopRoutines()
    {
        m_bRoutinesStopped = true;
        for (CRoutineCommChannel* channel : {control, analog})
            channel->MarkRoutineStopped();
    }

    CRoutineCommChannel* control;
    CRoutineCommChannel* analog;
    // An analog-input routine that never confirms an open.
    std::atomic<bool> silentAnalog{false};

private:
    void Answer()
    {
        while (!m_bStop)
        {
            for (CRoutineCommChannel* channel : {control, analog})
                while (auto record = channel->GetRoutineMessage())
                {
                    if (m_bRoutinesStopped)
                        continue;
                    if (record->GetType() == routine_msg::OpenClose)
                    {
                        const bool open = record->Header().GetInt(16) != 0;
                        if (open && channel == analog && silentAnalog)
                            continue;
                        channel->RoutineSend(
                            MessageHeader::Make(open ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed),
                            nullptr, true);
                        continue;
                    }
                    if (channel == control)
                    {
                        std::lock_guard lock(m_mutex);
                        m_received.push_back(record->GetType());
                    }
                    if (record->GetType() == routine_msg::StopRun)
                        channel->RoutineSend(MessageHeader::Make(routine_msg::RunStopped), nullptr, true);
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRoutinesStopped{false};
    std::mutex m_mutex;
    std::vector<int> m_received;
};

// A started device whose only routine is an analog input's.
class InputOnlyDevice : public CKivexHostDevice
{
public:
    InputOnlyDevice() { AddRoutineChannel(RoutineKind::AnalogInput, CHostDeviceIOChannelInfo(0, true, true, true)); }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "Input Only"; }
    bool Stop() override { return true; }
    bool IsRunning() const override { return true; }
};

class StimulatorWindowTest : public ::testing::Test
{
protected:
    StimulatorWindowTest()
    {
        env.App().SetHostDeviceFactory([this](int) -> IKivexHostDevice* {
            auto owned = std::make_unique<AnsweringDevice>();
            device = owned.get();
            return new CHostDeviceAdapter(std::move(owned));
        });
        env.App().GetHostDevice(2);
        // The port and input the configuration names, as a configured window has them.
        for (const char* key : {"1_2_Stim 1"})
        {
            env.App().WriteSettingString(key, "CtrlPort", "Analog Output 1 (buffered)");
            env.App().WriteSettingString(key, "AnalogInput", "Analog Input 1 (buffered)");
        }
    }
    ~StimulatorWindowTest() override
    {
        boxes.Answer(IDNO); // a profile left modified is not saved
        if (window && window->Shutdown(1))
            delete window;
        StorageShortcuts().DeleteStorageShortcuts();
        env.App().DeleteHostDevices();
    }
    CDAPStimulator* Open(ToolType type)
    {
        const CToolIdentity identity{"Stim 1", static_cast<int>(type), 2, 1};
        window = OpenStimulatorWindow(
            identity,
            [](const std::string& folder, const std::string& stream, int elementType, const std::string& name) {
                return StorageShortcuts().GetStorageShortcut(folder, stream, elementType, name);
            },
            nullptr);
        return window;
    }
    // A Null Stimulator running "Wait(30, "")", its routine having said that the Wait started.
    CProfileChild& RunAWaitInANullStimulator()
    {
        Open(ToolType::NullStimulator);
        CProfileChild& pane = *window->GetPane();
        ui.clipboard = "Wait(30, \"\")";
        pane.OnCommand(profile_cmd::Paste);
        pane.GetRunner().RunAll();
        MessageHeader started = MessageHeader::Make(routine_msg::ModuleStarted);
        started.SetInt(16, 0);
        started.SetInt(24, static_cast<int>(ModuleType::Wait));
        started.SetInt(32, 1);
        device->Reply(started);
        return pane;
    }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    AnsweringDevice* device = nullptr;
    CDAPStimulator* window = nullptr;
};
} // namespace

TEST_F(StimulatorWindowTest, ANullStimulatorHasNoGraphAndTakesTheFirstControlRoutine)
{
    Open(ToolType::NullStimulator);
    EXPECT_EQ(window->windowTitle(), "Stim 1   Untitled Profile");
    EXPECT_EQ(window->GetTypeName(), "Generic");
    EXPECT_EQ(window->GetGraph(), nullptr);
    EXPECT_LT(window->GetPane()->geometry().left(), 20);
    EXPECT_EQ(window->GetConfiguration()->GetOutputPortName(), "Null Channel");
    EXPECT_EQ(window->GetPane()->GetRunner().GetChannel(), device->control);
    EXPECT_TRUE(device->control->IsInUse());
    EXPECT_TRUE(kivex_test::WaitFor([this] { return device->HasReceived(routine_msg::StimConfig); }));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(StimulatorWindowTest, AGenericStimulatorShowsTheGraphLeftOfThePane)
{
    Open(ToolType::GenericStimulator);
    ASSERT_NE(window->GetGraph(), nullptr);
    EXPECT_LT(window->GetGraph()->geometry().right(), window->GetPane()->geometry().left());
    EXPECT_EQ(window->GetPane()->GetRunner().GetChannel(), device->control);
    ASSERT_EQ(window->GetGraph()->GetChannels().size(), 1u);
    EXPECT_EQ(window->GetGraph()->GetChannels()[0], device->analog);
    EXPECT_TRUE(device->analog->IsInUse());
}

// After a restart the stored profile's planned output is drawn at once, under an axis that names it.
TEST_F(StimulatorWindowTest, TheGraphShowsTheStoredProfileUnderItsAxisName)
{
    env.App().WriteSettingString("1_2_Stim 1", "ProfileText", "Plateau(2, 1.5, \"\")\nDramp(1, 4, \"\")\n");
    Open(ToolType::GenericStimulator);
    CWaveformGraphChild& graph = *window->GetGraph();
    EXPECT_EQ(graph.GetGraph().GetAxisCaption(CWAxis::Y), "Output and input (V)");
    ASSERT_TRUE(kivex_test::WaitFor([&] { return graph.GetCore().GetModuleStarts().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(graph.GetCore().GetModuleStarts().size(), 2u);
}

// A stored profile whose sound names a device is refused with the parser's message as the window opens, instead of
// the window reading the device into memory until the program ends.
TEST_F(StimulatorWindowTest, AStoredProfileWhoseSoundIsADeviceIsRefusedAsTheWindowOpens)
{
    env.App().WriteSettingString("1_2_Stim 1", "ProfileText", "Plateau(1, 0, \"/dev/zero\")\n");
    Open(ToolType::GenericStimulator);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetPane()->GetEditor().GetProfile().GetSize(), 0);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_NE(boxes.Texts()[0].find("The sound file \"/dev/zero\" must be named without a folder"), std::string::npos)
        << boxes.Texts()[0];
}

TEST_F(StimulatorWindowTest, TheInsertMenuListsTheAllowedStatementsInOrder)
{
    Open(ToolType::GenericStimulator);
    const auto menu = window->GetPane()->MakeContextMenu();
    QMenu* insert = menu->actions().at(7)->menu();
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->actions().size(), 17);
    EXPECT_EQ(insert->actions().front()->text(), "AutoSample...");
    EXPECT_EQ(insert->actions().at(2)->text(), "Dramp...");
    EXPECT_EQ(insert->actions().back()->text(), "Wait...");
}

TEST_F(StimulatorWindowTest, TheTitleFollowsTheRunAndClosingStopsItBeforeAsking)
{
    CProfileChild& pane = RunAWaitInANullStimulator();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return window->windowTitle().endsWith(" (Profile running)"); }));
    EXPECT_EQ(window->windowTitle(), "Stim 1   Untitled Profile (modified) (Profile running)");

    boxes.Answer(IDCANCEL);
    EXPECT_FALSE(window->Shutdown(1));
    EXPECT_TRUE(device->HasReceived(routine_msg::StopRun));
    EXPECT_FALSE(pane.GetRunner().IsRunning());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save this profile before closing?"});
}

// The board's control routine stops during a run: the pane ends the run as soon as the routine's channel wakes
// it and says so once; it is back at rest, Stop and closing go at once, without "Error stopping profile".
TEST_F(StimulatorWindowTest, ARoutineThatStopsEndsTheRunAndNoStopWaitsForIt)
{
    CProfileChild& pane = RunAWaitInANullStimulator();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return pane.GetRunner().IsRunning(); }));
    const auto began = std::chrono::steady_clock::now();
    device->StopRoutines();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !pane.GetRunner().IsRunInProgress(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->windowTitle().endsWith(" (Profile running)"));
    const std::string stopped =
        "The DAP board's control routine stopped: the profile run ended. Restart the board to run profiles again.";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{stopped});
    pane.GetRunner().OnStopButton();
    boxes.Answer(IDNO);
    EXPECT_TRUE(window->Shutdown(1));
    delete window;
    window = nullptr;
    // Milliseconds when nothing waits; the bound catches a wait for the stop's 10 s time-out.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{stopped, "Save this profile before closing?"}));
}

// A user unsure that Stop took clicks it again at once: by then the button reads "Save As...", and the click
// opens no file dialog.
TEST_F(StimulatorWindowTest, ASecondClickOnStopOpensNoFileDialog)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    ui.clipboard = "Wait(30, \"\")";
    pane.OnCommand(profile_cmd::Paste);
    auto* button = pane.findChild<QPushButton*>(QString::number(IDC_STOP_SAVE_AS));
    ASSERT_NE(button, nullptr);
    pane.GetRunner().RunAll();
    MessageHeader started = MessageHeader::Make(routine_msg::ModuleStarted);
    started.SetInt(24, static_cast<int>(ModuleType::Wait));
    started.SetInt(32, 1);
    device->Reply(started);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return button->text() == "Stop"; }));
    ASSERT_TRUE(kivex_test::WaitFor([&] { return pane.GetRunner().IsRunning(); }));

    // Any file dialog that opens is cancelled and counted.
    int dialogs = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&dialogs] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        {
            ++dialogs;
            dialog->reject();
        }
    });
    watch.start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(device->HasReceived(routine_msg::StopRun));
    ASSERT_TRUE(kivex_test::WaitFor([&] { return button->text() == "Save As..."; }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(pane.GetRunner().IsRunInProgress());
}

TEST_F(StimulatorWindowTest, AStopTriggerWithoutARunDoesNothing)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    pane.OnWindowMessage(WM_TRIGGER_FIRED, 0, 0); // "Disable" is the selected input: ignored
    KivexApp().WriteSettingInt("1_2_Stim 1", "TrigIn", 2);
    KivexApp().WriteSettingInt("1_2_Stim 1", "TrigAction", 3);
    pane.LoadSettings("1_2_Stim 1");
    pane.OnWindowMessage(WM_TRIGGER_FIRED, 2, 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(device->HasReceived(routine_msg::StopRun));
}

TEST_F(StimulatorWindowTest, TheMainFramesToolsMenuOpensTheNiStimulator)
{
    FrameHooks hooks;
    hooks.openTool = [](const CToolIdentity& tool, QWidget* owner) -> IDeviceWindow* {
        return OpenStimulatorWindow(
            tool,
            [](const std::string& folder, const std::string& stream, int type, const std::string& name) {
                return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
            },
            owner);
    };
    CMainFrame frame(nullptr, hooks);
    frame.BuildToolsMenu();
    const auto& tools = frame.GetToolList();
    const auto ni = std::find_if(tools.begin(), tools.end(),
                                 [](const CToolIdentity& tool) { return tool.m_strName == "NI USB Stimulator"; });
    ASSERT_NE(ni, tools.end());
    const int command = kFirstToolCommand + static_cast<int>(ni - tools.begin());
    frame.OnToolCommand(command);
    auto* opened = dynamic_cast<CDAPStimulator*>(KivexApp().FindDeviceWindow(command));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    // Kept above the main window as a dialog is above its owner: as a plain window it dropped behind it.
    EXPECT_EQ(opened->parentWidget(), &frame);
    EXPECT_EQ(opened->windowType(), Qt::Dialog);
    EXPECT_TRUE(opened->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(opened->windowTitle(), "NI USB Stimulator   Untitled Profile");
    EXPECT_NE(opened->GetGraph(), nullptr);
    EXPECT_TRUE(KivexApp().CloseAllDeviceWindows());
}

TEST_F(StimulatorWindowTest, TheBuilderOffersToSaveAModifiedProfileFirst)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    ui.clipboard = "Wait(3, \"\")";
    pane.OnCommand(profile_cmd::Paste);
    CPulseTrainBuilderDlg builder(pane, pane.GetHandle());
    boxes.Clear();
    boxes.Answer(IDCANCEL);
    builder.OnInsert();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save this profile before closing?"});
    EXPECT_EQ(pane.GetEditor().GetProfile().GetText(), "Wait(3, \"\")");

    boxes.Answer(IDNO);
    builder.OnInsert();
    EXPECT_EQ(pane.GetEditor().GetProfile().GetSize(), 5); // the default train
    EXPECT_FALSE(pane.GetEditor().GetProfile().IsModified());

    // A pulse as long as the interval is refused and inserts nothing.
    boxes.Clear();
    platform::FindControl<CCWNumEdit>(&builder, IDC_PTB_WIDTH)->SetValue(1000.0);
    builder.OnInsert();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The pulse duration must be less than the inter-pulse interval"});
    EXPECT_EQ(pane.GetEditor().GetProfile().GetSize(), 5);
}

// Insert during a run changes no line of the running profile and says why.
TEST_F(StimulatorWindowTest, TheBuilderSaysWhyItInsertsNothingDuringARun)
{
    CProfileChild& pane = RunAWaitInANullStimulator();
    ASSERT_TRUE(kivex_test::WaitFor([&] { return pane.GetRunner().IsRunning(); }));
    const std::string running = pane.GetEditor().GetProfile().GetText();
    CPulseTrainBuilderDlg builder(pane, pane.GetHandle());
    boxes.Clear();
    builder.OnInsert();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kInsertWhileRunningMessage});
    EXPECT_EQ(pane.GetEditor().GetProfile().GetText(), running);
}

// The builder checks the train against the window's output limits and its own bounds before it writes a line.
TEST_F(StimulatorWindowTest, TheBuilderRefusesLevelsBeyondTheOutputAndTrainsTooLongToBuild)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    CPulseTrainBuilderDlg builder(pane, pane.GetHandle());
    const auto set = [&builder](int id, double value) {
        platform::FindControl<CCWNumEdit>(&builder, id)->SetValue(value);
    };
    set(IDC_PTB_STEP, 1e308); // the edit keeps the step within its range: 10 V
    set(IDC_PTB_STEPS, 2);
    boxes.Clear();
    builder.OnInsert();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Step 2 would put out 20 V, outside the output limits (-10 to 10 V)."});
    EXPECT_EQ(pane.GetEditor().GetProfile().GetSize(), 0);

    set(IDC_PTB_STEP, 10);
    set(IDC_PTB_REPS, 2147483647.0); // brought to 10000 repetitions of 2 steps: more pulses than a train may have
    boxes.Clear();
    builder.OnInsert();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"This train would have 20000 pulses: at most 10000 can be built at once."});
    EXPECT_EQ(pane.GetEditor().GetProfile().GetSize(), 0);
}

TEST_F(StimulatorWindowTest, KeysEditThePaneAndTheTextIsNeverTyped)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    ui.clipboard = "Wait(1, \"\")\nWait(2, \"\")\nWait(3, \"\")";
    pane.OnCommand(profile_cmd::Paste);
    auto* text = platform::FindControl<QTextEdit>(&pane, IDC_PROFILE_TEXT);
    const auto key = [text](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(text, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QApplication::sendEvent(text, &release);
    };
    pane.GetEditor().SelectLines(0, 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(pane.GetEditor().GetFirstLine(), 2);
    key(Qt::Key_Delete);
    EXPECT_EQ(pane.GetEditor().GetProfile().GetText(), "Wait(1, \"\")\nWait(2, \"\")");
    key(Qt::Key_Q); // typing changes nothing
    EXPECT_EQ(text->toPlainText(), "Wait(1, \"\")\nWait(2, \"\")\n");
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane.GetEditor().GetLastLine(), 2);
    EXPECT_EQ(text->textCursor().selectedText().size(), text->toPlainText().size());
}

// What the pane highlights is what Run Selection runs: a right-click that moves the selection shows it at once,
// also when the menu is dismissed without a choice.
TEST_F(StimulatorWindowTest, ARightClickShowsTheSelectionItMoves)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    ui.clipboard = "Plateau(1, 1, \"\")\nPlateau(1, 5, \"\")\nWait(1, \"\")";
    pane.OnCommand(profile_cmd::Paste);
    auto* text = platform::FindControl<QTextEdit>(&pane, IDC_PROFILE_TEXT);
    QWidget* viewport = text->viewport();
    const auto lineCentre = [text](int line) {
        const QTextBlock block = text->document()->findBlockByNumber(line);
        QTextCursor cursor(block);
        return text->cursorRect(cursor).center() + QPoint(4, 0);
    };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, lineCentre(0));
    ASSERT_EQ(pane.GetEditor().GetFirstLine(), 0);
    ASSERT_EQ(text->textCursor().selectedText().toStdString(), "Plateau(1, 1, \"\")\u2029");

    QTimer::singleShot(0, [] {
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    });
    // The right button, then the menu request the windowing system sends for it.
    QTest::mouseClick(viewport, Qt::RightButton, {}, lineCentre(1));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, lineCentre(1), viewport->mapToGlobal(lineCentre(1)));
    QApplication::sendEvent(viewport, &menuEvent);
    EXPECT_EQ(pane.GetEditor().GetFirstLine(), 1);
    EXPECT_EQ(text->textCursor().selectedText().toStdString(), "Plateau(1, 5, \"\")\u2029");
}

// Every edit of the profile shows " (modified)" in the title, as loading and saving update it.
TEST_F(StimulatorWindowTest, EveryEditMarksTheTitleModified)
{
    struct Case
    {
        const char* name;
        std::function<void(CProfileChild&)> edit;
    };
    // The module dialogs of insert and modify are answered with OK as they open.
    const auto acceptDialog = [] {
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
    };
    const Case cases[] = {
        {"paste", [](CProfileChild& pane) { pane.OnCommand(profile_cmd::Paste); }},
        {"delete", [](CProfileChild& pane) { pane.OnCommand(profile_cmd::Delete); }},
        {"insert",
         [&](CProfileChild& pane) {
             acceptDialog();
             pane.OnCommand(InsertCommandOf(Kivex::Keyword::Wait));
         }},
        {"modify",
         [&](CProfileChild& pane) {
             acceptDialog();
             pane.OnCommand(profile_cmd::Modify);
         }},
    };
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui.clipboard = "Wait(1, \"\")";
        pane.GetEditor().InsertProfileText("Wait(3, \"\")\nWait(4, \"\")", true);
        pane.GetEditor().SelectLines(0, 0);
        ASSERT_TRUE(kivex_test::WaitFor([&] { return window->windowTitle() == "Stim 1   Untitled Profile"; }));
        c.edit(pane);
        ASSERT_TRUE(pane.GetEditor().GetProfile().IsModified());
        EXPECT_TRUE(kivex_test::WaitFor([&] { return window->windowTitle().endsWith(" (modified)"); }))
            << window->windowTitle().toStdString();
    }
}

TEST_F(StimulatorWindowTest, TheGraphPaneShowsTheAnalogInputAndFollowsFileStorage)
{
    Open(ToolType::GenericStimulator);
    CWaveformGraphChild& graph = *window->GetGraph();
    EXPECT_FALSE(platform::FindControl<QPushButton>(&graph, IDC_GRAPH_SETTINGS)->isHidden());
    std::vector<float> samples(100, 2.5f);
    MessageHeader block = MessageHeader::Make(routine_msg::DataBlock);
    block.time = 1.0;
    block.SetDouble(16, 1000.0);
    block.length = static_cast<std::uint16_t>(samples.size() * sizeof(float));
    device->analog->RoutineSend(block, samples.data(), true);
    auto* value = platform::FindControl<QLabel>(&graph, IDC_GRAPH_VALUE);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return value->text() == "2.5"; }));
    EXPECT_DOUBLE_EQ(graph.GetCore().GetPlotStart(), 1.0);

    window->OnWindowMessage(WM_FILE_STORAGE_SWITCHED, 0, 1);
    EXPECT_TRUE(platform::FindControl<QCheckBox>(&graph, IDC_GRAPH_FILE_STORAGE)->isChecked());
    EXPECT_TRUE(graph.GetCore().IsFileStorageOn());
    window->OnWindowMessage(WM_FILE_STORAGE_SWITCHED, 0, 0);
    EXPECT_FALSE(graph.GetCore().IsFileStorageOn());
}

// An analog input whose routine does not answer the opening is given back, closed, for another window; the
// user is told and the graph holds no channel for it.
TEST_F(StimulatorWindowTest, AnAnalogInputThatDoesNotAnswerTheOpeningIsGivenBack)
{
    device->silentAnalog = true;
    Open(ToolType::GenericStimulator);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Unable to open \"Analog Input Routine(Analog Input 1 (buffered))\""});
    EXPECT_TRUE(device->analog->IsAvailable());
    EXPECT_TRUE(window->GetGraph()->GetChannels().empty());
    EXPECT_TRUE(device->control->IsInUse());
}

TEST(ProgramModuleHost, AMessageBoxModuleShowsItsBoxUntilTheSubjectOrTheModuleClosesIt)
{
    kivex_test::AppEnvironment env;
    CSoundGenerator sounds;
    CProgramModuleHost host(sounds);
    SetModuleHost(&host);
    struct Pane : platform::IMessageTarget
    {
        Pane() : handle(platform::RegisterWindow(this)) {}
        ~Pane() override { platform::UnregisterWindow(handle); }
        LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
        {
            closings += message == WM_MESSAGE_BOX_CLOSED;
            return 0;
        }
        HWND handle;
        int closings = 0;
    } pane;
    const auto openBoxes = [] {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            count += w->isVisible() && qobject_cast<CModelessMessageBox*>(w) != nullptr;
        return count;
    };

    CMessageBoxDlg module;
    module.SetPrompt("Rate the pain now");
    module.Start(1.0, pane.handle);
    EXPECT_EQ(openBoxes(), 1);
    module.Stop(); // the runner moves on: the box goes and says so
    EXPECT_TRUE(kivex_test::WaitFor([&] { return pane.closings == 1 && openBoxes() == 0; }));
    EXPECT_FALSE(module.HasOpenBox());

    module.Start(2.0, pane.handle);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<CModelessMessageBox*>(w); box && box->isVisible())
            box->accept(); // the subject's OK
    EXPECT_TRUE(kivex_test::WaitFor([&] { return pane.closings == 2 && !module.HasOpenBox(); }));
    SetModuleHost(nullptr);
}

// A profile name typed without extension gets ".prf" before the dialog looks for an existing file, also in a
// folder whose own name has a dot: replacing a profile is always asked about, for the name that is written.
TEST_F(StimulatorWindowTest, SavingAProfileAsksBeforeReplacingTheFileItWrites)
{
    Open(ToolType::NullStimulator);
    CProfileChild& pane = *window->GetPane();
    const std::filesystem::path folder = env.Dir().Path() / "j.smith" / "PRF";
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "abc.prf").string();
    kivex_test::WriteFile(existing, "Wait(30, \"\")");
    std::string path;
    {
        kivex_test::FileDialogAnswer user("abc", QMessageBox::No);
        EXPECT_FALSE(pane.AskProfilePath(true, folder.string(), path));
        EXPECT_EQ(user.Questions(), std::vector<std::string>{"abc.prf already exists.\nDo you want to replace it?"});
    }
    kivex_test::FileDialogAnswer user("abc", QMessageBox::Yes);
    ASSERT_TRUE(pane.AskProfilePath(true, folder.string(), path));
    EXPECT_EQ(path, existing);
    EXPECT_EQ(user.Questions().size(), 1u);
}

// Profile names in any script are the system's file names: "Боль" and "Шумы" are two files, each found by the
// Open dialog and opened again, and a profile another program named in UTF-8 opens.
TEST_F(StimulatorWindowTest, ProfilesNamedInAnyScriptAreTheirOwnFiles)
{
    Open(ToolType::NullStimulator);
    CProfileEditor& editor = window->GetPane()->GetEditor();
    const std::filesystem::path folder = std::filesystem::path(env.Home()) / "PRF";
    kivex_test::WriteFile(env.Home() + "/Schmerz-\xC3\xA4.prf", "Wait(4, \"\")");
    struct Case
    {
        const char* name;
        const char* text;
        std::string saved;
    };
    Case cases[] = {{"Боль", "Wait(1, \"\")", {}}, {"Шумы", "Wait(2, \"\")", {}}, {"Ölprobe", "Wait(3, \"\")", {}}};
    for (Case& c : cases)
    {
        ASSERT_TRUE(editor.InsertProfileText(c.text, true));
        c.saved = editor.GetText();
        kivex_test::FileDialogAnswer user(QString::fromUtf8(c.name), QMessageBox::No);
        ASSERT_TRUE(editor.SaveProfile(true)) << c.name;
        EXPECT_TRUE(user.Questions().empty()) << c.name << ": no file of that name was there";
    }
    const QStringList listed =
        QDir(QString::fromStdString(folder.string())).entryList({"*.prf"}, QDir::Files, QDir::Name);
    EXPECT_EQ(listed, QStringList({"Ölprobe.prf", "Боль.prf", "Шумы.prf"}));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(editor.InsertProfileText("Wait(9, \"\")", true));
        kivex_test::FileDialogAnswer user(QString::fromUtf8(c.name) + ".prf", QMessageBox::No);
        editor.LoadProfile(true);
        EXPECT_EQ(editor.GetText(), c.saved) << c.name;
        EXPECT_EQ(editor.GetProfile().GetPathName(), (folder / (std::string(c.name) + ".prf")).string());
    }
    EXPECT_EQ(editor.GetProfile().GetTitle(), "\xD6lprobe.prf"); // the title is model text

    kivex_test::FileDialogAnswer user(QString::fromStdString(env.Home() + "/Schmerz-ä.prf"), QMessageBox::No);
    editor.LoadProfile(true);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_EQ(editor.GetProfile().GetSize(), 1);
    EXPECT_EQ(editor.GetProfile().GetTitle(), "Schmerz-\xE4.prf");
}

// A plain file named PRF in the install folder: Load and Save As say why the folder cannot be made and open their
// dialog in the install folder, where the user can still choose.
TEST_F(StimulatorWindowTest, AFileNamedPRFIsReportedAndProfilesAreChosenElsewhere)
{
    Open(ToolType::NullStimulator);
    CProfileEditor& editor = window->GetPane()->GetEditor();
    const std::string folder = env.Home() + "/PRF";
    kivex_test::WriteFile(folder, "not a folder");
    const std::string expected = "Kivex cannot make the folder " + folder + "/: ";
    ASSERT_TRUE(editor.InsertProfileText("Wait(5, \"\")", true));
    const std::string text = editor.GetText();
    {
        kivex_test::FileDialogAnswer user("pain", QMessageBox::No);
        ASSERT_TRUE(editor.SaveProfile(true));
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind(expected, 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(kivex_test::ReadFile(folder), "not a folder");
    EXPECT_EQ(editor.GetProfile().GetPathName(), env.Home() + "/pain.prf");

    ASSERT_TRUE(editor.InsertProfileText("Wait(9, \"\")", true));
    boxes.Clear();
    kivex_test::FileDialogAnswer user("pain.prf", QMessageBox::No);
    editor.LoadProfile(true);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind(expected, 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(editor.GetText(), text);
}

// Only one window can hold the device's control routine. A window opened beside the one that holds it (a Null
// Stimulator, or a generic stimulator on the same port) says, when a run is asked for, which window that is, in one
// box, and so does Tools > Show Comm Channels; once that window has closed, the next run takes the routine.
TEST_F(StimulatorWindowTest, AControlRoutineHeldByAnotherWindowIsNamedAndTakenOnceFree)
{
    for (const ToolType second : {ToolType::NullStimulator, ToolType::GenericStimulator})
    {
        const std::string name = second == ToolType::NullStimulator ? "Null 1" : "Stim 2";
        SCOPED_TRACE(name);
        Open(ToolType::GenericStimulator);
        ASSERT_EQ(window->GetPane()->GetRunner().GetChannel(), device->control);
        const CToolIdentity identity{name, static_cast<int>(second), 2, 2};
        env.App().WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
        CDAPStimulator* other = OpenStimulatorWindow(
            identity,
            [](const std::string& folder, const std::string& stream, int elementType, const std::string& name) {
                return StorageShortcuts().GetStorageShortcut(folder, stream, elementType, name);
            },
            nullptr);
        CProfileRunner& runner = other->GetPane()->GetRunner();
        EXPECT_EQ(runner.GetChannel(), nullptr);
        EXPECT_NE(
            env.App().GetCommChannelsText().find("Control Routine(Analog Output 1 (buffered))  (In use by Stim 1)"),
            std::string::npos)
            << env.App().GetCommChannelsText();

        ui.clipboard = "Wait(30, \"\")";
        other->GetPane()->OnCommand(profile_cmd::Paste);
        boxes.Clear();
        runner.RunAll();
        EXPECT_TRUE(kivex_test::WaitFor([&] { return !runner.IsRunInProgress(); }));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The profile cannot run: the control routine of Answering "
                                                          "is in use by the window \"Stim 1\". Close that window, "
                                                          "then run the profile again: this window takes the routine "
                                                          "then."});

        boxes.Answer(IDNO);
        ASSERT_TRUE(window->Shutdown(1));
        delete std::exchange(window, nullptr);
        EXPECT_TRUE(device->control->IsAvailable());
        runner.RunAll();
        EXPECT_EQ(runner.GetChannel(), device->control);
        EXPECT_TRUE(runner.IsRunInProgress());
        EXPECT_TRUE(kivex_test::WaitFor([this] { return device->HasReceived(routine_msg::StartRun); }));
        EXPECT_NE(env.App().GetCommChannelsText().find("(In use by " + name + ")"), std::string::npos);
        EXPECT_EQ(boxes.Count(), 1u);

        boxes.Answer(IDNO);
        EXPECT_TRUE(other->Shutdown(1));
        delete other;
        device->Forget();
    }
}

// A Null Stimulator has no output port: when no window holds a control routine it could take, a run says what
// keeps it from one instead of sending the user to a port setting the window does not have.
TEST_F(StimulatorWindowTest, ANullStimulatorWithoutAControlRoutineSaysWhy)
{
    const struct
    {
        const char* name;
        bool started;
        std::string text;
    } cases[] = {
        {"no device", false,
         "The profile cannot run: the device of this Null Stimulator is not started. Start the device, then run the "
         "profile again."},
        {"a device without a control routine", true,
         "The profile cannot run: Input Only has no control routine, which a Null Stimulator needs to run a "
         "profile."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        env.App().DeleteHostDevices();
        env.App().SetHostDeviceFactory(
            [](int) -> IKivexHostDevice* { return new CHostDeviceAdapter(std::make_unique<InputOnlyDevice>()); });
        if (c.started)
            env.App().GetHostDevice(2);
        Open(ToolType::NullStimulator);
        CProfileRunner& runner = window->GetPane()->GetRunner();
        ui.clipboard = "Wait(30, \"\")";
        window->GetPane()->OnCommand(profile_cmd::Paste);
        boxes.Clear();
        runner.RunAll();
        EXPECT_TRUE(kivex_test::WaitFor([&] { return !runner.IsRunInProgress(); }));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        boxes.Answer(IDNO);
        ASSERT_TRUE(window->Shutdown(1));
        delete std::exchange(window, nullptr);
    }
}
