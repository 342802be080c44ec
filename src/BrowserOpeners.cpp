#include "BrowserOpeners.h"

#include "app_core/KivexApp.h"
#include "browser/CopyDlg.h"
#include "browser/Selection.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7DisplaySettingsDlg.h"
#include "browser/V7TreeView.h"
#include "platform/qt/Controls.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"
#include "shell/Sound.h"
#include "shell/StorageShortcuts.h"

#include <QApplication>

namespace
{
// The play-back beep: the discriminator's "beep.wav" at three times its rate.
class CPlaybackBeep : public IPlaybackSound
{
public:
    explicit CPlaybackBeep(CSoundGenerator& generator)
    {
        m_sound.Create(KivexApp().GetInstallFolder() + "/Sound/beep.wav", &generator, 3.0);
    }
    void Play() override { m_sound.Play(); }

private:
    CSound m_sound;
};

void OpenDisplaySettings(CV7RunData& runData, CV7TreeNode* node)
{
    if (!node || !node->IsSubstream())
        return;
    CV7DisplaySettingsDlg dialog(&runData, {}, false, platform::FindMainWindow());
    dialog.m_Streams.push_back(static_cast<CV7Substream*>(node));
    dialog.exec();
}

void OpenCopyDialog(CV7RunData& runData, CV7TreeNode* node)
{
    if (node && node->IsSubstream())
        CCopyDlg::Show(runData, {static_cast<CV7Substream*>(node)}, -1.0, -1.0, nullptr);
}
} // namespace

void InstallBrowserOpeners(CKivexProgram& program)
{
    CV7TreeView::Openers openers;
    openers.browse = [](CV7RunData& runData, CV7TreeNode* node) { CV7BrowserDlg::Open(runData, node); };
    openers.displaySettings = OpenDisplaySettings;
    openers.copyDialog = OpenCopyDialog;
    CV7TreeView::SetOpeners(std::move(openers));
    CV7BrowserDlg::SetSyncViewsQuery([] {
        auto* frame = qobject_cast<CMainFrame*>(platform::FindMainWindow());
        return frame && frame->IsSynchronizeViews();
    });
    CV7DisplaySettingsDlg::SetShortcutHook([](const std::string& name, const CV7DisplaySettings& settings) {
        if (CStorageShortcut* shortcut = StorageShortcuts().FindStorageShortcut(name))
            shortcut->SetDisplaySettings(settings, false);
    });
    CSoundGenerator* generator = &program.GetSoundGenerator();
    CSelection::SetSoundFactory([generator] { return std::make_unique<CPlaybackBeep>(*generator); });
}

void UninstallBrowserOpeners()
{
    // A play-back worker must not outlive the sound generator: close the browsers (their selections stop and
    // join their workers) before the program goes.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<CV7BrowserDlg*>(w))
            delete browser;
    CSelection::SetSoundFactory(nullptr);
    CCopyDlg::DeleteAll();
    CV7TreeView::SetOpeners({});
}
