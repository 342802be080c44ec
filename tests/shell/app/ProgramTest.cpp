/*
 * Starts and ends the whole program inside the test process and checks the documents, boxes,
 * settings and devices that result. The environment comes first, then the box responder with its
 * queued answers, then the program, whose InitInstance does the start; settings written before it
 * are what the start finds. Further CKivexProgram objects play the second start: their
 * InitInstance returns false after they try to hand their file to the running program. The file is
 * opened from the running program's event loop, so tests wait for it with WaitFor. Where the disk
 * matters, the settings file is read through a separate RegistryStore.
 */
#include "AppFakes.h"

#include "app_core/KivexApp.h"
#include "devices/DapRoutineParams.h"
#include "platform/MessageBoxResponder.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"
#include "shell/ManualEventDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using kivex_test::ContentOf;
using kivex_test::FakeContentFactory;
using kivex_test::FakeHostDevice;

namespace
{
const char* kResetQuestion = "Kivex did not start normally last time.\nDo you wish to reset to Kivex default settings?";

// Tests declare the fixture before the program they start, so the program ends first, while the
// environment, the responder and the log its devices write to still exist.
struct ProgramFixture
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    std::vector<std::string> log;

    // Leaves the result of InitInstance unchecked; tests that depend on it call InitInstance
    // themselves. The returned pointer lets a test end the program early with reset(). An empty
    // name means that no file is given.
    std::unique_ptr<CKivexProgram> Start(const std::string& file = std::string())
    {
        auto program = std::make_unique<CKivexProgram>();
        program->SetContentFactory(FakeContentFactory());
        program->InitInstance(file);
        return program;
    }
    CKVXDoc* Live(CKivexProgram& program) { return program.GetDocuments()->GetLiveDocument(); }
};
} // namespace

TEST(Program, StartsWithTheLiveDocumentInDataTempAndMarksANormalStart)
{
    ProgramFixture f;
    auto program = f.Start();
    ASSERT_NE(program->GetMainFrame(), nullptr);
    CKVXDoc* live = f.Live(*program);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(std::filesystem::path(live->GetPathName()).parent_path(),
              std::filesystem::path(f.env.App().GetInstallFolder()) / "Data" / "Temp");
    EXPECT_EQ(program->GetMainFrame()->GetMdiArea()->subWindowList().size(), 1);
    // A start that finds 1 here does not offer the reset. The fallback of -1 tells a missing value
    // from a stored one.
    EXPECT_EQ(f.env.App().GetSettingInt("GENERAL", "NormalStartup", -1), 1);
    EXPECT_TRUE(std::filesystem::exists(f.env.App().GetInstallFolder() + "/niceding.wav"));
    EXPECT_EQ(f.boxes.Count(), 0u);
}

// A count in the settings sizes a loop or a list: a damaged one is reported in the error log and read as none,
// and the program starts.
TEST(Program, DamagedCountsInTheSettingsAreReportedAndIgnoredAtStart)
{
    ProgramFixture f;
    CKivexApp& app = f.env.App();
    struct Count
    {
        const char* section;
        const char* key;
        int value;
    };
    // The values break the range at both ends: the largest int would size a huge list, and -5 is
    // below zero.
    const Count counts[] = {{"GENERAL", "NumReaders", 2147483647},
                            {"GENERAL", "MI_Num", 2147483647},
                            {"Manual", "NumItems", -5},
                            {"GENERAL", "RC_Num", 2147483647}};
    for (const Count& c : counts)
        app.WriteSettingInt(c.section, c.key, c.value);
    auto program = f.Start();
    ASSERT_NE(program->GetMainFrame(), nullptr);
    // The start need not read each of these lists, so the menu, the manual event window and the
    // routine list are brought up as well before the log is examined.
    program->GetMainFrame()->BuildToolsMenu();
    EXPECT_TRUE(program->GetMainFrame()->GetToolList().empty());
    CManualEventDlg* manual = program->OpenManualEvents();
    ASSERT_NE(manual, nullptr);
    // Begins with one entry, so an empty list afterwards shows that loading cleared it and did not
    // just leave it alone.
    std::vector<CDapRoutineParams> routines{CDapRoutineParams{}};
    LoadDAPRoutineConfigs(routines);
    EXPECT_TRUE(routines.empty());
    program->CloseManualEventDlg(manual);

    std::ifstream log(app.GetErrorLogPath());
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    for (const Count& c : counts)
        EXPECT_NE(
            text.find(platform::FormatC("Setting %s %s = %d is not a count from 0 to", c.section, c.key, c.value)),
            std::string::npos)
            << text;
}

