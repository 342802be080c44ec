// Fixtures of the runner pane's tests: a recording window side, a clipboard, a clock that runs only when told,
// and a host device whose control routine the test plays.
#pragma once

#include "app_core/KivexApp.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "platform/MessageBoxResponder.h"
#include "profile/ProfileRunner.h"

#include <functional>
#include <string>
#include <vector>

class RecordingPaneHost : public IProfilePaneHost
{
public:
    void ModulesChanged() override { ++modulesChanged; }
    void TitleChanged() override { ++titleChanged; }
    void FileStorageSwitched(bool on) override { fileStorage.push_back(on); }
    void PauseChanged(bool begins, int timeMs) override { pauses.push_back({begins, timeMs}); }
    void SetRunTimer(bool on) override { timer = on; }
    int EditModule(CModuleBase& module) override
    {
        ++dialogs;
        if (edit)
            edit(module);
        return editResult;
    }
    bool AskProfilePath(bool save, const std::string& folder, std::string& path) override
    {
        askedSave.push_back(save);
        if (nextPath.empty())
            return false;
        path = nextPath;
        return true;
    }

    int modulesChanged = 0;
    int titleChanged = 0;
    int dialogs = 0;
    bool timer = false;
    std::vector<bool> fileStorage;
    std::vector<std::pair<bool, int>> pauses;
    std::vector<bool> askedSave;
    int editResult = IDOK;
    std::function<void(CModuleBase&)> edit;
    std::string nextPath;
};

// The desktop clipboard as the application sees it.
class TestClipboardUi : public IKivexAppUi
{
public:
    TestClipboardUi() { KivexApp().SetUi(this); }
    ~TestClipboardUi() override { KivexApp().SetUi(nullptr); }
    void ShowStatusBox(const std::string& text, int, int) override { status.push_back(text); }
    void HideStatusBox() override {}
    bool CopyTextToClipboard(const std::string& text) override
    {
        if (broken)
            return false;
        clipboard = text;
        return true;
    }
    bool GetClipboardText(std::string& text) override
    {
        text = clipboard;
        return !broken;
    }
    void OpenFolder(const std::string&) override {}

    std::string clipboard;
    bool broken = false;
    std::vector<std::string> status;
};

// Time stands still until the runner sleeps; each sleep gives the scripted routine a chance to answer.
class SteppedClock : public IRunClock
{
public:
    double Now() override { return now; }
    void Sleep(double seconds) override
    {
        now += seconds;
        if (onSleep)
            onSleep();
    }
    double now = 100.0;
    std::function<void()> onSleep;
};

// A host device with one control routine, played by the test.
class ScriptedDevice : public CKivexHostDevice
{
public:
    ScriptedDevice() { control = AddRoutineChannel(RoutineKind::Control); }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "Scripted"; }
    bool Stop() override { return true; }

    CRoutineCommChannel* control = nullptr;
};
