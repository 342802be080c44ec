/*
 * Moves the stimulator configuration between its members, named settings and the binary record
 * sent to the routines. LoadSettings and SaveSettings use the same key names for the settings
 * store and for calibration files. BuildConfigTag turns the members into a record, which serves
 * both for sending and, built without a device, for CheckValues. The calibration methods wrap
 * these: loading checks the file's text and then the resulting values before it changes anything,
 * and saving refuses values that loading would refuse.
 */
#include "stimulators/GenericStimConfig.h"

#include "app_core/AppInterfaces.h"
#include "app_core/KivexApp.h"
#include "app_core/SettingsFile.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/KivexHostDevice.h"
#include "devices/PeakTech1885.h"
#include "devices/RoutineCommChannel.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{

// The record's channel, type and flag fields are filled through this cast; a value must lie within
// -32768 to 32767 to arrive unchanged.
std::int16_t Narrow(int value) { return static_cast<std::int16_t>(value); }

// AveragePoints is a double setting that travels as a whole number.
std::int32_t TruncatePoints(double points)
{
    // Tested before the cast, because converting a double that is not finite or does not fit the
    // integer is undefined. Such input gives 0; 2.9 gives 2.
    if (!std::isfinite(points) || points < std::numeric_limits<std::int32_t>::min() ||
        points > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(points);
}
// The first number of the calibration section that the dialog would not accept ("ControlRate = 0 is not a
// number from 0.001 to 10000"); empty when there is none. Missing keys take their load defaults.
std::string CheckCalibration(const CSettingsFile& file)
{
    using Range = CGenericStimConfig::ValueRange;
    constexpr double kFinite = CGenericStimConfig::kLargestValue;
    // Ties the literal in the header to the real single-precision limit, so that the two cannot
    // drift apart.
    static_assert(kFinite == std::numeric_limits<float>::max());
    // The order decides which problem is reported: the three values with their own limits come
    // first, then the numbers that only need to be finite.
    std::vector<Range> ranges = {CGenericStimConfig::kControlRate, CGenericStimConfig::kSampleRate,
                                 CGenericStimConfig::kAveragePoints};
    for (const char* key : {"V0", "V1", "V2", "V3", "T0", "T1", "T2", "T3", "MaxVolts", "MinVolts", "ErrorTolerance",
                            "PropTerm", "IntTerm", "DerTerm", "Stimoff"})
        ranges.push_back(Range{key, -kFinite, kFinite});
    for (const Range& range : ranges)
    {
        // An empty text stands for a missing key and also for a key without a value; both are
        // passed over here.
        const std::string text = file.GetValue(CGenericStimConfig::kCalibrationSection, range.key);
        if (text.empty())
            continue;
        // The text is checked rather than the loaded number, so that an entry that is no number is
        // named in the message. A NaN fails both comparisons below and is refused as well.
        const std::optional<double> value = platform::ScanDouble(text);
        if (value && *value >= range.minimum && *value <= range.maximum)
            continue;
        // The exact comparison of doubles works because the unlimited ranges were given this very
        // constant. For AveragePoints = 1200 the message ends in "is not a number from 1 to 1000".
        const std::string allowed = range.maximum == kFinite
                                        ? std::string("a finite number")
                                        : platform::FormatC("a number from %g to %g", range.minimum, range.maximum);
        return std::string(range.key) + " = " + text + " is not " + allowed;
    }
    return {};
}
} // namespace

CGenericStimConfig::CGenericStimConfig(const CToolIdentity& identity) : m_identity(identity) {}