// The values one action writes reach the settings file together once the action is done, and the end of the
// program writes what still waits.
TEST(Program, TheSettingsOfAnActionAreWrittenAfterItAndAtTheEnd)
{
    ProgramFixture f;
    auto program = f.Start();
    CKivexApp& app = f.env.App();
    // Opens the file anew at each call and so sees what is on the disk, not the values the program
    // holds in memory. A key that isn't there gives nullopt.
    const auto stored = [&app](const char* key) {
        return platform::RegistryStore(app.GetRegistry().GetFile()).GetDword("Browser", key);
    };
    app.WriteSettingInt("Browser", "Left", 10);
    app.WriteSettingInt("Browser", "Top", 20);
    // No event loop has run since the two writes, so nothing may have reached the file yet.
    EXPECT_EQ(stored("Left"), std::nullopt);
    // Waits for the value written last; the first one must then be there without further waiting,
    // since both go out together.
    EXPECT_TRUE(kivex_test::WaitFor([&] { return stored("Top") == 20u; }));
    EXPECT_EQ(stored("Left"), 10u);

    app.WriteSettingInt("Browser", "Left", 11);
    // No events run between the write and the end of the program, so the ending itself has to
    // write the 11.
    program.reset();
    EXPECT_EQ(stored("Left"), 11u);
}

// The reset deletes every setting: it is never the default answer (0: the user just presses Enter).
TEST(Program, AnAbnormalStartOffersTheResetAndNoKeepsEverySetting)
{
    // With 0 no answer is queued and the box's default button decides, which has to give the same
    // result as No.
    for (int given : {IDNO, IDYES, 0})
    {
        const int answer = given == 0 ? IDNO : given;
        ProgramFixture f;
        CKivexApp& app = f.env.App();
        // The state an unfinished start leaves behind: the mark is set to 1 once a start has
        // succeeded.
        app.WriteSettingInt("GENERAL", "NormalStartup", 0);
        app.WriteSettingString("KVX", "LastKVXDir", "/data");
        if (given != 0)
            f.boxes.Answer(given);
        auto program = f.Start();
        // At least one, because Yes brings a second box that announces the reset.
        ASSERT_GE(f.boxes.Count(), 1u);
        EXPECT_EQ(f.boxes.Texts()[0], kResetQuestion);
        // The mask picks out the bits that name the default button; the second button of a Yes/No
        // box is No.
        EXPECT_EQ(f.boxes.Boxes()[0].flags & MB_DEFMASK, MB_DEFBUTTON2);
        // Compares two truths: the folder is still "/data" exactly when the answer was No. After a
        // reset the fallback "gone" comes back and both sides are false.
        EXPECT_EQ(app.GetSettingString("KVX", "LastKVXDir", "gone") == "/data", answer == IDNO) << answer;
        EXPECT_EQ(program->WasReset(), answer == IDYES);
        if (answer == IDYES)
        {
            EXPECT_EQ(f.boxes.Texts().at(1),
                      "Kivex has been reset to its default settings.\nPless OK to set your preferences.");
        }
        // Either answer ends in a normal start, so the question does not come again next time.
        EXPECT_EQ(app.GetSettingInt("GENERAL", "NormalStartup", -1), 1);
    }
}

TEST(Program, AResetRequestedFromThePreferencesAsksNothing)
{
    ProgramFixture f;
    f.env.App().WriteSettingInt("GENERAL", "Reset Registry", 1);
    auto program = f.Start();
    EXPECT_TRUE(program->WasReset());
    // The request must not outlast the start that carried it out, or the next one would reset
    // again. Reading 0 covers both a cleared and a deleted value.
    EXPECT_EQ(f.env.App().GetSettingInt("GENERAL", "Reset Registry", 0), 0);
    // Comparing the whole list shows that the announcement was the one box and no question came
    // before it.
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{
                                   "Kivex has been reset to its default settings.\nPless OK to set your preferences."});
}

