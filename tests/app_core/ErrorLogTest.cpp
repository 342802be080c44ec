/*
 * Drives the internal error reports of CKivexApp and reads back what they leave behind. A report
 * is formatted as one line that goes both to a log file in the Log folder of the home and to a
 * ring of 20 numbered slots in the "Debug" section. At exit the app names the file in a box and
 * opens its folder. A test that passes a RecordingUi to SetUi sets it back to null at its end,
 * because the ui is declared after the environment and so is destroyed while the app still exists.
 */
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using kivex_test::AppEnvironment;

namespace
{
// Records what the services ask of the windows side.
class RecordingUi : public IKivexAppUi
{
public:
    void ShowStatusBox(const std::string& text, int x, int y) override { statusTexts.push_back(text); }
    void HideStatusBox() override {}
    // Reports success and keeps the text, so a test can compare what was copied with what the
    // message box showed.
    bool CopyTextToClipboard(const std::string& text) override
    {
        clipboard = text;
        return true;
    }
    bool GetClipboardText(std::string& text) override
    {
        text = clipboard;
        return true;
    }
    void OpenFolder(const std::string& folder) override { openedFolders.push_back(folder); }

    std::vector<std::string> statusTexts;
    std::string clipboard;
    std::vector<std::string> openedFolders;
};

// With the error code a Log folder that cannot be opened gives an empty list instead of an
// exception, so "no file" can be checked whether or not the folder exists. The order of the
// entries is unspecified, so check the size before using an index.
std::vector<std::filesystem::path> LogFiles(const std::string& home)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/Log", ec))
        files.push_back(entry.path());
    return files;
}

// Slot numbers start at 1 and are written with two digits, so slot 1 is read from "Assertion #01".
// The default "<missing>" tells a slot that was never written from one that was cleared to an
// empty text.
std::string Slot(CKivexApp& app, int slot)
{
    char key[32];
    std::snprintf(key, sizeof key, "Assertion #%02d", slot);
    return app.GetSettingString("Debug", key, "<missing>");
}
} // namespace

// An ordinary settings write is not a report: after it the exit report must still raise no box and
// open no folder.
TEST(ErrorLog, ARunWithoutReportsLeavesNoFileAndNoExitReport)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    RecordingUi ui;
    env.App().SetUi(&ui);
    env.App().WriteSettingInt("GENERAL", "Line1", 1);
    env.App().ReportErrorLogAtExit();
    EXPECT_TRUE(LogFiles(env.Home()).empty());
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(ui.openedFolders.empty());
    env.App().SetUi(nullptr);
}

TEST(ErrorLog, AReportWritesOneLineToTheLogAndTheSameTextToTheRing)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    // The file name is written as text, never used as a format.
    EXPECT_TRUE(app.LogAssertion("src/%s%d Unit.cpp", 42));
    const std::vector<std::filesystem::path> files = LogFiles(env.Home());
    ASSERT_EQ(files.size(), 1u);
    // The name is a time stamp to the second, with hyphens where a time would have colons.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)")));
    EXPECT_EQ(files[0].string(), app.GetErrorLogPath());
    // The time may be negative, and the %s%d of the file name must come through with nothing put
    // in its place.
    const std::regex line(R"(Kivex Time: -?\d+\.\d  \(src/%s%d Unit\.cpp Line: 42\) [A-Z][a-z]+day, [A-Z][a-z]+ )"
                          R"(\d{1,2}, \d{4} \d\d:\d\d:\d\d)");
    const std::string log = kivex_test::ReadFile(files[0].string());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    // regex_match needs the whole text to match, so the line end is cut off first. The slot holds
    // the same line without a line end.
    EXPECT_TRUE(std::regex_match(log.substr(0, log.size() - 1), line)) << log;
    EXPECT_TRUE(std::regex_match(Slot(app, 1), line)) << Slot(app, 1);
    // "Number" is the slot written last, not a count of all reports.
    EXPECT_EQ(app.GetSettingInt("Debug", "Number", 0), 1);
}

