// The runner pane as an editor: the line model, the edit commands, files and settings.
#include "profile/ProfileEditor.h"
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "modules/PlateauDlg.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Spelled the way the profile writes its statements back, because the tests compare whole texts
// for equality; one blank more or less would fail them.
const std::string kWait = "Wait(1, \"\")";
const std::string kPlateau = "Plateau(2, 5, \"\")";
const std::string kDti = "DTI()";

// Drives the editor through its public commands and reads the outcome from the profile text, the
// test clipboard, the recorded message boxes and the scripted pane host. Members are built in the
// order declared, so the environment exists before the rest and the host before the editor that is
// given it.
class ProfileEditorTest : public ::testing::Test
{
protected:
    // The profile's text without the editor's final line feed.
    std::string Statements() const { return editor.GetProfile().GetText(); }
    // A failed ASSERT in a helper returns from the helper only, so the calling test still goes on.
    void Fill(const std::string& text) { ASSERT_TRUE(editor.InsertProfileText(text, true)); }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    RecordingPaneHost host;
    CProfileEditor editor{host};
};
} // namespace

TEST_F(ProfileEditorTest, PastingIntoAnEmptyProfileAndAppendingAtTheLastLine)
{
    EXPECT_EQ(editor.GetText(), "");
    ui.clipboard = kWait;
    editor.Paste();
    EXPECT_EQ(editor.GetText(), kWait + "\n");
    // The empty line after the last statement stands for the end of the profile.
    editor.SelectLines(5, 5);
    EXPECT_EQ(editor.GetFirstLine(), 1);
    EXPECT_EQ(editor.GetCurrentModule(), 0);
    ui.clipboard = kPlateau;
    editor.Paste();
    EXPECT_EQ(Statements(), kWait + "\n" + kPlateau);
}

TEST_F(ProfileEditorTest, SelectAllAndDeleteEmptiesTheProfile)
{
    Fill(kWait + "\n" + kPlateau + "\n" + kDti);
    editor.SelectLines(2, 2);
    editor.SelectAll();
    EXPECT_EQ(editor.GetFirstLine(), 0);
    EXPECT_EQ(editor.GetLastLine(), 3);
    editor.Delete();
    EXPECT_EQ(editor.GetProfile().GetSize(), 0);
    EXPECT_EQ(editor.GetCurrentModule(), 0);
    EXPECT_EQ(editor.GetText(), "");
}

TEST_F(ProfileEditorTest, CopyPutsTheLineWithItsBreakAndABlankAndPasteDuplicatesIt)
{
    Fill(kWait + "\n" + kPlateau);
    editor.SelectLines(1, 1);
    editor.Copy();
    // The blank after the break must not count as a statement when pasted: two statements become
    // three here, not four.
    EXPECT_EQ(ui.clipboard, kPlateau + "\n ");
    editor.SelectLines(0, 0);
    editor.Paste();
    EXPECT_EQ(Statements(), kPlateau + "\n" + kWait + "\n" + kPlateau);
    EXPECT_TRUE(editor.GetProfile().IsModified());
}

TEST_F(ProfileEditorTest, CutRemovesTheSelectedLinesOntoTheClipboard)
{
    Fill(kWait + "\n" + kPlateau + "\n" + kDti);
    editor.SelectLines(1, 0); // reversed ends are swapped
    editor.Cut();
    // Unlike a copy, a cut puts no blank after the last line break.
    EXPECT_EQ(ui.clipboard, kWait + "\n" + kPlateau + "\n");
    EXPECT_EQ(Statements(), kDti);
}

TEST_F(ProfileEditorTest, ModifyReplacesTheLineOnlyWithOkAndLeavesTheClipboardAlone)
{
    Fill(kWait + "\n" + kPlateau);
    ui.clipboard = "untouched";
    editor.SelectLines(1, 1);
    // Plays the user changing the level in the dialog. The cast holds only while the selected line
    // is the Plateau statement.
    host.edit = [](CModuleBase& module) { static_cast<CPlateauDlg&>(module).SetLevel(7); };

    host.editResult = IDCANCEL;
    editor.Modify();
    // A cancelled dialog must leave level 5 in the profile; only the OK below brings in the 7.
    EXPECT_EQ(Statements(), kWait + "\n" + kPlateau);

    host.editResult = IDOK;
    editor.Modify();
    EXPECT_EQ(Statements(), kWait + "\nPlateau(2, 7, \"\")");
    EXPECT_EQ(ui.clipboard, "untouched");
    EXPECT_EQ(editor.GetFirstLine(), 1);
}

