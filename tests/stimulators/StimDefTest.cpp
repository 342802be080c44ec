/*
 * Tests stimulus definitions: the timing and text derived from them, how a set is checked, saved
 * and loaded, and the result streams that carry their labels. The file tests share the
 * StimDefFiles fixture, whose environment supplies both a directory for .sdf files and the
 * application's settings, so the same values can go through either kind of storage. Loading is
 * tested as all or nothing: a refused set leaves the caller's array as it was and brings up one
 * message box. Pulse widths and distances are in milliseconds, cycle lengths and block records in
 * seconds.
 */
#include "stimulators/StimDef.h"

#include "TestSupport.h"
#include "app_core/PlotColors.h"
#include "app_core/SettingsFile.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "stimulators/DefinitionStreamSet.h"
#include "stimulators/PulseTrainBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace
{
// One definition's pulse settings with the five phase lengths expected from GetTimeline, in ms:
// the time before the pulses, the conditioning train, the gap, the main train and the rest of the
// cycle.
struct TimelineCase
{
    const char* name;
    int cpType, cpNum;
    double cpFreq, cpWidth, cpStart;
    int mpType, mpNum;
    double mpFreq, mpWidth, totDur, pre;
    std::array<double, 5> expected;
};

TEST(StimDefTimeline, PhasesOfTheCycle)
{
    // In the first row five pulses at 50 Hz take 4 x 20 + 1 = 81 ms, and the rest is 1000 - 81 -
    // 100 - 2 = 817 ms. Three main pulses at 100 Hz take 2 x 10 + 2 = 22 ms. A 100 ms cycle cannot
    // hold 183 ms of phases, so its rest is 0, not negative. Without a conditioning shape or
    // count, the gap drops out along with the train.
    const TimelineCase cases[] = {
        {"5 conditioning pulses, 1 main", 100, 5, 50, 1, 100, 100, 1, 100, 1, 1.0, 0, {0, 81, 100, 2, 817}},
        {"no conditioning shape", 0, 5, 50, 1, 100, 100, 1, 100, 1, 1.0, 50, {50, 0, 0, 2, 948}},
        {"no conditioning pulses", 100, 0, 50, 1, 100, 100, 1, 100, 1, 1.0, 50, {50, 0, 0, 2, 948}},
        {"3 main pulses at 100 Hz", 0, 1, 50, 1, 100, 100, 3, 100, 1, 0.5, 0, {0, 0, 0, 22, 478}},
        {"cycle shorter than the pulses", 100, 5, 50, 1, 100, 100, 1, 100, 1, 0.1, 0, {0, 81, 100, 2, 0}},
        {"no pulses at all", 0, 1, 50, 1, 100, 0, 1, 100, 1, 2.0, 60, {60, 0, 0, 0, 1940}},
    };
    for (const TimelineCase& c : cases)
    {
        CStimDef d;
        d.CPType = c.cpType;
        d.CPNum = c.cpNum;
        d.CPFreq = c.cpFreq;
        d.CPWidth = c.cpWidth;
        d.CPStart = c.cpStart;
        d.MPType = c.mpType;
        d.MPNum = c.mpNum;
        d.MPFreq = c.mpFreq;
        d.MPWidth = c.mpWidth;
        d.TotDur = c.totDur;
        const auto t = d.GetTimeline(c.pre);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(t[k], c.expected[k], 1e-9) << c.name << " phase " << k;
    }
}

TEST(StimDefDescription, OneLineSummaries)
{
    CStimDef d;
    d.Repetitions = 5;
    d.MPType = 100;
    d.MPNum = 2;
    d.MPFreq = 100;
    d.TotDur = 1;
    d.CPType = 100;
    d.CPNum = 1;
    d.CPStart = 100;
    EXPECT_EQ(DescribeDefinition(d, 2),
              "Def 3: 5 repetitions of 2 pulses (100 Hz) every 1 sec with 1 cond. pulse 100 ms prior to main pulse");
    // With one repetition the text leaves the count out, and a single pulse gets no frequency,
    // while the four conditioning pulses now need theirs.
    d.Repetitions = 1;
    d.MPNum = 1;
    d.CPNum = 4;
    d.CPFreq = 50;
    d.CPStart = 2.5;
    EXPECT_EQ(DescribeDefinition(d, 0),
              "Def 1: 1 pulse every 1 sec with 4 cond pulses (50 Hz) 2.5 ms prior to main pulse");
    CStimDef none;
    none.TotDur = 0.25;
    EXPECT_EQ(DescribeDefinition(none, 13), "Def 14: No main pulse. Wait 0.25 sec");
}

TEST(StimDefTracking, ModeFollowsTheSource)
{
    CStimDef d;
    // The values sit on both sides of each change of mode: -1 against 0, and 13 against 14.
    for (const auto& [source, mode] : {std::pair{-1, 0}, {0, 1}, {13, 1}, {14, 2}, {20, 2}})
    {
        d.TTStimDefSource = source;
        EXPECT_EQ(d.GetTrackingMode(), mode) << source;
    }
}

class StimDefFiles : public ::testing::Test
{
protected:
    // Writes the definitions to a ".sdf" file and loads that into `loaded` with the given amplitude limits.
    bool SaveAndLoad(const StimDefArray& defs, StimDefArray& loaded, double minVolts, double maxVolts)
    {
        const std::string path = env.Dir() / "saved.sdf";
        CSettingsFile out;
        SaveDefinitions(defs, "SDF", &out);
        EXPECT_TRUE(out.Save(path));
        CSettingsFile file;
        return LoadDefinitionFile(path, file, loaded, 20.0, minVolts, maxVolts);
    }

    kivex_test::AppEnvironment env;
};

TEST_F(StimDefFiles, SdfRoundTripKeepsEveryField)
{
    StimDefArray defs;
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        defs[i].Reset(i);
        defs[i].MPAmp = 0.5 + i;
        defs[i].Label = "def " + std::to_string(i);
        defs[i].TTEventSource = "\\Live Data\\Disc\\Unit " + std::to_string(i);
        // Definition 0 gets -1 and definition 5 gets 4, so a value read back from a neighbour's
        // key would show.
        defs[i].TTStimDefSource = i % 15 - 1;
        defs[i].DigOut2 = i % 2;
        defs[i].LZ = -3.25;
        defs[i].CPFreq = 20 + i;
    }
    const std::string path = env.Dir() / "defs.sdf";
    CSettingsFile out;
    SaveDefinitions(defs, "SDF", &out);
    ASSERT_TRUE(out.Save(path));
    // Pins the number of stored keys: saving one field more or less per definition changes it, and
    // this number must then follow.
    EXPECT_EQ(out.GetEntries().size(), 420u);

    CSettingsFile in;
    ASSERT_TRUE(in.Load(path));
    StimDefArray back;
    LoadDefinitions(back, "SDF", &in, 20.0);
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        EXPECT_EQ(back[i].NextStimDef, i);
        EXPECT_DOUBLE_EQ(back[i].MPAmp, defs[i].MPAmp);
        EXPECT_EQ(back[i].Label, defs[i].Label);
        EXPECT_EQ(back[i].TTEventSource, defs[i].TTEventSource);
        EXPECT_EQ(back[i].TTStimDefSource, defs[i].TTStimDefSource);
        EXPECT_EQ(back[i].DigOut2, defs[i].DigOut2);
        EXPECT_DOUBLE_EQ(back[i].LZ, -3.25);
        EXPECT_DOUBLE_EQ(back[i].CPFreq, defs[i].CPFreq);
    }
}