TEST(ErrorLog, AReportNamesItsSourceFileWithinTheSourceTree)
{
    AppEnvironment env;
    KVX_INTERNAL_ERROR();
    // The opening bracket is part of the text looked for, so a path with anything in front of
    // tests/ would fail.
    EXPECT_NE(Slot(env.App(), 1).find("(tests/app_core/ErrorLogTest.cpp Line: "), std::string::npos)
        << Slot(env.App(), 1);
}

// Locals are destroyed in reverse order: the app goes first, then both variables are restored,
// then the folder is removed. The space and the dot in the folder name must survive in the path.
TEST(ErrorLog, TheLogStaysInTheInstallFoldersLogFolderAsItIsNamed)
{
    kivex_test::TempDir dir;
    kivex_test::ScopedEnv home("KIVEX_HOME", dir / "Kivex 8.0");
    kivex_test::ScopedEnv config("KIVEX_CONFIG_DIR", dir / "config");
    CKivexApp app;
    EXPECT_EQ(std::filesystem::path(app.GetErrorLogPath()).parent_path(), dir.Path() / "Kivex 8.0" / "Log");
    // Nothing has been reported yet, so the folder exists before the first log line.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "Kivex 8.0" / "Log"));
}

TEST(ErrorLog, AnOverlongReportIsCutAndKeepsItsLineEnd)
{
    AppEnvironment env;
    const std::string longName(2000, 'n');
    env.App().LogAssertion(longName.c_str(), 1);
    env.App().LogAssertion("short.cpp", 2);
    const std::string log = kivex_test::ReadFile(env.App().GetErrorLogPath());
    const std::size_t firstEnd = log.find('\n');
    // find gives an index from 0, so 998 means 998 characters before the line end. Had the cut
    // taken the line end as well, the second report would run on in the same line and the index
    // would be larger.
    EXPECT_EQ(firstEnd, 998u) << "999 characters with the line end";
    EXPECT_NE(log.find("(short.cpp Line: 2)", firstEnd), std::string::npos);
    EXPECT_EQ(Slot(env.App(), 1).size(), 998u);
}

TEST(ErrorLog, TheRingKeepsTheLast20AndViewShowsThemOldestFirst)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    RecordingUi ui;
    CKivexApp& app = env.App();
    app.SetUi(&ui);
    for (int line = 1; line <= 21; ++line)
        app.LogAssertion("ring.cpp", line);
    EXPECT_EQ(app.GetSettingInt("Debug", "Number", 0), 1);
    EXPECT_NE(Slot(app, 1).find("Line: 21)"), std::string::npos);
    EXPECT_NE(Slot(app, 2).find("Line: 2)"), std::string::npos);

    app.ViewErrorRing();
    std::regex lineNumber(R"(Line: (\d+)\))");
    std::vector<int> order;
    for (std::sregex_iterator it(ui.clipboard.begin(), ui.clipboard.end(), lineNumber), end; it != end; ++it)
        order.push_back(std::stoi((*it)[1]));
    std::vector<int> expected;
    for (int line = 2; line <= 21; ++line)
        expected.push_back(line);
    EXPECT_EQ(order, expected);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error Log Copied to Clipboard\n" + ui.clipboard);
    EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONINFORMATION);

    // Clearing empties the slots but keeps the ring's position.
    app.ClearErrorRing();
    boxes.Clear();
    app.ViewErrorRing();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No errors"});
    app.LogAssertion("ring.cpp", 99);
    // The position was still 1 after clearing, so the next report goes to slot 2 and not to slot
    // 1.
    EXPECT_NE(Slot(app, 2).find("Line: 99)"), std::string::npos);
    EXPECT_EQ(Slot(app, 1), "");
    app.SetUi(nullptr);
}

