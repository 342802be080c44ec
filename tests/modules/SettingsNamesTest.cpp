/*
 * Checks how an entered settings name is validated, trimmed and stripped of its extension, and how
 * the entries of a folder turn back into names. The folder test writes real files, and its
 * AppEnvironment comes first because the settings paths lie below its home.
 */
#include "modules/SettingsNames.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(SettingsNames, WhichNamesNameAFileInTheFolder)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"Left arm", true},  {"  padded  ", true}, {"v1.2.vas", true}, {"", false},
                          {"   ", false},      {".", false},         {"..", false},      {"../x", false},
                          {"a/b", false},      {"a\\b", false},      {"c:", false},      {"star*", false},
                          {"what?", false},    {"\"q\"", false},     {"<a>", false},     {"pi|pe", false},
                          {"tab\there", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidSettingsName(c.name), c.valid) << c.name;
    EXPECT_EQ(TrimSettingsName("  padded \t"), "padded");
}

TEST(SettingsNames, AnEnteredNameLosesOnlyItsLastExtension)
{
    EXPECT_EQ(RemoveSettingsExtension("Pain.vas"), "Pain");
    EXPECT_EQ(RemoveSettingsExtension("v1.2.vas"), "v1.2");
    EXPECT_EQ(RemoveSettingsExtension("plain"), "plain");
    EXPECT_EQ(RemoveSettingsExtension(std::string(1200, 'x')).size(), 999u);
}

TEST(SettingsNames, TheFolderListsItsScalesOrItsStimulatorSettings)
{
    kivex_test::AppEnvironment env;
    const std::string vas = GetSettingsFolder(2, "");
    // The folder has to exist by now, since the files below are written without creating it.
    ASSERT_TRUE(std::filesystem::is_directory(vas));
    for (const char* file : {"b.vas", "a.VAS", "notes.txt"})
        kivex_test::WriteFile(vas + "/" + file, "");
    // An extension alone does not make a scale: kind 2 lists files and skips this folder, while
    // kind 1 further down lists the folder Arm.cal and skips file.cal.
    std::filesystem::create_directory(vas + "/folder.vas");
    EXPECT_EQ(ListSettingsNames(2, vas), (std::vector<std::string>{"a", "b"}));
    // Names are text: a file name outside ASCII is listed as the letters it holds; one in a script the text cannot
    // hold is left out, as no name could open it.
    for (const char* file : {"Schmerz-ä.vas", "Нерв.vas"})
        kivex_test::WriteFile(vas + "/" + file, "");
    // The name holds ä as the single byte E4, as in Latin-1. Sorting goes by byte value, which
    // puts 'S' before 'a'.
    EXPECT_EQ(ListSettingsNames(2, vas), (std::vector<std::string>{"Schmerz-\xE4", "a", "b"}));

    const std::string stim = GetSettingsFolder(1, "Generic");
    EXPECT_EQ(stim, env.Home() + "/Settings/Generic");
    std::filesystem::create_directory(stim + "/Arm.cal");
    kivex_test::WriteFile(stim + "/file.cal", "");
    EXPECT_EQ(ListSettingsNames(1, stim), std::vector<std::string>{"Arm"});
}
