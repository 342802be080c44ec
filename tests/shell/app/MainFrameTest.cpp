#include "AppFakes.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBoxResponder.h"
#include "platform/Text.h"
#include "run_data/ExperimentFile.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"
#include "shell/KVXChildFrame.h"
#include "shell/KivexDocManager.h"
#include "shell/MainFrame.h"
#include "shell/RunDataContent.h"
#include "shell/StorageShortcuts.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

using kivex_test::ContentOf;
using kivex_test::FakeContentFactory;
using kivex_test::FakeDeviceWindow;
using kivex_test::FakeHostDevice;

namespace
{
struct FrameFixture
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    std::vector<std::string> log;
    std::optional<std::string> chosen;
    CKivexDocManager documents;
    std::vector<CToolIdentity> opened;
    std::unique_ptr<CMainFrame> frame;

    explicit FrameFixture(FrameHooks hooks = FrameHooks(), CKVXDoc::ContentFactory content = FakeContentFactory())
        : documents(std::move(content), [this](const std::string&) { return chosen; })
    {
        if (!hooks.openTool)
            hooks.openTool = [this](const CToolIdentity& tool, QWidget*) -> IDeviceWindow* {
                opened.push_back(tool);
                return new FakeDeviceWindow(tool.m_strName, &log);
            };
        frame = std::make_unique<CMainFrame>(&documents, hooks);
        documents.SetMdiArea(frame->GetMdiArea());
        documents.OnFileNew();
    }
    ~FrameFixture()
    {
        boxes.Answer(IDNO); // a live document with elements is kept under its temporary name
        env.App().CloseAllDeviceWindows(); // the fake windows a test opened are deleted as the program's are
        env.App().SetMainFrameClosing(true);
        documents.CloseAllDocuments();
    }
    CKVXDoc* Live() { return documents.GetLiveDocument(); }
    void RunPeakTech()
    {
        env.App().SetHostDeviceFactory([this](int type) { return new FakeHostDevice("PT", &log); });
        env.App().GetHostDevice(4)->Start();
    }
};

// An experiment file with one empty text stream, "Marks".
void WriteFileWithAStream(const std::string& path)
{
    CV7RunData runData("Live Data");
    runData.GetRootFolder().AddSubstream(3, 0, "Marks");
    std::string error;
    ASSERT_TRUE(SaveExperimentFile(path, runData, ExperimentTexts(), nullptr, error)) << error;
}

} // namespace

TEST(MainFrame, TriggerFiringsFromAWorkerThreadAreStoredAndShown)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    CKivexApp& app = f.env.App();
    std::thread device([&app] {
        app.QueueTriggerFiring(1.0, 2);
        app.QueueTriggerFiring(1.5, 2);
        app.QueueTriggerFiring(2.0, 7);
        app.QueueTriggerFiring(2.5, 9); // not a line: dropped
    });
    device.join();
    auto triggers = [&](int input) {
        return kivex_test::TextsIn(*f.Live(), "Digital Triggers", platform::FormatC("Digital Input %d", input));
    };
    ASSERT_TRUE(kivex_test::WaitFor([&] { return triggers(8).size() == 1; }));
    EXPECT_EQ(triggers(3), (std::vector<std::string>{"@1", "@1.5"}));
    EXPECT_EQ(triggers(8), std::vector<std::string>{"@2"});
    EXPECT_EQ(f.frame->GetTriggerPaneText(), "Triggers:   3    8");
    EXPECT_TRUE(app.HasErrorLog());
    f.frame->OnStatusTick();
    EXPECT_EQ(f.frame->GetTriggerPaneText(), "Triggers:         ");
    EXPECT_TRUE(f.frame->GetTimePaneText().startsWith("Time: "));
}

