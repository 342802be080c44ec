// The module dialogs: every kind comes back from its dialog as it went in, the fields reach the module, texts
// that a statement cannot hold are refused, and values the profile would refuse keep the dialog open.
#include "FeedEdits.h"
#include "FileDialogAnswer.h"
#include "ModuleDialogSupport.h"
#include "TestSupport.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FRMParam.h"
#include "modules/ModuleDlg.h"
#include "modules/SettingsChild.h"
#include "modules/VASBase.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "profile/ProfileEditor.h"
#include "profile/V6Profile.h"
#include "res/ProfileResource.h"
#include "res/SubjectResource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

using kivex_test::Control;
using kivex_test::Module;

TEST(ModuleDialog, EveryKindComesBackUnchanged)
{
    kivex_test::AppEnvironment env;
    const char* const statements[] = {
        "Wait(2.5, \"a.wav\")",
        "DTI()",
        "Plateau(0.5, 10, \"beep.wav\")",
        "Dramp(4, 6, \"\", 1)",
        "SRamp(3, -0.5, \"x.wav|y.wav\")",
        "SetCompressor(1)",
        "TriggerOut(3,100.25,250,300,400,500,600,700)",
        "StimOff(1.5, \"\")",
        "Idle(0, \"\")",
        "Idle(8, \"s.wav\")",
        "Sine(2, 1, 2, 5, \"\")",
        "MessageBox(0, \"Rate the pain now\", \"\")",
        "ThreshTrack(60, 2, 0.1, 0.3, 1, 0.2, 0.75, 2, 4, \"t.wav\")",
        "FileStorage(0)",
        "Contact(0.25, 3.5, \"\")",
        "TTL(7, 5)",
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

TEST(ModuleDialog, EnterDataComesBackWithItsFormName)
{
    // Parsing an EnterData statement needs its form file; the dialog does not.
    kivex_test::AppEnvironment env;
    CEnterDataDlg module;
    module.SetDuration(2.5);
    module.SetFormName("pain.frm");
    module.SetSoundList("beep.wav");
    const std::string before = module.GetText();
    CModuleDlg dialog(module);
    EXPECT_EQ(dialog.windowTitle(), "EnterData Module");
    dialog.accept();
    EXPECT_EQ(module.GetText(), before);
    EXPECT_EQ(before, "EnterData(2.5, \"pain.frm\", \"beep.wav\")");
}

TEST(ModuleDialog, FieldsReachTheModule)
{
    kivex_test::AppEnvironment env;
    auto plateau = Module("Plateau(1, 0, \"\")");
    CModuleDlg dialog(*plateau);
    EXPECT_EQ(dialog.windowTitle(), "Plateau Module");
    Control<CCWNumEdit>(dialog, IDC_MODULE_DURATION)->SetValue(0.25);
    Control<CCWNumEdit>(dialog, IDC_MODULE_VALUE)->SetValue(3.5);
    Control<QLineEdit>(dialog, IDC_MODULE_SOUND)->setText("ding.wav");
    dialog.accept();
    EXPECT_EQ(plateau->GetText(), "Plateau(0.25, 3.5, \"ding.wav\")");

    // TriggerOut keeps all seven times, sorted, with their fractions.
    auto trigger = Module("TriggerOut(1)");
    CModuleDlg times(*trigger);
    for (int i : {0, 6})
    {
        Control<QCheckBox>(times, IDC_TRIGGEROUT_CHECK0 + i)->setChecked(true);
        Control<CCWNumEdit>(times, IDC_TRIGGEROUT_TIME0 + i)->SetValue(i == 0 ? 250.5 : 12.7);
    }
    Control<QComboBox>(times, IDC_TRIGGEROUT_LINE)->setCurrentIndex(2);
    times.accept();
    EXPECT_EQ(trigger->GetText(), "TriggerOut(3,12.7,250.5)");
    EXPECT_EQ(static_cast<CDigitalOutDlg&>(*trigger).GetPulseTimes(), (std::vector<double>{12.7, 250.5}));
}

TEST(ModuleDialog, TextsAStatementCannotHoldAreRefusedByName)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    struct Case
    {
        int control;
        QString text;
        const char* field;
    };
    const Case cases[] = {{IDC_MODULE_PROMPT, "say \"hi\"", "Prompt to Display"},
                          {IDC_MODULE_PROMPT, "tab\there", "Prompt to Display"},
                          {IDC_MODULE_SOUND, QString::fromUtf8("gr\u00fc\u00dfe.wav"), "Sound"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        boxes.Clear();
        auto module = Module("MessageBox(1, \"old\", \"\")");
        CModuleDlg dialog(*module);
        Control<QLineEdit>(dialog, c.control)->setText(c.text);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(module->GetText(), "MessageBox(1, \"old\", \"\")");
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Texts()[0].find(std::string("\"") + c.field + "\""), std::string::npos) << boxes.Texts()[0];
    }
}

// One rule for a name wherever it is typed: the scale editor saves only a scale name that the rating modules take,
// since profiles carry it, and the modules take their stream's name by the same rule. Stimulator settings name
// only a file. A refusal gives the reason: the profile's plain letters, the character set, or the file name.
TEST(ModuleDialog, ANameIsTakenOrRefusedAlikeWhereverItIsTyped)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    // The refusal where the name is typed, or empty when it is taken.
    const auto settingsName = [&](const QString& typed, NameRule rule) {
        boxes.Clear();
        CStimSettingsNameDlg dialog("VAS Name", "Enter a name to identify the current VAS settings", rule);
        Control<QLineEdit>(dialog, IDC_SETTINGS_NAME_EDIT)->setText(typed);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, boxes.Count() == 0);
        return boxes.Count() ? boxes.Texts()[0] : std::string();
    };
    const auto ratingField = [&](const QString& typed, int id) {
        boxes.Clear();
        auto module = MakeModule(Kivex::Keyword::ButtonSample);
        auto& rating = static_cast<CVASBase&>(*module);
        rating.SetScaleName("pain");
        rating.SetStreamName("Pain rating");
        CModuleDlg dialog(*module);
        Control<QLineEdit>(dialog, id)->setText(typed);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, boxes.Count() == 0);
        return boxes.Count() ? boxes.Texts()[0] : std::string();
    };
    const std::string profiles = " is written into profiles, which hold only plain letters";
    const std::string fileName = " must be a valid Windows file name.";
    struct Case
    {
        const char* typed;
        std::string scaleEditor, scaleField, streamField, stimulatorSettings;
    };
    const Case cases[] = {
        {"Pain rating", "", "", "", ""},
        {"Schmerz Müll", "The settings name" + profiles, "\"VAS Scale\"" + profiles, "\"Data Stream Name\"" + profiles,
         ""},
        {"Боль", "The settings name" + profiles, "\"VAS Scale\"" + profiles, "\"Data Stream Name\"" + profiles,
         "The settings name can hold only characters of Western European languages (Windows-1252)."},
        // No file can have it: the editors refuse to save it; a module taking it names a scale that cannot exist.
        {"arm: left", "The settings name" + fileName, "", "", "The settings name" + fileName},
    };
    const auto refusal = [](const std::string& text, const std::string& expected) {
        return expected.empty() ? text.empty() : text.rfind(expected, 0) == 0;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        std::string seen = settingsName(typed, kRatingScaleName);
        EXPECT_TRUE(refusal(seen, c.scaleEditor)) << seen;
        seen = ratingField(typed, IDC_VAS_SCALE);
        EXPECT_TRUE(refusal(seen, c.scaleField)) << seen;
        seen = ratingField(typed, IDC_VAS_STREAM);
        EXPECT_TRUE(refusal(seen, c.streamField)) << seen;
        seen = settingsName(typed, kStimulatorSettingsName);
        EXPECT_TRUE(refusal(seen, c.stimulatorSettings)) << seen;
    }
}

