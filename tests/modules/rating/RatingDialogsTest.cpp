// The rating modules' dialogs and the rating-scale editor.
#include "FeedTexts.h"
#include "ModuleDialogSupport.h"
#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ModuleDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/SettingsChild.h"
#include "modules/rating/VASSelectDlg.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "profile/V6Profile.h"
#include "res/ProfileResource.h"
#include "res/SubjectResource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using kivex_test::Control;
using kivex_test::Module;

// Accepting an untouched dialog copies its fields back into the module, so the statement text must
// survive the trip. The two AutoSample lines differ in their last four arguments: a statement
// without them must come back without them, and one that has them must keep all four.
TEST(RatingDialogs, EveryRatingKindComesBackUnchanged)
{
    kivex_test::AppEnvironment env;
    const char* const statements[] = {
        "ButtonSample(0, \"pain|itch\", \"How much?\", \"255\", \"Pain|Itch\", \"a.wav|b.wav\")",
        "MultiButtonSample(30, \"pain\", \"one|two\", \"255|65280\", \"A|B\", \"\")",
        "AutoSample(60, 0.25, \"pain\", \"Rate\", \"255\", \"Auto\", \"\")",
        "AutoSample(60, 0.25, \"pain\", \"Rate\", \"255\", \"Auto\", \"\", 50, 1, 1, 5)",
    };
    for (const char* statement : statements)
    {
        SCOPED_TRACE(statement);
        auto module = Module(statement);
        ASSERT_NE(module, nullptr);
        CModuleDlg dialog(*module);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(module->GetText(), statement);
    }
}

// Covers refusals first, then the AutoSample fields. A refused accept() leaves result() at
// something other than Accepted, which is how the test tells it from a successful one.
TEST(RatingDialogs, CaptionsChecksAndAutoSampleFields)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    auto multi = Module("MultiButtonSample(0, \"pain\", \"one\", \"255\", \"A\", \"\")");
    CModuleDlg multiDialog(*multi);
    EXPECT_EQ(multiDialog.windowTitle(), "MultiButtonSample Module");
    Control<QLineEdit>(multiDialog, IDC_MODULE_PROMPT)->setText("1|2|3|4|5|6");
    multiDialog.accept();
    EXPECT_NE(multiDialog.result(), QDialog::Accepted);

    // Pairs a field with the message its refusal shows; the loop puts the same bad text into both
    // fields.
    struct Refusal
    {
        int field;
        const char* message;
    } refusals[] = {{IDC_VAS_SCALE, "You must enter a valid Visual Analog Scale (VAS) file name."},
                    {IDC_VAS_STREAM, "You must enter a valid Data Stream Name."}};
    for (const Refusal& r : refusals)
    {
        auto button = Module("ButtonSample(0, \"pain\", \"p\", \"255\", \"S\", \"\")");
        CModuleDlg dialog(*button);
        dialog.show();
        // The count after accept() is for this refusal alone, so messages from the refusal above
        // or from the previous pass have to go first.
        boxes.Clear();
        // A lone separator is not an empty text, yet it names nothing: the list it stands for has
        // no usable entry, and accept() must refuse it.
        Control<QLineEdit>(dialog, r.field)->setText("|");
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], r.message);
        // Checked after the refusal: a dialog that is turned down must not have written part of
        // its fields into the module.
        EXPECT_EQ(button->GetText(), "ButtonSample(0, \"pain\", \"p\", \"255\", \"S\", \"\")");
    }

    // The statement has no trigger arguments, so the dialog starts with triggering off and the
    // line box disabled until the check box is set.
    auto autoSample = Module("AutoSample(60, 1, \"pain\", \"Rate\", \"255\", \"Auto\", \"\")");
    CModuleDlg dialog(*autoSample);
    EXPECT_EQ(dialog.windowTitle(), "AutoSample Module");
    auto* line = Control<QComboBox>(dialog, IDC_AUTO_LINE);
    EXPECT_EQ(line->count(), 8);
    EXPECT_FALSE(line->isEnabled());
    Control<QCheckBox>(dialog, IDC_AUTO_USE_TRIGGERING)->setChecked(true);
    EXPECT_TRUE(line->isEnabled());
    // The box and GetTriggerLine() count lines from 0, the statement counts from 1: index 0 here
    // becomes the final 1 in the text below.
    line->setCurrentIndex(0);
    // The module holds the period in whole thousandths: 1.2345 is kept as 1234 and written as
    // 1.234, so the fourth decimal is lost.
    Control<CCWNumEdit>(dialog, IDC_AUTO_PERIOD)->SetValue(1.2345);
    dialog.accept();
    // The downcast relies on the statement above starting with AutoSample, which decides the class
    // that Module() builds.
    auto& a = static_cast<CAutoSampleDlg&>(*autoSample);
    EXPECT_EQ(a.GetSamplePeriod(), 1234);
    EXPECT_EQ(a.GetTriggerLine(), 0);
    // Turning triggering on adds four arguments to a statement that had three fewer texts' worth
    // of detail: 50, 1 and 1 are the values the untouched trigger fields start with, and the last
    // 1 is the chosen line.
    EXPECT_EQ(autoSample->GetText(), "AutoSample(60, 1.234, \"pain\", \"Rate\", \"255\", \"Auto\", \"\", 50, 1, 1, 1)");
}

