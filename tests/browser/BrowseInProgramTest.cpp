// The browser as a user reaches it in the running program: an experiment file saved and opened again through
// File > Open, its tree view's Browse and "Copy to Excel...".
#include "../shell/app/ProgramDriving.h"
#include "BrowserOpeners.h"
#include "TestSupport.h"
#include "browser/BrowserMessages.h"
#include "browser/BrowserResource.h"
#include "browser/CopyDlg.h"
#include "browser/TreeOpeners.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWGraph.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/MainFrame.h"
#include "shell/RunDataContent.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace
{
CV7TreeView* TreeViewOf(CV7RunData& runData)
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<CV7TreeView*>(w); view && &view->GetRunData() == &runData)
            return view;
    return nullptr;
}

// The experiment data of a document the program shows.
CV7RunData& RunDataOf(IExperimentDocument* document)
{
    return static_cast<CRunDataContent*>(static_cast<CKVXDoc*>(document)->GetContent())->GetRunData();
}

// The browsers shown, of that experiment data or of any, in the order the windows stack.
std::vector<CV7BrowserDlg*> ShownBrowsers(const CV7RunData* of = nullptr)
{
    std::vector<CV7BrowserDlg*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CV7BrowserDlg*>(w); b && b->isVisible() && (!of || b->GetRunData() == of))
            shown.push_back(b);
    return shown;
}

// The setting of a program as the user runs it: its documents shown in tree views that open browsers. The tree
// views' openers are removed at the end, after the program.
class ProgramSetting
{
public:
    ProgramSetting()
    {
        CV7TreeView::InstallAsDocumentView();
        CV7TreeView::SetOpeners(MakeTreeOpeners());
        InstallStripChart();
    }
    ~ProgramSetting() { CV7TreeView::SetOpeners({}); }
    // Starts the program and waits for its main window.
    static bool Starts(CKivexProgram& program)
    {
        return program.InitInstance("") &&
               kivex_test::WaitFor([&program] { return program.GetMainFrame()->isVisible(); });
    }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
};

// The marks saved as the file, recording going on in a new live document and the saved file opened back as a
// document of its own, as File > Save As..., New and Open... do it.
void SaveAsAndOpenAgain(CMainFrame* frame, const std::string& saved)
{
    kivex_test::AnswerNextFileDialog(saved);
    kivex_test::Trigger(frame, "57604");
    kivex_test::Trigger(frame, "57600");
    kivex_test::AnswerNextFileDialog(saved);
    kivex_test::Trigger(frame, "57601");
}

TEST(BrowseInProgram, OpenedFileIsBrowsedAndExportedFromItsTree)
{
    ProgramSetting setting;
    kivex_test::AppEnvironment& env = setting.env;
    {
        CKivexProgram program;
        ASSERT_TRUE(ProgramSetting::Starts(program));
        for (const char* mark : {"F2", "F2", "F2"})
            ASSERT_TRUE(env.App().AddEventMark(mark));
        const std::string saved = env.Dir() / "marks.kvx";
        SaveAsAndOpenAgain(program.GetMainFrame(), saved);
        const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
        ASSERT_EQ(2u, documents.size());
        CV7RunData& run = RunDataOf(documents[1]);
        CV7TreeNode* marks = run.GetRootFolder().GetChild("F2");
        ASSERT_NE(nullptr, marks);
        CV7TreeView* view = TreeViewOf(run);
        ASSERT_NE(nullptr, view);

        ASSERT_NE(nullptr, view->SelectNode(marks));
        ASSERT_TRUE(view->OnCommand(ID_NODE_BROWSE));
        ASSERT_FALSE(ShownBrowsers().empty());
        CV7BrowserDlg* browser = ShownBrowsers().back();
        EXPECT_EQ("F2 - marks.kvx", browser->windowTitle().toStdString());
        EXPECT_TRUE(browser->GetContext().IsDisplayed(marks));
        EXPECT_GT(qobject_cast<CV7StripChartChild*>(browser->GetStripChart())->GetMainGraph().GetPlotCount(), 1);

        const std::string csv = env.Dir() / "marks.csv";
        std::string offered;
        CCopyDlg::SetFileChooser([&](const std::string& path, QWidget*) {
            offered = path;
            return csv;
        });
        ASSERT_TRUE(view->OnCommand(ID_COPY_TO_EXCEL));
        CCopyDlg* copy = CCopyDlg::Find(run);
        ASSERT_NE(nullptr, copy);
        copy->OnExport();
        ASSERT_TRUE(kivex_test::WaitFor([&] { return !copy->IsBusy(); }));
        // The export is offered beside the experiment file and named after it.
        EXPECT_EQ(offered, env.Dir() / "marks_F2.CSV");
        const std::string text = kivex_test::ReadFile(csv);
        EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n')) << text;
        EXPECT_NE(std::string::npos, text.find(",\"F2\"\r\n")) << text;

        // Saved under another name, the document's browser names the new file.
        kivex_test::AnswerNextFileDialog(env.Dir() / "renamed.kvx");
        kivex_test::Trigger(program.GetMainFrame(), "57604");
        EXPECT_TRUE(kivex_test::WaitFor([&] { return browser->windowTitle() == "F2 - renamed.kvx"; }))
            << browser->windowTitle().toStdString();

        browser->close();
        CCopyDlg::DeleteAll();
        CCopyDlg::SetFileChooser(nullptr);
        program.ExitInstance();
    }
}