namespace
{
// The check the profile window gives its module dialogs, with every keyword allowed.
CModuleDlg::StatementCheck ProfileCheck()
{
    return [](const std::string& text) { return TranslationRefusal(text, {}); };
}
} // namespace

namespace
{
// A module of the keyword's kind whose dialog the profile takes as offered: the rating scale, prompt, colour,
// stream and form that only the user can name are named.
std::unique_ptr<CModuleBase> NamedModule(Kivex::Keyword keyword)
{
    auto module = MakeModule(keyword);
    if (auto* rating = dynamic_cast<CVASBase*>(module.get()))
    {
        rating->SetScaleName("pain");
        rating->SetPrompt("How much?");
        rating->SetColor("255");
        rating->SetStreamName("Pain rating");
    }
    if (auto* enterData = dynamic_cast<CEnterDataDlg*>(module.get()))
        enterData->SetFormName("pain.frm");
    return module;
}

void WritePainForm(const std::string& home)
{
    std::filesystem::create_directories(home + "/FRM");
    CFRMParam form;
    form.m_items = {CFRMItem("Pain", "0", CFRMItem::kNumeric, 0xFF)};
    kivex_test::WriteFile(home + "/FRM/pain.frm", form.Store());
}

// What OK gives the module from the edit: the value the module's next dialog shows, or nothing where OK refused
// with a message (the profile then gets nothing: its editor hands the dialog a copy). A trigger time counts only
// with its box ticked.
std::optional<double> ReadAfterOK(CModuleDlg& dialog, CModuleBase& module, int id, platform::MessageBoxResponder& boxes)
{
    const bool time = id >= IDC_TRIGGEROUT_TIME0 && id < IDC_TRIGGEROUT_TIME0 + CDigitalOutDlg::kMaxPulseTimes;
    QCheckBox* used = time ? Control<QCheckBox>(dialog, IDC_TRIGGEROUT_CHECK0 + id - IDC_TRIGGEROUT_TIME0) : nullptr;
    if (used)
        used->setChecked(true);
    boxes.Clear();
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    if (used)
        used->setChecked(false);
    if (dialog.result() != QDialog::Accepted)
    {
        EXPECT_EQ(boxes.Count(), 1u);
        return std::nullopt;
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    CModuleDlg next(module);
    // The one time ticked is the module's first.
    return Control<CCWNumEdit>(next, time ? IDC_TRIGGEROUT_TIME0 : id)->GetValue();
}
// Every kind that makes a module (Query makes none), named as only the user can name it.
void ForEachNamedModule(const std::function<void(Kivex::Keyword, CModuleBase&)>& visit)
{
    for (int code = 0; code < Kivex::kKeywordCount; ++code)
    {
        const auto keyword = static_cast<Kivex::Keyword>(code);
        if (const std::unique_ptr<CModuleBase> module = NamedModule(keyword))
            visit(keyword, *module);
    }
}
} // namespace

// A new module of every kind, once the user has named what only the user can name (rating scale, prompt, colour,
// stream, form), is taken by the profile as its dialog offers it: OK closes the dialog at once.
TEST(ModuleDialog, EveryNewModulePassesTheProfilesCheck)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    WritePainForm(env.Home());
    ForEachNamedModule([&](Kivex::Keyword keyword, CModuleBase& module) {
        SCOPED_TRACE(std::string(Kivex::KeywordName(keyword)));
        boxes.Clear();
        CModuleDlg dialog(module, nullptr, ProfileCheck());
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << module.GetText();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    });
}

