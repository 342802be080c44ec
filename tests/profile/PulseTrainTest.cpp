/*
 * Checks the text built from pulse train settings, the reasons for which settings are refused, and
 * their storage. The table cases start from default settings and let a small function change a few
 * of them, so a new default also changes the expected texts. BuildPulseTrainText reports success
 * and writes through its second argument, while CheckPulseTrain returns the refusal in words and
 * also weighs the output limits. Times and levels are set in thousandths of what the text shows:
 * an interval of 1000 is written as 1.
 */
#include "profile/PulseTrainText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// One row of the text table: the change is applied to fresh settings, so rows do not affect one
// another.
struct TrainCase
{
    const char* name;
    std::function<void(PulseTrainBuilderSettings&)> change;
    const char* text; // nullptr: refused
};

// The default train shows the timing rule: a pulse of 0.05 and the rest of 0.95 after it fill one
// interval of 1. A plateau of a whole interval at the initial level comes before the first pulse.
const TrainCase kTrains[] = {
    {"defaults", [](PulseTrainBuilderSettings&) {},
     "Contact(1.5, 1, \"\")\nPlateau(1, 0, \"\")\nPlateau(0.05, 0.01, \"\")\nPlateau(0.95, 0, \"\")\nDTI()"},
    {"pulse a little too long", [](PulseTrainBuilderSettings& s) { s.pulseWidth = 999.5; }, nullptr},
    {"pulse just short enough",
     [](PulseTrainBuilderSettings& s) {
         // The interval is 1000, so a width of 999 leaves a rest of 0.001, which is accepted. The
         // row above leaves half of that with 999.5 and is refused.
         s.pulseWidth = 999;
         // A line break is written before each statement, not after it. Without the contact
         // statement the text therefore begins with an empty line.
         s.contact = false;
     },
     "\nPlateau(1, 0, \"\")\nPlateau(0.999, 0.01, \"\")\nPlateau(0.001, 0, \"\")\nDTI()"},
    {"reverse over three steps",
     [](PulseTrainBuilderSettings& s) {
         // With a step of 10 the levels run 0.01, 0.02, 0.03, 0.02, 0.01. The top step is not
         // repeated on the way back, so three steps give five pulses, not six.
         s.contact = false;
         s.numSteps = 3;
         s.reverseSteps = true;
         s.interval = 100;
         s.pulseWidth = 50;
     },
     "\nPlateau(0.1, 0, \"\")"
     "\nPlateau(0.05, 0.01, \"\")\nPlateau(0.05, 0, \"\")\nPlateau(0.05, 0.02, \"\")\nPlateau(0.05, 0, \"\")"
     "\nPlateau(0.05, 0.03, \"\")\nPlateau(0.05, 0, \"\")\nPlateau(0.05, 0.02, \"\")\nPlateau(0.05, 0, \"\")"
     "\nPlateau(0.05, 0.01, \"\")\nPlateau(0.05, 0, \"\")\nDTI()"},
    // Reversing a single step has nothing to come back to: no pulse at the baseline level.
    {"reverse with one step",
     [](PulseTrainBuilderSettings& s) {
         s.contact = false;
         s.reverseSteps = true;
     },
     "\nPlateau(1, 0, \"\")\nPlateau(0.05, 0.01, \"\")\nPlateau(0.95, 0, \"\")\nDTI()"},
    {"no repetitions", [](PulseTrainBuilderSettings& s) { s.repetitions = 0; }, "Contact(1.5, 1, \"\")"},
    {"half sine pulse",
     [](PulseTrainBuilderSettings& s) {
         // The pulse is half a period, so its frequency is 1 / (2 * 0.05) = 10. The initial
         // voltage of 5 appears as the offset 0.005 and is not added to the amplitude of 0.01.
         s.contact = false;
         s.pulseType = PulseTrainBuilderSettings::Sine;
         s.initialVoltage = 5;
     },
     "\nPlateau(1, 0.005, \"\")\nSine(0.05, 10, 0.01, 0.005, \"\")\nPlateau(0.95, 0.005, \"\")\nDTI()"},
    {"ramps by duration and by slope",
     [](PulseTrainBuilderSettings& s) {
         s.contact = false;
         s.pulseType = PulseTrainBuilderSettings::Ramp;
         // Two pulses per step repeat the same level of 0.01, each with its own rest, and DTI
         // still comes once, at the end.
         s.pulsesPerStep = 2;
     },
     "\nPlateau(1, 0, \"\")\nDramp(0.05, 0.01, \"\", 0)\nPlateau(0.95, 0, \"\")\nDramp(0.05, 0.01, \"\", 0)"
     "\nPlateau(0.95, 0, \"\")\nDTI()"},
};
} // namespace

TEST(PulseTrainBuilder, TextOfEachTrain)
{
    for (const TrainCase& c : kTrains)
    {
        SCOPED_TRACE(c.name);
        PulseTrainBuilderSettings settings;
        c.change(settings);
        // A marker that no train produces: after a refusal it must still be there, which proves
        // that the builder left the caller's string alone.
        std::string text = "unchanged";
        EXPECT_EQ(BuildPulseTrainText(settings, text), c.text != nullptr);
        EXPECT_EQ(text, c.text ? c.text : "unchanged");
    }
}

