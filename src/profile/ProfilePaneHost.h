// What the profile runner pane's model asks of the window around it: the view that shows its text, the
// stimulator window that owns it (the messages the pane sends its parent), the module dialogs and the file
// dialogs. The Qt pane implements it; tests record the calls. UI thread only.
#pragma once

#include <string>

class CModuleBase;

class IProfilePaneHost
{
public:
    virtual ~IProfilePaneHost() = default;
    // The profile's modules changed (message 1043 to the stimulator window).
    virtual void ModulesChanged() {}
    // Name, modified or running state may have changed (1094).
    virtual void TitleChanged() {}
    // The editor's selection changed (1100).
    virtual void SelectionChanged() {}
    // Text, selection, captions or time fields must be shown again.
    virtual void DisplayChanged() {}
    // A FileStorage module started (1082, lParam the module's setting).
    virtual void FileStorageSwitched(bool on) {}
    // A pause began or ended (1076) at the time in milliseconds.
    virtual void PauseChanged(bool begins, int timeMs) {}
    // The 200 ms run timer is started or killed.
    virtual void SetRunTimer(bool on) {}
    // Runs the module's editing dialog; IDOK or IDCANCEL.
    virtual int EditModule(CModuleBase& module) = 0;
    // A ".prf" path from an open or save dialog in the folder; false when cancelled. The save dialog asks before
    // replacing a file.
    virtual bool AskProfilePath(bool save, const std::string& folder, std::string& path) = 0;
};
