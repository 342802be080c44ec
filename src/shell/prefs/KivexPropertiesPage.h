// CKivexPropertiesPage: the "General" page of the preferences: rating window, PeakTech port, browser, autosave,
// the devices in use and the time-stamp format. It edits a CGeneralPrefs; the sheet writes it at OK.
#pragma once

#include <QWidget>
#include <functional>

class CCWNumEdit;
class CGeneralPrefs;
class CPreferencesModel;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

class CKivexPropertiesPage : public QWidget
{
    Q_OBJECT

public:
    // onUseDap: called with the new state of "Use Microstar DAP board".
    CKivexPropertiesPage(CPreferencesModel& model, std::function<void(bool)> onUseDap, QWidget* parent = nullptr);

    // Controls into the values; false (with the range message) when "Width" is out of range.
    bool Store();

private:
    void Load();
    void MakeVasGroup(QBoxLayout* layout);
    void MakeDeviceGroup(QBoxLayout* layout);
    void MakeAutosaveGroup(QBoxLayout* layout);
    void MakeTimeStampGroup(QBoxLayout* layout);
    void OnEnableAutosave();

    CPreferencesModel& m_model;
    CGeneralPrefs& m_prefs;
    std::function<void(bool)> m_onUseDap;
    QLineEdit* m_pWidth = nullptr;
    QButtonGroup* m_pLeftOrRight = nullptr;
    QCheckBox* m_pBlankScreen = nullptr;
    QCheckBox* m_pSecondaryMonitor = nullptr;
    QButtonGroup* m_pInputDevice = nullptr;
    QButtonGroup* m_pPTComPort = nullptr;
    QCheckBox* m_pOpenText = nullptr;
    QCheckBox* m_pEnableAutosave = nullptr;
    CCWNumEdit* m_pAutosavePeriod = nullptr;
    QCheckBox* m_pUseDap = nullptr;
    QCheckBox* m_pUsePeakTech = nullptr;
    QCheckBox* m_pUseNIDAQ = nullptr;
    QCheckBox* m_pZeroVAS = nullptr;
    QButtonGroup* m_pTimeStampFormat = nullptr;
};