// Every numeric edit of every kind's dialog, the rating kinds' among them, fed what users type and paste: OK gives
// the module what the edit shows, or refuses it in the profile's words.
TEST(ModuleDialog, EveryNumericEditGivesTheModuleWhatItShows)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    WritePainForm(env.Home());
    ForEachNamedModule([&](Kivex::Keyword keyword, CModuleBase& module) {
        CModuleDlg dialog(module, nullptr, ProfileCheck());
        kivex_test::Readers readers;
        for (CCWNumEdit* edit : dialog.findChildren<CCWNumEdit*>())
        {
            const int id = edit->objectName().toInt();
            readers[id] = [&dialog, &module, &boxes, id] { return ReadAfterOK(dialog, module, id, boxes); };
        }
        if (!readers.empty())
            kivex_test::FeedEveryEdit(dialog, std::string(Kivex::KeywordName(keyword)).c_str(), readers);
    });
    EXPECT_FALSE(env.App().HasErrorLog()) << kivex_test::ReadFile(env.App().GetErrorLogPath());
}

// A value the profile refuses is refused on OK in the profile's own words; the dialog stays open with the value
// the user typed, and OK with a good value then closes it.
TEST(ModuleDialog, AValueTheProfileRefusesKeepsTheDialogOpen)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    struct Case
    {
        const char* statement;
        int control;
        double bad;
        double good;
        const char* message;
    };
    const Case cases[] = {
        {"AutoSample(5, 1, \"pain\", \"\", \"\", \"r\", \"\")", IDC_MODULE_DURATION, 1, 5,
         "The minimum duration for an Autosample() module is 5 seconds."},
        {"AutoSample(5, 1, \"pain\", \"\", \"\", \"r\", \"\")", IDC_AUTO_PERIOD, 0.05, 0.1,
         "The minimum sample period for an Autosample() module is 0.100000 seconds"},
        {"Wait(1, \"\")", IDC_MODULE_DURATION, 0, 0.001, "The minimum duration for an Wait() module is 0.001 seconds"},
        // No kind takes a negative duration or one longer than a day: refused before the module is written.
        {"MessageBox(1, \"Rate now\", \"\")", IDC_MODULE_DURATION, -1, 0,
         "The duration of a module cannot be negative."},
        {"Plateau(0.5, 10, \"\")", IDC_MODULE_DURATION, -2.5, 2.5, "The duration of a module cannot be negative."},
        {"Dramp(4, 6, \"\", 1)", IDC_MODULE_DURATION, -2.5, 86400, "The duration of a module cannot be negative."},
        {"Plateau(0.5, 10, \"\")", IDC_MODULE_DURATION, 86400.5, 86400,
         "The maximum duration of a module is 86400 seconds (one day)."},
        // Far beyond a day, still within what the edit holds (it stops at 1e9, which an int can carry).
        {"Wait(1, \"\")", IDC_MODULE_DURATION, 1e8, 1, "The maximum duration of a module is 86400 seconds (one day)."},
        {"Sine(2, 1, 2, 5, \"\")", IDC_SINE_FREQUENCY, 0, 0.5, "The frequency must be greater than 0."},
        {"ThreshTrack(60, 2, 0.1, 0.3, 1, 0.2, 0.75, 2, 4, \"\")", IDC_THRESH_PULSE_DURATION, 0.05, 0.1,
         "The minimum pulse duration is 0.1 milliseconds"},
        // Pulses and the sample period have their longest too, refused before they are written.
        {"ThreshTrack(60, 2, 0.1, 0.3, 1, 0.2, 0.75, 2, 4, \"\")", IDC_THRESH_PULSE_DURATION, 10000.5, 10000,
         "The maximum pulse duration is 10000 milliseconds (ten seconds)"},
        {"ThreshTrack(60, 2, 0.1, 0.3, 1, 0.2, 0.75, 2, 4, \"\")", IDC_THRESH_PRE_DURATION, 1e8, 10000,
         "The maximum pulse duration is 10000 milliseconds (ten seconds)"},
        {"AutoSample(5, 1, \"pain\", \"\", \"\", \"r\", \"\")", IDC_AUTO_PERIOD, 1e8, 86400,
         "The maximum sample period for an Autosample() module is 86400 seconds (one day)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        boxes.Clear();
        auto module = Module(c.statement);
        ASSERT_NE(module, nullptr);
        CModuleDlg dialog(*module, nullptr, ProfileCheck());
        auto* edit = Control<CCWNumEdit>(dialog, c.control);
        edit->SetValue(c.bad);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(edit->GetValue(), c.bad);
        edit->SetValue(c.good);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(boxes.Count(), 1u);
    }
    // No refused value reached a module's setter.
    EXPECT_FALSE(env.App().HasErrorLog()) << kivex_test::ReadFile(env.App().GetErrorLogPath());
}