TEST(RatingDialogs, SelectEditAndTheColourButtonFillTheirFields)
{
    kivex_test::AppEnvironment env;
    std::string offered;
    // The hook gets the scale name by reference, as both input and result. From the list
    // "pain|itch" it is offered "pain"; returning true makes the dialog take the new name, and
    // "burning" then replaces the whole list in the field.
    CModuleDlg::SetScaleEditor([&offered](std::string& name, QWidget*) {
        offered = name;
        name = "burning";
        return true;
    });
    CModuleDlg::SetColorChooser([](unsigned int& color) {
        color = 65280;
        return true;
    });
    auto button = Module("ButtonSample(0, \"pain|itch\", \"p\", \"1|2\", \"S\", \"\")");
    CModuleDlg dialog(*button);
    QTest::mouseClick(Control<QPushButton>(dialog, IDC_VAS_SELECT_EDIT), Qt::LeftButton);
    EXPECT_EQ(offered, "pain");
    EXPECT_EQ(Control<QLineEdit>(dialog, IDC_VAS_SCALE)->text(), "burning");
    // The signal is emitted directly, without a mouse click. For ButtonSample the chosen colour
    // replaces the second entry and keeps the first, so "1|2" becomes "1|65280".
    emit Control<CCWButton>(dialog, IDC_VAS_COLOR_BUTTON)->Click();
    EXPECT_EQ(Control<QLineEdit>(dialog, IDC_VAS_TRACE_COLOR)->text(), "1|65280");

    auto autoSample = Module("AutoSample(60, 1, \"pain\", \"Rate\", \"1|2\", \"Auto\", \"\")");
    CModuleDlg autoDialog(*autoSample);
    emit Control<CCWButton>(autoDialog, IDC_VAS_COLOR_BUTTON)->Click();
    // AutoSample treats the same field differently: the chosen colour replaces the whole list
    // "1|2" and no first entry is kept.
    EXPECT_EQ(Control<QLineEdit>(autoDialog, IDC_VAS_TRACE_COLOR)->text(), "65280");
    // Both hooks are static and outlive this test, and the editor lambda refers to the local
    // variable offered. Left in place, it would be called by a later dialog after that variable is
    // gone.
    CModuleDlg::SetScaleEditor(nullptr);
    CModuleDlg::SetColorChooser(nullptr);
}

namespace
{
// Gives a scale test its own application environment, message box record and VAS folder. The
// constructor body runs after the members are built, so it can already ask env for the install
// folder; env is declared first and is therefore destroyed last.
struct ScaleEditor : ::testing::Test
{
    ScaleEditor() { std::filesystem::create_directories(VASFolder()); }
    std::filesystem::path VASFolder() { return std::filesystem::path(env.App().GetInstallFolder()) / "VAS"; }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
};
} // namespace