TEST(MainFrame, TheStatusLineShowsTheBoardsFiguresOrThatItsRoutinesStopped)
{
    FrameFixture f;
    f.env.App().WriteSettingInt("GENERAL", "UseDap", 1);
    f.env.App().SetHostDeviceFactory([&f](int) { return new FakeHostDevice("DAP", &f.log); });
    auto* dap = static_cast<FakeHostDevice*>(f.env.App().GetHostDevice(1));
    ASSERT_TRUE(dap->Start());
    f.frame->OnStatusTick();
    EXPECT_NE(f.frame->GetTimePaneText().indexOf("DAP Memory Usage: "), -1);
    dap->m_strLost = "DAP board routines stopped (0 of 2 run): no data comes from the board";
    f.frame->OnStatusTick();
    EXPECT_TRUE(f.frame->GetTimePaneText().endsWith("   " + QString::fromStdString(dap->m_strLost)));
    dap->Stop();
}

// The panes of the status line sit side by side while the board runs (the longest texts) and after its routines
// stopped: on a window as wide as the walk-through's each shows its whole text; on a narrow one they are cut, not
// drawn over each other.
TEST(MainFrame, TheStatusLinePanesDoNotOverlapAndShowTheirWholeTextWhereThereIsRoom)
{
    FrameFixture f;
    f.env.App().WriteSettingInt("GENERAL", "UseDap", 1);
    f.env.App().SetHostDeviceFactory([&f](int) { return new FakeHostDevice("DAP", &f.log); });
    auto* dap = static_cast<FakeHostDevice*>(f.env.App().GetHostDevice(1));
    ASSERT_TRUE(dap->Start());
    f.frame->show();
    const struct
    {
        int width;
        bool whole;
    } cases[] = {{1000, true}, {500, false}};
    for (const auto& c : cases)
        for (const std::string lost : {"", "DAP board routines stopped (0 of 2 run): no data comes from the board"})
        {
            SCOPED_TRACE(std::to_string(c.width) + " " + lost);
            f.frame->resize(c.width, 700);
            dap->m_strLost = lost;
            f.frame->OnStatusTick();
            f.frame->statusBar()->layout()->activate();
            std::vector<QLabel*> panes;
            for (QLabel* pane : f.frame->statusBar()->findChildren<QLabel*>())
                if (pane->isVisible() && !pane->text().trimmed().isEmpty())
                    panes.push_back(pane);
            ASSERT_GE(panes.size(), 3u);
            for (QLabel* pane : panes)
            {
                if (c.whole)
                {
                    EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(pane->text()))
                        << pane->text().toStdString();
                }
                for (QLabel* other : panes)
                    EXPECT_TRUE(pane == other || !pane->geometry().intersects(other->geometry()))
                        << pane->text().toStdString() << " / " << other->text().toStdString();
            }
        }
    dap->Stop();
}

TEST(MainFrame, AutosavePeriodRules)
{
    FrameFixture f;
    struct Case
    {
        int enable;
        int minutes;
        int period;
    };
    const Case cases[] = {{1, 5, 300'000}, {1, 0, 60'000}, {1, -4, 60'000}, {1, 2, 120'000}, {0, 5, 0}};
    for (const Case& c : cases)
    {
        f.env.App().WriteSettingInt("GENERAL", "Enable Autosave", c.enable);
        f.env.App().WriteSettingInt("GENERAL", "Autosave Period", c.minutes);
        EXPECT_EQ(f.frame->GetAutosavePeriod(), c.period) << c.enable << " " << c.minutes;
    }
    // A tick saves the modified live document into its temporary file.
    f.Live()->AddTextElement("", "F2", "F2", 1.0);
    f.frame->OnAutosaveTimer();
    EXPECT_TRUE(std::filesystem::exists(f.Live()->GetPathName()));
    EXPECT_FALSE(f.Live()->IsModified());
}

