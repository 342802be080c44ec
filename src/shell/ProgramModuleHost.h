// What running profile modules get of the program: module sounds through the program's sound generator and the
// subject's message boxes. The blank subject screen and the rating window are not part of this program yet, so
// modules that ask for them get none.
#pragma once

#include "modules/ModuleHost.h"

class CSoundGenerator;

class CProgramModuleHost : public IModuleHost
{
public:
    explicit CProgramModuleHost(CSoundGenerator& sounds) : m_sounds(sounds) {}

    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path& path) override;
    void ShowBlankScreen(HWND) override {}
    void HideBlankScreen() override {}
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string& text, HWND notify,
                                                   std::function<void()> closed) override;
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase&) override { return nullptr; }

private:
    CSoundGenerator& m_sounds;
};
