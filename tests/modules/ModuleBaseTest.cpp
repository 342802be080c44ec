/*
 * Checks modules one at a time without a runner: list handling, the statement text each writes,
 * stimulus values over time, clock arithmetic, reports of invalid settings and a few dialog
 * values. For the text cases, Build makes the module, gives it a sound and applies the row's
 * settings before GetText is compared. Times are passed in as plain numbers, so nothing waits for
 * a real clock. Where a test reads the application's error log, AppEnvironment has to exist before
 * the module call that may write to it.
 */
#include "DecimalCommaLocale.h"
#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DTIDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
#include "modules/PlateauDlg.h"
#include "modules/SRampDlg.h"
#include "modules/SinewaveDlg.h"
#include "modules/TTLDlg.h"
#include "modules/ThreshTrackDlg.h"
#include "modules/WaitDlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

TEST(ModuleLists, EntriesAreTheNonEmptyPieces)
{
    kivex_test::AppEnvironment env;
    std::vector<std::string> items;
    CModuleBase::SplitList("|a.wav||b.wav|", items, "|");
    EXPECT_EQ(items, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(CModuleBase::GetListCount("a.wav||b.wav"), 2);
    EXPECT_EQ(CModuleBase::GetListCount(""), 0);
    EXPECT_EQ(CModuleBase::GetListItem("a.wav|b.wav", 0), "a.wav");
    // An index past the end gives the last entry, so a short list carries on with its final value.
    EXPECT_EQ(CModuleBase::GetListItem("a.wav|b.wav", 5), "b.wav");
    EXPECT_EQ(CModuleBase::GetListItem("", 0), "");
    EXPECT_EQ(CModuleBase::ReplaceLastListItem("a.wav|b.wav", "c.wav"), "a.wav|c.wav");
    EXPECT_EQ(CModuleBase::ReplaceLastListItem("", "c.wav"), "c.wav");
    // Checked before the next call, so the entry found afterwards can only come from the negative
    // index. An index past the end and an empty list are not errors.
    EXPECT_FALSE(env.App().HasErrorLog());
    EXPECT_EQ(CModuleBase::GetListItem("a.wav", -1), "");
    EXPECT_TRUE(env.App().HasErrorLog());
}

// Holds a way to make the module instead of the module itself, so each one is built inside the
// loop, under the locale set up before it.
struct TextCase
{
    const char* name;
    std::function<std::unique_ptr<CModuleBase>()> make;
    std::string text;
};

// The caller has to name T, since it cannot be deduced from a lambda. Naming it also fixes the
// type of the lambda's auto& parameter.
template <typename T>
std::function<std::unique_ptr<CModuleBase>()> Build(std::function<void(T&)> fill)
{
    return [fill] {
        auto module = std::make_unique<T>();
        // Set before fill runs, so most expected statements end in "beep.wav"; those of TTL,
        // TriggerOut, FileStorage and DTI carry no sound.
        module->SetSoundList("beep.wav");
        fill(*module);
        return std::unique_ptr<CModuleBase>(std::move(module));
    };
}

// Taking the base class lets this one function serve every module type passed to Build.
void Defaults(CModuleBase&) {}

TEST(ModuleText, StatementsAsWritten)
{
    // With a decimal comma, a number written by the locale would turn Plateau(0.5, 10) into
    // Plateau(0,5, 10), which has one argument more.
    kivex_test::DecimalCommaLocale locale; // used when the machine has one
    const std::vector<TextCase> cases = {
        {"Plateau", Build<CPlateauDlg>([](auto& m) {
             m.SetDuration(0.5);
             m.SetLevel(10);
         }),
         "Plateau(0.5, 10, \"beep.wav\")"},
        {"Plateau defaults", Build<CPlateauDlg>(Defaults), "Plateau(1, 0, \"beep.wav\")"},
        {"ThreshTrack defaults", Build<CThreshTrackDlg>(Defaults),
         "ThreshTrack(120, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"beep.wav\")"},
        {"Contact defaults", Build<CContactDlg>(Defaults), "Contact(0.2, 3, \"beep.wav\")"},
        {"Idle defaults", Build<CIdleDlg>(Defaults), "Idle(1, \"beep.wav\")"},
        {"Idle without line", Build<CIdleDlg>([](auto& m) { m.SetTriggerLine(-1); }), "Idle(0, \"beep.wav\")"},
        {"Dramp flag 7", Build<CDRampDlg>([](auto& m) { m.SetMeasureStart(7); }), "Dramp(1, 0, \"beep.wav\", 1)"},
        {"Sine of small and large values", Build<CSinewaveDlg>([](auto& m) {
             // Default stream formatting would write these as 5e-05, 2.5e+06 and 0.333333. The
             // statement needs plain digits, and enough of them to keep the value.
             m.SetDuration(0.00005);
             m.SetAmplitude(2500000);
             m.SetOffset(1.0 / 3);
         }),
         "Sine(0.00005, 10, 2500000, 0.3333333333333333, \"beep.wav\")"},
        {"TTL", Build<CTTLDlg>([](auto& m) {
             m.SetLineMask(7);
             m.SetStateMask(5);
         }),
         "TTL(7, 5)"},
        {"TriggerOut", Build<CDigitalOutDlg>([](auto& m) {
             // The module counts lines from 0 and the statement from 1, so 2 is written as 3. In
             // the same way Idle writes its missing line, -1, as 0.
             m.SetTriggerLine(2);
             m.AddPulseTime(100);
             m.AddPulseTime(250);
         }),
         "TriggerOut(3,100,250)"},
        {"TriggerOut keeps fractions", Build<CDigitalOutDlg>([](auto& m) {
             m.AddPulseTime(12.7);
             m.AddPulseTime(300);
         }),
         "TriggerOut(1,12.7,300)"},
        {"FileStorage defaults", Build<CFileStorageDlg>(Defaults), "FileStorage(1)"},
        {"FileStorage keeps its number", Build<CFileStorageDlg>([](auto& m) { m.SetState(2); }), "FileStorage(2)"},
        {"DTI", Build<CDTIDlg>(Defaults), "DTI()"},
        {"Wait", Build<CWaitDlg>([](auto& m) { m.SetDuration(3); }), "Wait(3, \"beep.wav\")"},
        {"EnterData", Build<CEnterDataDlg>([](auto& m) {
             m.SetDuration(2.5);
             m.SetFormName("pain.frm");
         }),
         "EnterData(2.5, \"pain.frm\", \"beep.wav\")"},
        {"AutoSample without triggering", Build<CAutoSampleDlg>([](auto& m) {
             // The period is held in thousandths of the unit written: 250 becomes 0.25. The four
             // trigger values appear only when triggering is on, as the next row shows.
             m.SetSamplePeriod(250);
             m.SetScaleName("s");
         }),
         "AutoSample(5, 0.25, \"s\", \"\", \"\", \"\", \"beep.wav\")"},
        {"AutoSample with triggering", Build<CAutoSampleDlg>([](auto& m) { m.SetUseTriggering(true); }),
         "AutoSample(5, 1, \"\", \"\", \"\", \"\", \"beep.wav\", 50, 1, 1, 5)"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make()->GetText(), c.text);
    }
    // A start flag other than 0 or 1 is written as 1, here as in the module's own row above.
    EXPECT_EQ(CModuleBase::FormatDRamp(1, 2, "", 7), "Dramp(1, 2, \"\", 1)");
    for (int state : {0, 1, 2, -1}) // the two writers of the statement agree
    {
        CFileStorageDlg module;
        module.SetState(state);
        EXPECT_EQ(CModuleBase::FormatFileStorage(state), module.FormatStatement()) << state;
    }
    // Large values are written in full too, where an exponent would give 1e+21.
    EXPECT_EQ(CModuleBase::FormatNumber(1e21), "1000000000000000000000");
    EXPECT_EQ(CModuleBase::FormatNumber(-0.0001), "-0.0001");
}

TEST(ModuleValues, StimulusShapes)
{
    CDRampDlg ramp;
    ramp.SetDuration(4);
    ramp.SetFinalValue(6);
    // The second argument is the value at the start: halfway through 4 seconds from 2 to 6 gives 2
    // + 4 * 2 / 4 = 4.
    EXPECT_EQ(ramp.GetValueAt(2, 2), 4);
    EXPECT_EQ(ramp.GetEndValue(2), 6);

    CSRampDlg slope;
    slope.SetRate(-0.5);
    // The rate is applied per second from the starting value: 3 - 0.5 * 4 = 1.
    EXPECT_EQ(slope.GetValueAt(4, 3), 1);

    CSinewaveDlg sine;
    sine.SetFrequency(1);
    sine.SetAmplitude(2);
    sine.SetOffset(5);
    // A quarter of a 1 Hz period is the crest, offset 5 plus amplitude 2. The tolerance allows for
    // rounding in the sine.
    EXPECT_NEAR(sine.GetValueAt(0.25, 5), 7, 1e-12);
    EXPECT_EQ(sine.GetAbsoluteValue(), 5);
    double low = 0;
    double high = 0;
    // The span covers a whole period, so it includes both the trough at 3 and the crest at 7.
    sine.GetValueRange(0, 1, 5, low, high);
    EXPECT_NEAR(low, 3, 1e-12);
    EXPECT_NEAR(high, 7, 1e-12);

    CContactDlg contact;
    // Contact ends at 0 and Plateau at its level, whatever value they started from.
    EXPECT_EQ(contact.GetEndValue(4), 0);

    CPlateauDlg plateau;
    plateau.SetLevel(3);
    EXPECT_EQ(plateau.GetEndValue(9), 3);
}

TEST(ModuleValues, ThreshTrackPhases)
{
    CThreshTrackDlg track;
    // Indices count three phases to a cycle but do not rise with time inside it: the rest at 0.5
    // is 2, while the pulse at 1.0002 is 1.
    const std::pair<double, int> indices[] = {{0.0002, 0}, {1.0002, 1}, {0.5, 2}, {3.0002, 3}};
    for (const auto& [time, index] : indices)
        EXPECT_EQ(track.GetPhaseIndex(time), index) << time;
    EXPECT_EQ(track.GetPhaseValue(3, 9), 0);
    EXPECT_NEAR(track.GetPhaseValue(4, 9), 0.2, 1e-12);
    // Phase 100 is 3 * 33 + 1, the pulse after 33 steps, so its value is 33 * 0.2 = 6.6. A rest
    // phase such as 2 returns the second argument instead.
    EXPECT_NEAR(track.GetPhaseValue(100, 9), 6.6, 1e-12);
    EXPECT_EQ(track.GetPhaseValue(2, 9), 9);
    track.SetStep(1);
    // 33 steps of 1 would give 33, but the pulse value is held at the limit of 10.
    EXPECT_EQ(track.GetPhaseValue(100, 9), 10);
    track.SetFirstStimulus(2);
    double low = 0;
    double high = 0;
    track.GetValueRange(0, 3.0002, -1, low, high); // phases 0 to 3: pre-pulse, pulse, rest, pre-pulse
    // The rest supplies the low of -1 and the first pulse the high of 2; the pre-pulses at 0 lie
    // between them.
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 2);

    // Phases past the range of an int, and times no cycle count can hold, give an index and no overflow.
    EXPECT_EQ(track.GetPhaseIndex(3e9 + 0.0002), 3000000000);
    // Beyond 2^53 a double no longer holds every whole number, so only the size and sign of the
    // index are checked here.
    EXPECT_GE(track.GetPhaseIndex(1e300), std::int64_t{1} << 53);
    EXPECT_LE(track.GetPhaseIndex(-1e300), -(std::int64_t{1} << 53));
    EXPECT_GE(track.GetPhaseIndex(std::nan("")), 0);
    // A span of a thousand years is looked over at once; the steady pulse phase reaches its limit at its end.
    track.SetStep(0.001);
    // Going through the span cycle by cycle would take about ten billion rounds. The limit is
    // reached early on: from 2 in steps of 0.001 it takes 8000 cycles.
    track.GetValueRange(0, 3e10, -1, low, high);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 10);
    // Steps that add up to no number (infinities that cancel) change nothing.
    track.SetFirstStimulus(HUGE_VAL);
    track.SetStep(-HUGE_VAL);
    // One step onto the first stimulus would be infinity minus infinity, which is no number, so
    // the given value 9 comes back.
    EXPECT_EQ(track.GetPhaseValue(4, 9), 9);
}

