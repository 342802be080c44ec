// A Generic Stimulator on the simulated NI box with a trigger setting restored from the settings: firing the line
// through the program's own trigger lines does what the pane shows, once the window is open and again after
// Settings... .
#include "NiStimulatorRig.h"
#include "devices/RoutineMessages.h"
#include "shell/KivexDeviceServices.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
constexpr int kLine = 2;         // "Trigger 3"
constexpr int kGoNextModule = 2; // the action's position in the pane's list

// Runs the profile, fires the line once its first module runs, and says whether the run moved on to the second
// module long before the first one's 30 s were over.
bool FiringGoesToTheNextModule(CProfileChild& pane, CKivexDeviceServices& lines)
{
    CProfileRunner& runner = pane.GetRunner();
    runner.RunAll();
    if (!kivex_test::WaitFor([&] { return runner.IsRunning(); }, std::chrono::seconds(60)))
        return false;
    lines.GetSoftTrigger(kLine)->Fire(-1.0);
    const bool moved =
        kivex_test::WaitFor([&] { return pane.GetEditor().GetCurrentModule() == 1; }, std::chrono::seconds(5));
    runner.OnStopButton();
    kivex_test::WaitFor([&] { return !runner.IsRunInProgress(); }, std::chrono::seconds(60));
    return moved;
}
} // namespace

TEST(TriggerSetting, TheStoredLineAndActionAreInForceAfterOpeningAndAfterSettings)
{
    CKivexDeviceServices lines;
    kivex_test::NiStimulatorRig rig;
    ASSERT_TRUE(rig.started);

    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    CKivexApp& app = rig.env.App();
    app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingInt(identity.GetKey(), "BufferedOut", 1);
    app.WriteSettingInt(identity.GetKey(), "TrigIn", kLine);
    app.WriteSettingInt(identity.GetKey(), "TrigAction", kGoNextModule);
    CDAPStimulator* window = rig.Open(identity);
    CProfileChild& pane = rig.Pane();
    ASSERT_NE(pane.GetRunner().GetChannel(), nullptr);
    rig.ui.clipboard = "Plateau(30, 1, \"\")\nPlateau(30, 2, \"\")";
    pane.OnCommand(profile_cmd::Paste);

    EXPECT_TRUE(FiringGoesToTheNextModule(pane, lines)) << "after opening";

    // Settings..., accepted as it is.
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    accept.start(50);
    window->OnWindowMessage(WM_CONFIGURE_STIM, 0, 0);
    accept.stop();
    EXPECT_TRUE(FiringGoesToTheNextModule(pane, lines)) << "after Settings...";

    EXPECT_TRUE(rig.boxes.Texts().empty()) << rig.boxes.Texts()[0];
}
