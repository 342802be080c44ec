// The generic stimulator configuration: its defaults, storage, calibration files and the record it sends.
#include "stimulators/GenericStimConfig.h"

#include "TestSupport.h"
#include "app_core/SettingsFile.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using kivex_test::AppEnvironment;

// Supplies the channels that the configurations name. The number in a channel's name is one above
// its index, so index 3 is "Digital Output 4".
class ChannelsDevice : public CKivexHostDevice
{
public:
    ChannelsDevice()
    {
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, true, true));    // Analog Input 1 (buffered)
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, false, true));   // Analog Output 1 (buffered)
        AddChannelInfo(CHostDeviceIOChannelInfo(1, true, true, true));    // Analog Input 2 (buffered)
        AddChannelInfo(CHostDeviceIOChannelInfo(3, false, false, false)); // Digital Output 4
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "NI DAQ"; }
    bool Stop() override { return true; }
};

// Tool type and host device are both 2, so the tests on the record cannot tell these two apart by
// value.
CToolIdentity Identity()
{
    CToolIdentity identity;
    identity.m_strName = "Thermode";
    identity.m_nToolType = 2;
    identity.m_nHostDevice = 2;
    identity.m_nIndex = 0;
    return identity;
}

// Copies the record whole, including bytes that belong to no field, so comparing two results
// compares those too.
std::vector<std::uint8_t> Bytes(const STIM_CONFIG_TAG& tag)
{
    std::vector<std::uint8_t> bytes(sizeof tag);
    std::memcpy(bytes.data(), &tag, sizeof tag);
    return bytes;
}

// Reads through memcpy because an offset into a byte vector need not be aligned for T. The caller
// must keep offset plus the size of T within the vector.
template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// No stored section and no device: the values come from the defaults alone, and the five channel
// indexes are -1.
TEST(GenericStimConfigTest, LoadDefaultsWithNothingStored)
{
    AppEnvironment env;
    CGenericStimConfig config(Identity());
    config.LoadSettings("0_2_Thermode");
    const STIM_CONFIG_TAG tag = config.BuildConfigTag(nullptr);
    EXPECT_DOUBLE_EQ(tag.outputPoly[1], 1.0);
    EXPECT_DOUBLE_EQ(tag.inputPoly[1], 1.0);
    EXPECT_DOUBLE_EQ(tag.minVolts, -10.0);
    EXPECT_DOUBLE_EQ(tag.maxVolts, 10.0);
    EXPECT_EQ(tag.controlType, 1);
    EXPECT_EQ(tag.outputRange, 0);
    EXPECT_DOUBLE_EQ(tag.controlRate, 100.0);
    EXPECT_DOUBLE_EQ(tag.sampleRate, 100.0);
    EXPECT_EQ(tag.averagePoints, 1);
    EXPECT_EQ(tag.bufferedIn, 1);
    EXPECT_EQ(tag.bufferedOut, 0);
    EXPECT_EQ(tag.autoStimoff, 1);
    EXPECT_DOUBLE_EQ(tag.stimoff, 0.0);
    for (std::int16_t index :
         {tag.pidRefInput, tag.analogInput, tag.analogOutput, tag.digitalOutput, tag.stimActiveLine})
        EXPECT_EQ(index, -1);
    // The defaults must also form a configuration that the check accepts, which it reports with an
    // empty result.
    EXPECT_TRUE(CheckStimConfig(tag).empty());
}