TEST(MainFrame, ClosingAsksAboutDeviceWindowsAndAnyRefusalKeepsTheProgramRunning)
{
    FrameFixture f;
    CKivexApp& app = f.env.App();
    auto* window = new FakeDeviceWindow("Stim", &f.log);
    app.RegisterDeviceWindow(32892, window);

    f.boxes.Answer(IDNO);
    EXPECT_FALSE(f.frame->close());
    EXPECT_FALSE(app.IsMainFrameClosing());
    EXPECT_EQ(app.GetDeviceWindowCount(), 1);

    // A window that refuses ends the close instead of being asked again.
    window->m_bAgree = false;
    f.boxes.Answer(IDYES);
    EXPECT_FALSE(f.frame->close());
    EXPECT_FALSE(app.IsMainFrameClosing());
    EXPECT_EQ(f.log, std::vector<std::string>{"shutdown Stim"});

    // A cancelled rename question: the device window closed before stays closed.
    window->m_bAgree = true;
    f.Live()->AddTextElement("", "F2", "F2", 1.0);
    f.boxes.Answer(IDYES);
    f.boxes.Answer(IDCANCEL);
    EXPECT_FALSE(f.frame->close());
    EXPECT_FALSE(app.IsMainFrameClosing());
    EXPECT_EQ(app.GetDeviceWindowCount(), 0);
    EXPECT_EQ(app.GetSavedReaderNames(), std::vector<std::string>{"Stim"});
    ASSERT_NE(f.Live(), nullptr);

    // The live document still behaves as usual: closing it starts the next.
    const std::string before = f.Live()->GetPathName();
    f.boxes.Answer(IDNO);
    EXPECT_TRUE(f.documents.CloseThroughFrame(f.Live()));
    ASSERT_NE(f.Live(), nullptr);
    EXPECT_NE(f.Live()->GetPathName(), before);
    EXPECT_TRUE(std::filesystem::exists(before));
    EXPECT_EQ(app.GetCurrentExperimentDoc(), f.Live());
}

TEST(MainFrame, FileNewKeepsWhatTheLiveDocumentRecorded)
{
    FrameFixture f;
    CKVXDoc* first = f.Live();
    first->AddTextElement("", "Alt+A", "Alt+A", 3.0);
    const std::string temp = first->GetPathName();
    f.documents.OnFileNew();
    EXPECT_EQ(f.boxes.Count(), 0u);
    EXPECT_NE(kivex_test::ReadFile(temp).find("Alt+A"), std::string::npos);
    ASSERT_NE(f.Live(), nullptr);
    EXPECT_EQ(ContentOf(*f.Live()).m_elements.size(), 0u);
    EXPECT_EQ(f.frame->GetMdiArea()->subWindowList().size(), 1);
}

TEST(MainFrame, FileNewAfterAFailedSaveKeepsTheLiveDocumentOpenAndRecording)
{
    FrameFixture f;
    CKVXDoc* live = f.Live();
    live->AddTextElement("", "Alt+A", "Alt+A", 3.0);
    const std::string temp = live->GetPathName();
    // An autosaved temporary file that became read-only: the save before New cannot write it.
    kivex_test::WriteFile(temp, "autosaved");
    std::filesystem::permissions(temp, std::filesystem::perms::owner_write | std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    f.frame->findChild<QAction*>("57600")->trigger();

    ASSERT_EQ(f.boxes.Count(), 2u);
    EXPECT_EQ(f.boxes.Texts()[0], temp + "\nThis file is read-only. Please use another file name.");
    EXPECT_EQ(f.boxes.Texts()[1], "The live data could not be saved, so it stays open and goes on recording.\n"
                                  "Use Save As to save it under another name.");
    ASSERT_NE(f.Live(), nullptr);
    EXPECT_EQ(ContentOf(*f.Live()).m_elements.size(), 1u);
    EXPECT_EQ(f.env.App().GetCurrentExperimentDoc(), f.Live());
    EXPECT_EQ(f.frame->GetMdiArea()->subWindowList().size(), 1);
    f.Live()->AddTextElement("", "Alt+B", "Alt+B", 4.0);
    EXPECT_EQ(ContentOf(*f.Live()).m_elements.size(), 2u);
    EXPECT_EQ(kivex_test::ReadFile(temp), "autosaved");

    // Saved elsewhere, the next New starts a new live document.
    f.chosen = f.env.Dir() / "kept";
    f.frame->GetMdiArea()->setActiveSubWindow(f.frame->GetMdiArea()->subWindowList().front());
    f.frame->findChild<QAction*>("57604")->trigger();
    EXPECT_NE(kivex_test::ReadFile(f.env.Dir() / "kept.kvx").find("Alt+B"), std::string::npos);
    f.frame->findChild<QAction*>("57600")->trigger();
    ASSERT_NE(f.Live(), nullptr);
    EXPECT_EQ(ContentOf(*f.Live()).m_elements.size(), 0u);
    EXPECT_EQ(f.boxes.Count(), 2u);
}

TEST(MainFrame, ToolsMenuHasNoEntryLimitAndFindsOpenWindowsByTheirTool)
{
    FrameFixture f;
    f.RunPeakTech();
    std::vector<CToolIdentity> tools(20);
    for (int i = 0; i < 20; ++i)
    {
        tools[static_cast<std::size_t>(i)].m_strName = platform::FormatC("Stim %d", i);
        tools[static_cast<std::size_t>(i)].m_nToolType = 2;
        tools[static_cast<std::size_t>(i)].m_nHostDevice = 4;
    }
    SaveToolList(tools);
    QMenu* menu = f.frame->GetToolsMenu();
    ASSERT_EQ(f.frame->GetToolList().size(), 20u);
    QAction* last = menu->findChild<QAction*>(QString::number(kFirstToolCommand + 19));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), "Stim 19");
    EXPECT_EQ(menu->findChild<QAction*>("32797")->isVisible(), false); // no DAP board running

    last->trigger();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].GetKey(), "19_4_Stim 19");

    // The same tool again brings its window up instead of a second one.
    f.frame->OpenToolByName("Stim 19");
    EXPECT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.log.back(), "show Stim 19");

    // Another tool now at the command the first one used opens its own window.
    std::swap(tools[0], tools[19]);
    SaveToolList(tools);
    f.frame->GetToolsMenu();
    f.frame->OnToolCommand(kFirstToolCommand + 19);
    ASSERT_EQ(f.opened.size(), 2u);
    EXPECT_EQ(f.opened[1].m_strName, "Stim 0");
    EXPECT_EQ(f.env.App().GetDeviceWindowCount(), 2);
}