TEST(Program, DevicesStartInOrderBeforeTheMainWindowAndStopAtExit)
{
    ProgramFixture f;
    CKivexApp& app = f.env.App();
    app.SetHostDeviceFactory([&f](int type) -> IKivexHostDevice* {
        // Each fake fails its first start and succeeds on a second, so a device shows one box, and
        // Yes to it is enough to get the device running.
        return new FakeHostDevice(type == 1 ? "DAP" : type == 2 ? "NI DAQ" : "PeakTech 1885", &f.log, 1);
    });
    for (const char* key : {"UseDap", "UsePeakTech", "UseNIDAQ"})
        app.WriteSettingInt("GENERAL", key, 1);
    // Answers are used up in the order the boxes appear, so they follow the start order NI DAQ,
    // PeakTech, DAP and not the order of the settings above.
    f.boxes.Answer(IDNO);  // NI box: give up
    f.boxes.Answer(IDYES); // PeakTech: retry
    f.boxes.Answer(IDNO);  // DAP: give up
    auto program = f.Start();
    EXPECT_EQ(f.log,
              (std::vector<std::string>{"start NI DAQ", "start PeakTech 1885", "start PeakTech 1885", "start DAP"}));
    ASSERT_EQ(f.boxes.Count(), 3u);
    EXPECT_EQ(f.boxes.Texts()[2], "Unable to start the DAP device.\nRetry?");
    // Drops the starts, so that the next comparison sees just what the exit adds.
    f.log.clear();
    program->ExitInstance();
    // The stop order is not the start order reversed, and the two devices that were given up are
    // stopped too.
    EXPECT_EQ(f.log, (std::vector<std::string>{"stop DAP", "stop NI DAQ", "stop PeakTech 1885"}));
}

TEST(Program, ASecondStartHandsItsFileToTheRunningProgram)
{
    ProgramFixture f;
    auto running = f.Start();
    const std::string file = f.env.Dir() / "recorded.kvx";
    kivex_test::WriteFile(file, "|F2|F2|1.25\n");

    CKivexProgram second;
    second.SetContentFactory(FakeContentFactory());
    // False tells the caller to end: the file went to the running program, and this one has made
    // no main window.
    EXPECT_FALSE(second.InitInstance(file));
    EXPECT_EQ(second.GetMainFrame(), nullptr);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return running->GetDocuments()->GetDocuments().size() == 2; }));
    // The live document is entry 0, so the file handed over is entry 1.
    auto* opened = static_cast<CKVXDoc*>(running->GetDocuments()->GetDocuments()[1]);
    EXPECT_EQ(opened->GetPathName(), file);
    EXPECT_FALSE(opened->IsLive());
    // Opening a recorded file must not take the place of the live document as the current
    // experiment.
    EXPECT_EQ(f.env.App().GetCurrentExperimentDoc(), f.Live(*running));
}

namespace
{
// Boxes that stay up for a moment, as a user reads them: their event loop runs meanwhile.
class ReadingResponder : public platform::MessageBoxResponder
{
public:
    // Runs once, at the first box shown after it is set.
    std::function<void()> m_whileShown;
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        if (m_whileShown)
            std::exchange(m_whileShown, nullptr)();
        // Timers and socket traffic of the running program are handled during these 200 ms, as
        // they would be under a real modal box.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        // The box is recorded and answered after the wait, so a count that has gone up means the
        // box is already over.
        return MessageBoxResponder::Show(text, flags, caption);
    }
};

// Plays a second start that tries to pass the file on and then ends. The file need not be open yet
// when this returns, so callers wait for the result. InitInstance is also false when the hand-over
// fails, which a test has to tell from the boxes or the documents.
void HandOver(const std::string& file)
{
    CKivexProgram second;
    second.SetContentFactory(FakeContentFactory());
    EXPECT_FALSE(second.InitInstance(file));
}

// Paths of the documents other than the live one, in the order they were opened. The cast relies
// on the documents here being CKVXDoc objects.
std::vector<std::string> OpenedFiles(CKivexProgram& program)
{
    std::vector<std::string> paths;
    for (IExperimentDocument* document : program.GetDocuments()->GetDocuments())
        if (!document->IsLive())
            paths.push_back(static_cast<CKVXDoc*>(document)->GetPathName());
    return paths;
}
} // namespace