TEST(ErrorLog, PastTheWrapSizeTheNextLineOverwritesTheStartInPlace)
{
    struct Case
    {
        const char* name;
        std::size_t before; // bytes already in the log
        bool wraps;
    };
    const Case cases[] = {{"at the limit", 100000, false}, {"beyond the limit", 100001, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AppEnvironment env;
        CKivexApp& app = env.App();
        // WriteErrorLog takes its text without the cut that LogAssertion makes, so one call fills
        // the log to the exact size.
        app.WriteErrorLog(std::string(c.before - 1, 'o') + "\n");
        app.WriteErrorLog("new\n");
        const std::string log = kivex_test::ReadFile(app.GetErrorLogPath());
        // The size before the write decides. At 100000 bytes the line is appended, giving 100004;
        // at 100001 it replaces the first four bytes and the size stays.
        if (c.wraps)
        {
            EXPECT_EQ(log.size(), c.before);
            // The "o" after the new line is left over from the old text: the file is overwritten
            // in place, not truncated.
            EXPECT_EQ(log.substr(0, 5), "new\no");
        }
        else
        {
            EXPECT_EQ(log.size(), c.before + 4);
            EXPECT_EQ(log.substr(log.size() - 4), "new\n");
        }
    }
}

TEST(ErrorLog, AtExitTheUserLearnsWhereTheLogIsAndItsFolderOpens)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    RecordingUi ui;
    CKivexApp& app = env.App();
    app.SetUi(&ui);
    app.LogAssertion("exit.cpp", 7);
    // The path is read before the exit report, after which the app no longer has a log.
    const std::string path = app.GetErrorLogPath();
    app.ReportErrorLogAtExit();
    EXPECT_FALSE(app.HasErrorLog());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Internal errors were logged during the run.\nPlease send the file: \n" + path +
                                    "\nto " KIVEX_TEST_SUPPORT_ADDRESS ".\n\nPress OK to open the folder containing "
                                    "this file.");
    EXPECT_EQ(ui.openedFolders, std::vector<std::string>{env.Home() + "/Log"});
    // A home outside ASCII is named as text.
    EXPECT_NE(CKivexApp::GetExitReportText("/home/jürgen/Log/e.txt").find("\n/home/j\xFCrgen/Log/e.txt\n"),
              std::string::npos);
    app.SetUi(nullptr);
}

TEST(ErrorLog, ReportsFromSeveralThreadsNeverShareALineOrASlot)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&app, t] {
            for (int i = 0; i < 5; ++i)
                app.LogAssertion("thread.cpp", t * 100 + i);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string log = kivex_test::ReadFile(app.GetErrorLogPath());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 20);
    std::set<std::string> slots;
    // The text from the bracket on leaves out the leading time, so the slots must differ by what
    // was reported. A slot without a bracket would make substr throw and fail the test.
    for (int slot = 1; slot <= 20; ++slot)
        slots.insert(Slot(app, slot).substr(Slot(app, slot).find('(')));
    EXPECT_EQ(slots.size(), 20u);
}

// A recording that starts on another thread moves the time origin while a report is written: the log and the
// ring slot still tell one time.
TEST(ErrorLog, TheLogLineAndTheRingSlotAreOneText)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    std::atomic<bool> done{false};
    std::thread recordings([&] {
        // The origin jumps between 0 and -1e6 until the reports are done, so a time worked out
        // once for the log and again for the slot would differ visibly.
        for (double origin = 0.0; !done; origin = origin == 0.0 ? -1e6 : 0.0)
            app.SetTimeOrigin(origin);
    });
    for (int line = 1; line <= 20; ++line)
        app.LogAssertion("origin.cpp", line);
    // The flag must be set before the join, since the other thread loops until it sees it.
    done = true;
    recordings.join();
    std::istringstream log(kivex_test::ReadFile(app.GetErrorLogPath()));
    std::string text;
    // Twenty reports fill a fresh ring without wrapping, so line n of the log belongs to slot n.
    for (int slot = 1; slot <= 20 && std::getline(log, text); ++slot)
        EXPECT_EQ(text, Slot(app, slot));
}
