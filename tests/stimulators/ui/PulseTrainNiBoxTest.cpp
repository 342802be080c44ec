// The pulse-train window on the simulated NI box "Dev1" with its host device and routines, in real time, reached
// directly and through the stand-in driver: a click on a definition stimulates, the nerve's responses are cut
// and measured, and Stop returns the output to the stimulus-off value with the digital lines low.
#include "stimulators/PulseTrainStimDlg.h"

#include "SharedClocks.h"
#include "SimulatedNiBox.h"
#include "StandInDriver.h"
#include "TestSupport.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/NIUSBStimulator.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWButton.h"
#include "platform/nidaq/SimNiBox.h"
#include "platform/qt/Controls.h"
#include "profile/ProfileChild.h"
#include "res/PulseTrainResource.h"
#include "run_data/V7RunData.h"
#include "shell/StorageShortcuts.h"
#include "stimulators/DAPStimulator.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace
{
CStorageShortcut* Shortcut(const std::string& folder, const std::string& stream, int type, const std::string& name)
{
    return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
}

// A pulse window made as the program makes it, its first definition a square main pulse.
CPulseTrainStimDlg* OpenPulseWindow(const CToolIdentity& identity)
{
    PulseTrainContext context;
    context.shortcuts = Shortcut;
    auto* window = new CPulseTrainStimDlg(identity, context);
    window->CreateDeviceWindow();
    window->Definitions()[0].MPType = 100;
    return window;
}

// Definition 1 as the trains here have it: a 3 V pulse of 5 ms every 0.25 s.
CStimDef& ThreeVoltTrain(CPulseTrainStimDlg& window)
{
    CStimDef& d = window.Definitions()[0];
    d.MPAmp = 3.0;
    d.MPWidth = 5;
    d.TotDur = 0.25;
    return d;
}

// The pulse window's settings for a train on output 1 recorded through input 1 at 10 kHz, stimulus-off 0.2 V.
void WriteRecordingSettings(CKivexApp& app, const std::string& section)
{
    app.WriteSettingString(section, "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(section, "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(section, "ControlRate", 1000);
    app.WriteSettingDouble(section, "SampleRate", 10000);
    app.WriteSettingDouble(section, "Stimoff", 0.2);
    app.WriteSettingInt(section, "ProgStim", 1);
}

class PulseTrainOnNiBox : public ::testing::TestWithParam<kivex_test::NiBackendKind>
{
};

INSTANTIATE_TEST_SUITE_P(Backends, PulseTrainOnNiBox,
                         ::testing::Values(kivex_test::NiBackendKind::SimulatedBox,
                                           kivex_test::NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(PulseTrainOnNiBox, AClickStimulatesTheNerveAndStopRestsTheOutput)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    auto clock = std::make_shared<SharedRealClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    // A spontaneous spike inside the measured window would add its own height to the single response measured;
    // the nerve answers only the stimulus here.
    options.nerve.spontaneous = false;
    auto box = std::make_shared<nisim::CSimNiBox>(options);
    nisim::InstallBox(box);
    const auto driver = kivex_test::UseNiBackend(GetParam());
    std::mutex statusMutex;
    std::vector<std::string> statuses;
    RoutineServices services;
    services.clock = clock;
    services.showStatus = [&](const std::string& text) {
        std::lock_guard lock(statusMutex);
        statuses.push_back(text);
    };
    services.fireLine = [](int) {};
    env.App().SetHostDeviceFactory([services](int type) -> IKivexHostDevice* {
        return type == 2 ? new CHostDeviceAdapter(std::make_unique<CNIUSBStimulator>(services)) : nullptr;
    });
    ASSERT_TRUE(env.App().GetHostDevice(2)->Start());

    const CToolIdentity identity{"Pulse", 5, 2, 0};
    const std::string section = identity.GetKey();
    CKivexApp& app = env.App();
    WriteRecordingSettings(app, section);
    app.WriteSettingInt(section, "AlwaysShowCursors", 1);

    auto* window = OpenPulseWindow(identity);
    // The title names the tool and, as every device window's, a simulated box.
    EXPECT_EQ(window->windowTitle().toStdString(),
              driver ? "Pulse   Pulse Stimulator" : "Pulse   Pulse Stimulator [Simulated NI box]");
    CStimDef& d = ThreeVoltTrain(*window);
    d.NextStimDef = 0;
    d.DigOut1 = 1;
    d.LW = 2;
    d.RW = 15;
    emit window->DefinitionButton(0)->Click();
    CPulseTrainController& c = window->Controller();
    EXPECT_TRUE(c.IsRunning());
    ASSERT_TRUE(
        kivex_test::WaitFor([&] { return c.GetResult(0).m_nResponses >= 3 && c.GetResult(0).m_bMeasured; }, kivex_test::kHang));
    // 0.5 V per volt above the 1 V threshold: about 1 V.
    EXPECT_NEAR(c.GetResult(0).m_dPeakToPeak, 1.0, 0.2);
    EXPECT_GT(box->AoLog().size(), 3u);

    window->OnStopClicked();
    EXPECT_FALSE(c.IsRunning());
    // The stimulus-off value, not a bare 0, through the output's single-precision path.
    EXPECT_TRUE(kivex_test::WaitFor([&] { return std::fabs(box->AoAt(0, box->Now()) - 0.2) < 1e-6; }, kivex_test::kHang));
    const auto lines = box->DoLog();
    ASSERT_FALSE(lines.empty());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(lines.back().lines[k], 0) << k;
    if (driver)
    {
        const auto calls = driver->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DAQmxWriteDigitalLines"), calls.end());
    }
    window->Shutdown(1);
    delete window;
    env.App().DeleteHostDevices();
    nisim::InstallBox(nullptr);
}

// Waits until the condition holds while the program takes steps: false once `limit` steps have passed without
// it, when the run stopped (a fault), or when no step came within the hang deadline.
bool WaitWhileSteps(const std::function<bool()>& condition, const std::function<long()>& steps,
                    const std::function<bool()>& running, long limit)
{
    for (;;)
    {
        const long taken = steps();
        if (condition())
            return true;
        if (taken >= limit || !running())
            return false;
        if (!kivex_test::WaitFor([&] { return condition() || steps() != taken || !running(); }, kivex_test::kHang))
            return false;
    }
}

// Threshold tracking as the README sets it up on the simulated box: the nerve's graded answer 4-6 ms after a 2 ms
// pulse, about 0.5 V more peak-to-peak per volt above 1 V, inside a latency window of 2-15 ms; definition 1 tracks
// 40 % of definition 2's answer to 10 V (4.5-5 V) with gain P = 1, half the error a step, and settles near 4.5 V,
// where its answer is about 1.9 V and the report says the target is reached.
TEST(PulseTrainTrackingOnTheNiBox, SettlesWhereTheReadmeSays)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CKivexApp& app = env.App();
    ASSERT_TRUE(kivex_test::StartSimulatedNiBox(app));
    const CToolIdentity identity{"Pulse", 5, 2, 0};
    const std::string section = identity.GetKey();
    app.WriteSettingString(section, "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(section, "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(section, "SampleRate", 10000);
    app.WriteSettingDouble(section, "PropTerm", 1.0);
    app.WriteSettingInt(section, "ProgStim", 1);
    auto* window = OpenPulseWindow(identity);
    for (CStimDef& d : window->Definitions())
    {
        d.MPType = 100;
        d.MPWidth = 2;
        d.TotDur = 0.2;
        d.LW = 2;
        d.RW = 15;
    }
    CStimDef& tracking = window->Definitions()[0];
    tracking.MPAmp = 3.0;
    tracking.NextStimDef = 1; // definition 2
    tracking.TTStimDefSource = 1;
    tracking.TTPercent = 40;
    CStimDef& reference = window->Definitions()[1];
    reference.MPAmp = 10.0;
    reference.NextStimDef = 0;
    EXPECT_DOUBLE_EQ(window->Controller().Settings().propTerm, 1.0);
    emit window->DefinitionButton(1)->Click();
    // The tracked answer comes within 0.1 V of the target after about six steps from 3 V, and reaches it: it is
    // given 30 steps, however long a busy machine makes them.
    const CStimDefResult& tracked = window->Controller().GetResult(0);
    const auto settled = [&] {
        return tracked.m_strHistory.size() >= 4 && std::fabs(tracked.m_dPeakToPeak - tracked.m_dTarget) <= 0.1 &&
               window->Controller().GetHistoryReport(0).find("Reached:\tyes") != std::string::npos;
    };
    const auto steps = [&] { return static_cast<long>(tracked.m_strHistory.size()); };
    const auto running = [&] { return window->Controller().IsRunning(); };
    EXPECT_TRUE(WaitWhileSteps(settled, steps, running, 30))
        << steps() << " steps; " << window->Controller().GetHistoryReport(0)
        << (boxes.Count() ? "\n" + boxes.Texts()[0] : std::string());
    window->OnStopClicked();
    // The nerve's answer varies from pulse to pulse: the amplitude where it settles, too.
    RecordProperty("settled_volts", std::to_string(tracking.MPAmp));
    RecordProperty("steps", std::to_string(tracked.m_strHistory.size()));
    EXPECT_NEAR(tracking.MPAmp, 4.3, 0.7) << tracked.m_strHistory;
    EXPECT_NEAR(tracked.m_dTarget, 0.4 * window->Controller().GetResult(1).m_dPeakToPeak, 0.15);
    EXPECT_NEAR(tracked.m_dTarget, 1.9, 0.25);
    window->Shutdown(1);
    delete window;
    StorageShortcuts().DeleteStorageShortcuts();
    app.DeleteHostDevices();
    nisim::InstallBox(nullptr);
    CV7RunData::SetLive(nullptr);
}

// The box's callbacks come late (a busy computer runs the driver's thread late): the samples of a one-shot's
// pulse reach the window only after the end of the run. The response is still cut and measured, once: also when
// the click comes before the window's input has brought anything, so that the run ends before its first block.
TEST(PulseTrainOnASlowNiBox, AResponseWhoseSamplesComeAfterTheRunEndedIsMeasured)
{
    for (const bool inputFirst : {true, false})
    {
        SCOPED_TRACE(inputFirst ? "the window has its input before the click" : "the click comes first");
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        auto clock = std::make_shared<SharedRealClock>();
        nisim::SimNiOptions options;
        options.clock = clock;
        options.nerve.spontaneous = false;
        // Later than the rest of the block after the response window.
        options.deliveryDelay = 0.3;
        nisim::InstallBox(std::make_shared<nisim::CSimNiBox>(options));
        RoutineServices services;
        services.clock = clock;
        services.showStatus = [](const std::string&) {};
        services.fireLine = [](int) {};
        env.App().SetHostDeviceFactory([services](int) -> IKivexHostDevice* {
            return new CHostDeviceAdapter(std::make_unique<CNIUSBStimulator>(services));
        });
        ASSERT_TRUE(env.App().GetHostDevice(2)->Start());
        const CToolIdentity identity{"Pulse", 5, 2, 0};
        CKivexApp& app = env.App();
        app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
        app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
        app.WriteSettingDouble(identity.GetKey(), "SampleRate", 10000);
        app.WriteSettingInt(identity.GetKey(), "AlwaysShowCursors", 1);
        auto* window = OpenPulseWindow(identity);
        CStimDef& d = ThreeVoltTrain(*window);
        d.LW = 2;
        d.RW = 15;
        CPulseTrainController& c = window->Controller();
        if (inputFirst)
        {
            ASSERT_TRUE(kivex_test::WaitFor([&] { return c.GetRecorder().GetCaptureSeconds() > 0.0; }, kivex_test::kHang));
        }
        else
        {
            ASSERT_EQ(c.GetRecorder().GetCaptureSeconds(), 0.0);
        }
        emit window->DefinitionButton(0)->Click();
        ASSERT_TRUE(c.IsRunning());
        ASSERT_TRUE(kivex_test::WaitFor([&] { return !c.IsRunning(); }, kivex_test::kHang));
        ASSERT_TRUE(
            kivex_test::WaitFor([&] { return c.GetResult(0).m_nResponses >= 1 && c.GetResult(0).m_bMeasured; }, kivex_test::kHang))
            << (boxes.Count() ? boxes.Texts()[0] : "no box");
        EXPECT_EQ(c.GetResult(0).m_nResponses, 1);
        // Where the response is cut follows the start's dating, which a sanitizer build's slowed threads move by
        // more than the response window: the place is checked in the normal build.
        if (kivex_test::kTimeBoundsHold)
        {
            EXPECT_NEAR(c.GetResult(0).m_dPeakToPeak, 1.0, 0.2);
        }
        EXPECT_EQ(boxes.Count(), 0u) << boxes.Texts().back();
        window->Shutdown(1);
        delete window;
        app.DeleteHostDevices();
        nisim::InstallBox(nullptr);
    }
}

// A generic stimulator on the same box held the control routine when the pulse window opened: a click on a
// definition names that window. Once it is closed, a click takes the freed routine and stimulates, without
// reopening the pulse window.
TEST(PulseTrainBesideAGenericStimulator, AClickAfterTheOtherWindowClosedTakesTheFreedControlRoutine)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CKivexApp& app = env.App();
    ASSERT_TRUE(kivex_test::StartSimulatedNiBox(app));
    const CToolIdentity generic{"Stim 1", 2, 2, 0};
    app.WriteSettingString(generic.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    CDAPStimulator* stimulator = OpenStimulatorWindow(generic, Shortcut, nullptr);
    ASSERT_NE(stimulator->GetPane()->GetRunner().GetChannel(), nullptr);

    const CToolIdentity identity{"Pulse", 5, 2, 1};
    app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(identity.GetKey(), "SampleRate", 10000);
    auto* window = OpenPulseWindow(identity);
    CStimDef& d = window->Definitions()[0];
    d.TotDur = 0.25;
    CPulseTrainController& c = window->Controller();
    emit window->DefinitionButton(0)->Click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Unable to find available instance of Control Routine: it is in use by the window "
                                "\"Stim 1\". Close that window, then start the train again: this window takes the "
                                "routine then.");
    EXPECT_FALSE(c.IsRunning());

    EXPECT_TRUE(stimulator->Shutdown(1));
    delete stimulator;
    const std::size_t asked = boxes.Count();
    emit window->DefinitionButton(0)->Click();
    EXPECT_TRUE(c.IsRunning());
    EXPECT_TRUE(kivex_test::WaitFor([&] { return c.GetResult(0).m_nResponses >= 1; }, kivex_test::kHang));
    EXPECT_EQ(boxes.Count(), asked) << boxes.Texts().back();

    window->Shutdown(1);
    delete window;
    StorageShortcuts().DeleteStorageShortcuts();
    app.DeleteHostDevices();
    nisim::InstallBox(nullptr);
    CV7RunData::SetLive(nullptr);
}

// The driver refuses a setup call of acquisition every time: one message when the pulse window connects, none
// while it stays open, and the window closes at once.
TEST(PulseTrainOnAFaultyNiBox, ASetupFaultThatStaysIsOneMessageAndTheWindowCloses)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    const auto driver = kivex_test::UseNiBackend(kivex_test::NiBackendKind::StandInDriver);
    const std::string text = "DAQmxCfgSampClkTiming: the device was removed (stand-in driver).";
    driver->FailAlways("DAQmxCfgSampClkTiming", -88705, text);
    CKivexApp& app = env.App();
    ASSERT_TRUE(kivex_test::StartSimulatedNiBox(app));
    const CToolIdentity identity{"Pulse", 5, 2, 0};
    app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
    auto* window = OpenPulseWindow(identity);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return boxes.Count() >= 1u; }, kivex_test::kHang));
    EXPECT_EQ(boxes.Texts()[0], "NI USB X Error: " + text +
                                    "\nThe analog input stopped: check the box, then use the window's Settings to "
                                    "try again.");
    // The hub goes on stepping (0.1 s when idle) without trying again.
    EXPECT_FALSE(kivex_test::WaitFor([&] { return boxes.Count() > 1u; }, std::chrono::milliseconds(500)));
    EXPECT_TRUE(window->Shutdown(1));
    delete window;
    EXPECT_EQ(boxes.Count(), 1u);
    StorageShortcuts().DeleteStorageShortcuts();
    app.DeleteHostDevices();
    nisim::InstallBox(nullptr);
}

