#include "profile/PulseTrainText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct TrainCase
{
    const char* name;
    std::function<void(PulseTrainSettings&)> change;
    const char* text; // nullptr: refused
};

const TrainCase kTrains[] = {
    {"defaults", [](PulseTrainSettings&) {},
     "Contact(1.5, 1, \"\")\nPlateau(1, 0, \"\")\nPlateau(0.05, 0.01, \"\")\nPlateau(0.95, 0, \"\")\nDTI()"},
    {"pulse a little too long", [](PulseTrainSettings& s) { s.pulseWidth = 999.5; }, nullptr},
    {"pulse just short enough",
     [](PulseTrainSettings& s) {
         s.pulseWidth = 999;
         s.contact = false;
     },
     "\nPlateau(1, 0, \"\")\nPlateau(0.999, 0.01, \"\")\nPlateau(0.001, 0, \"\")\nDTI()"},
    {"reverse over three steps",
     [](PulseTrainSettings& s) {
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
     [](PulseTrainSettings& s) {
         s.contact = false;
         s.reverseSteps = true;
     },
     "\nPlateau(1, 0, \"\")\nPlateau(0.05, 0.01, \"\")\nPlateau(0.95, 0, \"\")\nDTI()"},
    {"no repetitions", [](PulseTrainSettings& s) { s.repetitions = 0; }, "Contact(1.5, 1, \"\")"},
    {"half sine pulse",
     [](PulseTrainSettings& s) {
         s.contact = false;
         s.pulseType = PulseTrainSettings::Sine;
         s.initialVoltage = 5;
     },
     "\nPlateau(1, 0.005, \"\")\nSine(0.05, 10, 0.01, 0.005, \"\")\nPlateau(0.95, 0.005, \"\")\nDTI()"},
    {"ramps by duration and by slope",
     [](PulseTrainSettings& s) {
         s.contact = false;
         s.pulseType = PulseTrainSettings::Ramp;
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
        PulseTrainSettings settings;
        c.change(settings);
        std::string text = "unchanged";
        EXPECT_EQ(BuildPulseTrainText(settings, text), c.text != nullptr);
        EXPECT_EQ(text, c.text ? c.text : "unchanged");
    }
}

TEST(PulseTrainBuilder, SlopeRampWritesTheLevelAsTheRate)
{
    PulseTrainSettings settings;
    settings.contact = false;
    settings.pulseType = PulseTrainSettings::Ramp;
    settings.pulseUnit = PulseTrainSettings::RampSlope;
    std::string text;
    ASSERT_TRUE(BuildPulseTrainText(settings, text));
    EXPECT_NE(text.find("\nSRamp(0.05, 0.01, \"\")\n"), std::string::npos);
}

TEST(PulseTrainBuilder, SettingsSurviveSaveAndLoadAndDefaultWhenMissing)
{
    kivex_test::AppEnvironment env;
    PulseTrainSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.interval, 1000.0);
    EXPECT_TRUE(fresh.contact);

    PulseTrainSettings changed;
    changed.pulseType = 2;
    changed.touchForce = 2.5;
    changed.reverseSteps = true;
    changed.repetitions = 4;
    changed.Save();
    PulseTrainSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.pulseType, 2);
    EXPECT_EQ(loaded.touchForce, 2.5);
    EXPECT_TRUE(loaded.reverseSteps);
    EXPECT_EQ(loaded.repetitions, 4);
}