TEST_F(ScaleEditor, AnUntitledScaleIsEditedAndSavedUnderAName)
{
    // An empty name opens an untitled scale with no marks.
    CVASSelectDlg editor("");
    EXPECT_EQ(editor.windowTitle(), "VAS File: <Untitled> ");
    EXPECT_FALSE(editor.GetSettingsChild()->isWindow()); // embedded, not a window of its own
    // Adding a mark also selects it, so the keys typed next go into the label of the new mark.
    editor.OnAddMark();
    QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), "none");
    EXPECT_EQ(editor.windowTitle(), "VAS File: <Untitled>  (modified) ");
    EXPECT_EQ(Control<QListWidget>(editor, IDC_VAS_MARKS)->item(0)->text(), "none");
    for (const char* rating : {"100", "50"})
    {
        editor.OnAddMark();
        QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), QString("at %1").arg(rating));
        // The field already shows the new mark's rating; without clearing it the typed digits
        // would be added to that text.
        Control<QLineEdit>(editor, IDC_VAS_RATING)->clear();
        QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_RATING), rating);
    }
    // Moving to another row makes the editor take the rating of the mark being left, so the last
    // typed value is in place before the sort.
    Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(0);
    // Sorting runs from the highest rating down: the marks were entered as none, 100, 50 and end
    // up as 100, 50, none.
    editor.OnSortByRating();
    ASSERT_EQ(editor.GetMarks().size(), 3u);
    EXPECT_EQ(editor.GetMarks()[0].label, "at 100");
    EXPECT_EQ(editor.GetMarks()[2].label, "none");
    // The chooser writes into the colour it is given, and true means the choice was confirmed. The
    // value 123 is looked for again in the file after saving.
    editor.SetColorChooser([](COLORREF& c) {
        c = 123;
        return true;
    });
    editor.OnColorButton(IDC_VAS_BACKGROUND_COLOR);

    // Saving an untitled scale asks for its name.
    editor.SetNamePrompt([] { return std::string("pain"); });
    // OnSave() returns 1 when the save goes ahead and 0 when it is refused or declined.
    EXPECT_EQ(editor.OnSave(), 1);
    EXPECT_EQ(editor.GetName(), "pain");
    EXPECT_FALSE(editor.IsModified());
    EXPECT_TRUE(std::filesystem::exists(VASFolder() / "pain.vas"));
    // Guards against a write made before the prompt's answer was applied: the empty name plus the
    // extension would give this file.
    EXPECT_FALSE(std::filesystem::exists(VASFolder() / ".vas"));
    EXPECT_EQ(editor.GetSettingsChild()->GetSelectedName(), "pain");

    std::vector<CVASItem> marks;
    CVASColors colors;
    // Reads the file afresh, so the comparison is with what reached the disk and not with the
    // editor's memory.
    ASSERT_TRUE(CVASBase::LoadVASFile("pain", marks, colors));
    EXPECT_EQ(marks, editor.GetMarks());
    EXPECT_EQ(colors.background, 123u);

    // A name given with its extension opens the same scale, and the editor keeps the bare name.
    // Only pain.vas exists here, so "pain.vas" can mean nothing else.
    CVASSelectDlg reopened("pain.vas");
    EXPECT_EQ(reopened.GetName(), "pain");
    EXPECT_EQ(reopened.GetMarks(), editor.GetMarks());
    EXPECT_EQ(reopened.GetColors(), colors);
}

TEST_F(ScaleEditor, DeletingMarksSaveAsOverANameAndAFailedSave)
{
    // Written directly, without an editor, so the test starts from known files; itch.vas exists
    // just to be in the way of Save As.
    CVASBase::SaveVASFile("pain.vas", {{"a", 10}, {"b", 90}, {"c", 50}}, CVASColors());
    CVASBase::SaveVASFile("itch.vas", {}, CVASColors());
    CVASSelectDlg editor("pain");
    ASSERT_EQ(editor.GetMarks().size(), 3u);
    // Starts on the last of three marks. Deleting index 2 leaves two marks and moves the selection
    // to 1; deleting that leaves one mark and moves it to 0.
    Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(2);
    editor.OnDeleteMark();
    EXPECT_EQ(editor.GetSelection(), 1); // the new last one
    editor.OnDeleteMark();
    EXPECT_EQ(editor.GetSelection(), 0);
    EXPECT_TRUE(editor.IsModified());

    // Save As over an existing name asks; No keeps everything.
    boxes.Answer(IDNO);
    EXPECT_EQ(editor.OnSaveAs("itch"), 0);
    EXPECT_EQ(editor.GetName(), "pain");
    EXPECT_TRUE(editor.IsModified());

    // A save that cannot be written keeps the scale modified under its old name.
    std::filesystem::remove_all(VASFolder());
    std::filesystem::path blocker = VASFolder();
    // The unnamed stream is closed at the end of this statement, so the blocking file is complete
    // before the save is tried.
    std::ofstream(blocker) << "a file where the folder should be";
    // The result is 1 although nothing was written: it does not tell a written scale from a failed
    // one. The name and the modified flag do, and a caller that needs to know must look at them.
    EXPECT_EQ(editor.OnSaveAs("other"), 1);
    EXPECT_EQ(editor.GetName(), "pain");
    EXPECT_TRUE(editor.IsModified());
    // The overwrite question from the earlier Save As is still in the record, so the failure is
    // the last text and not the sole one.
    EXPECT_EQ(boxes.Texts().back(), "Unable to save VAS file: other");
}

