// The whole program as it starts for a user: its main window, the live document, and File > Save As and
// File > Open through the program's own file dialog, with real experiment files. Runs offscreen and, under a virtual
// display, on xcb.
#include "AppFakes.h"
#include "ProgramDriving.h"

#include "platform/MessageBoxResponder.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

// Also under a name in other scripts, which the system keeps as UTF-8.
TEST(RealProgram, MainWindowWithTheLiveDocumentSavesAsAndOpensBack)
{
    for (const char* name : {"saved.kvx", "Müll Боль.kvx"})
    {
        SCOPED_TRACE(name);
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        CKivexProgram program;
        ASSERT_TRUE(program.InitInstance(""));
        CMainFrame* frame = program.GetMainFrame();
        ASSERT_TRUE(kivex_test::WaitFor([&] { return frame->isVisible(); }));
        CKVXDoc* live = program.GetDocuments()->GetLiveDocument();
        ASSERT_NE(live, nullptr);
        frame->GetMdiArea()->setActiveSubWindow(frame->GetMdiArea()->subWindowList().front());
        EXPECT_TRUE(frame->windowTitle().endsWith(QString::fromStdString(live->GetTitle())))
            << frame->windowTitle().toStdString();

        ASSERT_TRUE(env.App().AddEventMark("F2"));
        const std::string saved = env.Dir() / name;
        kivex_test::AnswerNextFileDialog(saved);
        kivex_test::Trigger(frame, "57604");
        ASSERT_TRUE(std::filesystem::exists(saved));
        EXPECT_EQ(live->GetPathName(), saved);
        EXPECT_TRUE(kivex_test::WaitFor([&] { return frame->windowTitle().endsWith(QString::fromUtf8(name)); }))
            << frame->windowTitle().toStdString();

        // The recording goes on in a new live document; the saved one opens back from its file.
        kivex_test::Trigger(frame, "57600");
        live = program.GetDocuments()->GetLiveDocument();
        ASSERT_NE(live, nullptr);
        kivex_test::AnswerNextFileDialog(saved);
        kivex_test::Trigger(frame, "57601");
        const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
        ASSERT_EQ(documents.size(), 2u);
        const auto* opened = static_cast<CKVXDoc*>(documents[1]);
        EXPECT_FALSE(opened->IsLive());
        EXPECT_EQ(kivex_test::TextsIn(*opened, "", "F2").size(), 1u);
        EXPECT_EQ(kivex_test::TextsIn(*live, "", "F2").size(), 0u);
        EXPECT_EQ(opened->GetPathName(), saved);
        EXPECT_EQ(boxes.Count(), 0u);
    }
}

// `kivex Müll.kvx` in the file's folder opens it as the system spells its name, and so does the File menu's recent
// file of the next start.
TEST(RealProgram, AFileNamedInAnotherScriptOpensFromTheCommandLineAndTheRecentFiles)
{
    for (const char* name : {"Müll.kvx", "Журнал опыта.kvx"})
    {
        SCOPED_TRACE(name);
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        const std::string saved = env.Dir() / name;
        {
            CKivexProgram program;
            ASSERT_TRUE(program.InitInstance(""));
            ASSERT_TRUE(env.App().AddEventMark("F2"));
            ASSERT_TRUE(program.GetDocuments()->GetLiveDocument()->DoSave(saved));
        }
        const auto openedFile = [&](CKivexProgram& program) {
            const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
            const auto* opened = documents.size() == 2 ? static_cast<CKVXDoc*>(documents[1]) : nullptr;
            EXPECT_TRUE(opened && kivex_test::TextsIn(*opened, "", "F2").size() == 1);
            return opened ? opened->GetPathName() : std::string();
        };
        {
            std::filesystem::current_path(env.Dir().Path());
            CKivexProgram program;
            ASSERT_TRUE(program.InitInstance(name));
            EXPECT_EQ(openedFile(program), saved);
        }
        CKivexProgram program;
        ASSERT_TRUE(program.InitInstance(""));
        QMenu* file = program.GetMainFrame()->menuBar()->actions().front()->menu();
        emit file->aboutToShow(); // the menu fills its recent files as it opens
        auto* recent = program.GetMainFrame()->findChild<QAction*>("57616");
        ASSERT_NE(recent, nullptr);
        EXPECT_TRUE(recent->text().endsWith(QString::fromUtf8(saved))) << recent->text().toStdString();
        recent->trigger();
        EXPECT_EQ(openedFile(program), saved);
        EXPECT_EQ(boxes.Count(), 0u);
    }
}

// A recording whose name is no UTF-8 (written on another system) opens from the command line; File > Save says it
// cannot overwrite it and proposes a copy beside it, which, accepted as proposed, keeps the recording's bytes.
TEST(RealProgram, TheCopyProposedForARecordingKeepsTheBytesOfItsName)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    const std::string recording = env.Dir() / "Mess\xE4ung \xFF\xFE.kvx";
    {
        CKivexProgram program;
        ASSERT_TRUE(program.InitInstance(""));
        ASSERT_TRUE(env.App().AddEventMark("F2"));
        ASSERT_TRUE(program.GetDocuments()->GetLiveDocument()->DoSave(recording));
    }
    CKivexProgram program;
    ASSERT_TRUE(program.InitInstance(recording));
    const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
    ASSERT_EQ(documents.size(), 2u);
    auto* opened = static_cast<CKVXDoc*>(documents[1]);
    ASSERT_EQ(opened->GetPathName(), recording);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CKivexFileDialogV2*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    kivex_test::Trigger(program.GetMainFrame(), "57603");
    const std::string copy = env.Dir() / "Mess\xE4ung \xFF\xFE_1.kvx";
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(opened->GetPathName(), copy);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(env.Dir().Path()))
        if (entry.is_regular_file())
            files.insert(entry.path().string());
    EXPECT_EQ(files, (std::set<std::string>{recording, copy}));
    ASSERT_EQ(boxes.Count(), 1u);
}
