// Kivex: recording and analysis of microneurography experiments. The composition root: RunKivex builds the
// whole program; main() (KivexEntry.cpp) only calls it, so that the exploration test runs this same program.
#include "KivexRun.h"

#include "BrowserOpeners.h"
#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "browser/ElementInfo.h"
#include "browser/SaveSubsetDlg.h"
#include "browser/V7TreeView.h"
#include "devices/DapRoutineParams.h"
#include "devices/DeviceServices.h"
#include "devices/VDAP.h"
#include "discrimination/DiscriminatorDlg.h"
#include "discrimination/LatencyDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "modules/rating/RatingWindows.h"
#include "modules/rating/SubjectWindows.h"
#include "platform/InstallFolder.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7RunData.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"
#include "shell/ProgramModuleHost.h"
#include "shell/RunDataContent.h"
#include "shell/StorageShortcuts.h"
#include "shell/prefs/PreferencesSheet.h"
#include "stimulators/DAPStimulator.h"
#include "stimulators/PulseTrainStimDlg.h"

#include <QApplication>

namespace
{
// The DAP routines as the Tools menu lists them: type, channel, buffered output, differential input.
std::vector<std::array<int, 4>> ConfiguredDapRoutines()
{
    std::vector<CDapRoutineParams> list;
    LoadDAPRoutineConfigs(list);
    std::vector<std::array<int, 4>> routines;
    for (const CDapRoutineParams& r : list)
        routines.push_back({r.m_nType, r.m_nChannel, r.m_bBufferedOutput, r.m_bDifferentialInput});
    return routines;
}

// The application's storage shortcut of that name, made when missing.
CStorageShortcut* StoreIntoLiveDocument(const std::string& folder, const std::string& stream, int type,
                                        const std::string& name)
{
    return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
}

// The device window of a Tools entry; none for tool kinds this program has no window for yet.
IDeviceWindow* OpenToolWindow(CKivexProgram& program, const CToolIdentity& tool, QWidget* owner)
{
    if (tool.m_nToolType == static_cast<int>(ToolType::GenericStimulator) ||
        tool.m_nToolType == static_cast<int>(ToolType::NullStimulator))
        return OpenStimulatorWindow(tool, StoreIntoLiveDocument, owner);
    if (tool.m_nToolType == static_cast<int>(ToolType::PulseStimulator))
        return OpenPulseTrainWindow(tool, {StoreIntoLiveDocument, &program.GetSoundGenerator()}, owner);
    if (tool.m_nToolType != static_cast<int>(ToolType::Discriminator))
        return nullptr;
    DiscriminatorContext context;
    context.hostDevice = DeviceServices() ? DeviceServices()->GetDapDevice() : nullptr;
    context.getShortcut = StoreIntoLiveDocument;
    context.sounds = &program.GetSoundGenerator();
    return OpenDiscriminatorWindow(tool, std::move(context), owner);
}
// "Save Subset...": the streams and times of the document's partial save, chosen by the user.
std::optional<CKVXSubsetFilter> ChooseSubset(CKVXDoc& document)
{
    auto* content = dynamic_cast<CRunDataContent*>(document.GetContent());
    if (!content)
        return std::nullopt;
    CSaveSubsetDlg dialog(&content->GetRunData(), platform::FindMainWindow());
    dialog.OfferRecordingSpan();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.m_Filter;
}
} // namespace

int RunKivex(int argc, char* argv[], const std::function<void()>& platformReady)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Kivex");
    platform::InstallQtPlatform();
    if (platformReady)
        platformReady();
    platform::CreateInstallFolders();

    CKivexApp app;
    CV7TreeView::InstallAsDocumentView();
    // The file's name as the system spells it; Qt has taken its own options out of argv.
    const std::string file = argc > 1 ? std::string(argv[1]) : std::string();
    int result = 0;
    {
        CLatencyDlgList latencyWindows;
        // The application's element pop-up sits one line below those of the browser windows.
        CElementInfo elementInfo(1, 1);
        CKivexProgram program;
        CProgramModuleHost moduleHost(program.GetSoundGenerator());
        // The subject's blank screen exists, hidden, from the start; rating modules show it and their windows.
        CSubjectWindows subjectWindows(StoreIntoLiveDocument);
        moduleHost.SetSubjectWindows({[&subjectWindows](HWND owner) { subjectWindows.GetBlankScreen().Show(owner); },
                                      [&subjectWindows] { subjectWindows.GetBlankScreen().Hide(); },
                                      OpenRatingWindow, RunRatingPreview});
        SetModuleHost(&moduleHost);
        FrameHooks hooks;
        hooks.runPreferences = [] { return RunPreferences(platform::FindMainWindow()); };
        hooks.dapRoutines = ConfiguredDapRoutines;
        hooks.chooseSubset = ChooseSubset;
        hooks.showElementInfo = [&elementInfo](const std::string& text, double seconds) {
            elementInfo.ShowText(platform::ToQString(text), seconds);
        };
        hooks.openTool = [&program](const CToolIdentity& tool, QWidget* owner) {
            return OpenToolWindow(program, tool, owner);
        };
        hooks.openLatencyMeasurement = [&latencyWindows] { latencyWindows.Open(platform::FindMainWindow()); };
        hooks.closeToolWindows = [&latencyWindows] { latencyWindows.CloseAll(); };
        program.SetFrameHooks(hooks);
        InstallBrowserOpeners(program);
        InstallStripChart();
        InstallWaterfall();
        if (program.InitInstance(file))
            result = QApplication::exec();
        UninstallBrowserOpeners();
        program.ExitInstance();
        SetModuleHost(nullptr);
    }
    platform::UninstallQtPlatform();
    return result;
}