// The record's bytes as the routines and the board read them.
TEST(GenericStimConfigTest, RecordGoldenBytes)
{
    AppEnvironment env;
    ChannelsDevice device;
    CGenericStimConfig config(Identity());
    config.LoadSettings("none");
    // Names are resolved against the device when the record is built: "Analog Input 2 (buffered)"
    // becomes index 1 and "Digital Output 4" becomes 3.
    config.m_strCtrlPort = "Analog Output 1 (buffered)";
    config.m_strPIDRef = "Analog Input 2 (buffered)";
    config.m_strAnalogInput = "Analog Input 1 (buffered)";
    config.m_strStimActiveLineString = "Digital Output 4";
    // The record holds whole points, and the fraction is cut, not rounded: 2.9 gives 2.
    config.m_dAveragePoints = 2.9;
    config.m_dStimoff = 32.0;
    config.m_dT[0] = -1.5;
    config.m_dV[3] = 0.25;
    config.m_dControlRate = 1000.0;
    config.m_nStimActiveMode = 2;
    config.m_bBufferedOut = 1;
    const std::vector<std::uint8_t> bytes = Bytes(config.BuildConfigTag(&device));
    // The reads below go up to byte 319, so a record of another size has to end the test here.
    ASSERT_EQ(bytes.size(), 320u);
    EXPECT_EQ(At<std::int16_t>(bytes, 0), 2);
    EXPECT_EQ(At<std::int16_t>(bytes, 2), 2);
    EXPECT_EQ(At<std::int16_t>(bytes, 4), 1);
    EXPECT_EQ(At<std::int16_t>(bytes, 6), 1);
    EXPECT_EQ(At<std::int16_t>(bytes, 8), 0);
    EXPECT_EQ(At<std::int16_t>(bytes, 10), 0);
    // The control port is an analog output, so the digital output index stays -1.
    EXPECT_EQ(At<std::int16_t>(bytes, 12), -1);
    EXPECT_EQ(At<std::int16_t>(bytes, 14), 1);
    EXPECT_EQ(At<std::int16_t>(bytes, 16), 1);
    EXPECT_EQ(At<std::int16_t>(bytes, 20), 3);
    EXPECT_EQ(At<std::int16_t>(bytes, 22), 2);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 40), 10.0);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 48), -10.0);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 64), 100.0);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 80), 32.0);
    EXPECT_EQ(At<std::int16_t>(bytes, 88), 1);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 96), -1.5);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 104), 1.0);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 136), 1.0);
    // The fourth value of m_dV. At eight bytes each, the array starts at 128, which puts the
    // default 1.0 of its second value at 136.
    EXPECT_DOUBLE_EQ(At<double>(bytes, 152), 0.25);
    EXPECT_DOUBLE_EQ(At<double>(bytes, 304), 1000.0);
    EXPECT_EQ(At<std::int32_t>(bytes, 312), 2);
    EXPECT_EQ(At<std::int16_t>(bytes, 316), 0);
    // Samples both ends of the gaps between fields: 90 to 95 follows the 16-bit value at 88, 160
    // to 303 lies between the last m_dV value and the double at 304, and 318 to 319 closes the
    // record. These bytes must be zero, not leftovers from memory.
    for (std::size_t reserved : {90u, 95u, 160u, 303u, 318u, 319u})
        EXPECT_EQ(bytes[reserved], 0) << reserved;
}

// One port name fills either the analog or the digital output index, and the other stays -1. A
// name the device does not have, such as "Analog Input 7", gives -1 and no failure.
TEST(GenericStimConfigTest, DigitalPortAndUnknownNames)
{
    AppEnvironment env;
    ChannelsDevice device;
    CGenericStimConfig config(Identity());
    config.LoadSettings("none");
    config.m_strCtrlPort = "Digital Output 4";
    config.m_strAnalogInput = "Analog Input 7";
    STIM_CONFIG_TAG tag = config.BuildConfigTag(&device);
    EXPECT_EQ(tag.analogOutput, -1);
    EXPECT_EQ(tag.digitalOutput, 3);
    EXPECT_EQ(tag.analogInput, -1);
    // Host type 3 ("Windows") has no device: every channel -1.
    CToolIdentity windows = Identity();
    windows.m_nHostDevice = 3;
    CGenericStimConfig other(windows);
    other.LoadSettings("none");
    // This name exists on ChannelsDevice, but with a null device it still resolves to -1.
    other.m_strCtrlPort = "Analog Output 1 (buffered)";
    tag = other.BuildConfigTag(nullptr);
    EXPECT_EQ(tag.hostDeviceType, 3);
    EXPECT_EQ(tag.analogOutput, -1);
}

