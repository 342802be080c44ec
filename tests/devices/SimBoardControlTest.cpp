// The simulated DAP board runs its control routine with the host-run routine: a runner's profile drives the
// board's output as it drives the NI box.
#include "devices/DapRoutineParams.h"
#include "devices/SimBoardControlRoutine.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/dap/SimDapBoard.h"

#include <gtest/gtest.h>

namespace
{
namespace msg = routine_msg;
using kivex_test::WaitFor;

// Two runs on one connection: the first plays its plateau to the end and is timed from the output
// log, the second is cut short by a stop.
TEST(SimBoardControlTest, PlateauOnTheBoardThenStimoffAndAStopMidPlateau)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    const std::shared_ptr<CSimBoardOutputLog> log = InstallSimBoardControlRoutine();
    dapsim::InstallBoard(std::make_shared<dapsim::CSimDapBoard>());
    SaveDAPRoutineConfigs({RoutineParams(5, 0)});
    {
        // This scope destroys the device before the board and the routine factory are taken away
        // below.
        CVDAP dap;
        services.m_pDap = &dap;
        ASSERT_TRUE(dap.Start()) << (boxes.Count() ? boxes.Texts()[0] : "");
        CRoutineCommChannel* channel = dap.FindRoutineChannelByKind(RoutineKind::Control);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->Open(0, false));
        WindowSide runner(*channel);
        STIM_CONFIG_TAG config = TestConfig(1);
        // Differs from both plateau levels, so a logged 0.25 can only be the rest value.
        config.stimoff = 0.25;
        config.controlRate = 1000.0;
        runner.Connect(config);
        runner.SendBlock({Trial(ModuleType::Plateau, 1.0, {2.0})});
        runner.Command(msg::StartRun);
        // Count sees only what Drain has collected, so each poll drains first, which also answers
        // communication checks.
        ASSERT_TRUE(WaitFor([&] {
            runner.Drain();
            return runner.Count(msg::RunStopped) == 1;
        }));
        const auto values = log->Values();
        const auto on = std::find_if(values.begin(), values.end(), [](const auto& v) { return v.volts == 2.0; });
        ASSERT_NE(on, values.end());
        // The search starts at the plateau's first value, so a 0.25 logged before it is not taken
        // for its end.
        const auto off = std::find_if(on, values.end(), [](const auto& v) { return v.volts == 0.25; });
        ASSERT_NE(off, values.end());
        // At 1000 Hz a control step is 1 ms, so the tolerance of 0.02 s allows about 20 steps.
        EXPECT_NEAR(off->time - on->time, 1.0, 0.02);

        // Ten seconds leave the plateau still playing when the stop is sent.
        runner.SendBlock({Trial(ModuleType::Plateau, 10.0, {3.0})});
        runner.Command(msg::StartRun);
        ASSERT_TRUE(WaitFor([&] { return !log->Values().empty() && log->Values().back().volts == 3.0; }));
        runner.Command(msg::StopRun);
        ASSERT_TRUE(WaitFor([&] { return log->Values().back().volts == 0.25; }));
        dap.Stop();
        services.m_pDap = nullptr;
    }
    dapsim::InstallBoard(nullptr);
    dapsim::SetDefaultControlRoutineFactory(nullptr);
}
} // namespace