TEST_F(StimDefFiles, MissingKeysTakeReadDefaultsRelativeToTheSweep)
{
    const std::string path = env.Dir() / "partial.sdf";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An entry is a line with section, bar and key plus index, then a line with the value.
        // Only definition 3 gets any, so the other definitions show the defaults.
        std::fputs("SDF|MPAmp3\n2.5\nSDF|Label3\nkept\n", f);
        std::fclose(f);
    }
    CSettingsFile in;
    ASSERT_TRUE(in.Load(path));
    StimDefArray defs;
    LoadDefinitions(defs, "SDF", &in, 40.0);
    EXPECT_DOUBLE_EQ(defs[3].MPAmp, 2.5);
    EXPECT_EQ(defs[3].Label, "kept");
    EXPECT_DOUBLE_EQ(defs[0].MPAmp, 10.0);
    EXPECT_DOUBLE_EQ(defs[0].TotDur, 3.0);
    EXPECT_DOUBLE_EQ(defs[0].CPStart, 2.0);
    EXPECT_EQ(defs[0].NextStimDef, 1);
    // These four defaults are fractions of the sweep passed to LoadDefinitions: with 40 they are
    // 1/2, 3/4, 1/10 and 1/5 of it.
    EXPECT_DOUBLE_EQ(defs[5].LW, 20.0);
    EXPECT_DOUBLE_EQ(defs[5].RW, 30.0);
    EXPECT_DOUBLE_EQ(defs[5].LZ, 4.0);
    EXPECT_DOUBLE_EQ(defs[5].RZ, 8.0);
}