// However a scale is named (typed for an untitled scale, typed in Save As, or with an extension), the file written
// is the one the module and the editor read: the subject sees its marks and Select/Edit... reopens it.
TEST_F(ScaleEditor, AScaleIsReadUnderTheNameItWasSavedUnder)
{
    struct NameCase
    {
        const char* typed;
        bool untitled; // named through the untitled scale's prompt, else through Save As
        const char* name;
    };
    // What follows the last dot is dropped, whatever it is, and just once: "Pain 1.5" becomes
    // "Pain 1", "v1.2.3" becomes "v1.2", and "pain.vas.vas" keeps its first extension as
    // "pain.vas".
    const NameCase cases[] = {{"pain.vas", true, "pain"},         {"Pain 1.5", true, "Pain 1"},
                              {"itch.vas", false, "itch"},        {"v2.0", false, "v2"},
                              {"pain.v2.vas", true, "pain.v2"},   {"v1.2.3", true, "v1.2"},
                              {"pain.vas.vas", false, "pain.vas"}};
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // An empty folder for this case: the file count at the end of the pass must be 1, and a
        // file left by an earlier case could also bring up the overwrite question too soon.
        std::filesystem::remove_all(VASFolder());
        std::filesystem::create_directories(VASFolder());
        CVASSelectDlg editor("");
        for (const char* label : {"High", "Low"})
        {
            editor.OnAddMark();
            QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), label);
        }
        editor.SetNamePrompt([&] { return std::string(c.typed); });
        // Both routes must shorten the name alike, since the table mixes them.
        ASSERT_EQ(c.untitled ? editor.OnSave() : editor.OnSaveAs(c.typed), 1);
        EXPECT_EQ(editor.GetName(), c.name);
        EXPECT_FALSE(editor.IsModified());

        std::vector<CVASItem> marks;
        CVASColors colors;
        ASSERT_TRUE(CVASBase::LoadVASFile(editor.GetName(), marks, colors));
        EXPECT_EQ(marks, editor.GetMarks());
        CVASSelectDlg reopened(editor.GetName());
        EXPECT_EQ(reopened.GetName(), c.name);
        EXPECT_EQ(reopened.GetMarks(), editor.GetMarks());

        // Saving the same name again asks about the file it writes; No leaves that file as it was.
        boxes.Clear();
        boxes.Answer(IDNO);
        // The existence check has to use the shortened name. For "v2.0" the file is v2.vas;
        // looking for v2.0.vas would find nothing and overwrite the scale without asking.
        EXPECT_EQ(editor.OnSaveAs(c.typed), 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"This name is already in use. Do you wish to overwrite it?"});
        ASSERT_TRUE(CVASBase::LoadVASFile(c.name, marks, colors));
        EXPECT_EQ(marks.size(), 2u);
        // One file in the folder shows that neither save left a second one under another spelling
        // of the name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(VASFolder()), {}), 1);
    }
}

// Every file of the scales folder, names older versions wrote included, opens from the editor's list with its marks;
// Save keeps them all; OK gives the module a name under which the module, and Select/Edit... again, find them.
TEST_F(ScaleEditor, EveryListedScaleOpensWithItsMarksAndSaveKeepsThem)
{
    // "pain.vas.vas" and "pain.vas" stand side by side on purpose. The listed name "pain.vas"
    // belongs to the first, and must not be shortened to "pain", which would open the second.
    const char* files[] = {"pain.vas.vas", "Pain 1.5.vas", "pain.v2.vas", "v1.2.3.vas", "pain.vas"};
    // A mark takes two lines, its label and then rating and side; three colours follow the section
    // line. The first label carries the file name, so opening the wrong file shows up in the
    // marks.
    for (const char* file : files)
        kivex_test::WriteFile(VASFolder() / file, std::string("High ") + file +
                                                      "\r\n100 0\r\nLow\r\n0 1\r\n"
                                                      "[COLOR_SETTINGS]\r\n1\r\n2\r\n3\r\n");
    CModuleDlg::SetScaleEditor(EditRatingScale);
    for (const char* file : files)
    {
        SCOPED_TRACE(file);
        // Takes off the four characters of ".vas" and nothing more: "Pain 1.5.vas" gives "Pain
        // 1.5". Typing that name in a save would shorten it to "Pain 1", so opening an existing
        // file must not follow the typing rule.
        const std::string name = std::string(file).substr(0, std::strlen(file) - 4);
        const std::vector<CVASItem> marks = {{std::string("High ") + file, 100, 0}, {"Low", 0, 1}};
        {
            CVASSelectDlg editor("");
            auto* list = Control<QComboBox>(*editor.GetSettingsChild(), IDC_SETTINGS_LIST);
            // Choosing an entry loads its scale. A name missing from the list gives index -1, and
            // the name check that follows then fails.
            list->setCurrentIndex(list->findText(QString::fromStdString(name)));
            ASSERT_EQ(editor.GetName(), name);
            EXPECT_EQ(editor.GetMarks(), marks);
            EXPECT_EQ(editor.GetColors(), (CVASColors{1, 2, 3}));
            QTest::mouseClick(Control<QPushButton>(*editor.GetSettingsChild(), IDC_SETTINGS_SAVE), Qt::LeftButton);
            EXPECT_FALSE(editor.IsModified());
        }
        std::vector<CVASItem> read;
        CVASColors colors;
        ASSERT_TRUE(CVASBase::LoadVASFile(name, read, colors));
        EXPECT_EQ(read, marks);

        // The module dialog's Select/Edit... opens the real editor on the module's scale; its OK names the scale.
        auto button = Module("ButtonSample(0, \"" + name + "\", \"p\", \"1\", \"S\", \"\")");
        CModuleDlg dialog(*button);
        std::vector<CVASItem> shown;
        // The timer must be set before the click. The click does not return while the modal editor
        // is open; the editor's own event loop runs the timer, which copies the marks and accepts.
        // This is also why capturing shown by reference works: it is still alive at that moment.
        QTimer::singleShot(0, [&shown] {
            if (auto* editor = dynamic_cast<CVASSelectDlg*>(QApplication::activeModalWidget()))
            {
                shown = editor->GetMarks();
                editor->accept();
            }
        });
        QTest::mouseClick(Control<QPushButton>(dialog, IDC_VAS_SELECT_EDIT), Qt::LeftButton);
        EXPECT_EQ(shown, marks);
        EXPECT_EQ(Control<QLineEdit>(dialog, IDC_VAS_SCALE)->text().toStdString(), name);
    }
    CModuleDlg::SetScaleEditor(nullptr);
    // Saving wrote each scale back to its own file, so the folder still holds the five it began
    // with.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(VASFolder()), {}), std::ssize(files));
}