namespace
{
// An element that counts as a large part of a file, so that sizes past 2^31 are reached without the memory.
class CLargeElement : public CTextElement
{
public:
    using CTextElement::CTextElement;
    int GetStorageSize() const override { return 1'500'000'000; }
};
} // namespace

// A recording past 2 GB shows its size in the pane and goes on being warned about.
TEST(MainFrame, SizesPastTwoGigabytesAreShownAndWarned)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    CV7RunData& runData = static_cast<CRunDataContent*>(f.Live()->GetContent())->GetRunData();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(runData.GetStore().AddElement(std::make_unique<CLargeElement>(i, "")));
    f.frame->GetMdiArea()->setActiveSubWindow(f.frame->GetMdiArea()->subWindowList().front());
    f.frame->OnUpdateFileSize();
    EXPECT_GT(f.Live()->ComputeStorageSize(), 4'500'000'000);
    EXPECT_EQ(f.frame->GetSizePaneText(), "Size 4500 MB");
    EXPECT_EQ(f.Live()->GetSizeWarningStep(), 75); // warned at this tick
    EXPECT_EQ(f.Live()->GetFileSizeText().rfind("The current file size is 4500 MB\nLarge file sizes", 0), 0u);
    runData.GetStore().RemoveElementsNotIn({}); // nothing of that size is written when the fixture closes
}

TEST(MainFrame, TheSizePaneFollowsTheActiveDocument)
{
    FrameFixture f;
    ContentOf(*f.Live()).m_size = 60'000'000;
    f.frame->GetMdiArea()->setActiveSubWindow(nullptr);
    f.frame->OnUpdateFileSize();
    EXPECT_EQ(f.frame->GetSizePaneText(), "");
    f.frame->GetMdiArea()->setActiveSubWindow(f.frame->GetMdiArea()->subWindowList().front());
    f.frame->OnUpdateFileSize();
    EXPECT_EQ(f.frame->GetSizePaneText(), "Size 60 MB");
    EXPECT_EQ(f.Live()->GetSizeWarningStep(), 75); // warned once at 50 MB
    ContentOf(*f.Live()).m_size = 90'000'000;
    f.frame->OnUpdateFileSize(); // within 15 s: unchanged
    EXPECT_EQ(f.frame->GetSizePaneText(), "Size 60 MB");
}

namespace
{
std::unique_ptr<CWaveformElement> Spike(double start)
{
    auto spike = std::make_unique<CWaveformElement>(1, nullptr);
    const std::vector<float> samples(333, 0.5f);
    spike->SetTimebase(start, 1.0 / 20'000, -1.0, 0.0, -1);
    spike->AppendSamples(samples.data(), static_cast<int>(samples.size()), true);
    return spike;
}

std::size_t ElementsIn(const CKVXDoc& doc, const std::string& folder, const std::string& stream)
{
    CV7RunData& runData = static_cast<CRunDataContent*>(doc.GetContent())->GetRunData();
    CV7TreeNode* node = runData.GetRootFolder().GetChild(folder);
    node = node && node->IsFolder() ? static_cast<CV7Folder*>(node)->GetChild(stream) : nullptr;
    return node && node->IsSubstream() ? static_cast<CV7Substream*>(node)->GetElementIDs().size() : 0;
}
} // namespace

TEST(MainFrame, SpikesStoredByADeviceThreadMarkTheLiveDocumentAndTheNextAutosaveWritesThem)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    CKVXDoc* live = f.Live();
    ASSERT_FALSE(live->IsModified());
    std::thread device([] {
        CStorageShortcut* shortcut = StorageShortcuts().GetStorageShortcut("Spikes/", "Unit 1", 2, "Spikes/Unit 1");
        for (int i = 0; i < 50; ++i)
        {
            shortcut->ClearCurrentElement();
            shortcut->AddElement(Spike(0.01 * i), 0);
        }
    });
    device.join();
    EXPECT_TRUE(live->IsModified());
    EXPECT_NE(live->GetTitle().find("[modified]"), std::string::npos);