// A definition file or stored settings holding a value the dialog would not accept are refused whole, with one
// message naming the value: nothing of them reaches a definition.
TEST_F(StimDefFiles, ValuesOutsideTheDialogsLimitsRefuseTheFile)
{
    struct Case
    {
        const char* key;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        // The stored keys count from 0; the message names the definition as the list shows it.
        {"MPAmp3", "nan", "Def 4: MPAmp = nan is not a number"},
        {"MPWidth0", "inf", "Def 1: MPWidth = inf is not a number"},
        {"CPAmp2", "1e999", "Def 3: CPAmp = 1e999 is not a number"},
        {"MPNum5", "1000000000", "Def 6: MPNum = 1000000000 is not a number from 0 to 10000"},
        {"MPAmp1", "12", "Def 2: MPAmp = 12 is not a number from -5 to 10"},
        {"TotDur4", "0", "Def 5: TotDur = 0 is not a number from 0.001 to 3600"},
        {"CPFreq7", "-50", "Def 8: CPFreq = -50 is not a number from 0.001 to 100000"},
        {"MPType9", "7", "Def 10: MPType = 7 is not a pulse type (0, 100, 101 or 501)"},
        {"NextStimDef13", "14", "Def 14: NextStimDef = 14 is not a number from -1 to 13"},
        {"TTStimDefSource6", "15", "Def 7: TTStimDefSource = 15 is not a number from -1 to 14"},
        {"TTMaxStim6", "-1", "Def 7: TTMaxStim = -1 is not a number from 0 to 1000"},
        {"LW2", "nan", "Def 3: LW = nan is not a number"},
    };
    platform::MessageBoxResponder boxes;
    StimDefArray valid;
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        valid[i].Reset(i);
        valid[i].MPType = static_cast<int>(PulseShape::Square);
    }
    const std::string path = env.Dir() / "defs.sdf";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        CSettingsFile out;
        SaveDefinitions(valid, "SDF", &out);
        out.SetValue("SDF", c.key, c.text);
        ASSERT_TRUE(out.Save(path));
        StimDefArray defs = valid;
        defs[3].MPAmp = 2.5; // what the window holds now
        CSettingsFile file;
        boxes.Clear();
        EXPECT_FALSE(LoadDefinitionFile(path, file, defs, 20.0, -5.0, 10.0));
        // Comparing the whole list also rules out a second box, and the text must give the bare
        // file name, not the path.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The stimulus definitions were not loaded from defs.sdf: " +
                                                          std::string(c.message) + "."});
        // The 2.5 was set in memory only, so it survives only if the refused file wrote nothing
        // into this definition, even when the bad value belongs to another one.
        EXPECT_DOUBLE_EQ(defs[3].MPAmp, 2.5);
        EXPECT_EQ(defs[5].MPNum, valid[5].MPNum);
        EXPECT_TRUE(file.GetPath().empty());

        // The same value stored in the window's settings (integers as integers), beside a main pulse.
        const std::string section = std::string("Pulse ") + c.key;
        // The section is named after the key, so a bad value left in the settings by an earlier
        // case cannot cause this refusal.
        const std::string key = c.key;
        // The definition's index is cut from the key at its first digit: MPNum5 gives MPType5. A
        // field with a digit in its own name, such as DigOut2, would be cut too early. For MPType9
        // the write below replaces this 100 with the value under test.
        env.App().WriteSettingInt(section, "MPType" + key.substr(key.find_first_of("0123456789")), 100);
        if (key.starts_with("MPNum") || key.starts_with("MPType") || key.starts_with("NextStimDef") ||
            key.starts_with("TTStimDefSource"))
            env.App().WriteSettingInt(section, key, std::stoi(c.text));
        else
            env.App().WriteSettingString(section, key, c.text);
        boxes.Clear();
        // Without a file the definitions are read from the settings section written above.
        EXPECT_FALSE(LoadCheckedDefinitions(defs, section, nullptr, 20.0, -5.0, 10.0));
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_DOUBLE_EQ(defs[3].MPAmp, 2.5);
    }
    // The dialog's own extremes load.
    valid[0].MPNum = 10000;
    // This is exactly the lower limit passed to the load below, so the range must include its
    // ends.
    valid[0].MPAmp = -5.0;
    valid[0].TotDur = 3600.0;
    StimDefArray defs;
    boxes.Clear();
    EXPECT_TRUE(SaveAndLoad(valid, defs, -5.0, 10.0));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(defs[0].MPNum, 10000);
}