// Browsers of same-named streams of two documents: each title names its document and the second opens beside the
// first, not over it; "Copy Properties" shown from a browser stays above that browser.
TEST(BrowseInProgram, BrowsersOfTwoDocumentsAreToldApartAndTheirCopyWindowStaysAbove)
{
    ProgramSetting setting;
    kivex_test::AppEnvironment& env = setting.env;
    {
        CKivexProgram program;
        ASSERT_TRUE(ProgramSetting::Starts(program));
        ASSERT_TRUE(env.App().AddEventMark("F2"));
        SaveAsAndOpenAgain(program.GetMainFrame(), env.Dir() / "marks.kvx");
        ASSERT_TRUE(env.App().AddEventMark("F2")); // into the new live document
        const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
        ASSERT_EQ(2u, documents.size());
        std::vector<QPointer<CV7BrowserDlg>> browsers;
        for (IExperimentDocument* document : documents)
        {
            CV7RunData& run = RunDataOf(document);
            CV7TreeView* view = TreeViewOf(run);
            ASSERT_NE(nullptr, view);
            ASSERT_TRUE(kivex_test::WaitFor([&] { return view->SelectNode(run.GetRootFolder().GetChild("F2")); }));
            ASSERT_TRUE(view->OnCommand(ID_NODE_BROWSE));
            for (CV7BrowserDlg* b : ShownBrowsers(&run))
                browsers.emplace_back(b);
        }
        ASSERT_EQ(2u, browsers.size());
        const std::string live = static_cast<CKVXDoc*>(documents[0])->GetDocumentName();
        EXPECT_EQ("F2 - " + live, browsers[0]->windowTitle().toStdString());
        EXPECT_EQ("F2 - marks.kvx", browsers[1]->windowTitle().toStdString());
        EXPECT_NE(browsers[0]->frameGeometry().topLeft(), browsers[1]->frameGeometry().topLeft());

        auto* chart = qobject_cast<CV7StripChartChild*>(browsers[1]->GetStripChart());
        ASSERT_NE(nullptr, chart);
        chart->OnCopyExport();
        CCopyDlg* copy = CCopyDlg::Find(*browsers[1]->GetRunData());
        ASSERT_NE(nullptr, copy);
        ASSERT_TRUE(copy->isVisible());
        ASSERT_NE(nullptr, copy->windowHandle());
        EXPECT_EQ(copy->windowHandle()->transientParent(), browsers[1]->windowHandle());

        for (const QPointer<CV7BrowserDlg>& browser : browsers)
            if (browser)
                browser->close();
        CCopyDlg::DeleteAll();
        program.ExitInstance();
    }
}

// File > Exit with tool windows open ends the program's event loop and closes every window: "Copy Properties" (a
// window of no parent) and a browser's "Manual Classification" and "Create Latency Tracks" (which close through
// their browser, and once kept Qt's quit from closing the windows after them).
TEST(BrowseInProgram, FileExitEndsTheProgramWithToolWindowsOpen)
{
    ProgramSetting setting;
    InstallWaterfall();
    {
        CKivexProgram program;
        ASSERT_TRUE(ProgramSetting::Starts(program));
        CMainFrame* frame = program.GetMainFrame();
        ASSERT_TRUE(setting.env.App().AddEventMark("F2"));
        CV7RunData& run = RunDataOf(program.GetDocuments()->GetLiveDocument());
        CV7TreeView* view = TreeViewOf(run);
        ASSERT_NE(nullptr, view);
        // The mark's stream reaches the tree with its change.
        ASSERT_TRUE(kivex_test::WaitFor([&] { return view->SelectNode(run.GetRootFolder().GetChild("F2")); }));
        ASSERT_TRUE(view->OnCommand(ID_NODE_BROWSE));
        ASSERT_FALSE(ShownBrowsers().empty());
        CV7BrowserDlg* browser = ShownBrowsers().back();
        ASSERT_TRUE(browser->OnCommand(ID_BROWSER_MANUAL_CLASSIFICATION));
        ASSERT_TRUE(browser->OnCommand(ID_CREATE_LATENCY_TRACKS));
        ASSERT_NE(nullptr, browser->GetManualClassification());
        ASSERT_NE(nullptr, browser->GetLatencyTracks());
        ASSERT_TRUE(view->OnCommand(ID_COPY_TO_EXCEL));
        ASSERT_NE(nullptr, CCopyDlg::Find(run));
        ASSERT_TRUE(CCopyDlg::Find(run)->isVisible());

        setting.boxes.Answer(IDNO); // the live document is kept under its temporary name
        QTimer::singleShot(0, [frame] { kivex_test::Trigger(frame, "57665"); });
        // A program that does not end is ended here, so that the test reports it.
        bool hung = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&hung] {
            hung = true;
            QApplication::exit(1);
        });
        limit.start(20'000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(hung);
        EXPECT_FALSE(frame->isVisible());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className() << " \"" << w->windowTitle().toStdString()
                                         << "\" is still open";
        CCopyDlg::DeleteAll();
        program.ExitInstance();
    }
    UninstallBrowserOpeners();
    CV7BrowserDlg::SetToolOpeners({}, {});
    // The last window's close posted a quit the ended loop no longer takes: delivered by a later test's event
    // processing, it would end every dialog that test opens before the dialog is seen.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

TEST(BrowseInProgram, TheProgramsEndDeletesBrowsersThatOwnWindowsOfTheirOwn)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CV7RunData run("Root Folder");
    CV7Substream* marks = run.GetRootFolder().AddSubstream(3, 0, "Marks");
    QPointer<CV7BrowserDlg> browser = CV7BrowserDlg::Open(run, marks);
    browser->show();
    // The windows a browser owns (its pop-ups) are top-level windows as well: they go with it, before the loop
    // over the top-level windows reaches them.
    for (int i = 0; i < 8; ++i)
        (new QWidget(browser, Qt::Tool))->show();
    UninstallBrowserOpeners();
    EXPECT_TRUE(browser.isNull());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}
} // namespace
