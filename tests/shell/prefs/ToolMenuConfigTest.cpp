/*
 * Checks how CToolMenuConfig accepts names, edits its list and stores it. One test passes
 * candidate names through Add and compares the outcome with the boxes that the fixture's responder
 * caught. Another asks CheckToolNameText directly, without a list. The last plays scripted edits
 * on a list, calls Save, and reads the "MI_" keys back through the app's settings. Since each
 * table row builds its own list, rows do not depend on the ones before them.
 */
#include "shell/prefs/ToolMenuConfig.h"
#include "PrefsTestSupport.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/ToolNames.h"

namespace
{
using kivex_test::PrefsTest;
using ToolMenuConfigTest = PrefsTest;

// A refused name must leave the list at one tool and show one message; an accepted name must give
// two tools and no message. The rows also fix which message wins: "Discriminator 1_1" gets the
// numbered-name message, not the reserved one.
TEST_F(ToolMenuConfigTest, NewNamesKeepTheRuleOrShowItsMessage)
{
    struct Case
    {
        std::string name;
        const char* message; // nullptr: added
        // The name expected in the list after trimming. Refused rows are not compared with it and
        // leave it empty.
        std::string stored;
        // Goes to Add as its last argument. With false, "Pulse ?" gets the characters message,
        // while "a?b" with true gets the forbidden one.
        bool representable = true;
    };
    // The longest length accepted. The row with two spaces on both sides is 154 characters as
    // typed and still passes, so the limit applies after trimming; with "y" appended it is 151 and
    // refused.
    const std::string longest(150, 'x');
    // Near misses stand beside the refusals. "Pulse_12" ends in an underscore and digits and is
    // refused, but "Pulse_", "Pulse_2b" and "Pulse 2" pass. Taken and reserved names match
    // whatever their case, yet "Discriminator 2b" and "NI USB Stimulator 2" are free.
    const Case cases[] = {
        {"Pulse A", nullptr, "Pulse A"},
        {"  Pulse B\t ", nullptr, "Pulse B"},
        {longest, nullptr, longest},
        {"  " + longest + "  ", nullptr, longest},
        {"R\xE9sum\xE9 \xB5s", nullptr, "R\xE9sum\xE9 \xB5s"},
        {"Discriminator", nullptr, "Discriminator"},
        {"Discriminator 2b", nullptr, "Discriminator 2b"},
        {"NI USB Stimulator 2", nullptr, "NI USB Stimulator 2"},
        {"", IDS_TOOL_NAME_EMPTY, ""},
        {" \t ", IDS_TOOL_NAME_EMPTY, ""},
        {longest + "y", IDS_TOOL_NAME_TOO_LONG, ""},
        {"a\\b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a/b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a:b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a*b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a?b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a\"b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a'b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a<b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a>b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a|b", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"Sub/", IDS_TOOL_NAME_FORBIDDEN, ""},
        {"a\tb", IDS_TOOL_NAME_CHARACTERS, ""},
        {"a\nb", IDS_TOOL_NAME_CHARACTERS, ""},
        {"a\x7F", IDS_TOOL_NAME_CHARACTERS, ""},
        {"a\x81", IDS_TOOL_NAME_CHARACTERS, ""},
        {"Pulse ?", IDS_TOOL_NAME_CHARACTERS, "", false}, // a character Windows-1252 lacks became '?'
        {"existing", IDS_TOOL_NAME_TAKEN, ""},
        {" EXISTING ", IDS_TOOL_NAME_TAKEN, ""},
        {"Discriminator 1", IDS_TOOL_NAME_RESERVED, ""},
        {"discriminator 12", IDS_TOOL_NAME_RESERVED, ""},
        {"NI USB Stimulator", IDS_TOOL_NAME_RESERVED, ""},
        {"ni usb stimulator", IDS_TOOL_NAME_RESERVED, ""},
        {"Discriminator 1_1", IDS_TOOL_NAME_NUMBERED, ""},
        {"Pulse_12", IDS_TOOL_NAME_NUMBERED, ""},
        {"Pulse_", nullptr, "Pulse_"},
        {"Pulse_2b", nullptr, "Pulse_2b"},
        {"Pulse 2", nullptr, "Pulse 2"},
    };
    for (const Case& c : cases)
    {
        // With a list shared between rows, names added by earlier rows could make later ones count
        // as taken.
        CToolMenuConfig config;
        ASSERT_TRUE(config.Add("Existing", ToolType::PulseStimulator, 1));
        m_boxes.Clear();
        const bool added = config.Add(c.name, ToolType::GenericStimulator, 2, c.representable);
        EXPECT_EQ(added, c.message == nullptr) << c.name;
        if (c.message)
        {
            // Comparing the whole vector also fails on a second box, so a name is reported once
            // even if it breaks several rules.
            EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{c.message}) << c.name;
            EXPECT_EQ(config.GetTools().size(), 1u) << c.name;
        }
        else
        {
            EXPECT_EQ(m_boxes.Count(), 0u) << c.name;
            // Must stop the test on failure, because the next line indexes the second tool.
            ASSERT_EQ(config.GetTools().size(), 2u) << c.name;
            EXPECT_EQ(config.GetTools()[1].m_strName, c.stored);
        }
    }
}