// The last conditioning pulse must end by the main train (CPStart runs from its onset). The dialog, a file and
// the block builder agree on it, and whatever a definition holds, no block carries a negative or endless time.
TEST_F(StimDefFiles, ConditioningPulsesEndBeforeTheMainTrain)
{
    struct Case
    {
        const char* name;
        double start, width;
        int num;
        double freq;
        const char* problem; // the start of CheckDefinition's text; empty for a valid definition
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A width equal to CPStart still passes; only a larger one overlaps. In the row with 1e9 and
    // 1e8 the width is below the start, so it is the range check that refuses it.
    const Case cases[] = {
        {"100 ms before the main train", 100.0, 1.0, 5, 50.0, ""},
        {"touching: as wide as its distance", 5.0, 5.0, 1, 50.0, ""},
        {"overlapping the main train", 2.0, 5.0, 1, 50.0, "Def 3: CPWidth = 5 is more than CPStart = 2"},
        {"overlapping by half a millisecond", 4.5, 5.0, 3, 10.0, "Def 3: CPWidth = 5 is more than CPStart = 4.5"},
        {"the dialog's largest train", 100000.0, 10000.0, 10000, 0.001, ""},
        {"wider than the dialog allows", 1e9, 1e8, 1, 50.0, "Def 3: CPStart = 1e+09 is not a number from 0 to 100000"},
        {"endless start", inf, 1.0, 1, 50.0, "Def 3: CPStart = inf is not a number"},
        {"width not a number", 100.0, std::nan(""), 1, 50.0, "Def 3: CPWidth = nan is not a number"},
    };
    platform::MessageBoxResponder boxes;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StimDefArray defs;
        CStimDef& d = defs[2];
        d.MPType = d.CPType = static_cast<int>(PulseShape::Square);
        d.CPStart = c.start;
        d.CPWidth = c.width;
        d.CPNum = c.num;
        d.CPFreq = c.freq;
        const std::string problem = CheckDefinition(d, 2, -10.0, 10.0, true);
        // The table holds only the start of the text, so only that much is compared. For a valid
        // row this compares two empty strings and proves nothing, which is why the next line asks
        // whether the text is empty.
        EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem);
        EXPECT_EQ(problem.empty(), *c.problem == 0) << problem;

        StimDefArray loaded;
        boxes.Clear();
        // The way through a file must reach the same verdict as the direct check, with a box only
        // for a refused row.
        EXPECT_EQ(SaveAndLoad(defs, loaded, -10.0, 10.0), *c.problem == 0);
        EXPECT_EQ(boxes.Count(), *c.problem == 0 ? 0u : 1u);

        // Built all the same, even where it was refused above.
        QueueRequest request;
        request.definition = 2;
        const std::vector<CTrialBlock> blocks = BuildQueuedBlocks(defs, request);
        ASSERT_EQ(blocks.size(), 1u);
        // Adding up the durations makes `at` the onset, in seconds, of the record at hand. If
        // several records carry the same kind, the last one's onset is kept.
        double at = 0.0, lastConditioning = -1.0, main = -1.0;
        for (const TRIAL_TAG& record : blocks[0].records)
        {
            EXPECT_TRUE(std::isfinite(record.duration) && record.duration >= 0.0) << record.duration;
            if (record.channelTag == kConditioningPulseKind)
                lastConditioning = at;
            if (record.channelTag == kMainPulseKind)
                main = at;
            at += record.duration;
        }
        EXPECT_FALSE(env.App().HasErrorLog());
        if (*c.problem == 0)
        {
            // Measured from onset to onset and turned into ms: with CPStart 5 the main pulse must
            // begin at least 5 ms after the last conditioning pulse began, which that row's 5 ms
            // width just fills.
            EXPECT_GE((main - lastConditioning) * 1000.0, c.start - 1e-9);
        }
    }
}