TEST_F(ProfileEditorTest, InsertedModulesDoNotNeedTheClipboard)
{
    Fill(kWait);
    ui.broken = true;
    editor.SelectLines(0, 0);
    editor.InsertNewModule(Kivex::Keyword::Plateau);
    EXPECT_EQ(Statements(), "Plateau(1, 0, \"\")\n" + kWait);
    EXPECT_TRUE(boxes.Texts().empty());
    // A paste from a clipboard that cannot be read only tells so.
    editor.Paste();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to open the clipboard."});
    EXPECT_EQ(editor.GetProfile().GetSize(), 2);
}

TEST_F(ProfileEditorTest, TextsThatDoNotTranslateShowTheirMessageAndChangeNothing)
{
    // Wait still translates under this limit while EnterData is refused, so the fill succeeds and
    // the first text below fails.
    editor.SetAllowedKeywords({4, 6});
    Fill(kWait);
    // Two different failures: a well-formed statement whose keyword is not allowed, and one that
    // breaks off inside its arguments.
    for (const std::string& text : {std::string("EnterData(1, \"x.frm\", \"\")"), std::string("Plateau(1,")})
    {
        SCOPED_TRACE(text);
        boxes.Clear();
        ui.clipboard = text;
        editor.Paste();
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(Statements(), kWait);
    }
    // The loop only counts the boxes, so the refused keyword is pasted once more to check the
    // wording.
    ui.clipboard = "EnterData(1, \"x.frm\", \"\")";
    boxes.Clear();
    editor.Paste();
    EXPECT_EQ(boxes.Texts().at(0), "The module EnterData() is not allowed with this stimulator.");
}

TEST_F(ProfileEditorTest, SavingAsksForANameOnlyWhileUntitled)
{
    Fill(kWait);
    host.nextPath = env.Home() + "/first.prf";
    ASSERT_TRUE(editor.SaveProfile(false));
    // One entry means the host was asked for a path once. The second save below must add none,
    // since the profile has a file by then.
    EXPECT_EQ(host.askedSave, std::vector<bool>{true});
    EXPECT_EQ(kivex_test::ReadFile(host.nextPath), kWait + "\n");
    EXPECT_EQ(editor.GetProfile().GetTitle(), "first.prf");

    ui.clipboard = kDti;
    editor.Paste();
    ASSERT_TRUE(editor.SaveProfile(false));
    EXPECT_EQ(host.askedSave.size(), 1u);
    // The paste landed above the Wait, and the file holds the new text alone: a save replaces the
    // old contents.
    EXPECT_EQ(kivex_test::ReadFile(host.nextPath), kDti + "\n" + kWait + "\n");
    EXPECT_FALSE(editor.GetProfile().IsModified());
}