TEST(ModuleClock, RemainingAndElapsedTime)
{
    kivex_test::AppEnvironment env;
    CWaitDlg wait;
    wait.SetDuration(10);
    wait.Start(100, 0);
    EXPECT_EQ(wait.GetTimeRemaining(104), 6);
    EXPECT_EQ(wait.GetTimeElapsed(104), 4);
    // One second past the end, the remaining time stops at 0 and the elapsed time at the full
    // duration.
    EXPECT_EQ(wait.GetTimeRemaining(111), 0);
    EXPECT_EQ(wait.GetTimeElapsed(111), 10);

    // The clock is whatever the caller passes, so the test can go back to 102. At 104 the pause
    // has lasted 2 seconds, and 100 + 10 + 2 = 112.
    wait.Pause(102);
    EXPECT_EQ(wait.GetEndTime(104), 112); // the end moves along while the pause lasts
    wait.Resume(105);
    EXPECT_EQ(wait.GetEndTime(106), 113);
    // The finished pause from 102 to 105 counts 3 seconds however late it is asked for.
    EXPECT_EQ(wait.GetPausedTime(200), 3);

    CIdleDlg idle;
    idle.Start(50, 0);
    // Idle is paused from its start, so its remaining time stays 0 and asking for it reports no
    // error.
    EXPECT_TRUE(idle.IsPaused());
    EXPECT_EQ(idle.GetTimeRemaining(60), 0);
    EXPECT_EQ(idle.GetTimeRemaining(1000), 0);
    EXPECT_FALSE(env.App().HasErrorLog());
}