TEST_F(StimDefFiles, RegistryKeysAreNamePlusIndex)
{
    StimDefArray defs;
    defs[7].Reset(7);
    defs[7].RZ = -1.5;
    // Without a file the definitions go to the application's settings. The fallbacks 0.0 and -9 in
    // the reads below differ from the stored values, so a missing key cannot pass.
    SaveDefinitions(defs, "1_2_Pulse", nullptr);
    EXPECT_DOUBLE_EQ(env.App().GetSettingDouble("1_2_Pulse", "RZ7", 0.0), -1.5);
    EXPECT_EQ(env.App().GetSettingInt("1_2_Pulse", "NextStimDef7", -9), 7);
}
} // namespace

namespace
{
TEST_F(StimDefFiles, ResultStreamsAreNamedByLabelAndColouredOnce)
{
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    std::map<std::string, std::unique_ptr<CStorageShortcut>> made;
    // Makes one shortcut per name and hands the same one back for a repeated request. The second
    // set below relies on this to meet the shortcut that the first one coloured.
    auto source = [&](const std::string& f, const std::string& s, int type, const std::string& name) {
        auto& p = made[name];
        if (!p)
            p = std::make_unique<CStorageShortcut>(f, s, type, name);
        return p.get();
    };
    CDefinitionStreamSet latency("Latency", "Pulse", "0_2_Pulse", source);
    // A label set before the stream exists names it when it is made.
    latency.SetLabel(2, "Test A");
    EXPECT_EQ(latency.GetExistingShortcut(2), nullptr);
    latency.StoreValue(2, 4.5, 10.0);
    latency.StoreValue(2, 4.7, 11.0);
    CStorageShortcut* shortcut = latency.GetExistingShortcut(2);
    ASSERT_NE(shortcut, nullptr);
    // The shortcut's name is built from the section, the kind of result and the number counted
    // from 1. The label appears only in the stream's path, which is what a renaming changes.
    EXPECT_EQ(shortcut->GetName(), "0_2_PulseLatencyStim Def: 3");
    CV7Substream* stream = shortcut->GetSubstream(true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetPath(), "\\Pulse\\Latency\\Test A");
    EXPECT_EQ(stream->GetElementCount(), 1); // one growing trace
    EXPECT_EQ(shortcut->GetDisplaySettings().m_crPlotColor, GetPlotColor(2));
    // Renamed with the label; a new element after EndElements.
    latency.SetLabel(2, "Test B");
    EXPECT_EQ(stream->GetPath(), "\\Pulse\\Latency\\Test B");
    latency.EndElements();
    latency.StoreValue(2, 5.0, 12.0);
    EXPECT_EQ(stream->GetElementCount(), 2);

    // The colour is given once: a shortcut whose "FirstTime" is 0 keeps the user's.
    CDefinitionStreamSet again("Latency", "Pulse", "0_2_Pulse", source);
    // Differs from GetPlotColor(2), so if `again` coloured the shortcut afresh, the check below
    // would see it.
    shortcut->SetColor(0x123456);
    again.GetShortcut(2);
    EXPECT_EQ(shortcut->GetDisplaySettings().m_crPlotColor, 0x123456u);
    // `live` is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    CV7RunData::SetLive(nullptr);
}
} // namespace
