/*
 * Checks the arithmetic behind the rating modules: which rectangle the subject sees, how joystick
 * readings and mouse heights become ratings, when a rating crosses a threshold, where sliders and
 * marks are drawn, and how the scale editor captions, sorts and selects. Several tests walk a
 * table of inputs and results and print the failing row's input. The expectations can be
 * recomputed by hand from the numbers beside them.
 */
#include "modules/RatingRules.h"
#include "modules/VASBase.h"

#include <gtest/gtest.h>

using namespace rating;

TEST(SubjectMonitor, TheConfiguredPartOfThePrimaryOrTheLastMonitor)
{
    const Rect primary{0, 0, 1600, 1000};
    // The second monitor starts at x 100 and is smaller, so a result that uses the wrong monitor
    // or forgets its left edge differs.
    const std::vector<Rect> monitors = {primary, {100, 0, 900, 600}};
    struct Case
    {
        // The first flag picks the last monitor instead of the primary, the number is the share of
        // its width in percent, and the last flag takes that share from the right. Half of the 800
        // pixels from 100 to 900 is 500 to 900.
        SubjectScreenSettings settings;
        Rect expected;
    } cases[] = {
        {{true, 50, true}, {500, 0, 900, 600}},   // right half of the second monitor
        {{true, 50, false}, {100, 0, 500, 600}},  // left half
        {{true, 100, false}, {100, 0, 900, 600}}, // all of it
        {{false, 50, true}, {800, 0, 1600, 1000}}, {{false, 33, false}, {0, 0, 528, 1000}}, // trunc(1600 * 0.33)
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubjectMonitorRect(monitors, primary, c.settings), c.expected)
            << c.settings.widthPercent << (c.settings.rightPart ? " right" : " left");
    // With one monitor "secondary" is that monitor.
    EXPECT_EQ(SubjectMonitorRect({primary}, primary, {true, 100, false}), primary);
}

TEST(JoystickRules, DeflectionStepsAndTheirRatingChange)
{
    // A Y range of 150: the unit is 10 and the centre 75.
    const JoystickCalibration small = JoystickCalibration::FromRanges(0, 150, 0, 150);
    EXPECT_EQ(small.yUnit, 10u);
    EXPECT_EQ(small.centreY, 75u);
    EXPECT_EQ(small.xBand, 25u);
    struct Case
    {
        // Readings below the centre value count as positive deflection. From a distance of 25 on,
        // 10 more adds one step, up to 7 at the end of the range; deflection 1 changes no rating.
        unsigned y;
        int deflection;
        double step;
    } cases[] = {
        {75, 0, 0.0},        {75 - 19, 1, 0.0},   {75 - 25, 2, 0.1},   {75 - 35, 3, 0.3},   {75 - 45, 4, 1.0},
        {75 - 55, 5, 1.7},   {75 - 65, 6, 2.5},   {75 - 75, 7, 5.0},   {75 + 25, -2, -0.1}, {75 + 35, -3, -0.3},
        {75 + 45, -4, -1.0}, {75 + 55, -5, -1.7}, {75 + 65, -6, -2.5}, {75 + 75, -7, -5.0}, {75 + 19, -1, 0.0},
    };
    for (const Case& c : cases)
    {
        const int k = JoystickDeflection(small, c.y);
        EXPECT_EQ(k, c.deflection) << c.y;
        EXPECT_DOUBLE_EQ(JoystickRatingStep(k), c.step) << c.y;
    }

    // The Linux range: full deflection upwards takes a rating from 0 to 100 in twenty 50-ms readings.
    const JoystickCalibration full = JoystickCalibration::FromRanges(0, 65534, 0, 65534);
    EXPECT_EQ(full.yUnit, 65534u / 15);
    double value = -1.0; // not yet rated
    // A centred stick adds nothing, yet it turns the unrated -1 into a real rating at the bottom
    // of the scale.
    value = ApplyJoystick(value, JoystickDeflection(full, full.centreY));
    EXPECT_EQ(value, 0.0);
    // Reading 0 is deflection 7, worth 5.0 a call, so 20 * 5.0 reaches 100 without rounding.
    for (int i = 0; i < 20; ++i)
        value = ApplyJoystick(value, JoystickDeflection(full, 0));
    EXPECT_EQ(value, 100.0);
    // Results are held to the scale: 0.5 - 5.0 gives 0, not -4.5.
    EXPECT_EQ(ApplyJoystick(100.0, 7), 100.0);
    EXPECT_EQ(ApplyJoystick(0.5, -7), 0.0);
}

