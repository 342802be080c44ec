#include "AppFakes.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBoxResponder.h"
#include "platform/Text.h"
#include "run_data/ExperimentFile.h"
#include "run_data/KVXSubsetFilter.h"
#include "run_data/V7RunData.h"
#include "shell/RunDataContent.h"
#include "shell/StorageShortcuts.h"

#include <filesystem>
#include <gtest/gtest.h>

using kivex_test::AppEnvironment;
using kivex_test::ContentOf;
using kivex_test::FakeContentFactory;

namespace
{
const char* kRenameQuestion = "Do you wish to rename this run data before closing it?";
const char* kRawMessage =
    "You cannot overwrite a raw experimental data file.\nUse Save As to save this file with another name.";

struct DocFixture
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    std::optional<std::string> chosen;
    std::string proposed; // what the last save's dialog started from
    CKVXDoc::NameChooser Chooser()
    {
        return [this](const std::string& proposal) {
            proposed = proposal;
            return chosen;
        };
    }
    std::unique_ptr<CKVXDoc> Live()
    {
        auto doc = std::make_unique<CKVXDoc>(FakeContentFactory(), Chooser());
        doc->OnNewDocument();
        return doc;
    }
    std::string Temp() { return env.App().GetInstallFolder() + "/Data/Temp/"; }
};

bool IsWritable(const std::string& path)
{
    using std::filesystem::perms;
    return (std::filesystem::status(path).permissions() & perms::owner_write) != perms::none;
}
} // namespace

TEST(KVXDoc, TheLiveDocumentLivesInDataTempUnderItsCreationStamp)
{
    DocFixture f;
    auto first = f.Live();
    const std::string name = first->GetTemporaryFileName();
    ASSERT_EQ(name.size(), std::string("2026-12-16_05-10-53_00.kvx").size()) << name;
    EXPECT_EQ(name.substr(19), "_00.kvx");
    EXPECT_EQ(first->GetPathName(), f.Temp() + name);
    EXPECT_TRUE(first->IsLive());
    EXPECT_EQ(f.env.App().GetCurrentExperimentDoc(), first.get());
    EXPECT_EQ(first->GetTitle(), name);

    // A name that is taken moves the number on.
    kivex_test::WriteFile(first->GetPathName(), "recorded");
    CKVXDoc second(FakeContentFactory(), f.Chooser());
    second.m_creationTime = first->m_creationTime;
    EXPECT_EQ(second.GetTemporaryFileName(), name.substr(0, 19) + "_01.kvx");
}

TEST(KVXDoc, WithEveryTemporaryNameTakenNoEarlierRecordingIsOverwritten)
{
    DocFixture f;
    CKVXDoc probe(FakeContentFactory(), f.Chooser());
    const std::string stem = probe.GetTemporaryFileName().substr(0, 19);
    for (int i = 0; i < 100; ++i)
        kivex_test::WriteFile(f.Temp() + stem + platform::FormatC("_%02d.kvx", i), "recorded");

    CKVXDoc live(FakeContentFactory(), f.Chooser());
    live.m_creationTime = probe.m_creationTime;
    live.OnNewDocument();
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{"Unable to create temporary run file name"});
    EXPECT_EQ(live.GetPathName(), "");
    live.AddTextElement("", "F2", "F2", 1.0);
    live.OnAutosaveTimer(); // nowhere to autosave to
    EXPECT_EQ(kivex_test::ReadFile(f.Temp() + stem + "_99.kvx"), "recorded");

    // Closing asks; "No" cannot use a temporary name, so the user chooses one.
    f.chosen = f.env.Dir() / "kept.kvx";
    f.boxes.Answer(IDNO);
    live.SetClosingThroughFrame(true);
    EXPECT_TRUE(live.SaveModified());
    EXPECT_TRUE(std::filesystem::exists(*f.chosen));
    EXPECT_EQ(kivex_test::ReadFile(f.Temp() + stem + "_99.kvx"), "recorded");
}

