// Kivex: recording and analysis of microneurography experiments.
#include "platform/InstallFolder.h"
#include "platform/qt/QtPlatform.h"
#include "shell/KivexApp.h"
#include "shell/MainFrame.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Kivex");
    platform::InstallQtPlatform();
    platform::CreateInstallFolders();

    CKivexApp app;
    CMainFrame frame;
    frame.showMaximized();
    const int result = QApplication::exec();
    platform::UninstallQtPlatform();
    return result;
}
