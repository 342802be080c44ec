/*
 * Checks the application services that other parts lean on: plot colours, folder creation, time
 * bases, event marks, derived folders and the clipboard. Most cases are rows of a table run
 * through one loop, with SCOPED_TRACE naming the row that failed. Tests that need an application
 * build their own, either through AppEnvironment or directly after setting environment variables.
 * The colour counter is the exception, as it lives as long as the process and carries over between
 * tests.
 */
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/VirtualKeys.h"
#include "app_core/Clipboard.h"
#include "app_core/DirectoryPath.h"
#include "app_core/EventMarks.h"
#include "app_core/PlotColors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using kivex_test::AppEnvironment;

TEST(PlotColors, TheTableOfTwelveNamedColours)
{
    struct Row
    {
        const char* name;
        int r, g, b;
    };
    const Row table[] = {
        {"Red", 255, 50, 50},          {"Blue", 100, 100, 255},       {"Green", 50, 255, 50},
        {"Yellow", 255, 255, 0},       {"Magenta", 255, 50, 255},     {"Cyan", 50, 255, 255},
        {"Pink", 255, 175, 255},       {"Light Blue", 175, 175, 255}, {"Light Green", 175, 255, 175},
        {"Light Yellow", 255, 255, 0}, {"Orange", 255, 127, 50},      {"Purple", 150, 100, 255},
    };
    // Stops the test on a wrong count, since the loop and the wrap check below both assume twelve
    // entries.
    ASSERT_EQ(GetNumPlotColors(), 12);
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(table[i].name);
        const COLORREF colour = GetPlotColor(i);
        EXPECT_EQ(GetRValue(colour), table[i].r);
        EXPECT_EQ(GetGValue(colour), table[i].g);
        EXPECT_EQ(GetBValue(colour), table[i].b);
        EXPECT_EQ(GetPlotColorName(i), table[i].name);
        EXPECT_EQ(GetPlotColor(i + 12), colour);
    }
    // Pins the byte order as well as the values: 255, 50, 50 is FF, 32, 32 in hex, with red in the
    // lowest byte.
    EXPECT_EQ(GetPlotColor(0), 0x003232FFu) << "0x00BBGGRR";
    EXPECT_EQ(GetPlotColorName(13), "Blue");
}

TEST(PlotColors, ANegativeIndexHandsOutTheNextColourOfTheCounter)
{
    // The counter is process-wide: each further request takes the next entry, wrapping after twelve.
    const COLORREF first = GetPlotColor(-1);
    // Other code in the process may already have moved the counter, so the test finds its place by
    // colour instead of assuming entry 0.
    int start = 0;
    while (start < 12 && GetPlotColor(start) != first)
        ++start;
    ASSERT_LT(start, 12);
    // Twelve more requests go once round the table. With a start of 10, i = 2 asks for index 12,
    // which wraps to entry 0, and i = 12 comes back to the first colour.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(GetPlotColor(-1), GetPlotColor(start + i)) << i;
}

TEST(PlotColors, ANegativeNameIndexIsReportedAndStillNamesAColour)
{
    AppEnvironment env;
    // Index -1 lands on the last of the twelve entries, and the error is still counted: the
    // setting read next would give its default 0 if nothing had been recorded.
    EXPECT_EQ(GetPlotColorName(-1), "Purple");
    EXPECT_EQ(env.App().GetSettingInt("Debug", "Number", 0), 1);
}