// Save As during the session: the recording goes on under its new name, and its autosave copy leaves Data/Temp.
TEST(KVXDoc, SavingUnderANameDropsTheAutosaveCopy)
{
    DocFixture f;
    auto live = f.Live();
    live->AddTextElement("", "F3", "F3", 2.0);
    const std::string temp = live->GetPathName();
    live->OnAutosaveTimer();
    ASSERT_TRUE(std::filesystem::exists(temp));
    f.chosen = f.env.Dir() / "named";
    live->OnFileSaveAs();
    EXPECT_EQ(live->GetPathName(), f.env.Dir() / "named.kvx");
    EXPECT_TRUE(std::filesystem::exists(f.env.Dir() / "named.kvx"));
    EXPECT_FALSE(std::filesystem::exists(temp));

    // Further saves, autosaves included, go to the name; nothing comes back to Data/Temp.
    live->AddTextElement("", "F4", "F4", 3.0);
    live->OnAutosaveTimer();
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_NE(kivex_test::ReadFile(f.env.Dir() / "named.kvx").find("F4"), std::string::npos);
}

TEST(KVXDoc, TheRenameQuestionsThreeAnswers)
{
    struct Case
    {
        int answer;
        bool closes;
        bool tempKept;
        bool chosenWritten;
    };
    const Case cases[] = {{IDCANCEL, false, false, false}, {IDNO, true, true, false}, {IDYES, true, false, true}};
    for (const Case& c : cases)
    {
        DocFixture f;
        auto live = f.Live();
        live->AddTextElement("", "F3", "F3", 2.0);
        const std::string temp = live->GetPathName();
        live->OnAutosaveTimer();
        ASSERT_TRUE(std::filesystem::exists(temp));
        live->AddTextElement("", "F4", "F4", 3.0);
        f.chosen = f.env.Dir() / "named";
        f.boxes.Answer(c.answer);
        live->SetClosingThroughFrame(true);
        EXPECT_EQ(live->SaveModified(), c.closes) << c.answer;
        EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kRenameQuestion}) << c.answer;
        EXPECT_EQ(std::filesystem::exists(temp), c.tempKept || !c.closes) << c.answer;
        EXPECT_EQ(std::filesystem::exists(f.env.Dir() / "named.kvx"), c.chosenWritten) << c.answer;
        if (c.answer == IDNO)
        {
            EXPECT_EQ(kivex_test::ReadFile(temp).find("F4") != std::string::npos, true);
        }
    }
}

TEST(KVXDoc, AnEmptyLiveDocumentClosesWithoutAQuestionAndItsFileBecomesReadOnly)
{
    DocFixture f;
    auto live = f.Live();
    live->SetModifiedFlag(true);
    live->OnAutosaveTimer();
    live->SetClosingThroughFrame(true);
    EXPECT_TRUE(live->SaveModified());
    EXPECT_EQ(f.boxes.Count(), 0u);
    live->OnCloseDocument();
    StorageShortcuts().UnlockStorageShortcuts(); // the next live document would release them
    EXPECT_FALSE(IsWritable(live->GetPathName()));
    EXPECT_EQ(f.env.App().GetCurrentExperimentDoc(), nullptr);
}

TEST(KVXDoc, RecordedFilesRefuseToBeOverwrittenAndAutosavePassesThemOver)
{
    DocFixture f;
    auto live = f.Live();
    live->AddTextElement("Digital Triggers", "Digital Input 1", "", 1.5);
    const std::string recorded = f.env.Dir() / "run.kvx";
    ASSERT_TRUE(live->Save(recorded));

    CKVXDoc opened(FakeContentFactory(), f.Chooser());
    ASSERT_TRUE(opened.OnOpenDocument(recorded));
    EXPECT_FALSE(opened.IsLive());
    ASSERT_EQ(ContentOf(opened).m_elements.size(), 1u);
    EXPECT_EQ(ContentOf(opened).m_elements[0].stream, "Digital Input 1");
    const std::string before = kivex_test::ReadFile(recorded);

    opened.AddTextElement("", "Manual Events", "note", 4.0);
    opened.OnAutosaveTimer();
    EXPECT_EQ(f.boxes.Count(), 0u);
    EXPECT_EQ(kivex_test::ReadFile(recorded), before);

    // Ctrl+S: the message, then Save As; choosing its own name again is refused again.
    f.chosen = recorded;
    opened.OnFileSave();
    EXPECT_EQ(f.boxes.Texts(), (std::vector<std::string>{kRawMessage, kRawMessage}));
    EXPECT_EQ(kivex_test::ReadFile(recorded), before);
    EXPECT_TRUE(opened.IsModified());

    // Another name takes a copy that is no longer raw.
    f.chosen = f.env.Dir() / "copy";
    opened.OnFileSave();
    EXPECT_EQ(opened.GetPathName(), f.env.Dir() / "copy.kvx");
    EXPECT_FALSE(opened.IsRawData());
    EXPECT_FALSE(opened.IsModified());
}

