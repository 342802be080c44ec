// Where the fault's box comes up: beside the stimulator window whose run the fault ended, covering none of its
// controls (Run All, Stop), and held above that window by the window manager (the window is its transient parent)
// until the user answers it.
#include "NiStimulatorRig.h"
#include "StandInDriver.h"
#include "app_core/ToolIdentity.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "res/ProfileResource.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace
{
using kivex_test::WaitFor;

// Returns the first visible message box among the top-level widgets, or null while none is up, so
// the same call serves as the condition polled by WaitFor and then fetches the box itself.
QMessageBox* ShownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// A child's own position is relative to its parent, while the box's frame is in screen
// coordinates. Mapping the widget's origin to the screen makes the two rectangles comparable.
QRect OnScreen(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }

TEST(FaultBoxPlacement, TheBoxStandsBesideTheWindowItConcernsAndAboveIt)
{
    const struct
    {
        const char* name;
        double x; // the window's left edge, as a share of the screen's free width
    } places[] = {{"the window in the middle of the screen", 0.5},
                  {"the window at the screen's right edge", 1.0},
                  {"the window at the screen's left edge", 0.0}};
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.name);
        const auto driver = kivex_test::UseNiBackend(kivex_test::NiBackendKind::StandInDriver);
        kivex_test::NiStimulatorRig rig;
        ASSERT_TRUE(rig.started);
        CKivexApp& app = rig.env.App();
        const CToolIdentity identity{"Stim 1", 2, 2, 1};
        app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
        app.WriteSettingInt(identity.GetKey(), "BufferedOut", 1);
        CDAPStimulator* window = rig.Open(identity);
        window->show();
        const QRect screen = window->screen()->availableGeometry();
        // The share applies to the width left over beside the window's frame, so 1.0 puts the
        // right edges together without pushing the window off the screen. With 1920 free pixels
        // and an 800 pixel frame, 0.5 gives a left offset of 560.
        window->move(screen.left() + static_cast<int>(place.x * (screen.width() - window->frameGeometry().width())),
                     screen.top() + (screen.height() - window->frameGeometry().height()) / 2);
        window->activateWindow();
        // Showing and activating pass through the window system and take effect later, so the run
        // waits until the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));

        // Real boxes, on screen.
        platform::IMessageBoxBackend* responder = platform::SetMessageBoxBackend(nullptr);
        platform::InstallQtPlatform();
        // Armed only once the window is open, right before the run whose buffer write is to fail.
        driver->FailCall("DAQmxWriteAnalogF64", 0, -88705, "DAQmxWriteAnalogF64: the device was removed.");
        rig.Run("Plateau(30, 3, \"\")");
        EXPECT_TRUE(WaitFor([] { return ShownBox() != nullptr; }, std::chrono::seconds(60))) << "no box came up";
        if (QMessageBox* box = ShownBox())
        {
            ASSERT_NE(box->windowHandle(), nullptr);
            EXPECT_EQ(box->windowHandle()->transientParent(), window->windowHandle());
            const QRect frame = box->frameGeometry();
            EXPECT_TRUE(screen.contains(frame));
            for (const int id : {IDC_RUN_ALL, IDC_STOP_SAVE_AS})
            {
                const auto* button = platform::FindControl<QPushButton>(&rig.Pane(), id);
                ASSERT_NE(button, nullptr);
                EXPECT_FALSE(frame.intersects(OnScreen(*button))) << id;
            }
            // Stricter than the button checks, since the title bar and borders count too. As the
            // box must also lie wholly on the screen, a window at the right edge leaves it no room
            // on that side.
            EXPECT_FALSE(frame.intersects(window->frameGeometry()));
            box->button(QMessageBox::Ok)->click();
        }
        // The rig still lives here, so its teardown at the end of the pass meets the backend it
        // started with.
        platform::SetMessageBoxBackend(responder);
    }
}
} // namespace
