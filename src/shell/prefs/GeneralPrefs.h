// CGeneralPrefs: the values of the preferences' general page (rating window, PeakTech port, autosave, which
// devices are in use, time-stamp format), read when the sheet opens and written, in a fixed order, at OK.
#pragma once

#include "app_core/KivexApp.h"
#include "modules/SubjectScreenWidth.h"

#include <string>
#include <vector>

class CGeneralPrefs
{
public:
    static constexpr int kMinWidth = rating::kMinWidthPercent;
    static constexpr int kMaxWidth = rating::kMaxWidthPercent;
    // Minutes between autosaves.
    static constexpr CKivexApp::SettingRange kAutosaveMinutes{1, 24 * 60};
    // The choices of the page's radio groups, by index.
    static constexpr CKivexApp::SettingRange kTwoChoices{0, 1};
    static constexpr CKivexApp::SettingRange kTimeStampFormats{0, 2};

    struct Write
    {
        const char* section;
        const char* key;
        int value;
    };

    void Load();
    // The values in the order OK writes them.
    std::vector<Write> Writes() const;
    void Save() const;
    bool IsWidthValid() const { return m_nWidth >= kMinWidth && m_nWidth <= kMaxWidth; }

    int m_nWidth = 100;
    int m_nLeftOrRight = 0;
    int m_bUseBlankScreen = 1;
    int m_bSecondaryMonitor = 0;
    int m_nInputDevice = 0;
    int m_nPTComPort = 0; // 0 for COM1
    int m_bOpenText = 0;
    int m_bEnableAutosave = 1;
    double m_dAutosavePeriod = 5.0; // minutes; stored truncated to whole minutes
    int m_bUseDap = 0;
    int m_bUsePeakTech = 0;
    int m_bUseNIDAQ = 0;
    int m_bZeroVAS = 0;
    int m_nTimeStampFormat = 0;
};

// What the restart check needs to know of the devices after OK started the enabled ones.
struct DeviceRestartState
{
    bool niRunning = false;
    bool peakTechRunning = false;
    bool dapRunning = false;
    // The device file the PeakTech supply has open (noted before the start); empty when it never opened one.
    std::string peakTechDevice;
};

// True when a running device is switched off or would now need another port: such devices keep running until
// the program ends, so the user must restart for the change to take effect.
bool IsRestartNoticeNeeded(const CGeneralPrefs& prefs, const DeviceRestartState& devices);