// A listed scale whose file cannot be read is not emptied by Save: it opens untitled, and saving it under its name
// asks.
TEST_F(ScaleEditor, AListedScaleThatCannotBeReadIsNotSavedOverUnasked)
{
    const std::filesystem::path huge = VASFolder() / "huge.vas";
    kivex_test::WriteFile(huge, "Top\r\n100 0\r\n");
    // Grows the file to 1,048,577 bytes, one more than 1 MiB. Its start is a well-formed mark, so
    // a reader that looked no further would accept it.
    std::filesystem::resize_file(huge, (1u << 20) + 1);
    CVASSelectDlg editor("");
    auto* list = Control<QComboBox>(*editor.GetSettingsChild(), IDC_SETTINGS_LIST);
    list->setCurrentIndex(list->findText("huge"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to read the VAS file " + huge.string() +
                                                      ": it opens as an untitled scale."});
    EXPECT_EQ(editor.GetName(), "");
    EXPECT_EQ(editor.windowTitle(), "VAS File: <Untitled> ");
    // Drops the message about the failed read, so the comparison below sees just the question
    // asked by Save.
    boxes.Clear();
    boxes.Answer(IDNO);
    // The scale is untitled, so Save asks for a name, and the answer is the name of the unreadable
    // file.
    editor.SetNamePrompt([] { return std::string("huge"); });
    QTest::mouseClick(Control<QPushButton>(*editor.GetSettingsChild(), IDC_SETTINGS_SAVE), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"This name is already in use. Do you wish to overwrite it?"});
    // An unchanged size after the answer No shows that the file was neither emptied nor rewritten.
    EXPECT_EQ(std::filesystem::file_size(huge), (1u << 20) + 1);
}

namespace
{
// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// names.
std::vector<std::string> ListedScales(CVASSelectDlg& editor)
{
    auto* list = Control<QComboBox>(*editor.GetSettingsChild(), IDC_SETTINGS_LIST);
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->itemText(i).toStdString());
    return names;
}

// Makes one mark per label, with rating 50 and side 0. Callers use different numbers of labels so
// that the mark count tells which file was opened.
std::string ScaleFile(std::initializer_list<const char*> labels)
{
    std::string text;
    for (const char* label : labels)
        text += std::string(label) + "\r\n50 0\r\n";
    return text + "[COLOR_SETTINGS]\r\n1\r\n2\r\n3\r\n";
}
} // namespace

