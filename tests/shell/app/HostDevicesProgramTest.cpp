// The program starts the NI box and the PeakTech supply when the preferences ask for them, on the simulated box
// and on the simulated supply's pseudo-terminal.
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"
#include "platform/serial/PeakTechPeer.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"

#include "TestSupport.h"

#include <QAction>
#include <gtest/gtest.h>

namespace
{
const char* kPeakTechRetry = "Unable to start the Peak Tech device.\nCheck the power and cable connections.\nYou may "
                             "also need to to initialize the device using PeakTech's SDP program.\n\nRetry?";

std::string ShowCommChannels(CMainFrame* frame, platform::MessageBoxResponder& boxes)
{
    auto* action = frame->findChild<QAction*>("33088");
    if (!action)
        return {};
    boxes.Clear();
    action->setEnabled(true);
    action->trigger();
    return boxes.Count() ? boxes.Texts().back() : std::string();
}
} // namespace

TEST(HostDevicesProgram, NiBoxAndPeakTechStartAndListTheirChannels)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    auto box = std::make_shared<nisim::CSimNiBox>();
    nisim::InstallBox(box);
    serialsim::CPeakTechPeer peer;
    kivex_test::ScopedEnv port("KIVEX_SERIAL_COM1", peer.GetPath());
    env.App().WriteSettingInt("GENERAL", "UseNIDAQ", 1);
    env.App().WriteSettingInt("GENERAL", "UsePeakTech", 1);
    {
        CKivexProgram program;
        ASSERT_TRUE(program.InitInstance(""));
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_TRUE(env.App().IsHostDeviceRunning(2));
        EXPECT_TRUE(env.App().IsHostDeviceRunning(4));
        EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"SESS", "ENDS"}));
        const std::string text = ShowCommChannels(program.GetMainFrame(), boxes);
        EXPECT_NE(text.find("==== NI DAQ ===\n"
                            "  Analog Input Routine(Analog Input 1 (buffered))  (Available)\n"
                            "  Control Routine(Analog Output 1 (buffered))  (Available)\n"
                            "  Analog Input Routine(Analog Input 2 (buffered))  (Available)\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("==== PeakTech 1885 ===\n"), std::string::npos) << text;
        program.ExitInstance();
    }
    nisim::InstallBox(nullptr);
}

TEST(HostDevicesProgram, MissingSerialDeviceAsksToRetry)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    kivex_test::ScopedEnv port("KIVEX_SERIAL_COM1", env.Dir() / "ttyUSB-missing");
    env.App().WriteSettingInt("GENERAL", "UsePeakTech", 1);
    boxes.Answer(IDOK);
    boxes.Answer(IDNO);
    CKivexProgram program;
    ASSERT_TRUE(program.InitInstance(""));
    ASSERT_GE(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Texts()[0],
              "Unable to open COM port 1. " + (env.Dir() / "ttyUSB-missing") + ": No such file or directory");
    EXPECT_EQ(boxes.Texts()[1], kPeakTechRetry);
    EXPECT_FALSE(env.App().IsHostDeviceRunning(4));
    program.ExitInstance();
}