void CGenericStimConfig::SaveSettings(const std::string& section, CSettingsFile* file) const
{
    // Each key written here must be read under the same name in LoadSettings, or the value falls
    // back to its default at the next load. The flags are stored as integers.
    CKivexApp& app = KivexApp();
    for (int k = 0; k < 4; ++k)
        app.WriteSettingDouble(section, platform::FormatC("V%d", k), m_dV[k], file);
    for (int k = 0; k < 4; ++k)
        app.WriteSettingDouble(section, platform::FormatC("T%d", k), m_dT[k], file);
    app.WriteSettingString(section, "PIDRef", m_strPIDRef, file);
    app.WriteSettingInt(section, "ControlType", m_nControlType, file);
    app.WriteSettingDouble(section, "MaxVolts", m_dMaxVolts, file);
    app.WriteSettingDouble(section, "MinVolts", m_dMinVolts, file);
    app.WriteSettingDouble(section, "SampleRate", m_dSampleRate, file);
    app.WriteSettingDouble(section, "ErrorTolerance", m_dErrorTolerance, file);
    app.WriteSettingDouble(section, "AveragePoints", m_dAveragePoints, file);
    app.WriteSettingDouble(section, "ControlRate", m_dControlRate, file);
    app.WriteSettingDouble(section, "PropTerm", m_dPropTerm, file);
    app.WriteSettingDouble(section, "IntTerm", m_dIntTerm, file);
    app.WriteSettingDouble(section, "DerTerm", m_dDerTerm, file);
    app.WriteSettingDouble(section, "Stimoff", m_dStimoff, file);
    app.WriteSettingString(section, "CtrlPort", m_strCtrlPort, file);
    app.WriteSettingString(section, "StimActiveLineString", m_strStimActiveLineString, file);
    app.WriteSettingString(section, "AnalogInput", m_strAnalogInput, file);
    app.WriteSettingInt(section, "OutputRange", m_nOutputRange, file);
    app.WriteSettingInt(section, "StimActiveMode", m_nStimActiveMode, file);
    app.WriteSettingInt(section, "AutoStimoff", m_bAutoStimoff, file);
    app.WriteSettingInt(section, "BufferedOut", m_bBufferedOut, file);
    app.WriteSettingInt(section, "BufferedIn", m_bBufferedIn, file);
}

void CGenericStimConfig::LoadSettings(const std::string& section, CSettingsFile* file)
{
    CKivexApp& app = KivexApp();
    // Only coefficient 1 defaults to 1 and the others to 0. Read as the linear term of the cubic,
    // this hands a value back unchanged: 0 + 1 * 2.5 + 0 + 0 = 2.5.
    for (int k = 3; k >= 0; --k)
        m_dV[k] = app.GetSettingDouble(section, platform::FormatC("V%d", k), k == 1 ? 1.0 : 0.0, file);
    for (int k = 3; k >= 0; --k)
        m_dT[k] = app.GetSettingDouble(section, platform::FormatC("T%d", k), k == 1 ? 1.0 : 0.0, file);
    m_strPIDRef = app.GetSettingString(section, "PIDRef", "", file);
    m_nControlType = app.GetSettingInt(section, "ControlType", 1, file);
    m_dMaxVolts = app.GetSettingDouble(section, "MaxVolts", 10.0, file);
    // The default depends on the device because CheckValues refuses a negative minimum on the
    // supply; with -10 a tool without stored limits would fail that check.
    m_dMinVolts = app.GetSettingDouble(section, "MinVolts", IsOnSupply() ? 0.0 : -10.0, file);
    m_dSampleRate = app.GetSettingDouble(section, "SampleRate", 100.0, file);
    m_dErrorTolerance = app.GetSettingDouble(section, "ErrorTolerance", 0.0, file);
    m_dAveragePoints = app.GetSettingDouble(section, "AveragePoints", 1.0, file);
    m_dControlRate = app.GetSettingDouble(section, "ControlRate", 100.0, file);
    m_dPropTerm = app.GetSettingDouble(section, "PropTerm", 0.0, file);
    m_dIntTerm = app.GetSettingDouble(section, "IntTerm", 0.0, file);
    m_dDerTerm = app.GetSettingDouble(section, "DerTerm", 0.0, file);
    m_dStimoff = app.GetSettingDouble(section, "Stimoff", 0.0, file);
    m_strCtrlPort = app.GetSettingString(section, "CtrlPort", "", file);
    m_strAnalogInput = app.GetSettingString(section, "AnalogInput", "", file);
    m_strStimActiveLineString = app.GetSettingString(section, "StimActiveLineString", "", file);
    m_nOutputRange = app.GetSettingInt(section, "OutputRange", 0, file);
    m_nStimActiveMode = app.GetSettingInt(section, "StimActiveMode", 0, file);
    m_bAutoStimoff = app.GetSettingInt(section, "AutoStimoff", 1, file);
    m_bBufferedOut = app.GetSettingInt(section, "BufferedOut", 0, file);
    m_bBufferedIn = app.GetSettingInt(section, "BufferedIn", 1, file);
}

