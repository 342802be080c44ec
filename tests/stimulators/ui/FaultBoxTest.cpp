// A fault of the NI box while a stimulator runs, told by a real message box on screen: while the box is up the
// user stops the stimulus, starts the next run and closes the window, in the pulse window and in the stimulator
// window, with real clicks, which a window blocked by a modal box drops.
#include "NiStimulatorRig.h"
#include "StandInDriver.h"
#include "app_core/ToolIdentity.h"
#include "platform/cw/CWButton.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "res/ProfileResource.h"
#include "stimulators/PulseTrainStimDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using kivex_test::kHang;
using kivex_test::WaitFor;

// The program's own boxes, real ones, for the test's lifetime; a question (a box with No, such as whether to save
// the profile as the window closes) is answered No by a click as a user would.
class RealBoxes
{
public:
    RealBoxes() : m_previous(platform::SetMessageBoxBackend(nullptr))
    {
        platform::InstallQtPlatform();
        QObject::connect(&m_answerer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && box->button(QMessageBox::No))
                    box->button(QMessageBox::No)->click();
        });
        m_answerer.start(20);
    }
    ~RealBoxes()
    {
        m_answerer.stop();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->done(QMessageBox::Ok);
        platform::SetMessageBoxBackend(m_previous);
    }
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;

    // The fault's box on screen, if one is.
    static QMessageBox* FaultBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->isVisible() && !box->button(QMessageBox::No))
                return box;
        return nullptr;
    }

    // Runs what the user does once the fault's box is up, from whichever event loop shows it, then presses its OK.
    // Returns whether a box came up and the user got through.
    static bool WhileTheBoxIsUp(const std::function<void()>& user)
    {
        bool done = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QPointer<QMessageBox> box = FaultBox();
            if (!box)
                return;
            watch.stop();
            // Nothing modal is up that would keep the user's clicks from a window.
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
            user();
            EXPECT_TRUE(box && box->isVisible()) << "the box stays until the user closes it";
            if (box)
                box->button(QMessageBox::Ok)->click();
            done = true;
        });
        watch.start(10);
        return WaitFor([&] { return done; }, std::chrono::minutes(10));
    }

private:
    platform::IMessageBoxBackend* m_previous;
    QTimer m_answerer;
};

void Click(QWidget* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// The tool on the box's buffered output 1 and input 1 at 10 kHz, its rest 0.2 V; mode: the setting that makes its
// output buffered.
void ConfigureBufferedTool(CKivexApp& app, const CToolIdentity& identity, const char* mode)
{
    app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(identity.GetKey(), "SampleRate", 10000.0);
    app.WriteSettingDouble(identity.GetKey(), "Stimoff", 0.2);
    app.WriteSettingInt(identity.GetKey(), mode, 1);
}

// Whether output 1 comes to its rest.
bool ComesToRest(nisim::CSimNiBox& box)
{
    return WaitFor([&] { return std::fabs(box.AoAt(0, box.Now()) - 0.2) < 1e-6; }, kHang);
}

// The rig on the stand-in driver, with the program's real boxes.
class FaultBoxOnScreen : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.started); }

    const std::unique_ptr<kivex_test::CStandInDriver> driver =
        kivex_test::UseNiBackend(kivex_test::NiBackendKind::StandInDriver);
    kivex_test::NiStimulatorRig rig;
    RealBoxes boxes;
    nisim::CSimNiBox& box = *nisim::InstalledBox();
    CKivexApp& app = rig.env.App();
};

// The pulse window as the Tools menu opens it, on the buffered tool's settings, shown; its definition 1 a train of
// 3 V pulses of 5 ms every 0.25 s that goes on until it is stopped.
CPulseTrainStimDlg* OpenPulseWindow(CKivexApp& app)
{
    const CToolIdentity identity{"Pulse", 5, 2, 0};
    ConfigureBufferedTool(app, identity, "ProgStim");
    PulseTrainContext context;
    context.shortcuts = kivex_test::NiStimulatorRig::ProgramShortcut;
    auto* window = new CPulseTrainStimDlg(identity, context);
    window->CreateDeviceWindow();
    // Its close box asks the application to close it.
    app.RegisterDeviceWindow(kFirstToolCommand, window);
    window->show();
    CStimDef& d = window->Definitions()[0];
    d.MPType = 100;
    d.MPAmp = 3.0;
    d.MPWidth = 5;
    d.TotDur = 0.25;
    d.NextStimDef = 0; // itself
    return window;
}

