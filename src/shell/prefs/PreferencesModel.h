// CPreferencesModel: what the "Preferences" sheet edits and when it writes. Every page reads its settings when
// it first appears; nothing is written before OK, except "Reset Registry" after the user confirmed "Restore
// Defaults". The DAP pages appear while "Use Microstar DAP board" is checked; hiding them keeps what they hold,
// and OK writes them too. UI thread only.
#pragma once

#include "shell/prefs/DapRoutines.h"
#include "shell/prefs/DigitalInputs.h"
#include "shell/prefs/GeneralPrefs.h"
#include "shell/prefs/ToolMenuConfig.h"

#include <memory>

class CPreferencesModel
{
public:
    // Loads the general and tool-menu pages, and the DAP pages when "UseDap" is set.
    void Open();
    // Shows or hides the DAP pages; pages shown for the first time load their settings.
    void ShowDapPages(bool show);
    bool AreDapPagesShown() const { return m_bDapPagesShown; }

    // Asks, and on Yes writes "Reset Registry" at once: the next start resets every setting.
    void RestoreDefaults();

    // Writes every page, then starts the enabled devices that are not running and shows the restart notice
    // when a running device was switched off or moved to another port. False (with the range message, nothing
    // written) when "Width" is out of range.
    bool Ok();
    // Set when a change takes effect only after a restart (the DAP routine list).
    bool IsRestartNeeded() const { return m_bRestartNeeded; }

    CGeneralPrefs& General() { return m_general; }
    CToolMenuConfig& ToolMenu() { return m_toolMenu; }
    // Null until the DAP pages were first shown.
    CDapRoutines* Routines() const { return m_pRoutines.get(); }
    CDigitalInputs* Digital() const { return m_pDigital.get(); }

private:
    CGeneralPrefs m_general;
    CToolMenuConfig m_toolMenu;
    std::unique_ptr<CDapRoutines> m_pRoutines;
    std::unique_ptr<CDigitalInputs> m_pDigital;
    bool m_bDapPagesShown = false;
    bool m_bRestartNeeded = false;
};