TEST(JoystickRules, YesAndNoOutsideTheDeadBand)
{
    const JoystickCalibration c = JoystickCalibration::FromRanges(0, 600, 0, 600); // centre 300, band 100
    // The band runs from 300 - 100 = 200 to 300 + 100 = 400, and its edge belongs to it: 199
    // chooses, 200 does not.
    EXPECT_EQ(JoystickHighlight(c, 199, JoystickChoice::None), JoystickChoice::Yes);
    EXPECT_EQ(JoystickHighlight(c, 401, JoystickChoice::Yes), JoystickChoice::No);
    // Inside the band the earlier choice is kept, so letting the stick go does not clear the
    // answer.
    EXPECT_EQ(JoystickHighlight(c, 300, JoystickChoice::No), JoystickChoice::No);
    EXPECT_EQ(JoystickHighlight(c, 200, JoystickChoice::None), JoystickChoice::None);
}

TEST(MouseRules, HeightOnTheSliderGivesTheRating)
{
    // With y growing downwards the rating is (300 - y) / 200 * 100, so y 250 gives 25. Heights
    // beyond either end are held at 100 or 0.
    const Rect slider{10, 100, 50, 300};
    struct Case
    {
        int y;
        double rating;
    } cases[] = {{50, 100.0}, {100, 100.0}, {200, 50.0}, {250, 25.0}, {300, 0.0}, {400, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MouseToRating(c.y, slider), c.rating) << c.y;
}

TEST(AutoSampleRules, ThresholdCrossings)
{
    struct Case
    {
        double previous, value, threshold;
        // A crossing starts on the threshold or before it and ends on it or beyond, in the asked
        // direction: 50 -> 60 and 40 -> 50 fire at 50, 51 -> 60 does not. Nor does a start from
        // the unrated -1.
        bool rising, fires;
    } cases[] = {
        {40, 60, 50, true, true},  {50, 60, 50, true, true},   {40, 50, 50, true, true},  {60, 40, 50, true, false},
        {60, 40, 50, false, true}, {40, 60, 50, false, false}, {-1, 60, 50, true, false}, {40, 40, 50, true, false},
        {51, 60, 50, true, false}, {0, 100, 100, true, true},  {100, 0, 0, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrossesThreshold(c.previous, c.value, c.threshold, c.rising), c.fires)
            << c.previous << " -> " << c.value << (c.rising ? " rising" : " falling");
}

TEST(SliderRules, SlidersAreCentredAsAGroupThirtyPixelsApart)
{
    const std::vector<Rect> one = SliderLayout(800, 600, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (Rect{(800 - 110) / 2, (600 - 450) / 3, (800 - 110) / 2 + 110, (600 - 450) / 3 + 450}));

    const std::vector<Rect> three = SliderLayout(1000, 800, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].left, (1000 - 130 * 3) / 2);
    EXPECT_EQ(three[1].left, three[0].right + 30);
    EXPECT_EQ(three[2].left, three[1].right + 30);
    EXPECT_EQ(three[2].Width(), 130);
    EXPECT_EQ(SliderLayout(1000, 800, 5).size(), 5u);

    EXPECT_EQ(MarkY(100.0, one[0]), one[0].top);
    EXPECT_EQ(MarkY(0.0, one[0]), one[0].bottom);
    EXPECT_EQ(MarkY(50.0, one[0]), one[0].top + 225);
}

TEST(ScaleEditorRules, CaptionSortAndSelection)
{
    EXPECT_EQ(vas_editor::Caption("", true), "VAS File: <Untitled>  (modified) ");
    EXPECT_EQ(vas_editor::Caption("pain", false), "VAS File: pain ");

    std::vector<CVASItem> marks = {{"a", 10}, {"b", 90}, {"c", 50}, {"d", 90}};
    vas_editor::SortByRating(marks);
    // Equal ratings keep their earlier order, so b stays before d.
    EXPECT_EQ(marks, (std::vector<CVASItem>{{"b", 90}, {"d", 90}, {"c", 50}, {"a", 10}}));

    // The arguments are the deleted index and the number of marks left; -1 selects nothing.
    EXPECT_EQ(vas_editor::SelectionAfterDelete(2, 2), 1); // the last of three: the new last
    EXPECT_EQ(vas_editor::SelectionAfterDelete(1, 2), 1); // a middle one: the same index
    EXPECT_EQ(vas_editor::SelectionAfterDelete(0, 0), -1);
}