    f.frame->OnAutosaveTimer();
    EXPECT_FALSE(live->IsModified());
    CKVXDoc saved(CRunDataContent::Factory(), [](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(saved.OnOpenDocument(live->GetPathName())) << f.boxes.Texts().front();
    EXPECT_EQ(ElementsIn(saved, "Spikes", "Unit 1"), 50u);
}

TEST(MainFrame, AnOpenedFileAsksOnCloseOnlyAfterItsTreeChanged)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    f.Live()->AddTextElement("Notes", "Remarks", "first", 1.0);
    const std::string path = f.env.Dir() / "run.kvx";
    ASSERT_TRUE(f.Live()->Save(path));

    CKVXDoc* opened = f.documents.OpenDocument(path);
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->IsModified());
    EXPECT_TRUE(f.documents.CloseThroughFrame(opened));
    EXPECT_EQ(f.boxes.Count(), 0u);

    opened = f.documents.OpenDocument(path);
    ASSERT_NE(opened, nullptr);
    CV7RunData& runData = static_cast<CRunDataContent*>(opened->GetContent())->GetRunData();
    auto* notes = static_cast<CV7Folder*>(runData.GetRootFolder().GetChild("Notes"));
    ASSERT_NE(notes, nullptr);
    notes->GetChild("Remarks")->Rename("Renamed", 0);
    f.boxes.Answer(IDCANCEL);
    EXPECT_FALSE(f.documents.CloseThroughFrame(opened));
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{"Save changes to " + path + "?"});
    f.boxes.Answer(IDNO);
    EXPECT_TRUE(f.documents.CloseThroughFrame(opened));
}

TEST(MainFrame, ClosingAllDocumentsIsAllOrNothing)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    f.Live()->AddTextElement("", "F2", "F2", 1.0);
    const std::string path = f.env.Dir() / "run.kvx";
    const std::string other = f.env.Dir() / "other.kvx";
    ASSERT_TRUE(f.Live()->Save(path));
    ASSERT_TRUE(f.Live()->Save(other));
    ASSERT_TRUE(f.Live()->Save(f.Live()->GetTemporaryPath()));
    CKVXDoc* first = f.documents.OpenDocument(path);
    CKVXDoc* second = f.documents.OpenDocument(other);
    ASSERT_TRUE(first && second);
    first->AddTextElement("", "F3", "F3", 2.0);
    second->AddTextElement("", "F4", "F4", 3.0);

    // The live document's rename question, "No" for the first file, Cancel for the second.
    f.env.App().SetMainFrameClosing(true);
    f.boxes.Answer(IDNO);
    f.boxes.Answer(IDNO);
    f.boxes.Answer(IDCANCEL);
    EXPECT_FALSE(f.documents.CloseAllDocuments());
    f.env.App().SetMainFrameClosing(false);
    EXPECT_EQ(f.boxes.Count(), 3u);
    EXPECT_EQ(f.documents.GetDocuments().size(), 3u);
    ASSERT_NE(f.Live(), nullptr);
    EXPECT_EQ(f.env.App().GetCurrentExperimentDoc(), f.Live());
    // The file answered "No" is still open with its edit, so it is asked again next time.
    EXPECT_TRUE(first->IsModified());
}