namespace
{
// The raw-data flag stored in an experiment file.
bool StoredAsRaw(const std::string& path)
{
    CV7RunData runData("Root Folder");
    ExperimentTexts texts;
    std::string error;
    EXPECT_TRUE(LoadExperimentFile(path, runData, texts, error)) << error;
    return texts.m_bRawData;
}
} // namespace

// Copies of an opened recording are stored as not raw, but the document itself stays raw until a full save
// under another name has succeeded: after a subset or a failed Save As, Ctrl+S still refuses to overwrite it.
TEST(KVXDoc, AnOpenedRecordingStaysProtectedUntilASaveUnderAnotherNameSucceeds)
{
    DocFixture f;
    const std::string recorded = f.env.Dir() / "run.kvx";
    {
        CKVXDoc live(CRunDataContent::Factory(), f.Chooser());
        live.OnNewDocument();
        live.AddTextElement("", "Marks", "recorded", 1.0);
        ASSERT_TRUE(live.Save(recorded));
        live.OnCloseDocument();
        StorageShortcuts().UnlockStorageShortcuts();
    }
    ASSERT_TRUE(StoredAsRaw(recorded));
    const std::string before = kivex_test::ReadFile(recorded);
    CKVXDoc opened(CRunDataContent::Factory(), f.Chooser());
    ASSERT_TRUE(opened.OnOpenDocument(recorded));
    opened.AddTextElement("", "Marks", "edited", 2.0);

    f.chosen = f.env.Dir() / "part.kvx";
    const CKVXSubsetFilter everything;
    opened.OnFileSaveSubset(everything);
    ASSERT_TRUE(std::filesystem::exists(*f.chosen));
    EXPECT_FALSE(StoredAsRaw(*f.chosen));
    EXPECT_TRUE(opened.IsRawData());

    f.chosen = f.env.Dir() / "missing/copy.kvx";
    opened.OnFileSaveAs();
    ASSERT_EQ(f.boxes.Count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(*f.chosen));
    EXPECT_TRUE(opened.IsRawData());
    EXPECT_EQ(opened.GetPathName(), recorded);

    f.boxes.Clear();
    f.chosen = recorded;
    opened.OnFileSave();
    EXPECT_EQ(f.boxes.Texts(), (std::vector<std::string>{kRawMessage, kRawMessage}));
    EXPECT_EQ(kivex_test::ReadFile(recorded), before);

    f.chosen = f.env.Dir() / "copy.kvx";
    opened.OnFileSaveAs();
    EXPECT_EQ(opened.GetPathName(), *f.chosen);
    EXPECT_FALSE(opened.IsRawData());
    EXPECT_FALSE(StoredAsRaw(*f.chosen));
    EXPECT_EQ(kivex_test::ReadFile(recorded), before);
}

TEST(KVXDoc, SavingASubsetKeepsTheDocumentUnsavedAndAtItsPath)
{
    DocFixture f;
    auto live = f.Live();
    live->AddTextElement("", "F5", "F5", 1.0);
    const std::string temp = live->GetPathName();
    f.chosen = f.env.Dir() / "part.kvx";
    // The fake content never reads the filter; only its presence matters to the document.
    live->OnFileSaveSubset(CKVXSubsetFilter());
    EXPECT_TRUE(std::filesystem::exists(*f.chosen));
    EXPECT_TRUE(live->IsModified());
    EXPECT_EQ(live->GetPathName(), temp);
    live->SetClosingThroughFrame(true);
    f.boxes.Answer(IDCANCEL);
    EXPECT_FALSE(live->SaveModified());
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kRenameQuestion});
}

