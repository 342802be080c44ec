// CGenericStimConfig: the generic stimulator configuration that every device window carries: which host-device
// channels a stimulator routine drives and reads, output limits, control and safety values, and the cubic
// conversions between stimulus units and volts. 28 values, stored by name under the window's settings section or
// in a calibration file (".cal", section "CAL"), and sent to the routines as STIM_CONFIG_TAG (message 14).
// The configuration dialog edits an object of this class. UI thread.
#pragma once

#include "app_core/ToolIdentity.h"
#include "devices/StimConfigTag.h"

#include <string>

class CKivexHostDevice;
class CRoutineCommChannel;
class CSettingsFile;

class CGenericStimConfig
{
public:
    // The section of a calibration file.
    static constexpr const char* kCalibrationSection = "CAL";
    // The ranges of the values the configuration dialog limits; every other number only needs to be finite.
    struct ValueRange
    {
        const char* key;
        double minimum;
        double maximum;
    };
    static constexpr ValueRange kControlRate{"ControlRate", 0.001, 10000.0};
    static constexpr ValueRange kSampleRate{"SampleRate", 0.001, 1e9};
    static constexpr ValueRange kAveragePoints{"AveragePoints", 1.0, 1000.0};
    // Every other number: finite in single precision, as the routines read it.
    static constexpr double kLargestValue = 3.4028234663852886e38;

    // The values are those before any load; LoadSettings gives the stored ones (or the load defaults).
    explicit CGenericStimConfig(const CToolIdentity& identity = {});

    // The 28 keys under the section, in the registry (no file) or the file's pairs.
    void SaveSettings(const std::string& section, CSettingsFile* file = nullptr) const;
    void LoadSettings(const std::string& section, CSettingsFile* file = nullptr);
    // A ".cal" file: true when read (every value then comes from it or its load default); an unreadable or
    // damaged file, or one holding a number the dialog would not accept (one message names it), changes nothing.
    bool LoadCalibration(const std::string& path, CSettingsFile& file);
    bool SaveCalibration(const std::string& path, CSettingsFile& file) const;

    // Why the stimulator routines would refuse these values ("Output Limits: Min = 5 is above Max = 1"), by the
    // routines' own check; empty when they take them.
    std::string CheckValues() const;
    // The tool drives the PeakTech supply, which gives 0 to 99.9 V: its output limits must lie within.
    bool IsOnSupply() const;

    // The record for the routines, channel names resolved on the device (none: every channel -1).
    STIM_CONFIG_TAG BuildConfigTag(const CKivexHostDevice* device) const;
    // Builds the record on the host device of the identity's type and queues it on the channel as message 14.
    void SendConfiguration(CRoutineCommChannel& channel) const;
    // As above, with the device given (tests, and windows that already hold their device).
    void SendConfiguration(CRoutineCommChannel& channel, const CKivexHostDevice* device) const;

    const CToolIdentity& GetIdentity() const { return m_identity; }

    // The values, declared in the order the configuration has always used.
    double m_dPropTerm = 0.0;
    double m_dIntTerm = 0.0;
    double m_dDerTerm = 0.0;
    double m_dStimoff = 0.0;
    double m_dV[4] = {0, 0, 0, 0};
    double m_dT[4] = {0, 0, 0, 0};
    double m_dMaxVolts = 0.0;
    double m_dMinVolts = 0.0;
    int m_bAutoStimoff = 1;
    int m_bBufferedOut = 0;
    int m_bBufferedIn = 1;
    double m_dControlRate = 0.0;
    double m_dSampleRate = 0.0;
    double m_dErrorTolerance = 0.0;
    double m_dAveragePoints = 0.0;
    std::string m_strCtrlPort;
    std::string m_strAnalogInput;
    std::string m_strPIDRef;
    int m_nControlType = 0;
    std::string m_strStimActiveLineString;
    int m_nOutputRange = 0;
    int m_nStimActiveMode = 0;

private:
    CToolIdentity m_identity;
};
