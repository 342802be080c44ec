/*
 * Checks what a profile parsed from statement text reports about its segments, stimulus levels,
 * text, names and edits. One helper runs the parser and hands over an owned profile, which the
 * tests then query by module index, counted from 0. A default-constructed profile stands for the
 * empty case. Edits take further parsed profiles as the modules to insert, and the text written
 * back shows the resulting order.
 */
#include "profile/V6Profile.h"
#include "TestSupport.h"
#include "modules/PlateauDlg.h"
#include "modules/WaitDlg.h"

#include <gtest/gtest.h>

namespace
{

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; after a parse error
// the caller still gets the profile, and the failure shows the parser's message.
std::unique_ptr<CV6Profile> Translated(const std::string& text)
{
    auto profile = std::make_unique<CV6Profile>();
    EXPECT_TRUE(profile->Translate(text, nullptr, true)) << profile->GetError().m_strMessage;
    return profile;
}

TEST(V6Profile, SegmentsEndAtDTI)
{
    const auto profile = Translated("Plateau(10, 5, \"\")\nSRamp(2, 1, \"\")\nDTI()\nWait(3, \"\")");
    // The DTI closes the segment it belongs to: modules 0 to 2 start at module 0 and last 10 + 2 =
    // 12, and the Wait opens segment 1 at module 3.
    const int starts[] = {0, 0, 0, 3};
    const double durations[] = {12, 12, 12, 3};
    const int numbers[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(profile->GetSegmentStart(i), starts[i]);
        EXPECT_EQ(profile->GetSegmentDuration(i), durations[i]);
        EXPECT_EQ(profile->GetSegmentNumber(i), numbers[i]);
    }
    // An index beyond the end counts the DTI modules among all modules but the last.
    EXPECT_EQ(profile->GetSegmentNumber(10), 1);
    // Without modules there is no segment, hence -1 rather than 0.
    EXPECT_EQ(CV6Profile().GetSegmentNumber(0), -1);
}

TEST(V6Profile, StimulusValuesFollowTheChainAcrossSegments)
{
    const auto profile = Translated("Plateau(10, 5, \"\")\nSRamp(2, 1, \"\")\nDTI()\nWait(3, \"\")");
    // The Plateau holds 5, the SRamp adds 2 * 1 to reach 7, and the DTI and the Wait carry 7 on.
    const double expected[][2] = {{5, 5}, {5, 7}, {7, 7}, {7, 7}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // -1 is no expected level, so a call that returns true without setting the values fails
        // below.
        double start = -1;
        double end = -1;
        EXPECT_TRUE(profile->GetModuleStimulusValues(i, start, end));
        EXPECT_EQ(start, expected[i][0]);
        EXPECT_EQ(end, expected[i][1]);
    }

    struct Undetermined
    {
        const char* text;
        int index;
    };
    const Undetermined cases[] = {
        {"Wait(1, \"\")\nSRamp(1, 1, \"\")", 1},                     // nothing sets a value
        {"Plateau(1, 4, \"\")\nStimOff(1, \"\")\nWait(1, \"\")", 2}, // the stimulus was switched off
        {"Plateau(1, 4, \"\")\nStimOff(1, \"\")", 1},
    };
    for (const Undetermined& c : cases)
    {
        SCOPED_TRACE(c.text);
        double start = 0;
        double end = 0;
        EXPECT_FALSE(Translated(c.text)->GetModuleStimulusValues(c.index, start, end));
    }

    // A Sine starts its chain at its offset; a Contact ends it at 0.
    const auto sine = Translated("Sine(1, 1, 2, 5, \"\")\nContact(1, 1, \"\")");
    double start = 0;
    double end = 0;
    ASSERT_TRUE(sine->GetModuleStimulusValues(1, start, end));
    EXPECT_NEAR(start, 5, 1e-9);
    EXPECT_EQ(end, 0);
}

TEST(V6Profile, TextIsTheWrittenBackStatements)
{
    // Comments, blank lines and spare spaces go, the keyword gets its standard capitals, and no
    // line break follows the last statement.
    EXPECT_EQ(Translated("\n# start\n  wait( 2 ,\"\" )\n\nDTI()  # end\n")->GetText(), "Wait(2, \"\")\nDTI()");
    EXPECT_EQ(CV6Profile().GetText(), "");
}

TEST(V6Profile, PathsAndTitles)
{
    CV6Profile profile;
    EXPECT_TRUE(profile.IsUntitled());
    EXPECT_EQ(profile.GetPathName(), "Untitled Profile");
    EXPECT_EQ(profile.GetTitle(), "Untitled Profile");
    // Another extension is replaced, a missing one is added without taking the dot in "run.1" for
    // its start, and an existing ".prf" stays.
    const std::pair<const char*, const char*> cases[] = {{"C:\\P\\test.txt", "C:\\P\\test.prf"},
                                                         {"/data/run.1/base", "/data/run.1/base.prf"},
                                                         {"/data/a.b.prf", "/data/a.b.prf"}};
    for (const auto& [path, stored] : cases)
    {
        profile.SetPathName(path);
        EXPECT_EQ(profile.GetPathName(), stored);
    }
    profile.SetPathName("C:\\P\\test.txt");
    EXPECT_EQ(profile.GetTitle(), "test.prf");
    EXPECT_FALSE(profile.IsUntitled());
    EXPECT_FALSE(profile.IsModified());
}

TEST(V6Profile, InsertingAndRemovingModules)
{
    kivex_test::AppEnvironment env;
    auto profile = Translated("Plateau(1, 1, \"\")\nPlateau(2, 2, \"\")");
    // Inserting at the size appends; inserting at 1 then puts both modules before the second
    // Plateau.
    profile->InsertModules(profile->GetSize(), Translated("Wait(3, \"\")"));
    profile->InsertModules(1, Translated("DTI()\nWait(4, \"\")"));
    EXPECT_EQ(profile->GetText(), "Plateau(1, 1, \"\")\nDTI()\nWait(4, \"\")\nPlateau(2, 2, \"\")\nWait(3, \"\")");
    EXPECT_TRUE(profile->IsModified());

    profile->SetModified(false);
    // Both indexes are inclusive, and false hands the removed modules to the caller instead of an
    // empty list.
    auto kept = profile->RemoveModules(1, 2, false);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]->GetText(), "Wait(4, \"\")");
    EXPECT_TRUE(profile->IsModified());
    EXPECT_TRUE(profile->RemoveModules(2, 99, true).empty()); // the last index is clamped to the end
    EXPECT_EQ(profile->GetText(), "Plateau(1, 1, \"\")\nPlateau(2, 2, \"\")");

    // The log must be empty here, so that the error found next comes from the reversed range 1 to
    // 0, which removes nothing.
    EXPECT_FALSE(env.App().HasErrorLog());
    profile->RemoveModules(1, 0, true);
    EXPECT_TRUE(env.App().HasErrorLog());
    EXPECT_EQ(profile->GetSize(), 2);
    profile->RemoveAll(true);
    EXPECT_EQ(profile->GetSize(), 0);
}

} // namespace