// What the builder refuses before it writes a line: a value outside its edit's range (a stored setting can hold
// one), a train too long to build at once, a level the output does not allow.
TEST(PulseTrainBuilder, RefusalsNameWhatIsWrong)
{
    OutputLimits twoVolts;
    twoVolts.minVolts = -2.0;
    twoVolts.maxVolts = 2.0;
    OutputLimits doubled = twoVolts; // the configuration's conversion: 2 V for each unit of the profile
    // The level is converted before it is compared: a step of 1500 is 1.5 in the profile, within
    // the limits, but 3 V after this function.
    doubled.toVolts = [](double value) { return 2.0 * value; };
    struct Case
    {
        const char* name;
        std::function<void(PulseTrainBuilderSettings&)> change;
        OutputLimits limits;
        // The exact words expected from CheckPulseTrain; an empty string means that the settings
        // pass.
        const char* refusal;
    };
    const Case cases[] = {
        {"defaults", [](PulseTrainBuilderSettings&) {}, twoVolts, ""},
        {"a step of 1e308 mV",
         [](PulseTrainBuilderSettings& s) { s.voltageStep = 1e308; },
         {},
         "Voltage Step must lie between -10000 and 10000."},
        {"no number",
         [](PulseTrainBuilderSettings& s) { s.interval = std::nan(""); },
         {},
         "Inter-pulse Interval must lie between 1 and 3.6e+06."},
        {"2^31 - 1 repetitions",
         [](PulseTrainBuilderSettings& s) { s.repetitions = 2147483647; },
         {},
         "Repetitions must lie between 0 and 10000."},
        {"too many pulses",
         [](PulseTrainBuilderSettings& s) {
             // Each factor is accepted by itself, but 100 * 11 * 10 gives 11000 pulses, so the
             // product has to be checked as well.
             s.repetitions = 100;
             s.pulsesPerStep = 11;
             s.numSteps = 10;
         },
         {},
         "This train would have 11000 pulses: at most 10000 can be built at once."},
        {"the third step beyond the limit",
         [](PulseTrainBuilderSettings& s) {
             // The steps reach 0.7, 1.4 and 2.1 V: the first two pass, and the message must name
             // the third.
             s.voltageStep = 700;
             s.numSteps = 3;
         },
         twoVolts, "Step 3 would put out 2.1 V, outside the output limits (-2 to 2 V)."},
        {"the conversion puts the first step beyond it", [](PulseTrainBuilderSettings& s) { s.voltageStep = 1500; },
         doubled, "Step 1 would put out 3 V, outside the output limits (-2 to 2 V)."},
        {"a baseline below it", [](PulseTrainBuilderSettings& s) { s.initialVoltage = -2500; }, twoVolts,
         "The initial voltage would put out -2.5 V, outside the output limits (-2 to 2 V)."},
        {"a slope ramp reaches its rate times its width",
         [](PulseTrainBuilderSettings& s) {
             s.pulseType = PulseTrainBuilderSettings::Ramp;
             s.pulseUnit = PulseTrainBuilderSettings::RampSlope;
             s.voltageStep = 50000 / 10; // 5 V/s over 0.5 s: 2.5 V
             s.pulseWidth = 500;
         },
         twoVolts, "Step 1 would put out 2.5 V, outside the output limits (-2 to 2 V)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PulseTrainBuilderSettings settings;
        c.change(settings);
        EXPECT_EQ(CheckPulseTrain(settings, c.limits), c.refusal);
        std::string text = "unchanged";
        // The builder is given no limits, so a train refused for its level alone still builds.
        // Those rows use limits of 2 V, while the rows refused for range or length keep the
        // default limits, whose maximum must stay at 1e9 or more for this test to tell the two
        // apart.
        EXPECT_EQ(BuildPulseTrainText(settings, text), std::string(c.refusal).empty() || c.limits.maxVolts < 1e9);
    }
}

TEST(PulseTrainBuilder, SlopeRampWritesTheLevelAsTheRate)
{
    PulseTrainBuilderSettings settings;
    settings.contact = false;
    settings.pulseType = PulseTrainBuilderSettings::Ramp;
    settings.pulseUnit = PulseTrainBuilderSettings::RampSlope;
    std::string text;
    ASSERT_TRUE(BuildPulseTrainText(settings, text));
    // The default step of 10 becomes the rate 0.01, not an end level. The line breaks in the
    // search text make sure that a whole statement matches.
    EXPECT_NE(text.find("\nSRamp(0.05, 0.01, \"\")\n"), std::string::npos);
}

TEST(PulseTrainBuilder, SettingsSurviveSaveAndLoadAndDefaultWhenMissing)
{
    kivex_test::AppEnvironment env;
    PulseTrainBuilderSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.interval, 1000.0);
    EXPECT_TRUE(fresh.contact);

    // These values must differ from the defaults, or the checks below would pass without anything
    // stored. A default train has one pulse, for example, so 4 repetitions in a new object can
    // come only from what Save wrote.
    PulseTrainBuilderSettings changed;
    changed.pulseType = 2;
    changed.touchForce = 2.5;
    changed.reverseSteps = true;
    changed.repetitions = 4;
    changed.Save();
    PulseTrainBuilderSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.pulseType, 2);
    EXPECT_EQ(loaded.touchForce, 2.5);
    EXPECT_TRUE(loaded.reverseSteps);
    EXPECT_EQ(loaded.repetitions, 4);
}