// A sound or scale typed into the module's fields is a file of its folder: a path, or a sound that is a pipe, is
// refused on OK in the profile's words, and the module never reads it.
TEST(ModuleDialog, ASoundOrScaleOutsideItsFolderIsRefusedOnOK)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    std::filesystem::create_directories(env.Home() + "/Sound");
    ASSERT_EQ(mkfifo((env.Home() + "/Sound/pipe.wav").c_str(), 0600), 0);
    struct Case
    {
        const char* statement;
        int control;
        const char* bad;
        const char* message;
    };
    const Case cases[] = {
        {"Plateau(1, 0, \"\")", IDC_MODULE_SOUND, "/dev/zero",
         "The sound file \"/dev/zero\" must be named without a folder: sounds are taken from the Sound folder."},
        {"Wait(1, \"\")", IDC_MODULE_SOUND, "pipe.wav",
         "The sound file \"pipe.wav\" cannot be used (Not a regular file): a sound is a WAVE file of at most 8 MB "
         "in the Sound folder."},
        {"ButtonSample(0, \"pain\", \"p\", \"1\", \"S\", \"\")", IDC_VAS_SCALE, "../../etc/scale",
         "A VAS scale is named without a folder: scales are taken from the VAS folder."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bad);
        boxes.Clear();
        auto module = Module(c.statement);
        ASSERT_NE(module, nullptr);
        CModuleDlg dialog(*module, nullptr, ProfileCheck());
        Control<QLineEdit>(dialog, c.control)->setText(c.bad);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(module->HasLoadedSound());
    }
}