TEST(Program, AHandOverWhoseOpenShowsABoxLeavesTheRunningProgramWhole)
{
    kivex_test::AppEnvironment env;
    ReadingResponder boxes;
    auto running = std::make_unique<CKivexProgram>();
    running->SetContentFactory(FakeContentFactory());
    ASSERT_TRUE(running->InitInstance(""));
    // A name in another script goes over as the system spells it ("с" holds a byte Windows-1252 lacks).
    const std::string good = env.Dir() / "Пёс Müll.kvx";
    kivex_test::WriteFile(good, "|F2|F2|1.25\n");

    HandOver(env.Dir() / "missing.kvx");
    // The first file fails to open with a box, whose event loop runs inside the handling of the
    // hand-over. The second file shows that the program still receives after that.
    ASSERT_TRUE(kivex_test::WaitFor([&] { return boxes.Count() == 1; }));
    HandOver(good);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return OpenedFiles(*running).size() == 1; }));
    // The path has to come back byte for byte, so a character lost on the way would fail here.
    EXPECT_EQ(OpenedFiles(*running), std::vector<std::string>{good});
    EXPECT_NE(boxes.Texts()[0].find("missing.kvx"), std::string::npos);
    EXPECT_NE(running->GetDocuments()->GetLiveDocument(), nullptr);
}

TEST(Program, RelativeNamesCountFromTheFolderOfTheStartThatGaveThem)
{
    ProgramFixture f;
    const std::filesystem::path elsewhere = std::filesystem::temp_directory_path();
    kivex_test::WriteFile(f.env.Dir() / "first.kvx", "|F2|F2|1.25\n");
    kivex_test::WriteFile(f.env.Dir() / "second.kvx", "|F3|F3|2.5\n");
    // The current folder belongs to the whole process, so both programs in this test share it, and
    // it is set before each start to stand for that start's own folder.
    std::filesystem::current_path(f.env.Dir().Path());
    auto running = f.Start("first.kvx");
    // The second start is made in the data folder; the running program works elsewhere by the time it reads.
    std::filesystem::current_path(f.env.Dir().Path());
    HandOver("./second.kvx");
    // The name must have been completed by the second start: looked up from here, "./second.kvx"
    // would not be the file in the data folder.
    std::filesystem::current_path(elsewhere);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return OpenedFiles(*running).size() == 2; })) << f.boxes.Count();
    // Both names come out as full paths, the second without its "./".
    EXPECT_EQ(OpenedFiles(*running), (std::vector<std::string>{f.env.Dir() / "first.kvx", f.env.Dir() / "second.kvx"}));
    EXPECT_EQ(f.boxes.Count(), 0u);
}

// A kill while the file of the command line is opened (an older file can take minutes to convert) is no failed
// start: the start is marked done on the disk before the file is opened.
TEST(Program, OpeningTheFileOfTheCommandLineIsNotPartOfTheStart)
{
    kivex_test::AppEnvironment env;
    ReadingResponder boxes;
    std::optional<std::uint32_t> onDiskDuringOpen;
    // Set before InitInstance, because the box for the missing file appears inside that call. It
    // reads the mark from the disk at just that moment, which is what a kill would leave.
    boxes.m_whileShown = [&] {
        onDiskDuringOpen =
            platform::RegistryStore(env.App().GetRegistry().GetFile()).GetDword("GENERAL", "NormalStartup");
    };
    CKivexProgram program;
    program.SetContentFactory(FakeContentFactory());
    // True although the file can't be opened: a bad file on the command line does not make the
    // start fail.
    ASSERT_TRUE(program.InitInstance(env.Dir() / "missing.kvx")); // its open shows a box
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("missing.kvx"), std::string::npos);
    // If the mark had not been written yet, this would be nullopt or another value and the
    // comparison would fail.
    EXPECT_EQ(onDiskDuringOpen, 1u);
}

