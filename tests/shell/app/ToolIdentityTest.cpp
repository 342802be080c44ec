/*
 * Checks how tool entries get their keys and descriptions and how the Tools menu is put together.
 * The first test sends a list through SaveToolList and LoadToolList within one AppEnvironment, so
 * the texts are read from tools that came back from the settings. The second test uses no
 * settings: it fills a ToolMenuInput for each case and compares the names BuildToolList returns,
 * order included.
 */
#include "app_core/ToolIdentity.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
CToolIdentity Tool(const std::string& name, int type, int host)
{
    CToolIdentity tool;
    tool.m_strName = name;
    tool.m_nToolType = type;
    tool.m_nHostDevice = host;
    return tool;
}

std::vector<std::string> Names(const std::vector<CToolIdentity>& tools)
{
    std::vector<std::string> names;
    for (const CToolIdentity& t : tools)
        names.push_back(t.m_strName);
    return names;
}
} // namespace

TEST(ToolIdentity, KeyDescriptionAndSettingsRoundTrip)
{
    kivex_test::AppEnvironment env;
    std::vector<CToolIdentity> tools{Tool("Stim A", 2, 4), Tool("", 5, 3)};
    SaveToolList(tools);
    std::vector<CToolIdentity> loaded;
    LoadToolList(loaded);
    ASSERT_EQ(loaded.size(), 2u);
    // A key is the position in the list, the host device and the name, joined by underscores:
    // position 0 on host 4 gives "0_4_Stim A". An empty name leaves the last underscore in place.
    EXPECT_EQ(loaded[0].GetKey(), "0_4_Stim A");
    EXPECT_EQ(loaded[1].GetKey(), "1_3_");
    EXPECT_EQ(loaded[0].GetDescription(), "Stim A (Generic Stimulator  on PeakTech 1885)");
    EXPECT_EQ(loaded[1].GetDescription(), " (Pulse Stimulator  on Windows)");
    EXPECT_FALSE(env.App().HasErrorLog());
    // Type 9 has no description, so the text loses its bracketed type and an error is logged. The
    // log must be checked as empty before this call.
    EXPECT_EQ(Tool("x", 9, 1).GetDescription(), "x on DAP board)");
    EXPECT_TRUE(env.App().HasErrorLog());
}

TEST(ToolIdentity, ToolsMenuListsRunningDevicesToolsInOrder)
{
    const std::vector<CToolIdentity> configured{Tool("Win", 2, 3), Tool("PT", 4, 4), Tool("NI gen", 2, 2)};
    struct Case
    {
        const char* name;
        bool dap;
        bool ni;
        std::vector<int> running;
        std::vector<CToolIdentity> configured;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing runs", false, false, {}, configured, {}},
        {"two discriminators before configured tools",
         true,
         false,
         {1, 4},
         configured,
         {"Discriminator 1", "Discriminator 2", "PT"}},
        {"NI box without its own generic stimulator", false, true, {2}, {Tool("PT", 4, 4)}, {"NI USB Stimulator"}},
        {"a configured NI generic stimulator replaces the automatic entry",
         false,
         true,
         {2, 4},
         configured,
         {"PT", "NI gen"}},
    };
    for (const Case& c : cases)
    {
        ToolMenuInput input;
        input.dapRunning = c.dap;
        // Two of the three routines have type 3 and become Discriminator 1 and 2; the type 4
        // routine between them is passed over. The last field, 1, tells the second discriminator
        // from the first.
        input.dapRoutines = {{3, 0, 0, 0}, {4, 1, 0, 0}, {3, 2, 0, 1}};
        input.configured = c.configured;
        input.hasNiDevice = c.ni;
        input.isRunning = [&c](int host) {
            return std::find(c.running.begin(), c.running.end(), host) != c.running.end();
        };
        const std::vector<CToolIdentity> menu = BuildToolList(input);
        EXPECT_EQ(Names(menu), c.expected) << c.name;
        // The menu is empty when nothing runs, so menu[1] may be read just in the case that lists
        // discriminators.
        if (c.dap)
        {
            EXPECT_EQ(menu[1].m_routine[2], 0) << c.name;
            EXPECT_EQ(menu[1].m_routine[3], 1) << c.name;
            EXPECT_EQ(menu[1].GetKey(), "1_1_Discriminator 2") << c.name;
        }
    }
}