TEST(ModuleClock, InvalidValuesAreReportedAndKept)
{
    // The cases are functions so that their modules are created inside the environment whose log
    // is checked.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"negative duration",
         [] {
             CWaitDlg m;
             m.SetDuration(-1);
             EXPECT_EQ(m.GetDuration(), -1);
         }},
        {"resume without pause", [] { CWaitDlg().Resume(5); }},
        {"negative pause time", [] { CWaitDlg().Pause(-1); }},
        {"sine frequency 0",
         [] {
             CSinewaveDlg m;
             m.SetFrequency(0);
             EXPECT_EQ(m.GetFrequency(), 0);
         }},
        {"pulse duration 0", [] { CThreshTrackDlg().SetPulseDuration(0); }},
        {"no absolute value", [] { EXPECT_EQ(CWaitDlg().GetAbsoluteValue(), 0); }},
    };
    for (const auto& [name, run] : cases)
    {
        SCOPED_TRACE(name);
        // A new environment for each case keeps one case's log entry from passing the next.
        kivex_test::AppEnvironment env;
        run();
        EXPECT_TRUE(env.App().HasErrorLog());
    }
}

TEST(ModuleDialogs, TriggerOutSavesSortedTimesWithTheirFractions)
{
    CDigitalOutDlg module;
    module.AddPulseTime(250);
    module.AddPulseTime(100);
    TRIAL_TAG tag{};
    module.GetTrialInfo(tag);
    // The latest time counts, not the one added last: 250 thousandths of a second give 0.25.
    EXPECT_EQ(tag.duration, 0.25); // until the latest time, as written
    module.SetPulseTimes({250.9, 100.2});
    EXPECT_EQ(module.GetPulseTimes(), (std::vector<double>{100.2, 250.9}));
    module.GetTrialInfo(tag);
    EXPECT_EQ(tag.duration, 0.2509);
}

