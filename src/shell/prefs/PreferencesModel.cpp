#include "shell/prefs/PreferencesModel.h"

#include "platform/MessageBox.h"
#include "res/PreferencesResource.h"
#include "app_core/AppInterfaces.h"
#include "app_core/KivexApp.h"

namespace
{
constexpr int kDapDevice = 1;
constexpr int kNiDevice = 2;
constexpr int kPeakTechDevice = 4;
} // namespace

void CPreferencesModel::Open()
{
    m_general.Load();
    m_toolMenu.Load();
    if (m_general.m_bUseDap != 0)
        ShowDapPages(true);
}

void CPreferencesModel::ShowDapPages(bool show)
{
    m_bDapPagesShown = show;
    if (!show)
        return;
    if (!m_pRoutines)
    {
        m_pRoutines = std::make_unique<CDapRoutines>();
        m_pRoutines->Load();
    }
    if (!m_pDigital)
    {
        m_pDigital = std::make_unique<CDigitalInputs>();
        m_pDigital->Load();
    }
}

void CPreferencesModel::RestoreDefaults()
{
    if (KivexMessageBox(IDS_RESTORE_DEFAULTS_QUESTION, MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    KivexMessageBox(IDS_RESTORE_DEFAULTS_DONE, MB_OK);
    KivexApp().WriteSettingInt("GENERAL", "Reset Registry", 1);
}

bool CPreferencesModel::Ok()
{
    if (!m_general.IsWidthValid())
    {
        KivexMessageBox(IDS_WIDTH_RANGE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    CKivexApp& app = KivexApp();
    DeviceRestartState devices;
    if (const IKivexHostDevice* peakTech = app.FindHostDevice(kPeakTechDevice))
        devices.peakTechDevice = peakTech->GetSerialDevice();

    // Every page is written before any device starts, so that a board enabled and reconfigured at once starts
    // with its new routines.
    m_general.Save();
    m_toolMenu.Save();
    if (m_pRoutines && m_pRoutines->Save())
        m_bRestartNeeded = true;
    if (m_pDigital)
        m_pDigital->Save();

    app.StartHostDevices();
    devices.niRunning = app.IsHostDeviceRunning(kNiDevice);
    devices.peakTechRunning = app.IsHostDeviceRunning(kPeakTechDevice);
    devices.dapRunning = app.IsHostDeviceRunning(kDapDevice);
    if (IsRestartNoticeNeeded(m_general, devices))
        KivexMessageBox(IDS_RESTART_NOTICE, MB_OK);
    return true;
}