TEST(GenericStimConfigTest, SendConfigurationQueuesMessage14)
{
    AppEnvironment env;
    ChannelsDevice device;
    CGenericStimConfig config(Identity());
    config.LoadSettings("none");
    CRoutineCommChannel channel(RoutineKind::Control);
    config.SendConfiguration(channel, &device);
    std::unique_ptr<CMessagePair> record = channel.GetRoutineMessage();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetType(), 14);
    // The length equals the size of the record checked in RecordGoldenBytes, so the two must
    // change together.
    EXPECT_EQ(record->GetLength(), 320);
}

// Follows one calibration through save, load, a copy with altered line ends, a second save, and
// two loads that must fail.
TEST(GenericStimConfigTest, CalibrationRoundTripReplacesEveryValue)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CGenericStimConfig saved(Identity());
    saved.LoadSettings("none");
    saved.m_dT[2] = 0.125;
    saved.m_dV[0] = -4.0;
    saved.m_strCtrlPort = "Analog Output 1 (buffered)";
    saved.m_nOutputRange = 2;
    saved.m_bAutoStimoff = 0;
    saved.m_dAveragePoints = 8.0;
    CSettingsFile file;
    const std::string path = env.Dir() / "probe.cal";
    ASSERT_TRUE(saved.SaveCalibration(path, file));
    // An array element's key is the array's letter and its index, so m_dT[2] is stored under T2.
    EXPECT_NE(kivex_test::ReadFile(path).find("CAL|T2\n"), std::string::npos);

    CGenericStimConfig loaded(Identity());
    loaded.LoadSettings("none");
    loaded.m_dMaxVolts = 3.0; // replaced by the file's value
    CSettingsFile other;
    ASSERT_TRUE(loaded.LoadCalibration(path, other));
    EXPECT_EQ(Bytes(loaded.BuildConfigTag(nullptr)), Bytes(saved.BuildConfigTag(nullptr)));
    // Compared separately because the records above were built without a device, where any port
    // name gives -1 and a lost name would not show.
    EXPECT_EQ(loaded.m_strCtrlPort, saved.m_strCtrlPort);

    // A copy whose line ends were converted twice (CR CR LF) holds the same calibration, and a save of it keeps
    // only the values the user sees.
    std::string converted;
    for (char c : kivex_test::ReadFile(path))
        converted += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    const std::string convertedPath = env.Dir() / "converted.cal";
    kivex_test::WriteFile(convertedPath, converted);
    CGenericStimConfig fromCopy(Identity());
    fromCopy.LoadSettings("none");
    CSettingsFile copyFile;
    ASSERT_TRUE(fromCopy.LoadCalibration(convertedPath, copyFile));
    EXPECT_EQ(Bytes(fromCopy.BuildConfigTag(nullptr)), Bytes(saved.BuildConfigTag(nullptr)));
    fromCopy.m_dMaxVolts = 7.5;
    // Saves through the same CSettingsFile that the load filled, so whatever it kept from the
    // altered line ends would go into the new file.
    ASSERT_TRUE(fromCopy.SaveCalibration(convertedPath, copyFile));
    CGenericStimConfig reopened(Identity());
    reopened.LoadSettings("none");
    CSettingsFile reopenedFile;
    ASSERT_TRUE(reopened.LoadCalibration(convertedPath, reopenedFile));
    EXPECT_DOUBLE_EQ(reopened.m_dMaxVolts, 7.5);
    // Stands before the damaged files so that it covers just the loads and saves that succeed.
    EXPECT_TRUE(boxes.Texts().empty());

    // An unreadable or damaged file changes nothing.
    kivex_test::WriteFile(env.Dir() / "bad.cal", "no key line\n");
    // Neither the default 10 nor the 3 set earlier, so a failed load that reset or replaced the
    // value would show.
    loaded.m_dMaxVolts = 7.0;
    EXPECT_FALSE(loaded.LoadCalibration(env.Dir() / "bad.cal", other));
    EXPECT_FALSE(loaded.LoadCalibration(env.Dir() / "missing.cal", other));
    EXPECT_DOUBLE_EQ(loaded.m_dMaxVolts, 7.0);
}