// Add refuses "Discriminator 1" and "NI USB Stimulator" as reserved, but the text check alone
// returns null for both. Forbidden characters and an empty name fail here as well.
TEST_F(ToolMenuConfigTest, StoredNamesAreCheckedOnlyByTheirText)
{
    // A stored name still loads; the menu's own entries pass.
    EXPECT_EQ(CheckToolNameText("Discriminator 1"), nullptr);
    EXPECT_EQ(CheckToolNameText("NI USB Stimulator"), nullptr);
    EXPECT_STREQ(CheckToolNameText("a/b"), IDS_TOOL_NAME_FORBIDDEN);
    EXPECT_STREQ(CheckToolNameText(""), IDS_TOOL_NAME_EMPTY);
}

// Each step is applied to the list, then the list is saved as OK would.
TEST_F(ToolMenuConfigTest, StepsGiveTheStoredKeys)
{
    enum class Op
    {
        Add,
        Delete,
        Up,
        Down,
    };
    struct Step
    {
        Op op;
        int arg;            // position, or host device for Add
        const char* name;   // for Add
        int selectionAfter; // what the page selects; ignored for Add
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> keys; // "name/host/type" per position
    };
    // The trailing 5 in the keys is the number stored for ToolType::PulseStimulator, the type
    // given to every Add below. Deleting position 1 of A, B, C returns 1, where C now stands;
    // deleting the last of A, B returns 0; deleting the only tool returns -1. A move that cannot
    // happen returns the position it was given.
    const Case cases[] = {
        {"adds keep their order",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Add, 4, "C", 0}},
         {"A/1/5", "B/2/5", "C/4/5"}},
        {"move up swaps with the one above",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Up, 1, "", 0}},
         {"B/2/5", "A/1/5"}},
        {"move up at the top does nothing",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Up, 0, "", 0}},
         {"A/1/5", "B/2/5"}},
        {"move down at the bottom does nothing",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Down, 1, "", 1}},
         {"A/1/5", "B/2/5"}},
        {"move down swaps with the one below",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Add, 3, "C", 0}, {Op::Down, 0, "", 1}},
         {"B/2/5", "A/1/5", "C/3/5"}},
        {"delete in the middle selects the next",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Add, 3, "C", 0}, {Op::Delete, 1, "", 1}},
         {"A/1/5", "C/3/5"}},
        {"delete the last selects the new last",
         {{Op::Add, 1, "A", 0}, {Op::Add, 2, "B", 0}, {Op::Delete, 1, "", 0}},
         {"A/1/5"}},
        {"delete the only one selects nothing", {{Op::Add, 1, "A", 0}, {Op::Delete, 0, "", -1}}, {}},
        {"no selection changes nothing",
         {{Op::Add, 1, "A", 0}, {Op::Delete, -1, "", -1}, {Op::Up, -1, "", -1}, {Op::Down, -1, "", -1}},
         {"A/1/5"}},
    };
    for (const Case& c : cases)
    {
        kivex_test::AppEnvironment env;
        // A longer list stored before: its keys beyond the new count stay, only "MI_Num" limits the list.
        CToolMenuConfig before;
        // Four old entries are one more than the longest list in the table, so position 3 is not
        // overwritten by any case.
        for (const char* name : {"Old0", "Old1", "Old2", "Old3"})
            before.Add(name, ToolType::NullStimulator, 3);
        before.Save();
        // Starts empty instead of picking up the four tools just saved: the case with a single add
        // expects "MI_Num" to be 1.
        CToolMenuConfig config;
        for (const Step& step : c.steps)
        {
            switch (step.op)
            {
            case Op::Add: ASSERT_TRUE(config.Add(step.name, ToolType::PulseStimulator, step.arg)); break;
            case Op::Delete: EXPECT_EQ(config.Delete(step.arg), step.selectionAfter) << c.what; break;
            case Op::Up: EXPECT_EQ(config.MoveUp(step.arg), step.selectionAfter) << c.what; break;
            case Op::Down: EXPECT_EQ(config.MoveDown(step.arg), step.selectionAfter) << c.what; break;
            }
        }
        config.Save();
        CKivexApp& app = env.App();
        // A wrong count ends the test here, before positions are compared.
        ASSERT_EQ(app.GetSettingInt("GENERAL", "MI_Num", -1), static_cast<int>(c.keys.size())) << c.what;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
        {
            const std::string n = std::to_string(i);
            // Joins the three stored values in the table's form, for example "A", 1 and 5 into
            // "A/1/5". The defaults "?" and -1 make a missing key visible in the failure text.
            const std::string key = app.GetSettingString("GENERAL", "MI_Name" + n, "?") + "/" +
                                    std::to_string(app.GetSettingInt("GENERAL", "MI_HostDevice" + n, -1)) + "/" +
                                    std::to_string(app.GetSettingInt("GENERAL", "MI_ToolType" + n, -1));
            EXPECT_EQ(key, c.keys[i]) << c.what << " position " << i;
        }
        EXPECT_EQ(app.GetSettingString("GENERAL", "MI_Name3", "?"), "Old3") << c.what;
    }
}

} // namespace
