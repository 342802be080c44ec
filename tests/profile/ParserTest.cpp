/*
 * Tests the translation of profile text into modules, mostly through one table that pairs each
 * text with either its error message or the text written back. The fixture first puts a form and
 * two unusable sound files into the test's home folder, because some rows depend on what the
 * parser finds there. The separate tests cover what the table does not show: translation without
 * range checks, the source position of an error, the refusal of negative durations without an
 * error log, and the default of Dramp's last argument.
 */
#include "TestSupport.h"
#include "modules/DRampDlg.h"
#include "modules/FRMParam.h"
#include "modules/Keywords.h"
#include "profile/V6Profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

using Kivex::Keyword;

namespace
{

// A profile text and either the parser's message or, when it translates, the text written back.
struct ParseCase
{
    // The table test puts a valid statement in front of this text when a message is expected, so a
    // failing row must not count on being the first statement.
    std::string text;
    std::string message; // empty: the text translates
    std::string written; // the written-back text when it translates
    // The keywords that the stimulator accepts, as ints. Without a value the test passes a null
    // pointer, which allows Sine, Dramp and the other kinds used in the table, though Query is
    // refused even then.
    std::optional<std::vector<int>> allowed = std::nullopt;
};

// Five arguments in one string: scale, prompt, colour, stream and sound. ButtonSample,
// MultiButtonSample and AutoSample all take them in this order after their own leading numbers, so
// rows can vary those numbers alone.
const std::string kLists = "\"scale\", \"prompt\", 255, \"stream\", \"beep.wav\"";
// A colour given as a number is kept as written and written back as a string.
const std::string kWrittenLists = "\"scale\", \"prompt\", \"255\", \"stream\", \"beep.wav\"";

// Builds the rows: first the texts that translate, then those that fail, with a few accepted texts
// among the latter where they mark the other side of a rule. A row that fails must break a single
// rule, or the message would depend on the order of the parser's checks. When a message or a limit
// changes in the parser, its row here has to change with it, since messages are compared as whole
// strings, line breaks included.
std::vector<ParseCase> Cases()
{
    // Plateau has to be in this list because failing rows get a Plateau statement in front;
    // without it that statement would be refused first. With this list Sine is reported as not
    // allowed, while Bogus is still reported as unknown.
    const std::vector<int> plateauOnly = {static_cast<int>(Keyword::Plateau)};
    // The written text is the normal form, not a copy of the input. Keywords get their standard
    // case, remarks and blank lines go, and a Dramp without its flag gains a 1. TTL(65791, 65541)
    // comes back as TTL(255, 5), because 65791 is 65536 + 255 and 65541 is 65536 + 5, and the high
    // part is dropped. An AutoSample period of 0.0996 s comes back as 0.1, whereas 0.0994 s is
    // refused: to the nearest millisecond they are 100 and 99, on either side of the 100 ms
    // minimum. TriggerOut times keep their order, as 250,100 shows.
    return {
        // Blank lines, comments, letter case, extra blanks and CR LF line ends; every statement kind.
        {"", "", ""},
        {"\n  # only a remark\n\t\n", "", ""},
        {"  plateau ( 2 ,1.5,\"beep\" )  # hold\r\n\r\nDRAMP(1, 4, \"\")\nDramp(0.5, -2, \"\", 0)", "",
         "Plateau(2, 1.5, \"beep\")\nDramp(1, 4, \"\", 1)\nDramp(0.5, -2, \"\", 0)"},
        {"SRamp(0.001, -0.5, \"a.wav|b.wav\")\nStimOff(2, \"\")\nIdle(0, \"\")\nIdle(8, \"x\")\nDTI()", "",
         "SRamp(0.001, -0.5, \"a.wav|b.wav\")\nStimOff(2, \"\")\nIdle(0, \"\")\nIdle(8, \"x\")\nDTI()"},
        {"Sine(0.001, 10, 2, 5, \"\")\nThreshTrack(120, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"beep.wav\")", "",
         "Sine(0.001, 10, 2, 5, \"\")\nThreshTrack(120, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"beep.wav\")"},
        {"Contact(1.5, 1, \"\")\nTTL(7, 5)\nTTL(65791, "
         "65541)\nSetCompressor(1)\nFileStorage(0)\nFileStorage(7)",
         "", "Contact(1.5, 1, \"\")\nTTL(7, 5)\nTTL(255, 5)\nSetCompressor(1)\nFileStorage(0)\nFileStorage(7)"},
        {"TriggerOut(3)\nTriggerOut(3,250,100)\nTriggerOut(8, 1, 2, 3, 4, 5, 6, 12.7)", "",
         "TriggerOut(3)\nTriggerOut(3,250,100)\nTriggerOut(8,1,2,3,4,5,6,12.7)"},
        {"Wait(0.001, \"\")\nMessageBox(0, \"Rate now\", \"\")\nEnterData(2.5, \"pain.frm\", \"beep.wav\")", "",
         "Wait(0.001, \"\")\nMessageBox(0, \"Rate now\", \"\")\nEnterData(2.5, \"pain.frm\", \"beep.wav\")"},
        {"ButtonSample(0, " + kLists + ")\nMultiButtonSample(30, \"s\", \"a|b\", \"1|2\", \"x|y\", \"\")", "",
         "ButtonSample(0, " + kWrittenLists + ")\nMultiButtonSample(30, \"s\", \"a|b\", \"1|2\", \"x|y\", \"\")"},
        {"AutoSample(5, 0.0996, " + kLists + ")\nAutoSample(10, 0.25, " + kLists + ", 50.5, 0, 2, 8)", "",
         "AutoSample(5, 0.1, " + kWrittenLists + ")\nAutoSample(10, 0.25, " + kWrittenLists + ", 50.5, 0, 2, 8)"},
        {"Plateau(0, 1, \"\")", "", "Plateau(0, 1, \"\")", plateauOnly},
        // The longest module: one day; a TriggerOut lasts until its last firing.
        {"Plateau(86400, 1, \"\")\nTriggerOut(1,86400000)", "", "Plateau(86400, 1, \"\")\nTriggerOut(1,86400000)"},

        // Every message of the parser, once.
        {"DTI() DTI()", "Unexpected end of statement", ""},
        {"Bogus(1)", "Unknown module type", "", plateauOnly},
        {"(1)", "Unknown module type", ""},
        {"Sine(1, 1, 1, 0, \"\")", "The module Sine() is not allowed with this stimulator.", "", plateauOnly},
        {"Query()", "The module Query() is not allowed with this stimulator.", ""},
        {"DTI", "Expecting a left parenthesis", ""},
        {"DTI(", "Expecting a right parenthesis", ""},
        {"Plateau(1 2, \"\")", "Expecting a comma", ""},
        {"Plateau(1.2.3, 5, \"\")", "Expecting a number of seconds for the module duration", ""},
        {"Plateau(1,\n5, \"\")", "Expecting a number representing the desired stimulus value", ""},
        {"Plateau(1, 5, \"beep)", "Expecting a string (enclosed in quotes) for sound file to use", ""},
        {"ButtonSample(-1, " + kLists + ")", "The minimum duration for a ButtonSample() module is 0 seconds.", ""},
        {"MultiButtonSample(-1, " + kLists + ")", "The minimum duration for a MultiButtonSample() module is 0 seconds.",
         ""},
        {"AutoSample(4.9, 1, " + kLists + ")", "The minimum duration for an Autosample() module is 5 seconds.", ""},
        {"AutoSample(5, \"1\", " + kLists + ")", "Expecting the sample period in seconds", ""},
        {"AutoSample(5, 0.0994, " + kLists + ")",
         "The minimum sample period for an Autosample() module is 0.100000 seconds", ""},
        // Its milliseconds would not fit an int.
        {"AutoSample(5, 86400.001, " + kLists + ")",
         "The maximum sample period for an Autosample() module is 86400 seconds (one day).", ""},
        {"ButtonSample(0, 5, \"p\", 255, \"st\", \"\")",
         "Expecting a string (enclosed in quotes) representing the VAS scale to use", ""},
        {"MultiButtonSample(0, \"a|b\", \"p\", 255, \"st\", \"\")",
         "A MultiButtonSample() module can have at most one VAS scaled selected.", ""},
        {"ButtonSample(0, \"s\", 1, 255, \"st\", \"\")",
         "Expecting a string (enclosed in quotes) for the subject prompt", ""},
        {"ButtonSample(0, \"s\", \"p\", (, \"st\", \"\")",
         "Expecting a number (enclosed in quotes) representing the stream color to use for the data", ""},
        {"ButtonSample(0, \"s\", \"p\", 255, \"||\", \"\")",
         "Expecting a string (enclosed in quotes) for the stream name to use in the data file", ""},
        {"MultiButtonSample(0, \"s\", \"p|q\", \"1|2\", \"a\", \"\")",
         "A MutliButtonSample() module must have the same number of prompt strings, stream name string, and "
         "color values.",
         ""},
        {"MultiButtonSample(0, \"s\", \"1|2|3|4|5|6\", \"1|2|3|4|5|6\", \"a|b|c|d|e|f\", \"\")",
         "A MultiButtonSample() module can have at most 5 prompts: the rating window has 5 sliders.", ""},
        {"AutoSample(5, 1, " + kLists + ", \"50\", 1, 1, 5)", "Expecting a threshold value", ""},
        {"AutoSample(5, 1, " + kLists + ", 50, 2, 1, 5)",
         "Expecting 0 for triggering on negative threshold crossing or 1 for positive threshold crossings", ""},
        {"AutoSample(5, 1, " + kLists + ", 50, 1, -1, 5)",
         "Expecting a non-negative number indicating the number of valid triggers allowed during the "
         "duration of "
         "the VAS",
         ""},
        {"AutoSample(5, 1, " + kLists + ", 50, 1, 1, x)", "Expecting a trigger number", ""},
        {"AutoSample(5, 1, " + kLists + ", 50, 1, 1, 9)", "Expecting a trigger number between 1 and 8", ""},
        {"EnterData(-1, \"pain.frm\", \"\")",
         "The minimum duration for an EnterData() module is for 0 seconds.\nEntering 0 disables the duration "
         "timer for this module.",
         ""},
        {"EnterData(1, 5, \"\")", "Expecting a string (enclosed in quotes) representing the FRM file to use", ""},
        {"EnterData(1, \"missing.frm\", \"\")", "Unable to find this FRM file.", ""},
        // A form name is a file in the forms folder: nothing outside it, no device or special file.
        {"EnterData(1, \"/proc/self/mem\", \"\")", "Unable to find this FRM file.", ""},
        {"EnterData(1, \"../FRM/pain.frm\", \"\")", "Unable to find this FRM file.", ""},
        {"EnterData(1, \"..\", \"\")", "Unable to find this FRM file.", ""},
        {"EnterData(1, \"..\\\\FRM\\\\pain.frm\", \"\")", "Unable to find this FRM file.", ""},
        // A sound or a scale is a file of its folder: a folder part is refused, as a form's is, and so is a file
        // there that no reader can take (a pipe, a huge file); a missing sound leaves the module silent.
        {"Plateau(1, 0, \"/dev/zero\")",
         "The sound file \"/dev/zero\" must be named without a folder: sounds are taken from the Sound folder.", ""},
        {"Wait(1, \"beep.wav|../Sound/beep.wav\")",
         "The sound file \"../Sound/beep.wav\" must be named without a folder: sounds are taken from the Sound "
         "folder.",
         ""},
        {"Plateau(1, 0, \"pipe.wav\")",
         "The sound file \"pipe.wav\" cannot be used (Not a regular file): a sound is a WAVE file of at most 8 MB "
         "in the Sound folder.",
         ""},
        {"Plateau(1, 0, \"huge.wav\")",
         "The sound file \"huge.wav\" cannot be used (File too large): a sound is a WAVE file of at most 8 MB in "
         "the Sound folder.",
         ""},
        {"ButtonSample(0, \"/etc/scale\", \"p\", 255, \"s\", \"\")",
         "A VAS scale is named without a folder: scales are taken from the VAS folder.", ""},
        {"AutoSample(5, 1, \"pain|../../scale\", \"p\", 255, \"s\", \"\")",
         "A VAS scale is named without a folder: scales are taken from the VAS folder.", ""},
        {"MultiButtonSample(0, \"..\\\\VAS\\\\pain\", \"p\", 255, \"s\", \"\")",
         "A VAS scale is named without a folder: scales are taken from the VAS folder.", ""},
        {"ButtonSample(0, \"pain.v2\", \"p\", 255, \"s\", \"missing.wav\")", "",
         "ButtonSample(0, \"pain.v2\", \"p\", \"255\", \"s\", \"missing.wav\")"},
        {"Wait(0.0009, \"\")", "The minimum duration for an Wait() module is 0.001 seconds", ""},
        {"Dramp(1, \"2\", \"\")", "Expecting a number representing final stimulus value of the ramp", ""},
        {"Dramp(1, 2, \"\", \"1\")", "Expecting 1 = measure current temperature or 0 = use desired temperature", ""},
        {"SRamp(0.0005, 1, \"\")", "The minimum duration for an Sramp() module is 0.001 seconds", ""},
        {"SRamp(1, x, \"\")", "Expecting a number representing stimulus change in units per seconds", ""},
        {"SetCompressor(0.5)", "Expecting 0 to turn the compressor off or 1 to turn it on", ""},
        {"TriggerOut(\"1\")", "Expecting the number of the soft trigger to send", ""},
        {"TriggerOut(9)", "The line to trigger must be between 1 and 8", ""},
        {"TriggerOut(1 5)", "Expecting a comma or a right-parenthesis.", ""},
        {"TriggerOut(1, x)", "Expecting a time in second for the next trigger pulse.", ""},
        {"TriggerOut(1, -5)", "Trigger times must be non-negative.", ""},
        {"TriggerOut(1, 86400000.5)", "Trigger times must be at most 86400000 milliseconds (one day).", ""},
        // No duration is negative or longer than a day, whatever the kind's own minimum.
        {"Plateau(-2.5, 1, \"\")", "The duration of a module cannot be negative.", ""},
        {"Dramp(-2.5, 1, \"\")", "The duration of a module cannot be negative.", ""},
        {"Plateau(86400.5, 1, \"\")", "The maximum duration of a module is 86400 seconds (one day).", ""},
        {"Plateau(10000000000000000, 1, \"\")", "The maximum duration of a module is 86400 seconds (one day).", ""},
        {"Wait(100000, \"\")", "The maximum duration of a module is 86400 seconds (one day).", ""},
        {"ThreshTrack(1000000, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"\")",
         "The maximum duration of a module is 86400 seconds (one day).", ""},
        {"TriggerOut(1, 1, 2, 3, 4, 5, 6, 7, 8)", "Expecting a right parenthesis.", ""},
        {"StimOff(0, \"\")", "The minimum duration for an Stimoff() module is 0.001 seconds", ""},
        {"Idle(x, \"\")", "Expecting a trigger number.", ""},
        {"Idle(9, \"\")", "The line to trigger the end of idle must be\nbetween 0 and 8", ""},
        {"Sine(0.0005, 1, 1, 0, \"\")", "The minimum duration for a Sine() module is 0.001 seconds.", ""},
        {"Sine(1, \"10\", 1, 0, \"\")", "Expecting a frequency in Hertz", ""},
        {"Sine(1, 0, 1, 0, \"\")", "The frequency must be greater than 0.", ""},
        {"Sine(1, 10, x, 0, \"\")", "Expecting an amplitude in stimulator units", ""},
        {"Sine(1, 10, 1, x, \"\")", "Expecting an offset for the sine wave", ""},
        {"MessageBox(-0.5, \"p\", \"\")",
         "The minimum duration for a MessageBox() module is for 0 seconds.\nEntering 0 disables the duration "
         "timer for this module.",
         ""},
        {"ThreshTrack(0, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"\")",
         "The minimum duration for an TrackThresh() module is 0.001 seconds", ""},
        {"ThreshTrack(1, 0, 0, 0.2, 0, 0, 0.5, 1, 0, \"\")",
         "The line to trigger the stimulus change must be\nbetween 1 and 8", ""},
        {"ThreshTrack(1, 1, x, 0.2, 0, 0, 0.5, 1, 0, \"\")",
         "Expecting a number representing first stimulus in milliamperes", ""},
        {"ThreshTrack(1, 1, 0, x, 0, 0, 0.5, 1, 0, \"\")",
         "Expecting a number representing stimulus change for each new stimulus", ""},
        {"ThreshTrack(1, 1, 0, 0.2, x, 0, 0.5, 1, 0, \"\")",
         "Expecting a number of milliseconds for the prepulse duration", ""},
        {"ThreshTrack(1, 1, 0, 0.2, -1, 0, 0.5, 1, 0, \"\")",
         "The minimum pulse duration is 0 milliseconds (that is, no prepulse)", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 10000.001, 0, 0.5, 1, 0, \"\")",
         "The maximum pulse duration is 10000 milliseconds (ten seconds)", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, x, 0.5, 1, 0, \"\")", "Expecting the stimulus value for the prepulse", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, 0, x, 1, 0, \"\")", "Expecting a number of milliseconds for the pulse duration",
         ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, 0, 0.09, 1, 0, \"\")", "The minimum pulse duration is 0.1 milliseconds", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, 0, 10000.5, 1, 0, \"\")",
         "The maximum pulse duration is 10000 milliseconds (ten seconds)", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, 0, 0.5, x, 0, \"\")", "Expecting a pulse frequency in Hertz", ""},
        {"ThreshTrack(1, 1, 0, 0.2, 0, 0, 0.5, 1, 9, \"\")",
         "The trigger line for recording the stimulus onset\nmust be between 0 and 8", ""},
        {"FileStorage(on)", "Expecting 1 = turn on file storage or 0 = turn off file storage", ""},
        {"Contact(x, 1, \"\")", "Expecting a number representing maximum allowable position voltage.", ""},
        {"Contact(1, x, \"\")", "Expecting a number of grams at which we declare that contact has been made.", ""},
        {"TTL(x, 1)", "Expecting a mask for lines to change.", ""},
        {"TTL(1, x)", "Expecting a mask for the desired line states", ""},
    };
}

// Supplies the files that the table's rows refer to. Rows about missing.frm and missing.wav depend
// on those names staying absent, so do not create them here.
class ParserTable : public testing::Test
{
protected:
    void SetUp() override
    {
        // The form that the EnterData statements name.
        std::filesystem::create_directories(m_env.Home() + "/FRM");
        // The form is written by the program's own Store(), so the file follows the form format if
        // that changes. One numeric item is enough for a row that just names the form.
        CFRMParam form;
        form.m_items = {CFRMItem("Pain", "0", CFRMItem::kNumeric, 0xFF)};
        kivex_test::WriteFile(m_env.Home() + "/FRM/pain.frm", form.Store());
        // Sounds that no module can take.
        std::filesystem::create_directories(m_env.Home() + "/Sound");
        // A named pipe has the name of a sound but no size or content to check, and opening one
        // for reading normally blocks until a writer appears. The row for pipe.wav therefore also
        // shows that the parser refuses it without hanging. The result is checked because a
        // missing sound is accepted, which would make that row fail for an unclear reason.
        EXPECT_EQ(mkfifo((m_env.Home() + "/Sound/pipe.wav").c_str(), 0600), 0);
        // resize_file needs an existing file, so an empty one is made first.
        kivex_test::WriteFile(m_env.Home() + "/Sound/huge.wav", "");
        // One byte above the limit: 8u << 20 is 8388608 bytes, so the file has 8388609. Extending
        // it avoids building that much data in memory.
        std::filesystem::resize_file(m_env.Home() + "/Sound/huge.wav", (8u << 20) + 1);
    }