// A calibration holding a number the dialog would not accept is refused whole, with one message naming it.
TEST(GenericStimConfigTest, CalibrationOutsideTheDialogsLimitsIsRefused)
{
    struct Case
    {
        const char* key;
        const char* text;
        const char* message;
    };
    // Each row spoils one key of an otherwise default calibration. 1e39 fits a double but is
    // beyond the range of a float, about 3.4e38, and is refused as not finite. The last row has a
    // number that is valid alone and fails against the other limit.
    const Case cases[] = {
        {"MaxVolts", "nan", "MaxVolts = nan is not a finite number"},
        {"Stimoff", "inf", "Stimoff = inf is not a finite number"},
        {"V1", "1e39", "V1 = 1e39 is not a finite number"},
        {"ControlRate", "0", "ControlRate = 0 is not a number from 0.001 to 10000"},
        {"AveragePoints", "5000", "AveragePoints = 5000 is not a number from 1 to 1000"},
        {"SampleRate", "-1", "SampleRate = -1 is not a number from 0.001 to 1e+09"},
        // The routines refuse a whole configuration whose limits cross (MaxVolts is 10 in the file).
        {"MinVolts", "12", "Output Limits: Min = 12 is above Max = 10"},
    };
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    const std::string path = env.Dir() / "probe.cal";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        CGenericStimConfig saved(Identity());
        saved.LoadSettings("none");
        CSettingsFile file;
        // Given a file, SaveSettings writes the section there; one value is then overwritten as
        // text, which lets the row hold "nan" or "inf".
        saved.SaveSettings(CGenericStimConfig::kCalibrationSection, &file);
        file.SetValue(CGenericStimConfig::kCalibrationSection, c.key, c.text);
        ASSERT_TRUE(file.Save(path));

        CGenericStimConfig loaded(Identity());
        loaded.LoadSettings("none");
        // Differs from the 10 in the file, so a load that applied some values before refusing
        // would be noticed.
        loaded.m_dMaxVolts = 3.0;
        CSettingsFile into;
        boxes.Clear();
        EXPECT_FALSE(loaded.LoadCalibration(path, into));
        // The message names the file without its folder, and there is exactly one box.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                     "The calibration was not loaded from probe.cal: " + std::string(c.message) + "."});
        EXPECT_DOUBLE_EQ(loaded.m_dMaxVolts, 3.0);
        // A refused load must not tie the caller's settings file to that path either.
        EXPECT_TRUE(into.GetPath().empty());
    }
}

TEST(GenericStimConfigTest, RegistryRoundTrip)
{
    AppEnvironment env;
    CGenericStimConfig saved(Identity());
    saved.LoadSettings("0_2_Thermode");
    saved.m_strPIDRef = "Analog Input 2 (buffered)";
    saved.m_dErrorTolerance = 0.5;
    saved.m_nStimActiveMode = 1;
    saved.SaveSettings("0_2_Thermode");
    // A second object, so the values checked below can have come only through the store under the
    // same section name.
    CGenericStimConfig loaded(Identity());
    loaded.LoadSettings("0_2_Thermode");
    EXPECT_EQ(loaded.m_strPIDRef, "Analog Input 2 (buffered)");
    EXPECT_DOUBLE_EQ(loaded.m_dErrorTolerance, 0.5);
    EXPECT_EQ(loaded.m_nStimActiveMode, 1);
}
} // namespace
