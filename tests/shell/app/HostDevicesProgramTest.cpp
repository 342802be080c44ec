// The program starts the NI box and the PeakTech supply when the preferences ask for them, on the simulated box
// and on the simulated supply's pseudo-terminal, and names what drives each device.
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"
#include "platform/serial/PeakTechPeer.h"
#include "shell/KVXDoc.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"

#include "AppFakes.h"
#include "StandInDriver.h"
#include "TestSupport.h"
#include "app_core/ToolIdentity.h"

#include <QAction>
#include <QLabel>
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

// The device windows open when the program last closed come back at the next start, also those on the NI box:
// a generic stimulator configured on it and the box's own entry when none is.
TEST(HostDevicesProgram, WindowsOpenAtTheLastCloseComeBackAtStart)
{
    for (const char* configured : {"NI Stim", ""})
    {
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        auto box = std::make_shared<nisim::CSimNiBox>();
        nisim::InstallBox(box);
        CKivexApp& app = env.App();
        app.WriteSettingInt("GENERAL", "UseNIDAQ", 1);
        std::vector<CToolIdentity> tools(*configured ? 1 : 0);
        for (CToolIdentity& tool : tools)
        {
            tool.m_strName = configured;
            tool.m_nToolType = static_cast<int>(ToolType::GenericStimulator);
            tool.m_nHostDevice = 2;
        }
        SaveToolList(tools);
        const std::string name = *configured ? configured : "NI USB Stimulator";

        std::vector<std::string> log;
        std::vector<std::string> opened;
        FrameHooks hooks;
        hooks.openTool = [&](const CToolIdentity& tool, QWidget*) -> IDeviceWindow* {
            opened.push_back(tool.m_strName);
            return new kivex_test::FakeDeviceWindow(tool.m_strName, &log);
        };
        for (std::size_t start = 0; start < 2; ++start)
        {
            CKivexProgram program;
            program.SetFrameHooks(hooks);
            ASSERT_TRUE(program.InitInstance(""));
            if (start == 0)
                program.GetMainFrame()->OpenToolByName(name);
            ASSERT_EQ(opened.size(), start + 1) << name;
            EXPECT_EQ(opened.back(), name);
            boxes.Answer(IDYES); // close with the device window open
            EXPECT_TRUE(program.GetMainFrame()->close());
            program.ExitInstance();
        }
        EXPECT_EQ(app.GetSavedReaderNames(), std::vector<std::string>{name});
        nisim::InstallBox(nullptr);
    }
}

// A researcher never records from a simulated device believing it is the rig: the title, the status line and
// the recording's notes name every simulated device that runs; the real driver is named by its version.
TEST(HostDevicesProgram, SimulatedDevicesAreMarkedAndTheDriverIsNamed)
{
    using kivex_test::NiBackendKind;
    const struct
    {
        NiBackendKind kind;
        bool dap;
        const char* pane;
        const char* simulated; // in the title and the notes; empty: no simulated device runs
    } cases[] = {
        {NiBackendKind::SimulatedBox, true, "Simulated DAP board   Simulated NI box",
         "Simulated DAP board, Simulated NI box"},
        {NiBackendKind::StandInDriver, false, "NI-DAQmx 24.5.0, Dev1", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pane);
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        auto box = std::make_shared<nisim::CSimNiBox>();
        nisim::InstallBox(box);
        const auto driver = kivex_test::UseNiBackend(c.kind);
        env.App().WriteSettingInt("GENERAL", "UseNIDAQ", 1);
        env.App().WriteSettingInt("GENERAL", "UseDap", c.dap ? 1 : 0);
        {
            CKivexProgram program;
            ASSERT_TRUE(program.InitInstance(""));
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
            CMainFrame* frame = program.GetMainFrame();
            frame->OnStatusTick();
            auto* pane = frame->findChild<QLabel*>("Devices");
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(pane->text().toStdString(), c.pane);
            const std::string title = frame->windowTitle().toStdString();
            auto* live = dynamic_cast<CKVXDoc*>(env.App().GetCurrentExperimentDoc());
            ASSERT_NE(live, nullptr);
            if (*c.simulated)
            {
                EXPECT_NE(title.find(std::string(" [") + c.simulated + "]"), std::string::npos) << title;
                EXPECT_EQ(live->m_strNotes, std::string("Simulated devices: ") + c.simulated);
            }
            else
            {
                EXPECT_EQ(title.find("Simulated"), std::string::npos) << title;
                EXPECT_EQ(live->m_strNotes, "");
            }
            program.ExitInstance();
        }
        nisim::InstallBox(nullptr);
    }
}