// The File menu's "Save Subset..." and recent files and the Window menu's "New Window", used from the menus.
TEST(MainFrame, SaveSubsetRecentFilesAndNewWindowFromTheMenus)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    f.documents.m_subsetChooser = [](CKVXDoc&) { return std::optional<CKVXSubsetFilter>(CKVXSubsetFilter()); };
    const std::string first = f.env.Dir() / "first.kvx";
    WriteFileWithAStream(first);
    CKVXDoc* opened = f.documents.OpenDocument(first);
    ASSERT_NE(opened, nullptr);
    QMenu* file = f.frame->menuBar()->actions().front()->menu();
    const auto action = [&](const char* id) {
        emit file->aboutToShow(); // the menu fills its recent files and enables its entries as it opens
        return f.frame->findChild<QAction*>(id);
    };
    ASSERT_NE(action("57616"), nullptr);
    EXPECT_TRUE(action("57616")->text().endsWith(QString::fromStdString(first)));

    const auto framesOf = [&](const CKVXDoc* document) {
        int n = 0;
        for (QMdiSubWindow* w : f.frame->GetMdiArea()->subWindowList())
            n += static_cast<CKVXChildFrame*>(w)->GetDocument() == document ? 1 : 0;
        return n;
    };
    f.frame->GetMdiArea()->setActiveSubWindow(f.frame->GetMdiArea()->subWindowList().back());
    f.chosen = f.env.Dir() / "part";
    action("33016")->trigger();
    const std::string part = f.env.Dir() / "part.kvx";
    EXPECT_TRUE(std::filesystem::exists(part));
    EXPECT_EQ(opened->GetPathName(), first); // the document keeps its own file
    EXPECT_EQ(f.documents.GetRecentFiles(), (std::vector<std::string>{part, first}));

    f.frame->findChild<QAction*>("57648")->trigger();
    EXPECT_EQ(framesOf(opened), 2);
    f.frame->GetMdiArea()->subWindowList().back()->close(); // one of two windows goes without a question
    EXPECT_TRUE(kivex_test::WaitFor([&] { return framesOf(opened) == 1; }));
    EXPECT_EQ(f.documents.GetDocuments().size(), 2u);
    EXPECT_TRUE(f.boxes.Texts().empty());

    // A file that is gone is dropped from the list when chosen; the list outlives the program.
    std::filesystem::remove(part);
    action("57616")->trigger();
    ASSERT_EQ(f.boxes.Count(), 1u);
    EXPECT_NE(f.boxes.Texts().front().find("could not be found"), std::string::npos);
    EXPECT_EQ(f.documents.GetRecentFiles(), std::vector<std::string>{first});
    CKivexDocManager next(CRunDataContent::Factory(), {});
    EXPECT_EQ(next.GetRecentFiles(), std::vector<std::string>{first});

    for (const char* pane : {"59137", "59138", "59139"})
        EXPECT_NE(f.frame->findChild<QLabel*>(pane), nullptr) << pane;
}

