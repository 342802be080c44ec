/*
 * Checks the data behind three preference pages without opening a window: the general settings,
 * the digital inputs and the serial port. Each object is loaded from the store or has its fields
 * set directly, then it is saved and the keys are read back, or its values are compared.
 * IsRestartNoticeNeeded is tested on its own, from preferences and a description of the devices.
 * Bad stored values are written straight into the settings, since these tests are about what Load
 * makes of them.
 */
#include "shell/prefs/GeneralPrefs.h"
#include "PrefsTestSupport.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/DigitalInputs.h"
#include "shell/prefs/SerialConfig.h"

#include <string>

namespace
{
using kivex_test::PrefsTest;
using GeneralPrefsTest = PrefsTest;
using DigitalInputsTest = PrefsTest;
using SerialConfigTest = PrefsTest;

TEST_F(GeneralPrefsTest, OkWritesEveryKeyInOrderWithAutosavePeriodTruncated)
{
    CGeneralPrefs prefs;
    // Loading first fills the fields this test leaves alone, so the keys written later hold real
    // defaults, such as 1 for the blank screen.
    prefs.Load();
    prefs.m_dAutosavePeriod = 2.9;
    prefs.m_nWidth = 60;
    std::string order;
    // The keys are joined into one string so that a missing, added or moved write shows up in a
    // single comparison. A new setting has to be added to the expected text at its place.
    for (const CGeneralPrefs::Write& write : prefs.Writes())
        order += std::string(write.section) + "/" + write.key + ";";
    EXPECT_EQ(order, "VAS/Width;VAS/Use Blank Screen;VAS/SecondaryMonitor;VAS/Input Device;VAS/Left or Right;"
                     "GENERAL/PTComPort;GENERAL/OpenText;GENERAL/Enable Autosave;GENERAL/Autosave Period;"
                     "GENERAL/UseDap;GENERAL/UsePeakTech;GENERAL/UseNIDAQ;GENERAL/Registry Initialized;"
                     "GENERAL/Zero VAS;GENERAL/TimeStampFormat;");
    prefs.Save();
    // The period is cut to whole units, so 2.9 is stored as 2 and not rounded to 3.
    EXPECT_EQ(Int("GENERAL", "Autosave Period"), 2);
    EXPECT_EQ(Int("VAS", "Width"), 60);
    EXPECT_EQ(Int("GENERAL", "Registry Initialized"), 1);
    EXPECT_EQ(Int("VAS", "Use Blank Screen"), 1); // a default, written as read
}

TEST_F(GeneralPrefsTest, RestartNoticeWhenARunningDeviceIsSwitchedOffOrMoved)
{
    // With both variables unset, COM1 stands for /dev/ttyUSB0. A value left in the tester's
    // environment would change which moves count.
    unsetenv("KIVEX_SERIAL_COM1");
    unsetenv("KIVEX_SERIAL_COM2");
    struct Case
    {
        const char* what;
        int useNi, usePeakTech, useDap, port;
        DeviceRestartState devices;
        bool notice;
    };
    // The device state lists whether the NI box, the supply and the board run, then the device
    // file the supply has open. Port 0 is COM1 and 1 is COM2. A notice is due when a running
    // device is switched off, and also when the supply's chosen port is not the file it opened.
    // The open file counts even if the supply has stopped; an empty one means there is nothing to
    // move away from.
    const Case cases[] = {
        {"nothing runs", 0, 0, 0, 0, {}, false},
        {"NI box runs, switched off", 0, 0, 0, 0, {true, false, false, ""}, true},
        {"NI box runs, still on", 1, 0, 0, 0, {true, false, false, ""}, false},
        {"supply runs, switched off", 0, 0, 0, 0, {false, true, false, "/dev/ttyUSB0"}, true},
        {"supply on COM1 moved to COM2", 0, 1, 0, 1, {false, true, false, "/dev/ttyUSB0"}, true},
        {"supply on COM1 stays", 0, 1, 0, 0, {false, true, false, "/dev/ttyUSB0"}, false},
        {"supply never opened a port", 0, 1, 0, 1, {false, false, false, ""}, false},
        {"supply stopped but had COM1 open", 0, 1, 0, 1, {false, false, false, "/dev/ttyUSB0"}, true},
        {"board runs, switched off", 0, 0, 0, 0, {false, false, true, ""}, true},
        {"board runs, still on", 0, 0, 1, 0, {false, false, true, ""}, false},
    };
    for (const Case& c : cases)
    {
        CGeneralPrefs prefs;
        prefs.m_bUseNIDAQ = c.useNi;
        prefs.m_bUsePeakTech = c.usePeakTech;
        prefs.m_bUseDap = c.useDap;
        prefs.m_nPTComPort = c.port;
        EXPECT_EQ(IsRestartNoticeNeeded(prefs, c.devices), c.notice) << c.what;
    }
}

TEST_F(GeneralPrefsTest, PortsCompareByTheDeviceFileTheyOpen)
{
    // COM2 opens the very file the supply has open: no other port, so no restart.
    kivex_test::ScopedEnv com2("KIVEX_SERIAL_COM2", "/dev/ttyUSB0");
    CGeneralPrefs prefs;
    prefs.m_bUsePeakTech = 1;
    prefs.m_nPTComPort = 1;
    EXPECT_FALSE(IsRestartNoticeNeeded(prefs, {false, true, false, "/dev/ttyUSB0"}));
    // The supply opened a pseudo-terminal that COM1 named at its start; COM1 now opens the adapter.
    prefs.m_nPTComPort = 0;
    // COM1 is still the chosen port, but the file behind the name has changed, so comparing port
    // numbers would miss this.
    EXPECT_TRUE(IsRestartNoticeNeeded(prefs, {false, true, false, "/dev/pts/3"}));
}

TEST_F(DigitalInputsTest, NothingStoredReadsAsPulseTriggersOnLineOneAtFiveHertz)
{
    CDigitalInputs inputs;
    inputs.Load();
    for (LineMode mode : inputs.m_lineModes)
        EXPECT_EQ(mode, LineMode::PulseTrigger);
    EXPECT_FALSE(inputs.m_bTriggerActive);
    EXPECT_EQ(inputs.m_dTriggerLine, 1.0);
    EXPECT_EQ(inputs.m_dThreshold, 5.0);
    // A missing key is not an error, unlike a stored value out of range.
    EXPECT_FALSE(App().HasErrorLog());
}

TEST_F(DigitalInputsTest, StoredValuesOutsideTheirRangeNeverReachTheBoard)
{
    struct Case
    {
        int storedMode;
        LineMode shown;
        bool report;
    };
    // Modes 0 to 2 are valid. Others read as PulseTrigger and are reported in the error log.
    const Case cases[] = {
        {0, LineMode::Disable, false},     {2, LineMode::EdgeTrigger, false}, {-1, LineMode::PulseTrigger, true},
        {3, LineMode::PulseTrigger, true}, {7, LineMode::PulseTrigger, true},
    };
    for (const Case& c : cases)
    {
        kivex_test::AppEnvironment env;
        // Keys count lines from 1 and the array from 0, so Line4 is m_lineModes[3].
        env.App().WriteSettingInt("GENERAL", "Line4", c.storedMode);
        CDigitalInputs inputs;
        inputs.Load();
        EXPECT_EQ(inputs.m_lineModes[3], c.shown) << c.storedMode;
        EXPECT_EQ(env.App().HasErrorLog(), c.report) << c.storedMode;
        inputs.Save();
        // Saving replaces the bad value in the store. The fallback -99 matches no mode, so a key
        // that was not written fails here.
        EXPECT_EQ(env.App().GetSettingInt("GENERAL", "Line4", -99), static_cast<int>(c.shown)) << c.storedMode;
    }
}

TEST_F(DigitalInputsTest, TriggerLineIsTruncatedAndKeptToTheBoardsLines)
{
    struct Case
    {
        double line;
        double threshold;
        int storedLine;
        double storedThreshold;
    };
    // The line is truncated and then held to 1 to 8: 2.7 gives 2, 0 gives 1 and 12 gives 8. A
    // threshold of 0 or below becomes kMinThreshold; 12.5 passes unchanged.
    const Case cases[] = {
        {2.7, 5.0, 2, 5.0},
        {8.0, 12.5, 8, 12.5},
        {0.0, 0.0, 1, CDigitalInputs::kMinThreshold},
        {12.0, -3.0, 8, CDigitalInputs::kMinThreshold},
    };
    for (const Case& c : cases)
    {
        CDigitalInputs inputs;
        inputs.m_dTriggerLine = c.line;
        inputs.m_dThreshold = c.threshold;
        inputs.Save();
        EXPECT_EQ(Int("GENERAL", "HFTrigLine"), c.storedLine) << c.line;
        EXPECT_NEAR(App().GetSettingDouble("GENERAL", "HFTrigThresh", -1.0), c.storedThreshold, 1e-6) << c.line;
    }
    // A stored line outside 1 to 8 reads as line 1.
    App().WriteSettingInt("GENERAL", "HFTrigLine", 0);
    CDigitalInputs inputs;
    inputs.Load();
    EXPECT_EQ(inputs.m_dTriggerLine, 1.0);
}

TEST_F(SerialConfigTest, NothingStoredOrOutOfRangeReadsAsTheDefaults)
{
    // Settings hold positions in the lists of choices, not the values shown. Parity has no choice
    // 9 and falls back to None. DataBits 0 is a valid position, the first choice, so 5 is shown
    // and the stored 0 is not mistaken for a missing key.
    App().WriteSettingInt("SerialComm", "Parity", 9);
    App().WriteSettingInt("SerialComm", "DataBits", 0);
    CSerialConfig config;
    config.Load();
    std::string shown;
    // m_indices and Lists() run in parallel: entry i picks a choice from list i.
    for (std::size_t i = 0; i < config.m_indices.size(); ++i)
        shown += CSerialConfig::Lists()[i].choices[config.m_indices[i]].text + ",";
    EXPECT_EQ(shown, "COM1,4800,5,None,1,");
}

} // namespace
