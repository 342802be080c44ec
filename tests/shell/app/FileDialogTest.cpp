#include "FeedTexts.h"
#include "TestSupport.h"
#include "platform/MessageBox.h"
#include "platform/MessageBoxResponder.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "shell/KivexFileDialogV2.h"
#include "shell/LabFileNameDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace
{
// Ends the next modal dialog with OK once it shows.
void AcceptNextModalDialog()
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
}

QComboBox* List(QDialog& dialog, int id) { return dialog.findChild<QComboBox*>(QString::number(id)); }
} // namespace

TEST(FileDialog, NamesWithoutExtensionGetTheExperimentExtension)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/run5", "/data/run5.KVX"},
        {"/a.b/run5", "/a.b/run5.KVX"},
        {"/data/run5.kvx", "/data/run5.kvx"},
        {"C:\\a.b\\run5", "C:\\a.b\\run5.KVX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKivexFileDialogV2::WithExtension(c.path), c.expected) << c.path;
    EXPECT_EQ(CKivexFileDialogV2::Filters(),
              (QStringList{"Experimental Data Files (.kvx) (*.kvx)", "All files (*.*) (*)"}));
}

// A save's lab name starts at the next run no file has (a recording's run would only be refused as read-only);
// a name the user picks that exists is replaced only when the user agrees; an open takes the fields as they are.
TEST(FileDialog, LabNameProposesTheNextFreeRunAndAsksBeforeReplacingAnExistingFile)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    const std::string folder = env.App().GetInstallFolder() + "/Data/AA/AA00/";
    std::filesystem::create_directories(folder);
    for (const char* name : {"AA00A00_0.KVX", "AA00A01_0.KVX", "AA00A03_0.KVX"})
    {
        kivex_test::WriteFile(folder + name, "recorded");
        std::filesystem::permissions(folder + name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }

    CKivexFileDialogV2 save(false);
    AcceptNextModalDialog();
    save.OnLabName();
    EXPECT_TRUE(save.IsLabName());
    EXPECT_EQ(save.GetFileName(), folder + "AA00A02_0.KVX");
    EXPECT_EQ(boxes.Count(), 0u);

    auto pickRunAndAccept = [](int run) {
        QTimer::singleShot(0, [run] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            List(*dialog, CLabFileNameDlg::IDC_RUN_NUMBER)->setCurrentIndex(run);
            dialog->accept();
        });
    };
    boxes.Answer(IDNO);
    pickRunAndAccept(0);
    save.OnLabName();
    EXPECT_FALSE(save.IsLabName()); // the file dialog stays open
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"AA00A00_0.KVX already exists.\nDo you want to replace it?"});

    boxes.Answer(IDYES);
    pickRunAndAccept(0);
    save.OnLabName();
    EXPECT_TRUE(save.IsLabName());
    EXPECT_EQ(save.GetFileName(), folder + "AA00A00_0.KVX");

    // Opening an existing file asks nothing and proposes nothing.
    boxes.Clear();
    CKivexFileDialogV2 open(true);
    AcceptNextModalDialog();
    open.OnLabName();
    EXPECT_TRUE(open.IsLabName());
    EXPECT_EQ(open.GetFileName(), folder + "AA00A00_0.KVX");
    EXPECT_EQ(boxes.Count(), 0u);

    // With every later run taken the fields stay as they were.
    env.App().WriteSettingInt("KVX", "IDC_RUN_NUMBER", 99);
    kivex_test::WriteFile(folder + "AA00A99_0.KVX", "recorded");
    CKivexFileDialogV2 last(false);
    boxes.Answer(IDNO);
    AcceptNextModalDialog();
    last.OnLabName();
    EXPECT_EQ(boxes.Count(), 1u);
}

// A proposed path opens the dialog in its folder with its name filled in, spelt as the system spells it: a folder
// or name outside ASCII (a home such as /home/jürgen) is where the copy goes, under the name proposed. Bytes that are
// no UTF-8 (a name written on another system) reach the dialog as replacement characters; the proposal accepted
// still names the proposal's file byte for byte, and another name typed goes to the proposal's folder.
TEST(FileDialog, AProposedPathIsWhereTheDialogStarts)
{
    kivex_test::AppEnvironment env;
    for (const char* sub :
         {"recordings/AA00A01_1.KVX", "Daten Müll/Müll Боль.kvx", "Daten Müll/Mess\xE4ung \xFF\xFE.kvx"})
    {
        SCOPED_TRACE(sub);
        const std::filesystem::path proposed = env.Dir().Path() / sub;
        std::filesystem::create_directories(proposed.parent_path());
        for (const char* typed : {"", "Kopie.kvx"})
        {
            CKivexFileDialogV2 save(false);
            save.Propose(proposed.string());
            EXPECT_EQ(save.directory().absolutePath(), platform::ToQPath(proposed.parent_path().string()));
            if (*typed)
                save.selectFile(typed);
            QTimer::singleShot(0, [&save] { QMetaObject::invokeMethod(&save, "accept"); });
            ASSERT_EQ(save.DoModal(), IDOK);
            EXPECT_EQ(save.GetFileName(), *typed ? (proposed.parent_path() / typed).string() : proposed.string());
        }
    }
}