bool CGenericStimConfig::LoadCalibration(const std::string& path, CSettingsFile& file)
{
    // Read into a scratch file first: a damaged calibration must not replace the values with load defaults.
    CSettingsFile scratch;
    // A file that cannot be read returns false without a message from here, unlike the two
    // refusals below.
    if (!scratch.Load(path))
        return false;
    // The text check has to come before LoadSettings, which yields plain numbers and no longer
    // shows what the file said.
    if (const std::string problem = CheckCalibration(scratch); !problem.empty())
    {
        KivexMessageBox("The calibration was not loaded from " + platform::PathToText(scratch.GetFileName()) + ": " +
                            problem + ".",
                        MB_OK);
        return false;
    }
    // A trial object with the same identity, so that the supply's default minimum and its limits
    // apply to the test just as they would to this object.
    CGenericStimConfig loaded(m_identity);
    loaded.LoadSettings(kCalibrationSection, &scratch);
    // Catches what the checks of single keys cannot, such as a minimum above the maximum or limits
    // outside the supply's range. Missing keys take part with their defaults: a file with only
    // MinVolts = 12 is compared with the default MaxVolts of 10 and refused.
    if (const std::string problem = loaded.CheckValues(); !problem.empty())
    {
        KivexMessageBox("The calibration was not loaded from " + platform::PathToText(scratch.GetFileName()) + ": " +
                            problem + ".",
                        MB_OK);
        return false;
    }
    // The first change to the caller's file and to this object; every refusal has returned before
    // this point.
    file = scratch;
    LoadSettings(kCalibrationSection, &file);
    // The file object now holds just what was read from the path, so there is nothing in it left
    // to save.
    file.SetModified(false);
    return true;
}

bool CGenericStimConfig::SaveCalibration(const std::string& path, CSettingsFile& file) const
{
    // What Load would refuse is not written.
    if (const std::string problem = CheckValues(); !problem.empty())
    {
        KivexMessageBox("The calibration was not saved: " + problem + ".", MB_OK);
        return false;
    }
    // The values go into the caller's file object first and then to disk, so the object already
    // holds them whatever Save returns.
    SaveSettings(kCalibrationSection, &file);
    return file.Save(path);
}

bool CGenericStimConfig::IsOnSupply() const
{
    return m_identity.m_nHostDevice == static_cast<int>(HostDeviceType::PeakTech);
}

std::string CGenericStimConfig::CheckValues() const
{
    // Built without a device, so every channel is -1 and the names of ports and inputs take no
    // part in the check. The answer is the name of the refused field, or empty. The supply's
    // limits are tested only when the general check found nothing, and in a negated form that also
    // refuses a NaN.
    const std::string field = CheckStimConfig(BuildConfigTag(nullptr));
    // The supply gives 0 V up to its largest: limits beyond would let through values it cannot give.
    if (field.empty() && IsOnSupply() && !(m_dMinVolts >= 0.0 && m_dMaxVolts <= CPeakTech1885::kMaxVolts))
        return platform::FormatC("Output Limits: the PeakTech 1885 gives 0 to %.1f V", CPeakTech1885::kMaxVolts);
    if (field.empty())
        return {};
    // A refused MinVolts gets the clearer text only when the two limits really are crossed;
    // refused for another reason, it falls through to the general sentence.
    if (field == "MinVolts" && m_dMinVolts > m_dMaxVolts)
        return platform::FormatC("Output Limits: Min = %g is above Max = %g", m_dMinVolts, m_dMaxVolts);
    return field + " is not a value the stimulator accepts";
}