// Names outside ASCII are listed as they are spelt and open their own file; of two names that differ only in case,
// each opens its own file, in the editor and through the module dialog's Select/Edit...
TEST_F(ScaleEditor, ScalesAreListedAndOpenedByTheirOwnNames)
{
    kivex_test::WriteFile(VASFolder() / "Schmerz-ä.vas", ScaleFile({"Brennt", "Sticht"}));
    // This name is absent from the expected list: the editor holds names in a single-byte
    // encoding, as the \xE4 below shows, and these letters have no place in it.
    kivex_test::WriteFile(VASFolder() / "Нерв.vas", ScaleFile({"Other"}));
    kivex_test::WriteFile(VASFolder() / "Pain.vas", ScaleFile({"Upper"}));
    // Needs a file system that tells case apart; otherwise this would write over Pain.vas and the
    // folder would not hold four files.
    kivex_test::WriteFile(VASFolder() / "pain.vas", ScaleFile({"lower", "lowest"}));
    {
        CVASSelectDlg editor("");
        // The order is by character value, so capitals come before small letters and "pain"
        // follows "Schmerz-ä".
        EXPECT_EQ(ListedScales(editor), (std::vector<std::string>{"Pain", "Schmerz-ä", "pain"}));
        auto* list = Control<QComboBox>(*editor.GetSettingsChild(), IDC_SETTINGS_LIST);
        list->setCurrentIndex(list->findText(QString::fromUtf8("Schmerz-ä")));
        // The list shows Unicode text, but the editor's name holds ä as the single byte E4. Saving
        // has to convert it back, or a fifth file would appear.
        EXPECT_EQ(editor.GetName(), "Schmerz-\xE4");
        EXPECT_EQ(editor.GetMarks().size(), 2u);
        QTest::mouseClick(Control<QPushButton>(*editor.GetSettingsChild(), IDC_SETTINGS_SAVE), Qt::LeftButton);
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(VASFolder()), {}), 4);
    }
    struct Case
    {
        const char* name;
        std::size_t marks;
    };
    CModuleDlg::SetScaleEditor(EditRatingScale);
    // The mark count identifies the file: two marks for pain.vas, one for Pain.vas. A lookup that
    // ignored case would give both names the same count.
    for (const Case& c : {Case{"pain", 2}, Case{"Pain", 1}})
    {
        SCOPED_TRACE(c.name);
        CVASSelectDlg editor(c.name);
        EXPECT_EQ(editor.GetName(), c.name);
        EXPECT_EQ(editor.GetMarks().size(), c.marks);

        auto button = Module(std::string("ButtonSample(0, \"") + c.name + "\", \"p\", \"1\", \"S\", \"\")");
        CModuleDlg dialog(*button);
        std::size_t shown = 0;
        QTimer::singleShot(0, [&shown] {
            if (auto* opened = dynamic_cast<CVASSelectDlg*>(QApplication::activeModalWidget()))
            {
                shown = opened->GetMarks().size();
                opened->accept();
            }
        });
        QTest::mouseClick(Control<QPushButton>(dialog, IDC_VAS_SELECT_EDIT), Qt::LeftButton);
        EXPECT_EQ(shown, c.marks);
        EXPECT_EQ(Control<QLineEdit>(dialog, IDC_VAS_SCALE)->text().toStdString(), c.name);
    }
    CModuleDlg::SetScaleEditor(nullptr);
}

// A name that is only an extension names no scale: nothing is saved, and the user is told why.
TEST_F(ScaleEditor, ANameThatIsOnlyAnExtensionSavesNothingAndSaysWhy)
{
    CVASSelectDlg editor("");
    editor.OnAddMark();
    QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), "Top");
    // Save As opens its name prompt as a modal window, so the typing is queued before the click
    // and runs inside the prompt's event loop.
    QTimer::singleShot(0, [] {
        if (auto* named = qobject_cast<CStimSettingsNameDlg*>(QApplication::activeModalWidget()))
        {
            Control<QLineEdit>(*named, IDC_SETTINGS_NAME_EDIT)->setText(".vas");
            named->accept();
        }
    });
    QTest::mouseClick(Control<QPushButton>(*editor.GetSettingsChild(), IDC_SETTINGS_SAVE_AS), Qt::LeftButton);
    // The second route replaces the prompt and goes through Save. Dropping everything from the
    // last dot of ".hidden" leaves an empty name, just as it does for ".vas".
    editor.SetNamePrompt([] { return std::string(".hidden"); });
    EXPECT_EQ(editor.OnSave(), 0);
    ASSERT_EQ(boxes.Count(), 2u);
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the message begins with this text.
    EXPECT_EQ(boxes.Texts()[0].rfind("\".vas\" is only an extension", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(boxes.Texts()[1].rfind("\".hidden\" is only an extension", 0), 0u) << boxes.Texts()[1];
    EXPECT_TRUE(editor.IsModified());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(VASFolder()), {}), 0);
}