// Browse... names only files of the folder the module reads: a file picked elsewhere is refused with a message
// instead of being replaced, unsaid, by a file of that name in the folder.
TEST(ModuleDialog, BrowseTakesOnlyAFileOfItsFolder)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    QString offered;
    QString chosen;
    CModuleDlg::SetFileChooser([&](QWidget*, const QString& start, const QString&) {
        offered = start;
        return chosen;
    });
    auto enterData = std::make_unique<CEnterDataDlg>();
    enterData->SetFormName("old.frm");
    struct Case
    {
        std::unique_ptr<CModuleBase> module;
        int field;
        int browse;
        std::string folder;
        std::string offered; // the file the dialog opens on
        QString after;       // the field after a file of the folder was chosen
    };
    Case cases[] = {
        {Module("Plateau(1, 0, \"old.wav\")"), IDC_MODULE_SOUND, IDC_MODULE_SOUND_BROWSE, "Sound", "old.wav",
         "new.wav"},
        {Module("Wait(1, \"a.wav|old.wav\")"), IDC_MODULE_SOUND, IDC_MODULE_SOUND_BROWSE, "Sound", "a.wav",
         "a.wav|new.wav"},
        {std::move(enterData), IDC_ENTERDATA_FORM, IDC_ENTERDATA_BROWSE, "FRM", "old.frm", "new.frm"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.folder + "/" + c.offered);
        const std::string folder = env.Home() + "/" + c.folder;
        std::filesystem::create_directories(folder);
        const std::string extension = c.offered.substr(c.offered.size() - 4);
        kivex_test::WriteFile(env.Home() + "/elsewhere" + extension, "bytes");
        kivex_test::WriteFile(folder + "/new" + extension, "bytes");
        CModuleDlg dialog(*c.module);
        auto* field = Control<QLineEdit>(dialog, c.field);
        const QString before = field->text();
        boxes.Clear();
        chosen = QString::fromStdString(env.Home() + "/elsewhere" + extension);
        Control<QPushButton>(dialog, c.browse)->click();
        EXPECT_EQ(offered.toStdString(), folder + "/" + c.offered);
        EXPECT_EQ(field->text(), before);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"elsewhere" + extension + " is not in the " + c.folder +
                                                          " folder (" + folder +
                                                          "), where the module looks for it. Copy the file there "
                                                          "and choose it again."});
        // The folder named another way is the folder.
        chosen = QString::fromStdString(folder + "/../" + c.folder + "/new" + extension);
        Control<QPushButton>(dialog, c.browse)->click();
        EXPECT_EQ(field->text(), c.after);
        EXPECT_EQ(boxes.Count(), 1u);
    }
    CModuleDlg::SetFileChooser(nullptr);
}

// Browse puts a file's name into the statement only when a statement can hold it: a name in another script would
// otherwise name "????.wav", another file or none.
TEST(ModuleDialog, BrowseTakesOnlyNamesAStatementCanHold)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    struct Case
    {
        std::function<std::unique_ptr<CModuleBase>()> make;
        int browse;
        int field;
        const char* folder;
        const char* extension;
    };
    const Case cases[] = {
        {[] { return Module("Wait(2.5, \"a.wav\")"); }, IDC_MODULE_SOUND_BROWSE, IDC_MODULE_SOUND, "Sound", ".wav"},
        {[]() -> std::unique_ptr<CModuleBase> {
             auto module = std::make_unique<CEnterDataDlg>();
             module->SetFormName("a.frm");
             return module;
         },
         IDC_ENTERDATA_BROWSE, IDC_ENTERDATA_FORM, "FRM", ".frm"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path folder = std::filesystem::path(env.Home()) / c.folder;
        std::filesystem::create_directories(folder);
        for (const char* name : {"tone", "Боль"})
            kivex_test::WriteFile((folder / (name + std::string(c.extension))).string(), "x");
        auto module = c.make();
        ASSERT_NE(module, nullptr);
        CModuleDlg dialog(*module);
        auto* field = Control<QLineEdit>(dialog, c.field);
        const QString before = field->text();
        auto* browse = Control<QPushButton>(dialog, c.browse);
        {
            kivex_test::FileDialogAnswer user(QString("Боль") + c.extension, QMessageBox::No);
            boxes.Clear();
            browse->click();
            EXPECT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(field->text(), before);
        }
        kivex_test::FileDialogAnswer user(QString("tone") + c.extension, QMessageBox::No);
        boxes.Clear();
        browse->click();
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_EQ(field->text(), QString("tone") + c.extension);
    }
}