STIM_CONFIG_TAG CGenericStimConfig::BuildConfigTag(const CKivexHostDevice* device) const
{
    // Without a device each lookup gives an empty channel info, which the two helpers below turn
    // into -1.
    const auto lookup = [device](const std::string& name) {
        return device ? device->GetChannelByName(name) : CHostDeviceIOChannelInfo();
    };
    // A channel counts only when it exists and is of the wanted kind. A digital line entered as
    // the analog input therefore gives -1 and not the index of an unrelated analog channel.
    const auto analogIndex = [](const CHostDeviceIOChannelInfo& info) {
        return Narrow(!info.IsNull() && info.IsAnalog() ? info.GetIndex() : -1);
    };
    const auto digitalIndex = [](const CHostDeviceIOChannelInfo& info) {
        return Narrow(!info.IsNull() && !info.IsAnalog() ? info.GetIndex() : -1);
    };

    // Starts from the empty record, so that a field not assigned below has a defined value.
    STIM_CONFIG_TAG tag = MakeEmptyStimConfig();
    // One port name feeds two fields, of which at most one gets an index: an analog port with
    // index 3 gives analogOutput 3 and digitalOutput -1, a digital one the reverse, an unknown
    // name -1 in both.
    const CHostDeviceIOChannelInfo port = lookup(m_strCtrlPort);
    tag.analogOutput = analogIndex(port);
    tag.digitalOutput = digitalIndex(port);
    tag.pidRefInput = analogIndex(lookup(m_strPIDRef));
    tag.stimActiveLine = digitalIndex(lookup(m_strStimActiveLineString));
    tag.analogInput = analogIndex(lookup(m_strAnalogInput));
    tag.hostDeviceType = Narrow(m_identity.m_nHostDevice);
    tag.toolType = Narrow(m_identity.m_nToolType);
    tag.controlType = Narrow(m_nControlType);
    tag.bufferedOut = Narrow(m_bBufferedOut);
    tag.bufferedIn = Narrow(m_bBufferedIn);
    tag.outputRange = Narrow(m_nOutputRange);
    tag.stimActiveMode = Narrow(m_nStimActiveMode);
    tag.derTerm = m_dDerTerm;
    tag.intTerm = m_dIntTerm;
    tag.maxVolts = m_dMaxVolts;
    tag.minVolts = m_dMinVolts;
    tag.propTerm = m_dPropTerm;
    tag.sampleRate = m_dSampleRate;
    tag.errorTolerance = m_dErrorTolerance;
    tag.stimoff = m_dStimoff;
    tag.autoStimoff = Narrow(m_bAutoStimoff);
    for (int k = 0; k < 4; ++k)
    {
        // The T coefficients form the output polynomial and the V coefficients the input one;
        // swapping them would exchange the two conversions.
        tag.outputPoly[k] = m_dT[k];
        tag.inputPoly[k] = m_dV[k];
    }
    tag.controlRate = m_dControlRate;
    // The setting is a double but the record holds a whole number, so a fraction is cut off and
    // not rounded.
    tag.averagePoints = TruncatePoints(m_dAveragePoints);
    tag.active = 0;
    return tag;
}

void CGenericStimConfig::SendConfiguration(CRoutineCommChannel& channel, const CKivexHostDevice* device) const
{
    const STIM_CONFIG_TAG tag = BuildConfigTag(device);
    // The record travels as its raw bytes, so its layout is part of the message: sender and
    // receiver must agree on the order and width of its fields.
    channel.Send(routine_msg::StimConfig, &tag, static_cast<int>(sizeof tag));
}

void CGenericStimConfig::SendConfiguration(CRoutineCommChannel& channel) const
{
    // The cast gives null both when no device of that type is found and when the one found is no
    // CHostDeviceAdapter. The configuration is still sent then, with every channel at -1.
    auto* adapter = dynamic_cast<CHostDeviceAdapter*>(KivexApp().FindHostDevice(m_identity.m_nHostDevice));
    SendConfiguration(channel, adapter ? &adapter->Device() : nullptr);
}