// A file that is open already is not opened a second time: its window comes forward, also when minimised. The
// Window menu lists the document windows and brings the one chosen forward.
TEST(MainFrame, OpeningAnOpenFileBringsItsWindowForwardAndTheWindowMenuListsTheWindows)
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    const std::string path = f.env.Dir() / "run.kvx";
    WriteFileWithAStream(path);
    CKVXDoc* opened = f.documents.OpenDocument(path);
    ASSERT_NE(opened, nullptr);
    QMdiArea* area = f.frame->GetMdiArea();
    const auto activeDocument = [area] {
        auto* frame = qobject_cast<CKVXChildFrame*>(area->activeSubWindow());
        return frame ? frame->GetDocument() : nullptr;
    };
    for (const std::string& spelling : {path, (f.env.Dir().Path() / "." / "run.kvx").string()})
    {
        SCOPED_TRACE(spelling);
        area->subWindowList().back()->showMinimized();
        area->setActiveSubWindow(area->subWindowList().front());
        ASSERT_EQ(activeDocument(), f.Live());
        EXPECT_EQ(f.documents.OpenDocument(spelling), opened);
        EXPECT_EQ(f.documents.GetDocuments().size(), 2u);
        EXPECT_EQ(area->subWindowList().size(), 2);
        EXPECT_EQ(activeDocument(), opened);
        EXPECT_FALSE(area->activeSubWindow()->isMinimized());
    }
    EXPECT_EQ(f.boxes.Count(), 0u);

    QMenu* windowMenu = nullptr;
    for (QAction* menu : f.frame->menuBar()->actions())
        if (menu->text() == "&Window")
            windowMenu = menu->menu();
    ASSERT_NE(windowMenu, nullptr);
    const auto listed = [windowMenu] {
        emit windowMenu->aboutToShow();
        std::vector<QAction*> entries;
        for (QAction* action : windowMenu->actions())
            if (action->isCheckable())
                entries.push_back(action);
        return entries;
    };
    std::vector<QAction*> entries = listed();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->text().toStdString(), "&1 " + f.Live()->GetTitle());
    EXPECT_EQ(entries[1]->text().toStdString(), "&2 run.kvx");
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isChecked());
    entries[0]->trigger();
    EXPECT_EQ(activeDocument(), f.Live());

    // The list follows the windows: a second window on the live document is listed, the closed file is not.
    f.frame->findChild<QAction*>("57648")->trigger();
    EXPECT_EQ(listed().size(), 3u);
    f.documents.CloseThroughFrame(opened);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return listed().size() == 2u; }));
}

namespace
{
const char* kIDsUsedUp = "Nothing more can be stored in %s: Kivex has used up its element numbers.\nEverything "
                         "stored so far is kept. Save it, then start Kivex again to store more.";

// Opens a file whose largest element ID leaves no number free, then stores into the live document the ways
// the program does: on the UI thread, through a storage shortcut, and from a device thread.
void StoreAfterTheElementIDsRanOut()
{
    FrameFixture f(FrameHooks(), CRunDataContent::Factory());
    CKVXDoc* live = f.Live();
    live->AddTextElement("", "Alt+A", "before", 1.0);
    const std::string path = f.env.Dir() / "high.kvx";
    {
        CV7RunData runData("Live Data");
        auto element = std::make_unique<CTextElement>(1.0, "last");
        element->SetID(4294967294u);
        runData.GetStore().AddElement(std::move(element));
        runData.GetRootFolder().AddSubstream(3, 0, "Marks")->AddElementID(4294967294u, 0, 0);
        std::string error;
        ASSERT_TRUE(SaveExperimentFile(path, runData, ExperimentTexts(), nullptr, error)) << error;
    }
    CKVXDoc* opened = f.documents.OpenDocument(path);
    ASSERT_NE(opened, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        live->AddTextElement("", "Alt+A", "after", 2.0 + i);
        live->AddTextElement("Digital Triggers", "Digital Input 1", "", 2.0 + i);
    }
    std::thread device([&f] { f.env.App().QueueTriggerFiring(3.0, 2); });
    device.join();
    ASSERT_TRUE(kivex_test::WaitFor([&f] { return f.frame->GetTriggerPaneText().contains('3'); }));

    EXPECT_EQ(kivex_test::TextsIn(*live, "", "Alt+A"), std::vector<std::string>{"before@1"});
    EXPECT_EQ(kivex_test::TextsIn(*live, "Digital Triggers", "Digital Input 1"), std::vector<std::string>{});
    EXPECT_EQ(kivex_test::TextsIn(*live, "Digital Triggers", "Digital Input 3"), std::vector<std::string>{});
    EXPECT_EQ(kivex_test::TextsIn(*opened, "", "Marks"), std::vector<std::string>{"last@1"});
    EXPECT_EQ(static_cast<CRunDataContent*>(live->GetContent())->GetRunData().GetStore().GetCount(), 1);

    // One message names the document; storing on does not repeat it.
    f.documents.RefreshTitles();
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{platform::FormatC(kIDsUsedUp, live->GetPathName().c_str())});
    live->AddTextElement("", "Alt+A", "later", 9.0);
    f.documents.RefreshTitles();
    EXPECT_EQ(f.boxes.Count(), 1u);
    EXPECT_EQ(kivex_test::TextsIn(*live, "", "Alt+A"), std::vector<std::string>{"before@1"});
}
} // namespace