TEST(LabFileNameDlg, FieldsTurnYellowForExistingFilesAndChoicesAreKeptEvenOnCancel)
{
    kivex_test::AppEnvironment env;
    CKivexApp& app = env.App();
    app.WriteSettingInt("KVX", "IDC_NEW_LETTER", 1);    // B
    app.WriteSettingInt("KVX", "IDC_SERIES_NUMBER", 7); // 07
    app.WriteSettingString("KVX", "IDC_FIBER", "f3");
    const std::string path = app.GetInstallFolder() + "/Data/BA/BA07/BA07A00_0_F3.KVX";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kivex_test::WriteFile(path, "x");
    {
        CLabFileNameDlg dialog;
        EXPECT_EQ(dialog.GetLabFileName().GetFullPath(), path);
        EXPECT_TRUE(dialog.FileExists());
        EXPECT_TRUE(List(dialog, CLabFileNameDlg::IDC_RUN_NUMBER)->styleSheet().contains("yellow"));
        List(dialog, CLabFileNameDlg::IDC_RUN_NUMBER)->setCurrentIndex(12);
        EXPECT_FALSE(dialog.FileExists());
        EXPECT_TRUE(List(dialog, CLabFileNameDlg::IDC_RUN_NUMBER)->styleSheet().isEmpty());
        dialog.reject();
    }
    EXPECT_EQ(app.GetSettingInt("KVX", "IDC_RUN_NUMBER", -1), 12);
    EXPECT_EQ(app.GetSettingString("KVX", "IDC_FIBER", ""), "f3");

    // A damaged index leaves its list without a choice; the field falls back to its default.
    app.WriteSettingInt("KVX", "IDC_EDIT_NUMBER", 42);
    CLabFileNameDlg damaged;
    EXPECT_TRUE(app.HasErrorLog());
    EXPECT_EQ(damaged.GetLabFileName().GetEditNumber(), "0");
    EXPECT_EQ(List(damaged, CLabFileNameDlg::IDC_EDIT_NUMBER)->currentIndex(), -1);
}

// The fiber, the lab name's one text field, is kept as typed for the next time; the file's name takes only its
// letters and digits, so that nothing typed there moves the file out of its folder.
TEST(LabFileNameDlg, TheFiberIsKeptAsTypedAndTheNameStaysInItsFolder)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CLabFileNameDlg dialog;
    const std::filesystem::path folder = std::filesystem::path(dialog.GetLabFileName().GetFullPath()).parent_path();
    const auto kept = [&dialog, &folder]() -> std::optional<QString> {
        EXPECT_EQ(std::filesystem::path(dialog.GetLabFileName().GetFullPath()).parent_path(), folder);
        dialog.SaveSettings();
        CLabFileNameDlg reopened;
        return kivex_test::FieldText(*reopened.findChild<QWidget*>(QString::number(CLabFileNameDlg::IDC_FIBER)));
    };
    kivex_test::FeedEveryText(dialog, "Lab Name", {{QString::number(CLabFileNameDlg::IDC_FIBER), kept}}, {}, boxes);
}

// The file dialogs remember the folders they showed with the program's settings, and write nothing into the user's
// own config folder (where every Qt program, and every test, would share and rewrite one file).
TEST(FileDialog, KeepsItsHistoryWithTheProgramsSettings)
{
    {
        kivex_test::AppEnvironment env;
        const std::filesystem::path user = env.Dir().Path() / "user";
        std::filesystem::create_directories(user / ".config");
        kivex_test::ScopedEnv home("HOME", user.string());
        kivex_test::ScopedEnv config("XDG_CONFIG_HOME", (user / ".config").string());
        platform::InstallQtPlatform(); // as the program starts
        platform::SetMessageBoxBackend(nullptr);
        const std::filesystem::path shown = env.Dir().Path() / "Daten Müll";
        std::filesystem::create_directories(shown);
        for (const bool open : {true, false})
        {
            CKivexFileDialogV2 dialog(open);
            dialog.setDirectory(platform::ToQPath(shown.string()));
            QTimer::singleShot(0, &dialog, &QDialog::reject);
            dialog.DoModal();
        }
        EXPECT_TRUE(std::filesystem::is_empty(user / ".config"));
        const std::filesystem::path settings = std::getenv("KIVEX_CONFIG_DIR");
        EXPECT_TRUE(std::filesystem::exists(settings / "QtProject.conf"));
        const QSettings kept(QSettings::UserScope, "QtProject");
        EXPECT_EQ(kept.fileName(), platform::ToQPath((settings / "QtProject.conf").string()));
        EXPECT_EQ(QUrl(kept.value("FileDialog/lastVisited").toString()).toLocalFile(),
                  platform::ToQPath(shown.string()));
    }
    platform::InstallQtPlatform(); // back to the test process's own settings folder
    platform::SetMessageBoxBackend(nullptr);
}