// A label pasted with a line break would be written as two lines and cut the scale there: the label field refuses
// it, and the saved scale reads back whole.
TEST_F(ScaleEditor, ALabelPastedWithALineBreakIsRefusedAndTheScaleReadsBackWhole)
{
    kivex_test::WriteFile(VASFolder() / "pain.vas", ScaleFile({"High", "Middle", "Low"}));
    CVASSelectDlg editor("pain");
    auto* label = Control<QLineEdit>(editor, IDC_VAS_LABEL);
    Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(1);
    // A break inside the text, one at its end, and a tab. insert() would replace the selected
    // "Middle", so finding it whole shows that the text was refused outright, not cleaned up or
    // half applied.
    for (const char* pasted : {"Mid\ndle", "Mid\r\n", "Mid\tdle"})
    {
        label->selectAll();
        label->insert(pasted);
        EXPECT_EQ(label->text(), "Middle");
    }
    label->selectAll();
    // The same call with plain text goes through, so it is the content that was refused and not
    // the way of inserting it.
    label->insert("Halfway");
    QTest::mouseClick(Control<QPushButton>(*editor.GetSettingsChild(), IDC_SETTINGS_SAVE), Qt::LeftButton);
    std::vector<CVASItem> marks;
    CVASColors colors;
    ASSERT_TRUE(CVASBase::LoadVASFile("pain", marks, colors));
    EXPECT_EQ(marks, editor.GetMarks());
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[1].label, "Halfway");
    EXPECT_EQ(colors, (CVASColors{1, 2, 3}));
}

namespace
{
// The user's locale for numbers shown in the windows, for the life of the object.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    // Default construction copies the default locale in force at that moment. Members are built
    // before the constructor body runs, so this holds the old locale and the destructor can put it
    // back.
    QLocale m_previous;
};
} // namespace

// Ratings are read in single precision: 33.3 comes back as 33.29999924, which the field shows as the 33.3 the
// file holds. Edits of its label and side are saved, in the C locale and in one that writes decimal commas.
TEST_F(ScaleEditor, FractionalRatingsAreShownAsStoredAndTheirMarksCanBeEdited)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)})
    {
        SCOPED_TRACE(locale.name().toStdString());
        // Declared before the editor so that it is destroyed after it: the fields live their whole
        // life under one locale.
        const DefaultLocale scoped(locale);
        // Written again for the second locale, because the first pass saved its edits to this
        // file.
        CVASBase::SaveVASFile("pain.vas", {{"Slight", 33.3, 0}, {"Some", 12.5, 1}}, CVASColors());
        CVASSelectDlg editor("pain");
        auto* rating = Control<QLineEdit>(editor, IDC_VAS_RATING);
        EXPECT_EQ(rating->text(), locale.toString(33.3));
        QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), " pain");
        // The left side is stored as 1, the value expected after loading.
        Control<QRadioButton>(editor, IDC_VAS_LEFT)->click();
        // Leaves the first mark with its rating untouched. The text 33.3 must be taken back
        // without a complaint even though the stored number is slightly smaller.
        Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(1);
        EXPECT_EQ(rating->text(), locale.toString(12.5));
        // Typed in the form of the current locale, 66.6 or 66,6. Changing the row next is what
        // makes the editor read it.
        rating->setText(locale.toString(66.6));
        Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(0);
        EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
        ASSERT_EQ(editor.OnSave(), 1);

        std::vector<CVASItem> marks;
        CVASColors colors;
        ASSERT_TRUE(CVASBase::LoadVASFile("pain", marks, colors));
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[0].label, "Slight pain");
        EXPECT_EQ(marks[0].side, 1);
        // The exact comparison works because the expected value goes through the same
        // single-precision rounding as the stored one.
        EXPECT_EQ(marks[0].rating, static_cast<double>(33.3f));
        EXPECT_EQ(marks[1].rating, static_cast<double>(66.6f));
    }
}