// The pulse window's train meets a fault of its digital line: the train ends and the box comes up. With the box on
// screen a definition's button starts the next train, Stop ends it, and the window closes while a third plays.
TEST_F(FaultBoxOnScreen, ThePulseWindowStopsRunsAgainAndClosesWhileTheBoxIsUp)
{
    QPointer<CPulseTrainStimDlg> window = OpenPulseWindow(app);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->Definitions()[0].DigOut1 = 1;
    CPulseTrainController& c = window->Controller();
    Click(window->DefinitionButton(0));
    ASSERT_TRUE(WaitFor([&] { return box.AoLog().size() > 3 && !box.DoLog().empty(); }, kHang));
    driver->FailCall("DAQmxWriteDigitalLines", 0, -88705, "DAQmxWriteDigitalLines: the device was removed.");

    const bool through = RealBoxes::WhileTheBoxIsUp([&] {
        EXPECT_FALSE(c.IsRunning());
        Click(window->DefinitionButton(0));
        EXPECT_TRUE(WaitFor([&] { return c.IsRunning(); }, kHang)) << "the next train starts";
        EXPECT_TRUE(WaitFor([&] { return box.AoAt(0, box.Now()) == 3.0; }, kHang));
        Click(window->StopButton());
        EXPECT_TRUE(WaitFor([&] { return !c.IsRunning(); }, kHang)) << "Stop ends it";
        EXPECT_TRUE(ComesToRest(box));
        Click(window->DefinitionButton(0));
        EXPECT_TRUE(WaitFor([&] { return c.IsRunning(); }, kHang));
        window->close();
        EXPECT_TRUE(WaitFor([&] { return window.isNull(); }, kHang)) << "the window closes";
        EXPECT_TRUE(ComesToRest(box)) << "and its train ends";
    });
    EXPECT_TRUE(through) << "no box came up";
    if (window)
        app.CloseReader(window, 1);
}

// A read of the response input fails during a train: the input stops, the train ends and the box says so. With the
// box on screen the definition's button starts the next train, which starts the input again first: its pulses'
// responses are recorded, none is delivered unrecorded.
TEST_F(FaultBoxOnScreen, ThePulseWindowStartsItsStoppedInputAgainWithTheNextTrain)
{
    QPointer<CPulseTrainStimDlg> window = OpenPulseWindow(app);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CPulseTrainController& c = window->Controller();
    CSpikeHistory& responses = c.GetHistory(0);
    Click(window->DefinitionButton(0));
    ASSERT_TRUE(WaitFor([&] { return responses.GetStoredCount() >= 2; }, kHang));
    driver->FailCall("DAQmxReadAnalogF64", 0, -88705, "DAQmxReadAnalogF64: the device was removed.");

    const bool through = RealBoxes::WhileTheBoxIsUp([&] {
        const QMessageBox* fault = RealBoxes::FaultBox();
        ASSERT_NE(fault, nullptr);
        EXPECT_NE(fault->text().indexOf("The analog input stopped"), -1) << fault->text().toStdString();
        EXPECT_TRUE(WaitFor([&] { return !c.IsRunning(); }, kHang));
        const int recorded = responses.GetStoredCount();
        Click(window->DefinitionButton(0));
        EXPECT_TRUE(WaitFor([&] { return responses.GetStoredCount() >= recorded + 2; }, kHang))
            << "the next train's responses are recorded";
        Click(window->StopButton());
        EXPECT_TRUE(WaitFor([&] { return !c.IsRunning(); }, kHang));
    });
    EXPECT_TRUE(through) << "no box came up";
    if (window)
        app.CloseReader(window, 1);
}

// A generic stimulator's buffered profile cannot write its buffer: the run ends and the box comes up. With the box
// on screen Run All plays the profile again, Stop ends it, and the window closes while it plays.
TEST_F(FaultBoxOnScreen, TheStimulatorWindowStopsRunsAgainAndClosesWhileTheBoxIsUp)
{
    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    ConfigureBufferedTool(app, identity, "BufferedOut");
    const QPointer<CDAPStimulator> window = rig.Open(identity);
    app.RegisterDeviceWindow(kFirstToolCommand, window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CProfileChild& pane = rig.Pane();
    CProfileRunner& runner = pane.GetRunner();
    driver->FailCall("DAQmxWriteAnalogF64", 0, -88705, "DAQmxWriteAnalogF64: the device was removed.");
    rig.Run("Plateau(30, 3, \"\")");

    const bool through = RealBoxes::WhileTheBoxIsUp([&] {
        EXPECT_TRUE(WaitFor([&] { return !runner.IsRunInProgress(); }, kHang));
        Click(platform::FindControl<QPushButton>(&pane, IDC_RUN_ALL));
        EXPECT_TRUE(WaitFor([&] { return box.AoAt(0, box.Now()) == 3.0; }, kHang))
            << "Run All plays the profile";
        Click(platform::FindControl<QPushButton>(&pane, IDC_STOP_SAVE_AS));
        EXPECT_TRUE(WaitFor([&] { return !runner.IsRunInProgress(); }, kHang)) << "Stop ends it";
        EXPECT_TRUE(ComesToRest(box));
        Click(platform::FindControl<QPushButton>(&pane, IDC_RUN_ALL));
        EXPECT_TRUE(WaitFor([&] { return box.AoAt(0, box.Now()) == 3.0; }, kHang));
        window->close();
        EXPECT_TRUE(WaitFor([&] { return window.isNull(); }, kHang)) << "the window closes";
        EXPECT_TRUE(ComesToRest(box)) << "and its run ends";
    });
    EXPECT_TRUE(through) << "no box came up";
    if (window)
        app.CloseReader(window, 1);
    rig.window = nullptr;
}
} // namespace
