/*
 * Checks the list of DAP routines behind the preferences page: which combinations it refuses, how
 * it sorts and stores them, and when a change calls for a restart. Most tests add routines to a
 * CDapRoutines object, then look at the list or save it and read the numbered RC_ keys back.
 * Refusals are seen through the message boxes that the fixture's responder collects. The position
 * in the sorted list is the number at the end of a stored key, so sorting decides which key a
 * routine is written to.
 */
#include "shell/prefs/DapRoutines.h"
#include "PrefsTestSupport.h"
#include "devices/RoutineMessages.h"
#include "res/PreferencesResource.h"

#include <type_traits>

namespace
{
using kivex_test::PrefsTest;
using DapRoutinesTest = PrefsTest;
using Type = DapRoutineType;

// One call of Add. The option means differential for an input routine and buffered for a control
// routine.
struct Step
{
    Type type;
    int channel; // the channel item's data: input 0 to 7, output -1 to 1
    bool option;
};

// Adds the steps in order; returns the message each refused step showed ("" when added).
std::vector<std::string> AddAll(CDapRoutines& routines, platform::MessageBoxResponder& boxes,
                                const std::vector<Step>& steps)
{
    std::vector<std::string> shown;
    for (const Step& step : steps)
    {
        // Cleared before each step so that a text found afterwards belongs to this step. A refusal
        // that showed no box, or more than one, is returned as "?" and fails the comparison with
        // the expected text.
        boxes.Clear();
        const bool added = routines.Add(step.type, step.channel, step.option) == CDapRoutines::AddResult::Added;
        shown.push_back(added ? "" : (boxes.Count() == 1 ? boxes.Texts()[0] : "?"));
    }
    return shown;
}

TEST_F(DapRoutinesTest, InputPinsAndOutputsAreNotSharedInEitherOrder)
{
    struct Case
    {
        const char* what;
        Step first, second;
        const char* refusal; // nullptr: both added
    };
    // Channel data counts from 0. A single-ended input uses the pin of its own number, a
    // differential one uses pins 2n and 2n + 1. Differential Input 3 has channel 2 and takes pins
    // 4 and 5, so single-ended channels 4 and 5 are refused and 6 is free. Outputs are checked
    // apart from inputs, buffered or not, and -1 means no output, which several control routines
    // may share.
    const Case cases[] = {
        {"differential Input 3 (pins 4, 5), single-ended Input 5",
         {Type::AnalogInput, 2, true},
         {Type::Discriminator, 4, false},
         IDS_INPUT_IN_USE},
        {"differential Input 3 (pins 4, 5), single-ended Input 6",
         {Type::AnalogInput, 2, true},
         {Type::Discriminator, 5, false},
         IDS_INPUT_IN_USE},
        {"differential Input 3 (pins 4, 5), single-ended Input 7",
         {Type::AnalogInput, 2, true},
         {Type::Discriminator, 6, false},
         nullptr},
        {"single-ended Input 3, differential Input 2 (pins 2, 3)",
         {Type::Discriminator, 2, false},
         {Type::AnalogInput, 1, true},
         IDS_INPUT_IN_USE},
        {"differential Input 2 (pins 2, 3), single-ended Input 3",
         {Type::AnalogInput, 1, true},
         {Type::Discriminator, 2, false},
         IDS_INPUT_IN_USE},
        {"same single-ended input, other type",
         {Type::AnalogInput, 0, false},
         {Type::Discriminator, 0, false},
         IDS_INPUT_IN_USE},
        {"two control routines without output", {Type::Control, -1, false}, {Type::Control, -1, true}, nullptr},
        {"two control routines on output 1", {Type::Control, 0, false}, {Type::Control, 0, false}, IDS_OUTPUT_IN_USE},
        {"output 1 buffered, then unbuffered", {Type::Control, 0, true}, {Type::Control, 0, false}, IDS_OUTPUT_IN_USE},
        {"outputs 1 and 2", {Type::Control, 0, false}, {Type::Control, 1, true}, nullptr},
        {"control output 1 and input 1", {Type::Control, 0, false}, {Type::AnalogInput, 0, false}, nullptr},
    };
    for (const Case& c : cases)
    {
        CDapRoutines routines;
        const std::vector<std::string> shown = AddAll(routines, m_boxes, {c.first, c.second});
        EXPECT_EQ(shown[0], "") << c.what;
        // A null refusal is turned into "" first, because a std::string must not be compared with
        // a null pointer.
        EXPECT_EQ(shown[1], c.refusal ? c.refusal : "") << c.what;
        EXPECT_EQ(routines.GetRoutines().size(), c.refusal ? 1u : 2u) << c.what;
    }
}

TEST_F(DapRoutinesTest, ListIsSortedByTypeThenChannelWhateverTheOrderOfAdding)
{
    CDapRoutines routines;
    AddAll(routines, m_boxes,
           {{Type::Control, 1, false},
            {Type::AnalogInput, 5, false},
            {Type::Discriminator, 3, false},
            {Type::Control, -1, false},
            {Type::AnalogInput, 0, true},
            {Type::Discriminator, 2, false}});
    std::vector<std::pair<int, int>> order;
    for (const CDapRoutineParams& r : routines.GetRoutines())
        order.emplace_back(r.m_nType, r.m_nChannel);
    // Stored type numbers give the order: 3 is a discriminator, 4 an analog input, 5 a control
    // routine. Within a type the channel decides, so a control routine without output, -1, comes
    // before the one on channel 1.
    const std::vector<std::pair<int, int>> expected = {{3, 2}, {3, 3}, {4, 0}, {4, 5}, {5, -1}, {5, 1}};
    EXPECT_EQ(order, expected);
    // The field a type does not use stays -1 in the stored configuration.
    routines.Save();
    // Entry 0 is the discriminator on channel 2 and has no buffered field; entry 5 is the control
    // routine on channel 1 and has no differential field. The field in use holds 0 for an option
    // that is off, which keeps it apart from -1.
    EXPECT_EQ(Int("GENERAL", "RC_BufOut0"), -1);
    EXPECT_EQ(Int("GENERAL", "RC_DiffIn0"), 0);
    EXPECT_EQ(Int("GENERAL", "RC_BufOut5"), 0);
    EXPECT_EQ(Int("GENERAL", "RC_DiffIn5"), -1);
}

TEST_F(DapRoutinesTest, SelectionAfterDelete)
{
    struct Case
    {
        int count;
        int deleted;
        int selected;
        int left;
    };
    // Delete returns the row to select next: the same row, which now holds the following routine,
    // or the one above when the last row went. Deleting row 2 of 3 gives 1. An emptied list gives
    // -1, and so does a row outside the list, which removes nothing.
    const Case cases[] = {
        {3, 0, 0, 2}, {3, 1, 1, 2}, {3, 2, 1, 2}, {1, 0, -1, 0}, {2, -1, -1, 2}, {2, 5, -1, 2},
    };
    for (const Case& c : cases)
    {
        CDapRoutines routines;
        for (int i = 0; i < c.count; ++i)
            routines.Add(Type::AnalogInput, i, false);
        EXPECT_EQ(routines.Delete(c.deleted), c.selected) << c.count << " delete " << c.deleted;
        EXPECT_EQ(routines.GetRoutines().size(), static_cast<std::size_t>(c.left));
    }
}

TEST_F(DapRoutinesTest, OnlyAddingOrDeletingCallsForARestart)
{
    struct Case
    {
        const char* what;
        bool add, remove, refusedAdd, toggleExpansion;
        bool restart;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false},    {"digital expansion only", false, false, false, true, false},
        {"refused add", false, false, true, false, false}, {"add", true, false, false, false, true},
        {"delete", false, true, false, false, true},
    };
    for (const Case& c : cases)
    {
        // A new environment for each case keeps the settings saved by one case out of the next.
        kivex_test::AppEnvironment env;
        CDapRoutines stored;
        stored.Add(Type::AnalogInput, 0, false);
        stored.Save();
        // The edits are made on a second object loaded from the store, so the comparison in Save
        // starts from one stored routine and not from an empty list.
        CDapRoutines routines;
        routines.Load();
        if (c.add)
            routines.Add(Type::AnalogInput, 1, false);
        if (c.remove)
            routines.Delete(0);
        // Channel 0 is already taken by the stored analog input, so this is refused and the list
        // stays as loaded.
        if (c.refusedAdd)
            routines.Add(Type::Discriminator, 0, false);
        if (c.toggleExpansion)
            routines.m_bUseDigitalExpansion = false;
        // Save returns whether a restart is needed. Switching the digital expansion is written
        // like any other setting but does not count as a change of routines.
        EXPECT_EQ(routines.Save(), c.restart) << c.what;
        EXPECT_EQ(env.App().GetSettingInt("GENERAL", "UseDigExp", -1), c.toggleExpansion ? 0 : 1) << c.what;
    }
}

