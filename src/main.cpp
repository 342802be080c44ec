// Kivex: recording and analysis of microneurography experiments.
#include "browser/V7TreeView.h"
#include "platform/InstallFolder.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "shell/KivexApp.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"
#include "shell/prefs/PreferencesSheet.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Kivex");
    platform::InstallQtPlatform();
    platform::CreateInstallFolders();

    CKivexApp app;
    CV7TreeView::InstallAsDocumentView();
    const QStringList args = QApplication::arguments();
    const std::string file = args.size() > 1 ? platform::FromQString(args.at(1)) : std::string();
    int result = 0;
    {
        CKivexProgram program;
        FrameHooks hooks;
        hooks.runPreferences = [] { return RunPreferences(platform::FindMainWindow()); };
        program.SetFrameHooks(hooks);
        if (program.InitInstance(file))
            result = QApplication::exec();
        program.ExitInstance();
    }
    platform::UninstallQtPlatform();
    return result;
}