// After a crash the next start names the file the live recording was last autosaved into and opens it on Yes; a
// clean end leaves nothing to name.
TEST(Program, AfterAnUncleanEndTheStartNamesTheLastAutosavedCopy)
{
    ProgramFixture f;
    CKivexApp& app = f.env.App();
    std::string autosaved;
    {
        auto first = f.Start();
        autosaved = f.Live(*first)->GetPathName();
        EXPECT_EQ(app.GetSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, ""), autosaved);
    }
    // The fallback "none" shows that an empty value is stored, not that the setting is missing.
    EXPECT_EQ(app.GetSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, "none"), "");
    kivex_test::WriteFile(autosaved, "|F2|F2|1.25\n");
    // A full start and end with the copy lying there: the file alone, without the setting naming
    // it, must not raise the question.
    f.Start().reset();
    EXPECT_EQ(f.boxes.Count(), 0u);

    // What a kill -9 leaves: the setting of the run that never reached its end.
    app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, autosaved);
    f.boxes.Answer(IDYES);
    auto next = f.Start();
    ASSERT_EQ(f.boxes.Count(), 1u);
    EXPECT_NE(f.boxes.Texts()[0].find("did not end normally"), std::string::npos);
    // The line breaks around the path check that it stands on a line of its own, complete.
    EXPECT_NE(f.boxes.Texts()[0].find("\n" + autosaved + "\n"), std::string::npos) << f.boxes.Texts()[0];
    EXPECT_EQ(OpenedFiles(*next), std::vector<std::string>{autosaved});
    // The new recording needs a file of its own, or its autosaves would overwrite the copy just
    // recovered.
    EXPECT_NE(f.Live(*next)->GetPathName(), autosaved);
    // The setting now names the new recording, ready for the next unclean end.
    EXPECT_EQ(app.GetSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, ""), f.Live(*next)->GetPathName());
}

TEST(Program, AFileHandedOverDuringTheStartOpensOnceTheProgramHasStarted)
{
    kivex_test::AppEnvironment env;
    ReadingResponder boxes;
    env.App().WriteSettingInt("GENERAL", "NormalStartup", 0); // the start asks about a reset
    const std::string file = env.Dir() / "recorded.kvx";
    kivex_test::WriteFile(file, "|F2|F2|1.25\n");
    boxes.Answer(IDNO);
    // The second start happens while InitInstance is still waiting in the reset question, so the
    // program has to be listening by then and keep the file until it has started.
    boxes.m_whileShown = [&] { HandOver(file); };
    auto running = std::make_unique<CKivexProgram>();
    running->SetContentFactory(FakeContentFactory());
    ASSERT_TRUE(running->InitInstance(""));
    // The one box is the reset question; opening the file added none.
    ASSERT_EQ(boxes.Count(), 1u);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return OpenedFiles(*running).size() == 1; }));
    EXPECT_EQ(OpenedFiles(*running), std::vector<std::string>{file});
}

TEST(Program, FunctionAndAltKeysStoreMarksInTheLiveDocument)
{
    ProgramFixture f;
    auto program = f.Start();
    QWidget* frame = program->GetMainFrame();
    // Sends press and release straight to the main window. sendEvent returns after the event is
    // handled and does not take ownership, so the events can live on the stack.
    auto press = [frame](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(frame, &down);
        QApplication::sendEvent(frame, &up);
    };
    press(Qt::Key_F1, Qt::NoModifier);
    press(Qt::Key_F2, Qt::NoModifier);
    press(Qt::Key_A, Qt::AltModifier);
    const auto& elements = ContentOf(*f.Live(*program)).m_elements;
    // Three presses give two marks: F1 stores nothing.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].stream, "F2");
    EXPECT_EQ(elements[0].text, "F2");
    EXPECT_EQ(elements[1].stream, "Alt+A");
    // An empty folder name is the root folder.
    EXPECT_EQ(elements[1].folder, "");
}

