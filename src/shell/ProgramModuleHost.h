// What running profile modules get of the program: module sounds through the program's sound generator, the
// subject's message boxes, and the blank subject screen and rating windows the composition root hands in.
#pragma once

#include "modules/ModuleHost.h"

class CSoundGenerator;

class CProgramModuleHost : public IModuleHost
{
public:
    // The subject's windows, from the rating subsystem.
    struct SubjectWindows
    {
        std::function<void(HWND)> showBlankScreen;
        std::function<void()> hideBlankScreen;
        std::function<std::unique_ptr<ISubjectWindow>(CVASBase&)> openRatingWindow;
        std::function<double(CVASBase&)> runRatingPreview;
    };

    explicit CProgramModuleHost(CSoundGenerator& sounds) : m_sounds(sounds) {}
    void SetSubjectWindows(SubjectWindows windows) { m_subject = std::move(windows); }

    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path& path) override;
    void ShowBlankScreen(HWND owner) override;
    void HideBlankScreen() override;
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string& text, HWND notify,
                                                   std::function<void()> closed) override;
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module) override;
    double RunRatingPreview(CVASBase& module) override;

private:
    CSoundGenerator& m_sounds;
    SubjectWindows m_subject;
};
