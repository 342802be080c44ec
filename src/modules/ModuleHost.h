// What profile modules need of the running program's windows and sound output while they run: module sounds,
// the blank subject screen, the subject's message box and the rating window. The program installs one host at
// start-up; without a host (programs and tests of the model alone) modules load no sound and open no window.
// UI thread only, like the modules themselves.
#pragma once

#include "platform/WinTypes.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CVASBase;

// One loaded WAVE sound.
class IModuleSound
{
public:
    virtual ~IModuleSound() = default;
    // Volume in hundredths of a decibel, 0 loudest.
    virtual void SetVolume(int volume) = 0;
    // Plays the sound once from its start.
    virtual bool Play() = 0;
};

// A window that a module opened for the subject. Destroying the object closes the window if it is still open;
// it may be destroyed from inside the window's own closed or done callback.
class ISubjectWindow
{
public:
    virtual ~ISubjectWindow() = default;
    // From now on the window's going away notifies nobody (no 1046, no closed callback): the module replaces
    // it, and the runner must not take its closing for the subject's answer.
    virtual void DetachNotify() = 0;
};

class IModuleHost
{
public:
    virtual ~IModuleHost() = default;
    // Null when the file is no readable WAVE file.
    virtual std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path& path) = 0;
    virtual void ShowBlankScreen(HWND owner) = 0;
    virtual void HideBlankScreen() = 0;
    // A modeless box showing the text. Whenever it goes away (its button, or the handle destroyed) it posts
    // message 1046 (wParam 0, lParam 0) to notify; only when it goes away by itself does it then call closed.
    virtual std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string& text, HWND notify,
                                                           std::function<void()> closed) = 0;
    // The subject's rating window for the module's current scale; it calls CVASBase::OnRatingDone when a
    // rating ends, and the module then destroys the handle.
    virtual std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module) = 0;
    // Runs the rating window modally on the module's scale, storing nothing, and returns the final rating.
    virtual double RunRatingPreview(CVASBase& module) { return -1.0; }
};

// The installed host, or null.
IModuleHost* GetModuleHost();
void SetModuleHost(IModuleHost* host);