TEST(KVXDoc, LabNamesGetTheirFoldersAndSizeWarningsFollowTheSteps)
{
    DocFixture f;
    auto live = f.Live();
    live->AddTextElement("", "F6", "F6", 1.0);
    const std::string lab = f.env.App().GetInstallFolder() + "/Data/AB/AB01/AB01C02_0.KVX";
    f.chosen = lab;
    EXPECT_TRUE(live->DoSave(""));
    EXPECT_TRUE(std::filesystem::exists(lab));

    // A lab folder that cannot be made is named in a message with the reason, and the document stays as it was.
    const std::string data = f.env.App().GetInstallFolder() + "/Data";
    kivex_test::WriteFile(data + "/AC", "");
    std::filesystem::create_symlink(data + "/nowhere", data + "/AD");
    const std::string tooLong = data + "/" + std::string(300, 'x');
    live->AddTextElement("", "F7", "F7", 2.0);
    for (const std::string& folder : {data + "/AC/AC01", data + "/AD/AD01", tooLong})
    {
        SCOPED_TRACE(folder);
        f.boxes.Clear();
        f.chosen = folder + "/AC01C02_0.KVX";
        EXPECT_FALSE(live->DoSave(""));
        ASSERT_EQ(f.boxes.Texts().size(), 1u);
        EXPECT_EQ(f.boxes.Texts()[0].rfind("Kivex cannot make the folder " + folder + ": ", 0), 0u)
            << f.boxes.Texts()[0];
        EXPECT_EQ(live->GetPathName(), lab);
        EXPECT_TRUE(live->IsModified());
    }
    EXPECT_EQ(f.boxes.Texts()[0], "Kivex cannot make the folder " + tooLong + ": File name too long.");

    ContentOf(*live).m_size = 150'000'000;
    EXPECT_EQ(live->GetFileSizeText(), "The current file size is 150 MB\nLarge file sizes may disrupt protocol\n"
                                       "timing when they are being saved.");
    EXPECT_EQ(live->GetSizeWarningStep(), 50);
    live->CountSizeWarning();
    EXPECT_EQ(live->GetSizeWarningStep(), 75);
}

TEST(KVXDoc, ASaveNeverReplacesAReadOnlyFileAndRawFilesCompareAsTheFileSystemDoes)
{
    DocFixture f;
    // A closed recording: the program made its file read-only.
    auto first = f.Live();
    first->AddTextElement("", "F2", "F2", 1.0);
    first->OnAutosaveTimer();
    const std::string closed = first->GetPathName();
    first->OnCloseDocument();
    StorageShortcuts().UnlockStorageShortcuts();
    const std::string before = kivex_test::ReadFile(closed);

    auto live = f.Live();
    live->AddTextElement("", "F3", "F3", 2.0);
    f.chosen = closed;
    EXPECT_FALSE(live->DoSave(""));
    EXPECT_EQ(f.boxes.Texts(),
              std::vector<std::string>{closed + "\nThis file is read-only. Please use another file name."});
    EXPECT_EQ(kivex_test::ReadFile(closed), before);
    EXPECT_TRUE(live->IsModified());

    // An opened copy that is not raw, in a file made read-only: autosave passes it over without a box.
    const std::string copy = f.env.Dir() / "Run.kvx";
    ASSERT_TRUE(live->Save(copy));
    CKVXDoc opened(FakeContentFactory(), f.Chooser());
    ASSERT_TRUE(opened.OnOpenDocument(copy));
    opened.SetRawData(false);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    opened.AddTextElement("", "F4", "F4", 3.0);
    f.boxes.Clear();
    opened.OnAutosaveTimer();
    EXPECT_EQ(f.boxes.Count(), 0u);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

    // The raw rule: the same file under another spelling is refused, a name differing only in case is another
    // file.
    opened.SetRawData(true);
    const std::string sameFile = f.env.Dir() / "./Run.kvx";
    EXPECT_FALSE(opened.Save(sameFile));
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kRawMessage});
    EXPECT_TRUE(opened.Save(f.env.Dir() / "run.kvx"));
    EXPECT_EQ(opened.GetPathName(), f.env.Dir() / "run.kvx");
}

TEST(KVXDoc, TheCreationTimeKeepsItsFractionThroughOpeningAndSaving)
{
    DocFixture f;
    const std::string first = f.env.Dir() / "first.kvx";
    const std::string second = f.env.Dir() / "second.kvx";
    CV7RunData runData("Live Data");
    ExperimentTexts texts;
    texts.m_CreationInfo.Set(1.3e9 + 0.25);
    std::string error;
    ASSERT_TRUE(SaveExperimentFile(first, runData, texts, nullptr, error)) << error;

    CKVXDoc document(FakeContentFactory(), f.Chooser());
    CRunDataContent content("Root Folder");
    ASSERT_TRUE(content.Read(first, document, error)) << error;
    EXPECT_EQ(document.m_creationTime, 1.3e9 + 0.25);
    ASSERT_TRUE(content.Write(second, document, nullptr, error)) << error;
    CV7RunData reopened("Root Folder");
    ExperimentTexts again;
    ASSERT_TRUE(LoadExperimentFile(second, reopened, again, error)) << error;
    EXPECT_EQ(again.m_CreationInfo.Get(), 1.3e9 + 0.25);
}

