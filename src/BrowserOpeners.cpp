#include "BrowserOpeners.h"

#include "app_core/KivexApp.h"
#include "browser/CopyDlg.h"
#include "browser/Selection.h"
#include "browser/TreeOpeners.h"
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
#include <QPointer>

#include <vector>

namespace
{
// The play-back beep: the discriminator's "beep.wav" at three times its rate. The sound lives on the UI
// thread, which owns the audio output; the play-back worker asks it to sound through the event queue.
std::unique_ptr<CSound>& BeepSound()
{
    static std::unique_ptr<CSound> sound;
    return sound;
}

class CPlaybackBeep : public IPlaybackSound
{
public:
    explicit CPlaybackBeep(CSoundGenerator& generator) : m_pGenerator(&generator) {}
    void Play() override
    {
        CSoundGenerator* generator = m_pGenerator;
        QMetaObject::invokeMethod(
            qApp,
            [generator] {
                if (!BeepSound())
                {
                    BeepSound() = std::make_unique<CSound>();
                    BeepSound()->Create(KivexApp().GetInstallFolder() + "/Sound/beep.wav", generator, 3.0);
                }
                BeepSound()->Play();
            },
            Qt::QueuedConnection);
    }

private:
    CSoundGenerator* m_pGenerator;
};
} // namespace

void InstallBrowserOpeners(CKivexProgram& program)
{
    CV7TreeView::SetOpeners(MakeTreeOpeners());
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
    // Deleting a browser deletes the windows it owns, which the list of top-level windows holds too: take the
    // browsers first, then delete those still there.
    std::vector<QPointer<CV7BrowserDlg>> browsers;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<CV7BrowserDlg*>(w))
            browsers.emplace_back(browser);
    for (const QPointer<CV7BrowserDlg>& browser : browsers)
        delete browser.data();
    CSelection::SetSoundFactory(nullptr);
    BeepSound().reset();
    CCopyDlg::DeleteAll();
    CV7TreeView::SetOpeners({});
}
