// A stimulator window on the simulated NI box with what the program gives it: a live document, the storage
// shortcuts, message boxes that answer themselves and the clipboard a profile is pasted from. The rig of tests that
// run profiles on the box; whichever way the test ends, it closes the window and removes the box.
#pragma once

#include "ProfileTestSupport.h"
#include "SimulatedNiBox.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"
#include "profile/ProfileChild.h"
#include "run_data/V7RunData.h"
#include "shell/StorageShortcuts.h"
#include "stimulators/DAPStimulator.h"

#include <gtest/gtest.h>

#include <string>

namespace kivex_test
{
class NiStimulatorRig
{
public:
    // Makes the live document and starts the box as the program's host device 2; `started` says whether it did.
    NiStimulatorRig()
    {
        CV7RunData::SetLive(&live);
        started = StartSimulatedNiBox(env.App());
    }
    ~NiStimulatorRig()
    {
        Close();
        StorageShortcuts().DeleteStorageShortcuts();
        env.App().DeleteHostDevices();
        nisim::InstallBox(nullptr);
        CV7RunData::SetLive(nullptr);
    }
    NiStimulatorRig(const NiStimulatorRig&) = delete;
    NiStimulatorRig& operator=(const NiStimulatorRig&) = delete;

    static CStorageShortcut* ProgramShortcut(const std::string& folder, const std::string& stream, int type,
                                             const std::string& name)
    {
        return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
    }
    // Opens the tool's window as the program does; it reads the tool's settings as it opens.
    CDAPStimulator* Open(const CToolIdentity& identity)
    {
        window = OpenStimulatorWindow(identity, ProgramShortcut, nullptr);
        return window;
    }
    CProfileChild& Pane() { return *window->GetPane(); }
    // Pastes the profile into the pane and runs it all.
    void Run(const char* profile)
    {
        ui.clipboard = profile;
        Pane().OnCommand(profile_cmd::Paste);
        Pane().GetRunner().RunAll();
    }
    bool RunBegins()
    {
        return WaitFor([&] { return Pane().GetRunner().IsRunning(); }, kHang);
    }
    bool RunEnds()
    {
        return WaitFor([&] { return !Pane().GetRunner().IsRunInProgress(); }, kHang);
    }
    // Shuts the window down as the program's end does, declining to save.
    void Close()
    {
        if (!window)
            return;
        boxes.Answer(IDNO);
        EXPECT_TRUE(window->Shutdown(1));
        delete window;
        window = nullptr;
    }

    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    CV7RunData live{"Live Data"};
    bool started = false;
    CDAPStimulator* window = nullptr;
};
} // namespace kivex_test