// The live document reaches the disk within a minute of its first change, not a whole autosave period later;
// after that first save the autosave period rules again. A failed first save is not tried every second.
TEST(KVXDoc, TheLiveDocumentIsFirstSavedWithinAMinuteOfItsFirstChange)
{
    DocFixture f;
    auto live = f.Live();
    const std::string temp = live->GetPathName();
    live->OnFirstSaveTick(100.0);
    live->AddTextElement("", "F2", "F2", 1.0);
    for (const double seconds : {200.0, 229.0})
        live->OnFirstSaveTick(seconds);
    EXPECT_FALSE(std::filesystem::exists(temp));
    live->OnFirstSaveTick(230.0);
    ASSERT_TRUE(std::filesystem::exists(temp));
    EXPECT_FALSE(live->IsModified());
    live->AddTextElement("", "F3", "F3", 2.0);
    live->OnFirstSaveTick(300.0);
    EXPECT_EQ(kivex_test::ReadFile(temp).find("F3"), std::string::npos);

    // Opened files are not live: they are saved when the user or the autosave says.
    CKVXDoc opened(FakeContentFactory(), f.Chooser());
    ASSERT_TRUE(opened.OnOpenDocument(temp));
    opened.AddTextElement("", "F4", "F4", 3.0);
    opened.OnFirstSaveTick(0.0);
    opened.OnFirstSaveTick(100.0);
    EXPECT_EQ(kivex_test::ReadFile(temp).find("F4"), std::string::npos);

    // A first save that fails says so once.
    DocFixture g;
    auto failing = g.Live();
    std::filesystem::remove_all(g.Temp());
    kivex_test::WriteFile(g.env.App().GetInstallFolder() + "/Data/Temp", "a file where the folder was");
    failing->AddTextElement("", "F2", "F2", 1.0);
    for (const double seconds : {0.0, 30.0, 31.0, 60.0})
        failing->OnFirstSaveTick(seconds);
    EXPECT_EQ(g.boxes.Count(), 1u);
}

// A recording cannot be saved under its own name: Save, and Yes to "Save changes?" at the end, lead to a Save As
// that starts beside it under a name no file has yet.
TEST(KVXDoc, ACopyOfARecordingIsProposedBesideItUnderAFreeName)
{
    struct Case
    {
        const char* recording;
        std::vector<const char*> taken;
        const char* proposed;
    };
    const std::vector<Case> cases{
        {"AA00A01_0.KVX", {}, "AA00A01_1.KVX"},
        {"AA00A01_0.KVX", {"AA00A01_1.KVX", "AA00A01_2.KVX"}, "AA00A01_3.KVX"},
        {"AA00A01_9.KVX", {}, "AA00A01_9_1.KVX"},
        {"run.kvx", {"run_1.kvx"}, "run_2.kvx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recording);
        DocFixture f;
        const std::filesystem::path folder = f.env.Dir().Path() / "recordings";
        std::filesystem::create_directories(folder);
        {
            auto live = f.Live();
            live->AddTextElement("", "F2", "F2", 1.0);
            ASSERT_TRUE(live->Save((folder / c.recording).string()));
            live->OnCloseDocument();
            StorageShortcuts().UnlockStorageShortcuts();
        }
        for (const char* name : c.taken)
            kivex_test::WriteFile(folder / name, "taken");
        CKVXDoc opened(FakeContentFactory(), f.Chooser());
        ASSERT_TRUE(opened.OnOpenDocument((folder / c.recording).string()));
        opened.AddTextElement("", "Marks", "edited", 2.0);

        f.boxes.Answer(IDYES);
        f.chosen.reset();
        EXPECT_FALSE(opened.SaveModified());
        EXPECT_EQ(f.proposed, (folder / c.proposed).string());
        EXPECT_EQ(f.boxes.Texts(),
                  (std::vector<std::string>{"Save changes to " + (folder / c.recording).string() + "?", kRawMessage}));

        f.boxes.Clear();
        f.chosen = f.proposed;
        opened.OnFileSave();
        EXPECT_EQ(opened.GetPathName(), (folder / c.proposed).string());
        EXPECT_FALSE(opened.IsModified());
    }
}