TEST_F(DapRoutinesTest, StoredRoutineOfUnknownTypeIsReportedAndKept)
{
    // Entry 0 has type 9, which is none of the known types 3, 4 and 5. Entry 1 is an analog input
    // on channel 1.
    App().WriteSettingInt("GENERAL", "RC_Num", 2);
    App().WriteSettingInt("GENERAL", "RC_Type0", 9);
    App().WriteSettingInt("GENERAL", "RC_ChanNum0", 0);
    App().WriteSettingInt("GENERAL", "RC_Type1", 4);
    App().WriteSettingInt("GENERAL", "RC_ChanNum1", 1);
    CDapRoutines routines;
    routines.Load();
    EXPECT_TRUE(App().HasErrorLog());
    // The unknown entry stays in the list but holds no pin: below, channel 1 is refused because of
    // entry 1, while channel 0 is accepted although entry 0 names it.
    ASSERT_EQ(routines.GetRoutines().size(), 2u);
    // The page goes on: new routines are still checked against the known ones.
    EXPECT_EQ(AddAll(routines, m_boxes, {{Type::Discriminator, 1, false}, {Type::Discriminator, 0, false}}),
              (std::vector<std::string>{IDS_INPUT_IN_USE, ""}));
}

TEST_F(DapRoutinesTest, RoutineTypesAreNotRoutineKinds)
{
    // The stored routine types and the channels' routine kinds number the same routines differently.
    static_assert(!std::is_same_v<DapRoutineType, RoutineKind>);
    // If the types became convertible, a stored type passed where a routine kind is expected would
    // compile unnoticed. This stops the build instead.
    static_assert(!std::is_convertible_v<DapRoutineType, RoutineKind>);
    std::vector<int> offered;
    for (const auto& [text, type] : CDapRoutines::RoutineTypes())
        offered.push_back(static_cast<int>(type));
    // The order offered to the user is analog input, control, discriminator, which differs from
    // the sorted order of the list. A row in the combo box is therefore not a type number.
    EXPECT_EQ(offered, (std::vector<int>{4, 5, 3}));
    CDapRoutines routines;
    routines.Add(Type::Control, 0, false);
    routines.Save();
    EXPECT_EQ(Int("GENERAL", "RC_Type0"), 5);
    EXPECT_NE(static_cast<int>(RoutineKind::Control), 5);
}

} // namespace