TEST(CreateDirectoryPath, CreatesTheFoldersOfAPathButNotItsFile)
{
    struct Case
    {
        const char* path;
        bool result;
        std::vector<const char*> folders; // expected to exist afterwards
        const char* absent;               // expected not to exist
    };
    // The trailing separator decides: without one the last part is taken as a file name and not
    // created, with one it is a folder. Both kinds of slash count. The last row fails because a
    // plain file stands where a folder is needed.
    const Case cases[] = {
        {"A/B/file.txt", true, {"A", "A/B"}, "A/B/file.txt"},
        {"C/D/", true, {"C", "C/D"}, nullptr},
        {"E\\F\\", true, {"E", "E/F"}, nullptr},
        {"blocker/sub/", false, {}, "blocker/sub"},
    };
    kivex_test::TempDir dir;
    kivex_test::WriteFile(dir / "blocker", "a file in the way");
    // Neither an empty path nor a bare file name has a folder to create, which counts as success.
    EXPECT_TRUE(CreateDirectoryPath(""));
    EXPECT_TRUE(CreateDirectoryPath("kivex-plain.txt"));
    EXPECT_FALSE(std::filesystem::exists("kivex-plain.txt"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateDirectoryPath(dir.Path().string() + "/" + c.path), c.result);
        for (const char* folder : c.folders)
            EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
        if (c.absent)
        {
            EXPECT_FALSE(std::filesystem::is_directory(dir / c.absent));
        }
    }
}

TEST(TimeBases, ExperimentTimeIsAbsoluteTimeUntilADocumentSetsItsOrigin)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    struct Step
    {
        const char* name;
        std::function<void()> action;
        double offset; // absolute minus experiment time
    };
    // Puts the origin five seconds back, so that experiment time reads about 5 while the document
    // is open.
    const double origin = app.GetAbsoluteTime() - 5.0;
    const Step steps[] = {
        {"no document yet", [] {}, 0.0},
        {"document created", [&] { app.SetTimeOrigin(origin); }, origin},
        {"document closed", [&] { app.ClearTimeOrigin(); }, 0.0},
    };
    // The steps share one application and run in order; the last one only means something after
    // the second has set an origin.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.action();
        // The clock moves between calls, so the experiment time is held between two absolute
        // readings instead of being compared for equality.
        const double before = app.GetAbsoluteTime();
        const double experiment = app.GetExperimentTime();
        const double after = app.GetAbsoluteTime();
        EXPECT_LE(before - step.offset, experiment);
        EXPECT_GE(after - step.offset, experiment);
    }
}

TEST(TimeBases, TheLocalTimeTextIsTheLongDateAndTimeForm)
{
    // Only the shape can be checked, as the text follows the clock: weekday, month name, a day of
    // one or two digits, year and 24-hour style time.
    EXPECT_TRUE(std::regex_match(CKivexApp::GetLocalTimeString(),
                                 std::regex(R"([A-Z][a-z]+day, [A-Z][a-z]+ \d{1,2}, \d{4} \d\d:\d\d:\d\d)")))
        << CKivexApp::GetLocalTimeString();
}

TEST(EventMarks, FunctionKeysAndAltKeysMakeMarksAndTheirKeyUpsAreConsumed)
{
    struct Case
    {
        KeyMessage message;
        UINT key;
        bool consumed;
        const char* mark;
    };
    // Plain keys make marks from F2 to F9 only, with F1 and F11 as the outer neighbours. With Alt,
    // the key code itself is used as the character: VK_F10 is 0x79, which is y, and VK_NUMPAD0 + 1
    // is 0x61, which is a. Alt+F4 and Alt+Space are left to the window, where they close it and
    // open its menu.
    const Case cases[] = {
        {KeyMessage::KeyDown, VK_F1, false, ""},
        {KeyMessage::KeyDown, VK_F2, true, "F2"},
        {KeyMessage::KeyUp, VK_F2, true, ""},
        {KeyMessage::KeyDown, VK_F10 - 1, true, "F9"},
        {KeyMessage::KeyDown, VK_F10 + 1, false, ""},
        {KeyMessage::KeyDown, 'A', false, ""},
        {KeyMessage::SysKeyDown, 'A', true, "Alt+A"},
        {KeyMessage::SysKeyUp, 'A', true, ""},
        {KeyMessage::SysKeyDown, '7', true, "Alt+7"},
        {KeyMessage::SysKeyDown, VK_F10, true, "Alt+y"},
        {KeyMessage::SysKeyDown, VK_F4, false, ""},
        {KeyMessage::SysKeyUp, VK_F4, false, ""},
        {KeyMessage::SysKeyDown, VK_NUMPAD0 + 1, true, "Alt+a"},
        {KeyMessage::SysKeyDown, VK_SPACE, false, ""},
        {KeyMessage::SysKeyDown, VK_MENU, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.message) << " key " << c.key);
        const EventMarkDecision decision = DecideEventMark(c.message, c.key);
        EXPECT_EQ(decision.consumed, c.consumed);
        EXPECT_EQ(decision.markText, c.mark);
    }
}