// The element-ID counter lives as long as the process and is never lowered: a process of its own runs out. Its
// failures come back as its error output.
TEST(ElementIDsDeathTest, WhenTheElementIDsRunOutStoringIsRefusedWithOneMessageAndNothingStoredChanges)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                StoreAfterTheElementIDsRanOut();
            }
            for (int i = 0; i < failures.size(); ++i)
                std::cerr << failures.GetTestPartResult(i) << '\n';
            std::_Exit(failures.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The title-bar X sends the frame a real close event while the status line goes on ticking: the frame must
// leave with its document and nothing may keep reading the closed document.
TEST(MainFrame, TheCloseBoxOfADocumentWindowClosesItWithoutLeavingItBehind)
{
    struct Case
    {
        const char* name;
        bool live;
        bool secondWindow;
    };
    for (const Case& c : {Case{"live document, its only window", true, false},
                          Case{"live document, one of two windows", true, true},
                          Case{"opened file, its only window", false, false},
                          Case{"opened file, one of two windows", false, true}})
    {
        SCOPED_TRACE(c.name);
        FrameFixture f(FrameHooks(), CRunDataContent::Factory());
        const std::string path = f.env.Dir() / "run.kvx";
        f.Live()->AddTextElement("Notes", "Remarks", "first", 1.0);
        // The opened file is another file than the live document's: opening that one would bring the live one forward.
        if (c.live)
            ASSERT_TRUE(f.Live()->Save(path));
        else
            WriteFileWithAStream(path);
        CKVXDoc* document = c.live ? f.Live() : f.documents.OpenDocument(path);
        ASSERT_NE(document, nullptr);
        QMdiArea* area = f.frame->GetMdiArea();
        area->setActiveSubWindow(area->subWindowList().back());
        if (c.secondWindow)
            f.frame->findChild<QAction*>("57648")->trigger();
        const auto framesOf = [&](const CKVXDoc* doc) {
            std::vector<QPointer<CKVXChildFrame>> frames;
            for (QMdiSubWindow* w : area->subWindowList())
                if (auto* frame = static_cast<CKVXChildFrame*>(w); !frame->isHidden() && frame->GetDocument() == doc)
                    frames.emplace_back(frame);
            return frames;
        };
        const std::size_t documents = f.documents.GetDocuments().size();
        ASSERT_EQ(framesOf(document).size(), c.secondWindow ? 2u : 1u);
        QPointer<CKVXChildFrame> frame = framesOf(document).back();
        area->setActiveSubWindow(frame);
        f.boxes.Answer(IDNO); // a live document with elements is kept under its temporary name

        EXPECT_TRUE(frame->close());
        EXPECT_TRUE(frame->isHidden());
        f.frame->OnStatusTick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(frame.isNull());
        f.frame->OnStatusTick();
        if (c.secondWindow)
        {
            EXPECT_EQ(framesOf(document).size(), 1u);
            EXPECT_EQ(f.documents.GetDocuments().size(), documents);
        }
        else
        {
            // The document went with its window; a closed live document is followed by the next.
            EXPECT_EQ(f.documents.GetDocuments().size(), c.live ? documents : documents - 1);
            ASSERT_NE(f.Live(), nullptr);
            EXPECT_EQ(framesOf(f.Live()).size(), 1u);
        }
        for (QMdiSubWindow* w : area->subWindowList())
            EXPECT_NE(static_cast<CKVXChildFrame*>(w)->GetDocument(), nullptr);
        EXPECT_TRUE(f.frame->windowTitle().startsWith("Kivex - Microneurography"));
    }
}
