/*
 * Checks how a lab file name is split into fields by position, rebuilt in upper case, and mapped
 * to a folder, with unusable fields falling back to defaults rather than failing.
 */
#include "shell/LabFileName.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(LabFileName, ParsesComposesAndRecognisesNames)
{
    struct Case
    {
        const char* name;
        // A name without a fiber leaves the string ending in '|'.
        const char* fields; // new, series letter, series number, exp, run, edit, fiber joined by '|'
        const char* composed;
        bool isLab;
    };
    // In each row isLab holds just when composed equals name, ignoring case; F12X fails because
    // its fiber stops at F12.
    const Case cases[] = {
        {"ab01c02_0.kvx", "A|B|01|C|02|0|", "AB01C02_0.KVX", true},
        {"AB01C02_0_f1.kvx", "A|B|01|C|02|0|F1", "AB01C02_0_F1.KVX", true},
        {"AB01C02_0_F12X.kvx", "A|B|01|C|02|0|F12", "AB01C02_0_F12.KVX", false},
        {"AB01C02X0.KVX", "A|B|01|C|02|0|", "AB01C02_0.KVX", false},
        {"Run1.kvx", "R|U|00|A|00|0|", "RU00A00_0.KVX", false},
        {"", "A|A|00|A|00|0|", "AA00A00_0.KVX", false},
        {"AB01C02_0", "A|B|01|C|02|0|", "AB01C02_0.KVX", false},
        {"AB01C02_0.txt", "A|B|01|C|02|0|", "AB01C02_0.KVX", false},
        {"9B01C02_7_-x.kvx", "A|B|01|C|02|7|", "AB01C02_7.KVX", false},
    };
    for (const Case& c : cases)
    {
        const CLabFileName lab(c.name);
        const std::string fields = lab.GetNewLetter() + "|" + lab.GetSeriesLetter() + "|" + lab.GetSeriesNumber() +
                                   "|" + lab.GetExpLetter() + "|" + lab.GetRunNumber() + "|" +
                                   lab.GetEditNumber() + "|" + lab.GetFiber();
        EXPECT_EQ(fields, c.fields) << c.name;
        EXPECT_EQ(lab.GetFileName(), c.composed) << c.name;
        EXPECT_EQ(lab.IsLabFileName(), c.isLab) << c.name;
    }
}

TEST(LabFileName, SettersKeepOnlyValidValues)
{
    CLabFileName lab;
    // Lower case is raised, so "x" gives X.
    lab.SetNewLetter("x");
    lab.SetSeriesLetter("7");
    // One digit is too short for the two-digit field, which stays 00.
    lab.SetSeriesNumber("5");
    lab.SetExpLetter("");
    // Only the first two digits are kept: 12.
    lab.SetRunNumber("123");
    lab.SetEditNumber("a");
    // The fiber ends at the first character that is neither letter nor digit, leaving AB.
    lab.SetFiber("ab-c");
    EXPECT_EQ(lab.GetFileName(), "XA00A12_0_AB.KVX");
}

TEST(LabFileName, FilesLiveInTheSeriesFolderUnderData)
{
    kivex_test::AppEnvironment env;
    const CLabFileName lab("AB01C02_0.KVX");
    const std::string home = env.App().GetInstallFolder();
    // The folders nest: both letters, then the letters with the series number.
    EXPECT_EQ(lab.GetFolder(), home + "/Data/AB/AB01");
    EXPECT_EQ(lab.GetFullPath(), home + "/Data/AB/AB01/AB01C02_0.KVX");
}
