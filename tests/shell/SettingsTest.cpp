/*
 * Checks how stored values come back as text or number, and where the reading of a settings file
 * stops.
 */
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "shell/SettingsFile.h"

#include <gtest/gtest.h>

using kivex_test::AppEnvironment;

TEST(Settings, RegistryValuesKeepTheirTypeAndDoublesReadBackInSinglePrecision)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    EXPECT_TRUE(app.WriteSettingString("GENERAL", "Rate", "0.1"));
    // The text becomes a float first, about 0.1000000015, so comparing with the double 0.1 would
    // fail.
    EXPECT_EQ(app.GetSettingDouble("GENERAL", "Rate", 7.0), static_cast<double>(0.1f));
    EXPECT_TRUE(app.WriteSettingString("GENERAL", "Empty", ""));
    // An empty value holds no number, so the default applies; as a string it exists and comes back
    // empty.
    EXPECT_EQ(app.GetSettingDouble("GENERAL", "Empty", 7.0), 7.0);
    EXPECT_EQ(app.GetSettingString("GENERAL", "Empty", "def"), "");
    EXPECT_EQ(app.GetSettingString("GENERAL", "Missing", "def"), "def");
}

TEST(Settings, AFileWithAnEmptyThirdLineLoadsOnePair)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    const std::string path = env.Dir() / "a.sdf";
    // The empty line ends the reading, so X|Y is dropped without a message.
    kivex_test::WriteFile(path, "S|K\r\nV\r\n\r\nX|Y\r\nZ\r\n");
    CSettingsFile file;
    EXPECT_TRUE(file.Load(path));
    EXPECT_EQ(file.GetEntries().size(), 1u);
    EXPECT_EQ(file.GetValue("S", "K"), "V");
    EXPECT_EQ(boxes.Count(), 0u);
}
