// CPreferencesSheet: the modal "Preferences" sheet. Tabs "General" and "Tool Menu Configuration", and, while
// "Use Microstar DAP board" is checked, "DAP Routines" and "DAP Digital Inputs". Nothing is written unless the
// sheet ends with OK (CPreferencesModel).
#pragma once

#include "shell/prefs/PreferencesModel.h"

#include <QDialog>

class CDAPRoutinesPage;
class CDigitalPropertiesPage;
class CKivexPropertiesPage;
class CMenuConfigPage;
class QTabWidget;

class CPreferencesSheet : public QDialog
{
    Q_OBJECT

public:
    explicit CPreferencesSheet(const QString& caption = "Preferences", QWidget* parent = nullptr);

    // Read by the main frame after OK.
    bool IsRestartNeeded() const { return m_model.IsRestartNeeded(); }
    QTabWidget* GetTabs() const { return m_pTabs; }
    CPreferencesModel& GetModel() { return m_model; }

    // Adds or removes the two DAP tabs; removed pages keep what they hold.
    void OnShowDapPages(bool show);
    void OnOK();

private:
    void MakeRoomForDapPages();

    CPreferencesModel m_model;
    QTabWidget* m_pTabs = nullptr;
    CKivexPropertiesPage* m_pGeneral = nullptr;
    CMenuConfigPage* m_pMenuConfig = nullptr;
    CDAPRoutinesPage* m_pRoutines = nullptr;
    CDigitalPropertiesPage* m_pDigital = nullptr;
};

// Runs the sheet modally (Tools > Preferences...). After OK, shows the restart notice when a change takes effect
// only after a restart, sends the digital-input settings to a running DAP board, and returns true.
bool RunPreferences(QWidget* parent = nullptr);
