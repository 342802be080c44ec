// A profile run from the runner pane through the host-run stimulator control routine, on a clock that the test
// moves: every module the routine starts is stored once as "Start of ..." under the tool and the profile title.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "devices/StimulatorCtrl.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "stimulators/GenericStimConfig.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
class TestClock : public IRoutineClock
{
public:
    double Now() const override { return now; }
    double now = 50.0;
};

// An NI box with one analog output that a control routine drives.
class OutputDevice : public CKivexHostDevice
{
public:
    OutputDevice()
    {
        const CHostDeviceIOChannelInfo output(0, true, false, false); // Analog Output 1
        AddChannelInfo(output);
        control = AddRoutineChannel(RoutineKind::Control, output);
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "Output"; }
    bool Stop() override { return true; }
    double SetOutputValue(double volts, bool) override
    {
        outputs.push_back(volts);
        return 1.0;
    }
    CRoutineCommChannel* control;
    std::vector<double> outputs;
};
} // namespace

TEST(ProfileRunEndToEnd, EveryStartedModuleIsStoredOnceUntilTheRoutineEndsTheRun)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;

    auto clock = std::make_shared<TestClock>();
    RoutineServices routineServices;
    routineServices.clock = clock;
    std::vector<std::string> status;
    routineServices.showStatus = [&status](const std::string& text) { status.push_back(text); };
    routineServices.fireLine = [](int) {};
    OutputDevice device;
    CStimulatorCtrl routine(device, *device.control, nullptr, 0, routineServices);

    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    RecordingPaneHost host;
    CProfileEditor editor(host);
    ASSERT_TRUE(editor.InsertProfileText("FileStorage(1)\nPlateau(0.5, 1, \"\")\nDTI()\nSRamp(0.5, 1, \"\")", true));
    editor.GetProfile().SetPathName(env.Home() + "/ramp.prf");
    SteppedClock paneClock;
    ProfileRunServices services;
    services.clock = &paneClock;
    services.getShortcut = [&shortcuts](const std::string& folder, const std::string& stream, int type,
                                        const std::string& name) {
        auto& slot = shortcuts[name];
        if (!slot)
            slot = std::make_unique<CStorageShortcut>(folder, stream, type, name);
        return slot.get();
    };
    CProfileRunner runner(editor, host, identity, services);
    ASSERT_TRUE(runner.ConnectControlRoutine(&device, "Analog Output 1"));

    // What the window does when it connects: open, computer control on, the configuration.
    device.control->SetStatus(ChannelStatus::InUse);
    MessageHeader connected = MessageHeader::Make(routine_msg::WindowConnected);
    connected.SetInt(16, 1);
    device.control->SendHeader(connected);
    CGenericStimConfig config(identity);
    config.LoadSettings("none");
    config.m_strCtrlPort = "Analog Output 1";
    runner.SendConfiguration([&](CRoutineCommChannel& channel) { config.SendConfiguration(channel, &device); });

    runner.RunAll();
    for (int step = 0; step < 500 && runner.IsRunInProgress(); ++step)
    {
        routine.Step();
        runner.ProcessRoutineMessages();
        if (step % 20 == 0)
            runner.OnTimer();
        clock->now += 0.01;
    }
    runner.OnTimer();
    EXPECT_FALSE(runner.IsRunInProgress());
    EXPECT_TRUE(status.empty()) << status.front();
    EXPECT_EQ(host.fileStorage, std::vector<bool>{true});
    EXPECT_FALSE(device.outputs.empty());

    CStorageShortcut* starts = shortcuts.at(identity.GetKey() + "ramp.prf").get();
    EXPECT_EQ(starts->GetFolderPath(), "Stim 1");
    EXPECT_EQ(starts->GetStreamName(), "ramp.prf");
    std::vector<std::string> texts;
    std::vector<double> times;
    for (std::uint32_t id : starts->GetSubstream(true)->GetElementIDs())
    {
        const auto* text = static_cast<const CTextElement*>(live.GetStore().GetElement(id));
        texts.push_back(text->GetText());
        times.push_back(text->GetStartTime());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Start of FileStorage(1)", "Start of Plateau(0.5, 1, \"\")",
                                               "Start of SRamp(0.5, 1, \"\")"}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[2] - times[1], 0.5, 0.02);
    CV7RunData::SetLive(nullptr);
}
