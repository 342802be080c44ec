// main() of test programs with Qt windows: a QApplication on the offscreen platform, posted window messages
// pumped through Qt's event loop, and the store lock's hold check.
#include "HoldCheck.h"
#include "TestSupport.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallQtPlatform();
    // A real box would wait for a user: tests answer boxes with platform::MessageBoxResponder.
    platform::SetMessageBoxBackend(nullptr);
    kivex_test::SetEventProcessor([] { QApplication::processEvents(); });
    ::testing::InitGoogleMock(&argc, argv);
    kivex_test::InstallGTestHoldCheck();
    const int result = RUN_ALL_TESTS();
    platform::UninstallQtPlatform();
    return result;
}
