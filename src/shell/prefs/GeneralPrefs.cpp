/*
 * Loads the general preferences from the settings, writes them back and decides whether a change
 * calls for a restart notice. Saving goes through Writes, which lists sections, keys and values as
 * data, and Save stores the entries in that order. A new preference therefore needs an entry in
 * both Load and Writes, under the same key.
 */
#include "shell/prefs/GeneralPrefs.h"

#include "platform/serial/SerialPorts.h"
#include "app_core/KivexApp.h"

#include <cmath>

namespace
{
constexpr const char* kVas = "VAS";
constexpr const char* kGeneral = "GENERAL";
} // namespace

void CGeneralPrefs::Load()
{
    CKivexApp& app = KivexApp();
    m_nWidth = app.GetSettingInt(kVas, "Width", 100, {kMinWidth, kMaxWidth});
    m_nLeftOrRight = app.GetSettingInt(kVas, "Left or Right", 0, kTwoChoices);
    m_bUseBlankScreen = app.GetSettingInt(kVas, "Use Blank Screen", 1);
    m_bSecondaryMonitor = app.GetSettingInt(kVas, "SecondaryMonitor", 0);
    m_nInputDevice = app.GetSettingInt(kVas, "Input Device", 0, kTwoChoices);
    // The port is held counting from 0, one below the number SerialPortDevice takes: 2 stands for
    // port 3.
    m_nPTComPort = app.GetSettingInt(kGeneral, "PTComPort", 0, {0, platform::kSerialPortCount - 1});
    m_bOpenText = app.GetSettingInt(kGeneral, "OpenText", 0);
    m_bEnableAutosave = app.GetSettingInt(kGeneral, "Enable Autosave", 1);
    m_dAutosavePeriod = app.GetSettingInt(kGeneral, "Autosave Period", 5, kAutosaveMinutes);
    m_bUseDap = app.GetSettingInt(kGeneral, "UseDap", 0);
    m_bUsePeakTech = app.GetSettingInt(kGeneral, "UsePeakTech", 0);
    m_bUseNIDAQ = app.GetSettingInt(kGeneral, "UseNIDAQ", 0);
    m_bZeroVAS = app.GetSettingInt(kGeneral, "Zero VAS", 0);
    m_nTimeStampFormat = app.GetSettingInt(kGeneral, "TimeStampFormat", 0, kTimeStampFormats);
}

std::vector<CGeneralPrefs::Write> CGeneralPrefs::Writes() const
{
    // The autosave minutes are held as a double but stored whole, so 7.5 becomes 7. "Registry
    // Initialized" is a constant mark that Load does not read.
    return {
        {kVas, "Width", m_nWidth},
        {kVas, "Use Blank Screen", m_bUseBlankScreen},
        {kVas, "SecondaryMonitor", m_bSecondaryMonitor},
        {kVas, "Input Device", m_nInputDevice},
        {kVas, "Left or Right", m_nLeftOrRight},
        {kGeneral, "PTComPort", m_nPTComPort},
        {kGeneral, "OpenText", m_bOpenText},
        {kGeneral, "Enable Autosave", m_bEnableAutosave},
        {kGeneral, "Autosave Period", static_cast<int>(std::trunc(m_dAutosavePeriod))},
        {kGeneral, "UseDap", m_bUseDap},
        {kGeneral, "UsePeakTech", m_bUsePeakTech},
        {kGeneral, "UseNIDAQ", m_bUseNIDAQ},
        {kGeneral, "Registry Initialized", 1},
        {kGeneral, "Zero VAS", m_bZeroVAS},
        {kGeneral, "TimeStampFormat", m_nTimeStampFormat},
    };
}

void CGeneralPrefs::Save() const
{
    CKivexApp& app = KivexApp();
    for (const Write& write : Writes())
        app.WriteSettingInt(write.section, write.key, write.value);
}

// True when a running device has been switched off, or when the chosen port no longer names the
// device file in peakTechDevice. Switching on a device that is not running does not by itself lead
// to a notice.
bool IsRestartNoticeNeeded(const CGeneralPrefs& prefs, const DeviceRestartState& devices)
{
    if (devices.niRunning && prefs.m_bUseNIDAQ == 0)
        return true;
    if (devices.peakTechRunning && prefs.m_bUsePeakTech == 0)
        return true;
    // Ports are compared by the device file they open: two port numbers may name the same file.
    if (!devices.peakTechDevice.empty() && devices.peakTechDevice != platform::SerialPortDevice(prefs.m_nPTComPort + 1))
        return true;
    return devices.dapRunning && prefs.m_bUseDap == 0;
}