TEST(EventMarks, AStoredMarkTakesTheExperimentTimeAndSoundsTheCue)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    std::vector<std::string> cues;
    app.SetSoundCuePlayer([&](const std::string& file) { cues.push_back(file); });
    // No store has been set yet, so the mark has nowhere to go.
    EXPECT_FALSE(app.AddEventMark("F2")) << "no live document";
    bool documentOpen = false;
    std::vector<std::pair<std::string, double>> stored;
    // The store's result tells the application whether a document took the mark. It captures
    // documentOpen by reference, so the test can open the document later without setting a new
    // store.
    app.SetEventMarkStore([&](const std::string& text, double time) {
        if (documentOpen)
            stored.emplace_back(text, time);
        return documentOpen;
    });
    EXPECT_FALSE(app.AddEventMark("F2"));
    // A refused mark must stay silent, or the user would take it as recorded.
    EXPECT_TRUE(cues.empty());
    documentOpen = true;
    // With the origin 100 seconds back the mark should be stored near 100; the tolerance of one
    // second covers the time the test itself takes.
    app.SetTimeOrigin(app.GetAbsoluteTime() - 100.0);
    EXPECT_TRUE(app.AddEventMark("Alt+A"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, "Alt+A");
    EXPECT_NEAR(stored[0].second, 100.0, 1.0);
    // Exactly one cue for three attempts, as the first two were refused.
    EXPECT_EQ(cues, std::vector<std::string>{"niceding.wav"});
}

TEST(Folders, TheInstallFolderAndTheFoldersDerivedFromIt)
{
    kivex_test::TempDir dir;
    // The separator at the end is deliberate: the install folder must come back without it. Both
    // variables are set before the application is built, so they are in place whenever it reads
    // them.
    kivex_test::ScopedEnv home("KIVEX_HOME", dir / "Kivex/");
    kivex_test::ScopedEnv config("KIVEX_CONFIG_DIR", dir / "config");
    CKivexApp app;
    const std::string install = dir / "Kivex";
    EXPECT_EQ(app.GetInstallFolder(), install) << "no trailing separator";
    EXPECT_EQ(app.GetFormFolder(), install + "/FRM");
    app.SetFormFolder(install + "/Forms");
    EXPECT_EQ(app.GetFormFolder(), install + "/Forms");
    // With no data folder saved yet, the install folder is the fallback, this time with a
    // separator at its end.
    EXPECT_EQ(app.GetLastDataFolder(), install + "/");
    app.SetLastDataFolder(install + "/Data/AB/12");
    EXPECT_EQ(app.GetLastDataFolder(), install + "/Data/AB/12");
    // The setter also writes the setting, which is what lets a later run find the folder again.
    EXPECT_EQ(app.GetSettingString("KVX", "LastKVXDir", ""), install + "/Data/AB/12");
    EXPECT_EQ(CKivexApp::GetDocumentExtension(), ".kvx");
    EXPECT_FALSE(app.GetExeFolder().empty());
    // Ties the test to its own binary, which must be named app_core_tests and lie in the folder
    // reported.
    EXPECT_TRUE(std::filesystem::exists(app.GetExeFolder() + "/app_core_tests"));
    EXPECT_FALSE(CKivexApp::GetInstalledProductCode().empty());
}

TEST(Clipboard, WithoutAClipboardTheUserIsToldAndNothingIsRead)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CopyTextToClipboard("text");
    EXPECT_EQ(GetClipboardText(), "");
    // Two equal texts are expected, one from the copy and one from the read. The test needs a
    // setting where no clipboard can be opened.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(2, "Unable to open the clipboard."));
}