TEST(Program, TheHandOverSocketIsTheUsersAloneAndAnOpenRuntimeFolderIsNotUsed)
{
    {
        ProgramFixture f;
        auto program = f.Start();
        // The server name is the path of the socket file, so its rights can be read like those of
        // a file.
        const auto mode = std::filesystem::status(CKivexProgram::ServerName()).permissions();
        EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }
    ProgramFixture f;
    const std::filesystem::path open = f.env.Dir() / "shared";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    // Has to be set before the start, which picks the folder for its socket. As it is declared
    // before the program, it also stays in force until the program has ended.
    kivex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", open);
    auto program = f.Start();
    ASSERT_NE(program->GetMainFrame(), nullptr);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{"The folder " + open.string() +
                                                        " is open to other users.\nKivex runs on, but cannot "
                                                        "receive files from a second start of Kivex."});
    // The refusal has to come before a socket is created there, so the folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(open));
}

// One program per settings folder, whatever happened to the runtime folder between the starts: a second start
// on the same settings ends, and says why when it cannot hand its file over.
TEST(Program, ASecondStartOnTheSameSettingsEndsAndSaysWhyItCouldNotHandItsFileOver)
{
    struct Case
    {
        const char* name;
        bool openForBoth; // else the second start finds another, private runtime folder
    };
    for (const Case& c : {Case{"a runtime folder open to others", true}, Case{"another runtime folder", false}})
    {
        SCOPED_TRACE(c.name);
        ProgramFixture f;
        const std::filesystem::path open = f.env.Dir() / "shared";
        std::filesystem::create_directory(open);
        std::filesystem::permissions(open, std::filesystem::perms::all);
        // Optional because the variable is set at different moments: before the first start in one
        // case, and between the two starts in the other.
        std::optional<kivex_test::ScopedEnv> runtime;
        if (c.openForBoth)
            runtime.emplace("XDG_RUNTIME_DIR", open);
        auto running = f.Start();
        ASSERT_NE(running->GetMainFrame(), nullptr);
        const std::filesystem::path other = f.env.Dir() / "other-run";
        std::filesystem::create_directory(other);
        // Replaces the rights the folder was created with, which may let others in. Otherwise this
        // folder could be refused as open too, and the two cases would test the same thing.
        std::filesystem::permissions(other, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        if (!c.openForBoth)
            runtime.emplace("XDG_RUNTIME_DIR", other);
        // In the open case the first start has already shown its own warning; without this the
        // count below would be 2.
        f.boxes.Clear();
        const std::string file = f.env.Dir() / "recorded.kvx";
        kivex_test::WriteFile(file, "|F2|F2|1.25\n");

        HandOver(file);
        ASSERT_EQ(f.boxes.Count(), 1u);
        const std::string settings = (f.env.Dir().Path() / "config").string();
        const std::string told = "Kivex is already running with the settings folder " + settings +
                                 ".\nIt could not be given the file " + file + ":\n";
        // Compares the beginning alone, because the reason after it differs between the cases; the
        // exact reason is checked for the open folder.
        EXPECT_EQ(f.boxes.Texts()[0].substr(0, told.size()), told);
        if (c.openForBoth)
        {
            EXPECT_EQ(f.boxes.Texts()[0], told + "The folder " + open.string() + " is open to other users.");
        }
        // The message must be true: the running program has not opened the file by some other way.
        EXPECT_TRUE(OpenedFiles(*running).empty());
    }
}

// An install folder the program cannot write in (here one beneath a file, which stops root too) is named at start
// with the system's reason; the program still starts.
TEST(Program, AnInstallFolderThatCannotBeWrittenIsNamedAtStart)
{
    ProgramFixture f;
    const std::filesystem::path file = f.env.Dir().Path() / "a-file";
    kivex_test::WriteFile(file.string(), "x");
    // Set after the fixture has built its environment and before the start. Creating a folder
    // below a regular file fails with "Not a directory", whatever the user's rights are.
    const kivex_test::ScopedEnv home("KIVEX_HOME", (file / "Kivex").string());
    auto program = f.Start();
    ASSERT_NE(program->GetMainFrame(), nullptr);
    // The failing folder may lead to more boxes later in the start, so just the first one is
    // fixed.
    ASSERT_GE(f.boxes.Count(), 1u);
    const std::string expected =
        "Kivex cannot write in its folder " + (file / "Kivex" / "Data").string() + ": Not a directory.";
    // With position 0, rfind matches at the very beginning or not at all, which leaves the rest of
    // the message open.
    EXPECT_EQ(f.boxes.Texts()[0].rfind(expected, 0), 0u) << f.boxes.Texts()[0];
}