    // A member rather than a local of SetUp, so that the home folder outlives SetUp and is still
    // there while the test body translates the rows.
    kivex_test::AppEnvironment m_env;
};

TEST_F(ParserTable, TextsTranslateOrGiveTheirMessage)
{
    // The vector returned by Cases() lives until the loop ends, so the references and the pointers
    // taken to a row's allowed list stay valid.
    for (const ParseCase& c : Cases())
    {
        // Names the row by its own text in a failure report, without the statement that may be
        // added in front.
        SCOPED_TRACE(c.text);
        // A statement before the failing one shows that nothing survives a failure.
        const std::string text = c.message.empty() ? c.text : "Plateau(1, 2, \"\")\n" + c.text;
        // A new profile for each row, so that modules or an error left by one row cannot satisfy
        // the next.
        CV6Profile profile;
        // Range checks are on, since many of the expected messages come from them. The list is
        // passed by address, and null stands for a row without one.
        const bool ok = profile.Translate(text, c.allowed ? &*c.allowed : nullptr, true);
        // Compared for successful rows too: they must leave the message empty.
        EXPECT_EQ(profile.GetError().m_strMessage, c.message);
        EXPECT_EQ(ok, c.message.empty());
        // A failure must leave no module at all. The Plateau statement put in front is valid by
        // itself, so a parser that kept what it had translated before the error would report a
        // size of 1 here.
        if (ok)
            EXPECT_EQ(profile.GetText(), c.written);
        else
            EXPECT_EQ(profile.GetSize(), 0);
    }
}

// Shows which limits the last argument of Translate switches off. The three statements of the
// first call break minimum durations and a trigger range that the table expects to be refused, and
// here they pass and are written back unchanged. The trigger line of TriggerOut and the sample
// period of AutoSample stay limited.
TEST(Parser, LimitsApplyOnlyWithRangeChecks)
{
    // One profile serves all the calls, so the message read after a later call must come from that
    // call and not from an earlier one.
    CV6Profile profile;
    // Idle accepts 0 to 8 and the other two need at least 0.001 s when the checks are on.
    EXPECT_TRUE(profile.Translate("Wait(0, \"\")\nIdle(9, \"\")\nStimOff(0, \"\")", nullptr, false));
    EXPECT_EQ(profile.GetText(), "Wait(0, \"\")\nIdle(9, \"\")\nStimOff(0, \"\")");
    // These limits hold with or without range checks.
    EXPECT_FALSE(profile.Translate("TriggerOut(0)", nullptr, false));
    EXPECT_EQ(profile.GetError().m_strMessage, "The line to trigger must be between 1 and 8");
    // 0.05 s is 50 ms, half the shortest sample period. The refusal alone is checked, not its
    // message.
    EXPECT_FALSE(profile.Translate("AutoSample(5, 0.05, " + kLists + ")", nullptr, false));
}

// The error positions are those of the token that stopped the translation: the value that failed a limit,
// or the token found where another was expected.
TEST(Parser, ErrorPointsAtTheOffendingToken)
{
    struct PositionCase
    {
        std::string text;
        // A position is the line and column, both counted from 1, and then the offset in the whole
        // text, counted from 0. The start is the token's first character.
        CSourcePosition start;
        // The position just after the token's last character, so end minus start in offsets is the
        // token's length.
        CSourcePosition end;
    };
    const PositionCase cases[] = {
        {"DTI()\nSine(1, 0.0, 1, 0, \"\")", {2, 9, 14}, {2, 12, 17}},
        {"DTI()\nPlateau(1,\n5, \"\")", {2, 11, 16}, {3, 1, 17}},
        {"DTI() @", {1, 7, 6}, {1, 8, 7}},
    };
    for (const PositionCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        CV6Profile profile;
        EXPECT_FALSE(profile.Translate(c.text, nullptr, true));
        EXPECT_EQ(profile.GetError().m_start, c.start);
        EXPECT_EQ(profile.GetError().m_end, c.end);
    }
}

// A negative duration is refused before it reaches a module, with or without range checks: no internal error.
TEST(Parser, NegativeDurationNeverReachesTheModule)
{
    // Gives the test its own application, whose error log is examined after the loop.
    kivex_test::AppEnvironment env;
    // Two settings and three texts make six translations. Plateau and Dramp have no minimum of
    // their own in the table, while Wait does, and with the checks off that minimum does not
    // apply.
    for (const bool rangeCheck : {true, false})
        for (const char* text : {"Plateau(-1, 0, \"\")", "Dramp(-1, 0, \"\")", "Wait(-1, \"\")"})
        {
            SCOPED_TRACE(text);
            CV6Profile profile;
            // Only the refusal is required, because the wording may differ between the kinds and
            // the two settings.
            EXPECT_FALSE(profile.Translate(text, nullptr, rangeCheck));
            EXPECT_EQ(profile.GetSize(), 0);
        }
    // Checked once after all six: a log written by any of them would still be there.
    EXPECT_FALSE(env.App().HasErrorLog());
}

// Compares a Dramp without its fourth argument with one that gives 0, so the default of 1 is seen
// in the module itself and not just in the written text.
TEST(Parser, DrampWithoutFlagMeasuresTheCurrentValue)
{
    CV6Profile profile;
    // An assertion that ends the test, because the lines below use modules 0 and 1, which do not
    // exist after a failed translation.
    ASSERT_TRUE(profile.Translate("Dramp(1, 2, \"\")\nDramp(1, 2, \"\", 0)", nullptr, true));
    // The cast is unchecked and relies on both statements being Dramp; modules are stored in the
    // order of the text.
    EXPECT_EQ(static_cast<CDRampDlg*>(profile.GetAt(0))->GetMeasureStart(), 1);
    EXPECT_EQ(static_cast<CDRampDlg*>(profile.GetAt(1))->GetMeasureStart(), 0);
}

} // namespace