// A rating outside 0 to 100 is not taken and not dropped unsaid: leaving the mark says so and stays on it.
TEST_F(ScaleEditor, ARatingOutsideTheScaleIsRefusedWithAMessage)
{
    CVASBase::SaveVASFile("pain.vas", {{"Low", 10, 0}, {"High", 90, 0}}, CVASColors());
    // Above the range, below it, and no number at all.
    for (const char* typed : {"150", "-3", ""})
    {
        SCOPED_TRACE(typed);
        CVASSelectDlg editor("pain");
        auto* list = Control<QListWidget>(editor, IDC_VAS_MARKS);
        auto* rating = Control<QLineEdit>(editor, IDC_VAS_RATING);
        QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), "est");
        rating->setText(typed);
        boxes.Clear();
        // Tries to leave the mark with the bad rating. The list has already been told to move, so
        // the editor must set the row back to 0 as well as keep its own selection.
        list->setCurrentRow(1);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Texts()[0].find("0 to 100"), std::string::npos) << boxes.Texts()[0];
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(editor.GetSelection(), 0);
        // The label typed earlier is kept while the rating stays at 10: refusing one field does
        // not undo the other.
        EXPECT_EQ(editor.GetMarks()[0], CVASItem("Lowest", 10, 0));
        // Saving refuses it the same way and writes nothing.
        boxes.Clear();
        EXPECT_EQ(editor.OnSave(), 0);
        EXPECT_EQ(boxes.Count(), 1u);
        std::vector<CVASItem> marks;
        CVASColors colors;
        ASSERT_TRUE(CVASBase::LoadVASFile("pain", marks, colors));
        // The file still says "Low", so a refused save does not write the accepted label either.
        EXPECT_EQ(marks[0], CVASItem("Low", 10, 0));
        // A valid rating releases the mark. The result is not saved, so the next pass starts again
        // from "Low" at 10.
        rating->setText("20");
        list->setCurrentRow(1);
        EXPECT_EQ(editor.GetSelection(), 1);
        EXPECT_EQ(editor.GetMarks()[0], CVASItem("Lowest", 20, 0));
    }
}

// Every text field of the scale editor and of its name prompt: a mark's label and a scale's name are refused with
// a message, or read back as typed from the saved scale, reopened by the name the listing shows.
TEST_F(ScaleEditor, EveryTextIsRefusedOrReadBackFromTheSavedScale)
{
    CVASSelectDlg editor("");
    for (const char* label : {"low", "high"})
    {
        editor.OnAddMark();
        QTest::keyClicks(Control<QLineEdit>(editor, IDC_VAS_LABEL), label);
    }
    editor.SetNamePrompt([] { return std::string("pain"); });
    // Builds a reader for one field: nothing when the save was refused, otherwise the field's text
    // from a newly opened editor. The id is captured by value because the outer call has ended by
    // the time the reader runs.
    const auto reopened = [&editor](int id) {
        return [&editor, id]() -> std::optional<QString> {
            const std::vector<CVASItem> marks = editor.GetMarks();
            if (editor.OnSave() != 1)
                return std::nullopt;
            CVASSelectDlg again(editor.GetName());
            // A text that broke the file into too many or too few marks is reported as a differing
            // text, so it counts as neither refused nor read back.
            if (again.GetMarks().size() != marks.size())
                return QString("(%1 marks read back of %2)").arg(again.GetMarks().size()).arg(marks.size());
            Control<QListWidget>(again, IDC_VAS_MARKS)->setCurrentRow(0);
            return kivex_test::FieldText(*Control<QWidget>(again, id));
        };
    };
    // Both fed fields show the selected mark, and the reader looks at row 0 of the reopened scale,
    // so the edits have to go into row 0 too.
    Control<QListWidget>(editor, IDC_VAS_MARKS)->setCurrentRow(0);
    kivex_test::FeedEveryText(editor, "Scale editor",
                              {{QString::number(IDC_VAS_LABEL), reopened(IDC_VAS_LABEL)},
                               {QString::number(IDC_VAS_RATING), reopened(IDC_VAS_RATING)}},
                              {}, boxes);

    CStimSettingsNameDlg prompt("VAS Name", "Enter a name to identify the current VAS settings", kRatingScaleName);
    const auto listed = [&]() -> std::optional<QString> {
        // The same prompt object serves many texts. Without this reset, an Accepted left from an
        // earlier text would make a refused one look accepted.
        prompt.setResult(QDialog::Rejected);
        prompt.accept();
        if (prompt.result() != QDialog::Accepted)
            return std::nullopt;
        // A scale that could not be written keeps its name (and the editor said why).
        if (editor.OnSaveAs(prompt.GetName()) != 1 || editor.GetName() != prompt.GetName())
            return std::nullopt;
        // A new editor builds its list from the folder, so the name has to be found by listing and
        // not remembered from the save.
        CVASSelectDlg again("");
        auto* names = again.GetSettingsChild()->findChild<QComboBox*>();
        if (!names)
            return QString("(no listing)");
        const QString name = platform::ToQString(prompt.GetName());
        // Case counts here, since scales whose names differ in case alone are separate files.
        if (names->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            return "(not listed as \"" + name + "\")";
        CVASSelectDlg opened(prompt.GetName());
        return platform::ToQString(opened.GetName());
    };
    kivex_test::FeedEveryText(prompt, "VAS Name", {{QString::number(IDC_SETTINGS_NAME_EDIT), listed}}, {}, boxes);
}