// Boxes as MessageBoxResponder keeps them, each with the box's time it was posted at.
class TimedBoxes : public platform::MessageBoxResponder
{
public:
    void Post(const std::string& text, UINT flags, const std::string& caption) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_times.push_back(nisim::InstalledBox()->Now());
        }
        Show(text, flags, caption);
    }
    double TimeOf(std::size_t k) const
    {
        std::lock_guard lock(m_mutex);
        return k < m_times.size() ? m_times[k] : -1.0;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_times;
};

// The digital line of the pulses cannot be written during a train, once or until the box is mended: the train ends
// and the output rests before the one message; Stop answers at once; once the lines work, the next click runs a
// train in the same window.
TEST(PulseTrainOnAFaultyNiBox, ALineFaultEndsTheTrainBeforeItsOneMessageAndTheNextClickRunsAgain)
{
    for (const bool stays : {false, true})
    {
        SCOPED_TRACE(stays ? "the fault stays" : "one fault");
        kivex_test::AppEnvironment env;
        TimedBoxes boxes;
        const auto driver = kivex_test::UseNiBackend(kivex_test::NiBackendKind::StandInDriver);
        CKivexApp& app = env.App();
        ASSERT_TRUE(kivex_test::StartSimulatedNiBox(app));
        const std::shared_ptr<nisim::CSimNiBox> box = nisim::InstalledBox();
        const CToolIdentity identity{"Pulse", 5, 2, 0};
        const std::string section = identity.GetKey();
        WriteRecordingSettings(app, section);
        auto* window = OpenPulseWindow(identity);
        CStimDef& d = ThreeVoltTrain(*window);
        d.NextStimDef = 0;
        d.DigOut1 = 1;
        CPulseTrainController& c = window->Controller();
        emit window->DefinitionButton(0)->Click();
        ASSERT_TRUE(kivex_test::WaitFor([&] { return box->AoLog().size() > 3 && !box->DoLog().empty(); }, kivex_test::kHang));
        const std::string call = "DAQmxWriteDigitalLines";
        const std::string text = call + ": the device was removed (stand-in driver).";
        if (stays)
            driver->FailAlways(call, -88705, text);
        else
            driver->FailCall(call, 0, -88705, text);
        ASSERT_TRUE(kivex_test::WaitFor([&] { return boxes.Count() == 1 && !c.IsRunning(); }, kivex_test::kHang));
        // One message, also while the fault stays and time goes on.
        EXPECT_FALSE(kivex_test::WaitFor([&] { return boxes.Count() > 1; }, std::chrono::milliseconds(1500)));
        const std::string shown = boxes.Texts()[0];
        EXPECT_NE(shown.find("NI USB X Error: " + text), std::string::npos) << shown;
        EXPECT_NE(shown.find(stays ? "The digital lines could not be set to 0: check the stimulator."
                                   : "The stimulus was stopped; the outputs are at rest."),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("Module Error"), std::string::npos);
        // The stimulus stopped before the message, and plays no more.
        const double shownAt = boxes.TimeOf(0);
        EXPECT_NEAR(box->AoAt(0, shownAt), 0.2, 1e-6);
        EXPECT_NEAR(box->AoAt(0, box->Now()), 0.2, 1e-6);
        const std::size_t writes = box->AoLog().size();
        // Stop answers at once: it waits for nothing (a few milliseconds; a wait for the box would be seconds).
        const auto before = std::chrono::steady_clock::now();
        window->OnStopClicked();
        if (kivex_test::kTimeBoundsHold)
        {
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        }
        EXPECT_FALSE(c.IsRunning());
        if (stays)
            driver->Heal(call);
        // The next click runs a train in the same window.
        emit window->DefinitionButton(0)->Click();
        EXPECT_TRUE(c.IsRunning());
        EXPECT_TRUE(kivex_test::WaitFor([&] { return box->AoLog().size() > writes + 3; }, kivex_test::kHang));
        window->OnStopClicked();
        EXPECT_TRUE(kivex_test::WaitFor([&] { return std::fabs(box->AoAt(0, box->Now()) - 0.2) < 1e-6; }, kivex_test::kHang));
        EXPECT_EQ(boxes.Count(), 1u) << boxes.Texts().back();
        window->Shutdown(1);
        delete window;
        StorageShortcuts().DeleteStorageShortcuts();
        app.DeleteHostDevices();
        nisim::InstallBox(nullptr);
    }
}
} // namespace