TEST_F(ProfileEditorTest, TheSaveQuestion)
{
    struct Case
    {
        bool modified;
        int answer;
        bool result;
        std::size_t boxes;
    };
    // An unmodified profile may close without a box, so its IDCANCEL is never used. For a modified
    // one, No lets the close go on and Cancel holds it back.
    const Case cases[] = {{false, IDCANCEL, true, 0}, {true, IDNO, true, 1}, {true, IDCANCEL, false, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        boxes.Clear();
        editor.GetProfile().SetModified(c.modified);
        boxes.Answer(c.answer);
        EXPECT_EQ(editor.QuerySaveProfile(), c.result);
        EXPECT_EQ(boxes.Count(), c.boxes);
    }
    // Reads the box of the last case, so that case has to be one that asks.
    EXPECT_EQ(boxes.Texts().at(0), "Save this profile before closing?");
}

TEST_F(ProfileEditorTest, InsertingAFileKeepsTheTitleAndLoadingOneThatCannotBeReadChangesNothing)
{
    Fill(kWait + "\n" + kWait + "\n" + kWait);
    const std::string file = env.Home() + "/three.prf";
    kivex_test::WriteFile(file, kPlateau + "\n" + kDti + "\n" + kPlateau + "\n");
    host.nextPath = file;
    editor.SelectLines(2, 2);
    editor.LoadProfile(false);
    EXPECT_EQ(Statements(), kWait + "\n" + kWait + "\n" + kPlateau + "\n" + kDti + "\n" + kPlateau + "\n" + kWait);
    EXPECT_EQ(editor.GetProfile().GetTitle(), "Untitled Profile");

    // A named pipe exists but is no regular file, and opening one for reading can block until a
    // writer comes. The load has to refuse it without waiting.
    const kivex_test::NamedPipe pipe(env.Home() + "/pipe.prf");
    for (const std::string& path : {env.Home() + "/missing.prf", pipe.Path()})
    {
        host.nextPath = path;
        editor.LoadProfile(true);
        EXPECT_EQ(boxes.Texts().back(), "Unable to open profile " + path);
        EXPECT_EQ(editor.GetProfile().GetSize(), 6);
    }
    EXPECT_FALSE(pipe.WasWaitedOn());

    host.nextPath = file;
    editor.LoadProfile(true);
    // Loading with true replaces the six statements instead of adding to them, and takes over the
    // file's name as title.
    EXPECT_EQ(editor.GetProfile().GetSize(), 3);
    EXPECT_EQ(editor.GetProfile().GetTitle(), "three.prf");
    EXPECT_FALSE(editor.GetProfile().IsModified());
}

TEST_F(ProfileEditorTest, SettingsRoundTripAndTheActionPosition)
{
    Fill(kWait + "\n" + kPlateau);
    editor.SelectLines(1, 1);
    ProfilePaneSettings saved;
    saved.trigIn = 3;
    // This is a position in the list of actions, not the action's code: position 6 must come back
    // as code 7.
    saved.trigAction = 6;
    saved.volume = -250;
    saved.restart = true;
    editor.SaveSettings("1_2_Stim", saved);

    // A second editor with its own host shares only the application settings with the first, so
    // whatever it shows has been through the store.
    RecordingPaneHost otherHost;
    CProfileEditor other(otherHost);
    const ProfilePaneSettings loaded = other.LoadSettings("1_2_Stim");
    EXPECT_EQ(other.GetText(), kWait + "\n" + kPlateau + "\n");
    EXPECT_EQ(other.GetFirstLine(), 1);
    EXPECT_EQ(loaded.trigIn, 3);
    EXPECT_EQ(TriggerActionCode(loaded.trigAction), 7);
    EXPECT_EQ(loaded.volume, -250);
    EXPECT_TRUE(loaded.restart);
    EXPECT_FALSE(loaded.synchronize);
    EXPECT_EQ(KivexApp().GetSettingString("1_2_Stim", "MRLF", ""), "Untitled Profile");
}

// After a restart the pane's profile is the one of the file it came from, not an untitled one.
TEST_F(ProfileEditorTest, ARestoredPaneKeepsTheNameOfItsProfilesFile)
{
    // The stored value is the whole path, while the title is only its last part. A profile without
    // a file stores its title instead.
    const std::pair<const char*, const char*> cases[] = {{"/data/profiles/heat.prf", "heat.prf"},
                                                         {"Untitled Profile", "Untitled Profile"}};
    for (const auto& [stored, title] : cases)
    {
        KivexApp().WriteSettingString("s", "ProfileText", kWait + "\n");
        KivexApp().WriteSettingString("s", "MRLF", stored);
        RecordingPaneHost restartedHost;
        CProfileEditor restarted(restartedHost);
        restarted.LoadSettings("s");
        EXPECT_EQ(restarted.GetProfile().GetTitle(), title);
        restarted.SaveSettings("s", {});
        // Saving straight after loading must write the whole path back; writing the title would
        // lose the folder.
        EXPECT_EQ(KivexApp().GetSettingString("s", "MRLF", ""), stored);
    }
}

TEST_F(ProfileEditorTest, AStoredTextThatNoLongerTranslatesIsKeptUntilTheUserEdits)
{
    const std::string stored = "EnterData(1, \"gone.frm\", \"\")\n";
    KivexApp().WriteSettingString("s", "ProfileText", stored);
    editor.LoadSettings("s");
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(editor.GetProfile().GetSize(), 0);
    editor.SaveSettings("s", {});
    // The profile is empty after the failed load, yet the save writes the stored text back instead
    // of wiping it.
    EXPECT_EQ(KivexApp().GetSettingString("s", "ProfileText", ""), stored);

    editor.InsertNewModule(Kivex::Keyword::Wait);
    editor.SaveSettings("s", {});
    // The first edit ends that protection, and from then on the profile's own text is stored.
    EXPECT_EQ(KivexApp().GetSettingString("s", "ProfileText", ""), "Wait(1, \"\")\n");
}