TEST(ModuleDialogs, TTLFlags)
{
    CTTLDlg module;
    // Lines 1 and 3 on, line 2 off, the others unchanged.
    for (int line = 0; line < CTTLDlg::kLineCount; ++line)
        module.SetSlideValue(line, line == 0 || line == 2 ? 1.0 : line == 1 ? 0.0 : -1.0);
    EXPECT_EQ(module.GetText(), "TTL(7, 5)");
    EXPECT_EQ(module.GetSlideValue(0), 1);
    EXPECT_EQ(module.GetSlideValue(1), 0);
    EXPECT_EQ(module.GetSlideValue(7), CTTLDlg::kNoChange);
    // A state bit without its change bit leaves the line unchanged; bits above 7 are no lines.
    module.SetLineMask(0xFF01);
    module.SetStateMask(0x03);
    EXPECT_EQ(module.GetSlideValue(0), 1);
    EXPECT_EQ(module.GetSlideValue(1), CTTLDlg::kNoChange);
    // Only the low eight bits of 0xFF01 are kept.
    EXPECT_EQ(module.GetLineMask(), 1);
}

TEST(ModuleDialogs, ChosenColourReplacesTheLastStreamColour)
{
    CButtonSampleDlg button;
    button.SetColor("255|65280");
    button.ApplyChosenColor(0x00FF0000);
    // Only the second entry changes, 0x00FF0000 being 16711680. AutoSample below replaces its
    // whole list with the one colour.
    EXPECT_EQ(button.GetColorList(), "255|16711680");
    CAutoSampleDlg autoSample;
    autoSample.SetColor("255|65280");
    autoSample.ApplyChosenColor(7);
    EXPECT_EQ(autoSample.GetColorList(), "7");
}

} // namespace
