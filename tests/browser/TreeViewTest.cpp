#include "FeedTexts.h"
#include "HoldCheck.h"
#include "TestSupport.h"
#include "browser/BrowserResource.h"
#include "browser/SelectMoveAction.h"
#include "browser/V7TreeView.h"
#include "platform/MessageBoxResponder.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7Clipboard.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "shell/KVXChildFrame.h"
#include "shell/KVXDoc.h"
#include "shell/RunDataContent.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <strings.h>
#include <thread>

namespace
{
// The item texts of a subtree, depth first, children indented by two blanks.
std::vector<std::string> Outline(const QTreeWidgetItem* item, int depth = 0)
{
    std::vector<std::string> lines{std::string(2 * depth, ' ') + platform::FromQString(item->text(0))};
    for (int i = 0; i < item->childCount(); ++i)
        for (std::string& line : Outline(item->child(i), depth + 1))
            lines.push_back(std::move(line));
    return lines;
}

// Answers the move-or-combine question that a drop raises.
void AnswerMoveAction(bool combine)
{
    QTimer::singleShot(0, [combine] {
        auto* dialog = qobject_cast<CSelectMoveAction*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        platform::FindControl<QRadioButton>(dialog, combine ? IDC_COMBINE_STREAMS : IDC_INSERT_STREAM)
            ->setChecked(true);
        dialog->accept();
    });
}

// Root Folder: A (folder: a1 wave with two waveforms, a2 wave), B (folder: b1 wave with one waveform).
class TreeViewTest : public ::testing::Test
{
protected:
    TreeViewTest()
    {
        CV7Folder& root = m_runData.GetRootFolder();
        m_b = root.AddFolder(0, "B");
        m_a = root.AddFolder(0, "A");
        m_b1 = m_b->AddSubstream(2, 0, "b1");
        m_a2 = m_a->AddSubstream(2, 0, "a2");
        m_a1 = m_a->AddSubstream(2, 0, "a1");
        AddWaveform(*m_a1, 1.0);
        AddWaveform(*m_a1, 2.0);
        AddWaveform(*m_b1, 3.0);
        m_view = std::make_unique<CV7TreeView>(m_runData, nullptr);
    }

    void AddWaveform(CV7Substream& stream, double start, int postNow = 0)
    {
        auto waveform = std::make_unique<CWaveformElement>(1, nullptr);
        const float samples[] = {1.0f, 2.0f};
        waveform->SetTimebase(start, 0.1, -1.0, 0.0, -1);
        waveform->AppendSamples(samples, 2, true);
        const std::uint32_t id = waveform->GetID();
        m_runData.GetStore().AddElement(std::move(waveform));
        stream.AddElementID(id, postNow, 0);
    }

    std::vector<std::string> Tree() { return Outline(m_view->topLevelItem(0)); }
    // Delivers the posted change notices.
    void Pump()
    {
        while (platform::PumpMessages() > 0)
        {
        }
    }
    void Select(CV7TreeNode* node) { ASSERT_NE(m_view->SelectNode(node), nullptr); }

    kivex_test::AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
    kivex_test::TempDir m_dir;
    CV7RunData m_runData{"Root Folder"};
    CV7Folder* m_a;
    CV7Folder* m_b;
    CV7Substream* m_a1;
    CV7Substream* m_a2;
    CV7Substream* m_b1;
    std::unique_ptr<CV7TreeView> m_view;
};

const std::vector<std::string> kInitialTree{"Root Folder", "  A", "    a1", "    a2", "  B", "    b1"};

TEST_F(TreeViewTest, MirrorsTheRunDataAndFollowsAddsRenamesAndDeletes)
{
    ASSERT_EQ(Tree(), kInitialTree);
    m_b->AddSubstream(3, 1, "notes");
    m_a2->Rename("second", 1);
    m_a1->GetParent()->ExtractChild(m_a1, 1);
    delete m_a1;
    m_a->AddFolder(1, "Inner");
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    Inner", "    second", "  B", "    notes",
                                                "    b1"}));
    EXPECT_EQ(m_view->GetItemNode(m_view->FindItemOfNode(m_a2)), m_a2);
}

TEST_F(TreeViewTest, ABatchOfChangesCostsOneRefresh)
{
    for (int i = 0; i < 10000; ++i)
        AddWaveform(*m_b1, 10.0 + i, 1);
    Pump();
    EXPECT_LE(m_view->GetRefreshCount(), 1);
    const int before = m_view->GetRefreshCount();
    for (int i = 0; i < 200; ++i)
        m_a2->Rename("name " + std::to_string(i), 1);
    Pump();
    EXPECT_EQ(m_view->GetRefreshCount(), before + 1);
    EXPECT_EQ(platform::FromQString(m_view->FindItemOfNode(m_a2)->text(0)), "name 199");
}

TEST_F(TreeViewTest, RenameRefusalsNameTheRule)
{
    const std::string longest(150, 'x');
    struct RenameCase
    {
        std::string text;
        std::string message; // empty: accepted
        std::string name;
    };
    const RenameCase cases[] = {
        {"a:b", "The following characters are not allowed: \\/:*?\"'<>|", "a1"},
        {"", "Names must be between 1 and 150 characters.", "a1"},
        {std::string(151, 'x'), "Names must be between 1 and 150 characters.", "a1"},
        {"a2", "An item with that name already exists in this folder.", "a1"},
        {"a1", "", "a1"},
        {longest, "", longest},
    };
    for (const RenameCase& c : cases)
    {
        m_boxes.Clear();
        m_view->OnEndLabelEdit(m_view->FindItemOfNode(m_a1), c.text);
        Pump();
        EXPECT_EQ(m_boxes.Texts(),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(m_a1->GetName(), c.name);
        EXPECT_EQ(platform::FromQString(m_view->FindItemOfNode(m_a1)->text(0)), c.name);
    }
}

// The node whose label is being edited goes (the tree's Delete, its document closing) before the edit box commits:
// the commit has nothing to rename and says nothing.
TEST_F(TreeViewTest, AnEditOfALabelWhoseNodeWentRenamesNothing)
{
    QTreeWidgetItem* item = m_view->FindItemOfNode(m_a1);
    ASSERT_NE(item, nullptr);
    m_a1->GetParent()->ExtractChild(m_a1, 1);
    delete m_a1;
    m_view->OnEndLabelEdit(item, "renamed");
    Pump();
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(m_env.App().GetSettingInt("Debug", "Number", 0), 0);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a2", "  B", "    b1"}));
}

// Rename, and the rename that follows a new folder or stream, open an edit box on the label.
TEST_F(TreeViewTest, RenameOpensAnEditBoxOnTheLabel)
{
    m_view->show();
    // A closed edit box goes later: the open one is the visible one.
    const auto editor = [&]() -> QLineEdit* {
        for (QLineEdit* edit : m_view->viewport()->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    };
    for (int command : {ID_NODE_RENAME, ID_NEW_FOLDER, ID_NEW_TEXT_STREAM})
    {
        Select(m_a1);
        ASSERT_TRUE(m_view->OnCommand(command)) << command;
        ASSERT_TRUE(kivex_test::WaitFor([&] { return editor() != nullptr; })) << command;
        QTest::keyClick(editor(), Qt::Key_Escape);
    }
}

// The label's edit box, the tree's one text field, fed the text-field table's inputs: each is refused with a
// message or becomes the node's name as typed. The box goes with each commit, so it is opened for each input.
TEST_F(TreeViewTest, ARenameIsRefusedWithAMessageOrKeptAsTyped)
{
    m_view->show();
    for (const QString& input : kivex_test::TextInputs())
    {
        SCOPED_TRACE(input.left(40).toStdString());
        Select(m_a1);
        ASSERT_TRUE(m_view->OnCommand(ID_NODE_RENAME));
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(kivex_test::WaitFor([&] {
            for (QLineEdit* edit : m_view->viewport()->findChildren<QLineEdit*>())
                if (edit->isVisible())
                    editor = edit;
            return editor != nullptr;
        }));
        const std::string before = m_a1->GetName();
        editor->selectAll();
        editor->insert(input);
        const QString typed = editor->text();
        m_boxes.Clear();
        // What Return in the box does.
        emit m_view->itemDelegate()->commitData(editor);
        emit m_view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        Pump();
        if (m_a1->GetName() != before)
            EXPECT_EQ(platform::ToQString(m_a1->GetName()).toStdString(), typed.toStdString());
        else
            EXPECT_EQ(m_boxes.Count(), 1u) << "refused without a message";
        // A refusal names what was wrong with what the user typed (not the question marks of a conversion).
        if (m_boxes.Count() == 1 && m_boxes.Texts()[0].find("not allowed") != std::string::npos)
        {
            EXPECT_TRUE(typed.contains(QRegularExpression(R"([\\/:*?"'<>|])"))) << m_boxes.Texts()[0];
        }
        m_a1->Rename("a1", 1);
        Pump();
    }
}

TEST_F(TreeViewTest, DragOntoAFolderMovesAndOntoASubstreamCombinesAfterTheChoice)
{
    EXPECT_TRUE(m_view->DropItem(m_view->FindItemOfNode(m_a2), m_view->FindItemOfNode(m_b)));
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "  B", "    a2", "    b1"}));

    AnswerMoveAction(true);
    EXPECT_TRUE(m_view->DropItem(m_view->FindItemOfNode(m_a1), m_view->FindItemOfNode(m_b1)));
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "  B", "    a2", "    b1"}));
    EXPECT_EQ(m_b1->GetElementCount(), 3);
    // The choice is remembered for the next drop.
    EXPECT_EQ(m_env.App().GetSettingInt("GENERAL", "MoveCombine", 0), CSelectMoveAction::kCombine);

    AnswerMoveAction(false);
    EXPECT_TRUE(m_view->DropItem(m_view->FindItemOfNode(m_b1), m_view->FindItemOfNode(m_a2)));
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "  B", "    a2", "    b1"}));
    EXPECT_EQ(m_a2->GetElementCount(), 0);
}

TEST_F(TreeViewTest, TheRootCannotBeDraggedAndOffersNoDeleteOrRename)
{
    EXPECT_FALSE(m_view->DropItem(m_view->topLevelItem(0), m_view->FindItemOfNode(m_a)));
    std::unique_ptr<QMenu> menu(m_view->MakeContextMenu(&m_runData.GetRootFolder(), nullptr));
    for (QAction* action : menu->actions())
    {
        EXPECT_NE(action->data().toInt(), ID_NODE_DELETE);
        EXPECT_NE(action->data().toInt(), ID_NODE_RENAME);
    }
    // Nor does its Delete key ask, or report an internal error, for the root.
    m_view->setCurrentItem(m_view->topLevelItem(0));
    m_boxes.Answer(IDYES);
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(m_env.App().HasErrorLog());
    EXPECT_EQ(Tree(), kInitialTree);
}

// Chooses New > Folder in the context menu with the keys, as soon as the menu is up.
void ChooseNewFolderFromTheMenu()
{
    QTimer::singleShot(0, [] {
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_Down); // "New"
        QTest::keyClick(menu, Qt::Key_Right);
        QTimer::singleShot(0, [] {
            QWidget* submenu = QApplication::activePopupWidget();
            ASSERT_NE(submenu, nullptr);
            QTest::keyClick(submenu, Qt::Key_Return); // "Folder"
        });
    });
}

TEST_F(TreeViewTest, ContextMenuCommandsRunOnTheChosenAction)
{
    m_view->show();
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        ChooseNewFolderFromTheMenu();
        const QRect root = m_view->visualItemRect(m_view->topLevelItem(0));
        QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, root.center());
        Pump();
        EXPECT_NE(m_runData.GetRootFolder().GetChild("New Folder"), nullptr);
        ASSERT_EQ(Tree().size(), kInitialTree.size() + i + 1);
    }
}

// While the context menu is up the tree goes on (a recording adds streams, which moves the current item): the
// chosen command acts on the node the menu was made for, and not at all once that node went.
TEST_F(TreeViewTest, AContextMenuCommandActsOnTheNodeItWasOpenedFor)
{
    m_view->show();
    m_b->AddSubstream(2, 1, "aa");
    Pump();
    for (const bool deleted : {false, true})
    {
        SCOPED_TRACE(deleted);
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            m_view->setCurrentItem(m_view->FindItemOfNode(m_a1));
            if (deleted)
                delete std::exchange(m_b, nullptr);
            for (QAction* action : menu->actions())
                if (action->text().remove('&') == "Sort")
                {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
        });
        const QRect folder = m_view->visualItemRect(m_view->FindItemOfNode(m_b));
        QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, folder.center());
        Pump();
        EXPECT_EQ(m_env.App().GetSettingInt("Debug", "Number", 0), 0);
        if (!deleted)
        {
            EXPECT_EQ(Tree(),
                      (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2", "  B", "    aa", "    b1"}));
        }
    }
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2"}));
}

// The delete question's event loop may let the node go some other way: the answer then deletes nothing more.
TEST_F(TreeViewTest, ANodeDeletedWhileItsDeleteQuestionIsUpIsNotDeletedAgain)
{
    class DeletingResponder : public platform::MessageBoxResponder
    {
    public:
        int Show(const std::string& text, UINT flags, const std::string& caption) override
        {
            delete std::exchange(node, nullptr);
            return MessageBoxResponder::Show(text, flags, caption);
        }
        CV7TreeNode* node = nullptr;
    } boxes;
    Select(m_b1);
    boxes.node = m_b1;
    boxes.Answer(IDYES);
    EXPECT_TRUE(m_view->OnCommand(ID_NODE_DELETE));
    Pump();
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2", "  B"}));
    EXPECT_EQ(m_env.App().GetSettingInt("Debug", "Number", 0), 0); // no internal error on the way
}

// Paste on a folder with elements in the clipboard asks whether to make a new stream of them. The folder deleted
// while the question is up, the answer "Yes" makes no stream anywhere.
TEST_F(TreeViewTest, AFolderDeletedWhilePasteAsksForANewStreamGetsNone)
{
    ASSERT_TRUE(m_runData.GetClipboard().CopyElements({CStreamCursor(m_a1, m_a1->GetElementID(0))}, true));
    Select(m_b);
    platform::InstallQtPlatform(); // the program's own box
    std::string asked;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = platform::FromQString(box->text());
        ASSERT_EQ(m_b->GetParent()->ExtractChild(m_b, 1), 0);
        delete std::exchange(m_b, nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(m_view->OnCommand(ID_EDIT_PASTE));
    platform::SetMessageBoxBackend(&m_boxes);
    Pump();
    EXPECT_EQ(asked, "Do you wish to create a new stream containing\nthe elements in the clipboard?");
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2"}));
    EXPECT_EQ(m_env.App().GetSettingInt("Debug", "Number", 0), 0); // no internal error on the way
}

TEST_F(TreeViewTest, DeleteAsksFirstAndSortOrdersTheFolder)
{
    Select(m_a);
    m_boxes.Answer(IDNO);
    EXPECT_TRUE(m_view->OnCommand(ID_NODE_DELETE));
    Pump();
    EXPECT_EQ(Tree(), kInitialTree);
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0], "Are you sure you want to delete the folder \"A\"\nand all of its contents?");

    Select(m_b1);
    m_boxes.Answer(IDYES);
    EXPECT_TRUE(m_view->OnCommand(ID_NODE_DELETE));
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2", "  B"}));

    m_a->AddSubstream(2, 1, "Zeta");
    m_a->AddSubstream(2, 1, "beta");
    Select(m_a);
    EXPECT_TRUE(m_view->OnCommand(ID_NODE_SORT));
    Pump();
    EXPECT_EQ(Tree(),
              (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2", "    beta", "    Zeta", "  B"}));
    EXPECT_EQ(m_view->GetItemNode(), m_a);
}

TEST_F(TreeViewTest, NewNodesAndDuplicatesGetFreeNames)
{
    Select(m_a1);
    EXPECT_TRUE(m_view->OnCommand(ID_NEW_WAVEFORM_STREAM));
    EXPECT_TRUE(m_view->OnCommand(ID_NEW_FOLDER));
    Select(m_a1);
    m_a->AddSubstream(2, 1, "Copy of a1");
    EXPECT_TRUE(m_view->OnCommand(ID_NODE_DUPLICATE));
    Pump();
    EXPECT_EQ(Tree(),
              (std::vector<std::string>{"Root Folder", "  A", "    Copy of a1 1", "    Copy of a1", "    New Folder",
                                        "    Untitled Waveform", "    a1", "    a2", "  B", "    b1"}));
    auto* waveform = static_cast<CV7Substream*>(m_a->GetChild("Untitled Waveform"));
    EXPECT_EQ(waveform->GetDisplaySettings().m_nPlotType, PLOT_FREQUENCY);
    EXPECT_EQ(static_cast<CV7Substream*>(m_a->GetChild("Copy of a1 1"))->GetElementCount(), 2);
}

TEST_F(TreeViewTest, CsvImportMakesAStreamNamedAfterTheFile)
{
    kivex_test::WriteFile(m_dir / "spikes.csv", "0,0.001,0.002\n1,2,3\n0.5,0.6,0.8\n4,5,6\n");
    kivex_test::WriteFile(m_dir / "empty.csv", "");
    Select(m_a1);
    m_view->ImportCSVFile(m_dir / "spikes.csv");
    Select(m_b);
    m_view->ImportCSVFile(m_dir / "empty.csv");
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    spikes.csv", "    a1", "    a2", "  B",
                                                "    empty.csv", "    b1"}));
    EXPECT_EQ(static_cast<CV7Substream*>(m_a->GetChild("spikes.csv"))->GetElementCount(), 2);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"No waveforms imported"});

    const kivex_test::NamedPipe pipe(m_dir / "pipe.csv");
    for (const std::string& path : {m_dir / "missing.csv", pipe.Path()})
    {
        SCOPED_TRACE(path);
        m_boxes.Clear();
        m_view->ImportCSVFile(path);
        ASSERT_EQ(m_boxes.Texts().size(), 1u);
        EXPECT_EQ(m_boxes.Texts()[0].rfind("Unable to open " + path + "  (", 0), 0u);
    }
    EXPECT_FALSE(pipe.WasWaitedOn());
}

// The stream takes the file's name as text (letters outside ASCII as the tree shows them), cleaned of what a Rename
// refuses; a name too long for a stream is refused with a message and makes no stream.
TEST_F(TreeViewTest, CsvImportNamesTheStreamAsARenameWould)
{
    struct Case
    {
        std::string file;
        std::string stream; // model text; empty: refused
    };
    const Case cases[] = {
        {"Schmerz-ä.csv", "Schmerz-\xE4.csv"},
        {"it's a:b*c.csv", "it s a b c.csv"},
        {"  'lead.csv", "lead.csv"},
        {std::string(kMaxNodeNameLength - 3, 'n') + ".csv", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        m_boxes.Clear();
        kivex_test::WriteFile(m_dir / c.file, "0,0.001\n1,2\n");
        Select(m_b);
        const int before = m_b->GetChildCount();
        m_view->ImportCSVFile(m_dir / c.file);
        Pump();
        if (c.stream.empty())
        {
            EXPECT_EQ(m_b->GetChildCount(), before);
            ASSERT_EQ(m_boxes.Texts().size(), 1u);
            EXPECT_NE(m_boxes.Texts()[0].find("between 1 and"), std::string::npos) << m_boxes.Texts()[0];
            continue;
        }
        EXPECT_EQ(m_boxes.Count(), 0u);
        ASSERT_NE(m_b->GetChild(c.stream), nullptr);
        EXPECT_EQ(m_b->GetChild(c.stream)->GetName(), c.stream);
        const std::vector<std::string> tree = Tree();
        EXPECT_NE(std::find(tree.begin(), tree.end(), "    " + c.stream), tree.end());
    }
}

TEST_F(TreeViewTest, CopyAndPasteKeysActOnTheSelectedNodes)
{
    Select(m_a1);
    QTest::keySequence(m_view.get(), QKeySequence::Copy);
    Select(m_b);
    QTest::keySequence(m_view.get(), QKeySequence::Paste);
    Pump();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Root Folder", "  A", "    a1", "    a2", "  B", "    a1", "    b1"}));
    EXPECT_EQ(static_cast<CV7Substream*>(m_b->GetChild("a1"))->GetElementCount(), 2);
}

TEST_F(TreeViewTest, AutoOpenAndDoubleClickOpenBrowsers)
{
    std::vector<std::string> opened;
    CV7TreeView::Openers openers;
    openers.browse = [&](CV7RunData&, CV7TreeNode* node) { opened.push_back(node->GetName()); };
    CV7TreeView::SetOpeners(openers);
    m_b1->GetDisplaySettings().m_bAutoOpen = 1;
    EXPECT_TRUE(m_view->DropItem(m_view->FindItemOfNode(m_b1), m_view->FindItemOfNode(m_a)));
    Pump();
    EXPECT_EQ(opened, std::vector<std::string>{"b1"});

    QTreeWidgetItem* folder = m_view->FindItemOfNode(m_a);
    folder->setExpanded(true);
    m_view->resize(300, 400);
    const QPoint at = m_view->visualItemRect(folder).center();
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // QTest's double-click leaves the button down for the tests after this one; the user lets go.
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(opened, (std::vector<std::string>{"b1", "A"}));
    EXPECT_TRUE(folder->isExpanded());
    CV7TreeView::SetOpeners({});
}

TEST(LiveTreeViewTest, ShowsLiveDataWithItsFoldersAndKeepsThemFromTheMenu)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    CV7Folder* recordings = runData.GetRootFolder().AddFolder(0, "Recordings");
    recordings->AddSubstream(2, 0, "All Responses");
    CV7TreeView view(runData, &document);
    EXPECT_EQ(Outline(view.topLevelItem(0)),
              (std::vector<std::string>{"Live Data", "  Recordings", "    All Responses"}));
    ASSERT_NE(view.SelectNode(recordings), nullptr);
    EXPECT_FALSE(view.OnCommand(ID_NODE_DELETE));
    EXPECT_FALSE(view.OnCommand(ID_NODE_RENAME));
    EXPECT_TRUE(view.IsCommandEnabled(ID_NEW_TEXT_STREAM));
    EXPECT_EQ(boxes.Count(), 0u);
    // The Delete key still deletes there, after the question.
    boxes.Answer(IDYES);
    QTest::keyClick(&view, Qt::Key_Delete);
    while (platform::PumpMessages() > 0)
    {
    }
    EXPECT_EQ(Outline(view.topLevelItem(0)), std::vector<std::string>{"Live Data"});
    document.OnCloseDocument();
}

namespace
{
// Stores marks into the stream "Marks" of the live document's root folder, making it on the way; each store holds
// the lock a little longer, watching the root's list of children it looks its stream up in.
class WatchingRecording
{
public:
    explicit WatchingRecording(CV7RunData& runData) : m_runData(runData)
    {
        m_thread = std::thread([this] { Run(); });
        while (stored < 3)
            std::this_thread::yield();
    }
    void Stop()
    {
        m_bRecording = false;
        m_thread.join();
    }

    std::atomic<int> stored{0};
    std::atomic<bool> changedWhileHeld{false};

private:
    void Run()
    {
        CV7Folder& root = m_runData.GetRootFolder();
        for (int i = 0; m_bRecording; ++i)
        {
            {
                const CStoreLock lock = m_runData.GetStore().Lock(__LINE__, "recording");
                stored += m_runData.AddTextElement("Marks", "spike", 1.0 + i * 0.001, 0) != nullptr;
                const std::vector<CV7TreeNode*> children(root.ChildBegin(), root.ChildEnd());
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                const std::vector<CV7TreeNode*> after(root.ChildBegin(), root.ChildEnd());
                changedWhileHeld = changedWhileHeld || after != children;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    CV7RunData& m_runData;
    std::atomic<bool> m_bRecording{true};
    std::thread m_thread;
};
} // namespace

// The Delete key in the live document's tree while a recording stores marks into the same folder, making their
// stream on the way: the folder's list changes only under the store's lock, and every mark is kept.
TEST(LiveTreeViewTest, DeleteUnlinksUnderTheLockWhileARecordingStores)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    std::vector<CV7Folder*> folders;
    for (const char* name : {"Recordings 1", "Recordings 2", "Recordings 3", "Recordings 4"})
        folders.push_back(runData.GetRootFolder().AddFolder(0, name));
    CV7TreeView view(runData, &document);
    WatchingRecording recording(runData);
    const int unlocked = CV7Stream::UnlockedReads();
    for (CV7Folder* folder : folders)
    {
        EXPECT_NE(view.SelectNode(folder), nullptr);
        boxes.Answer(IDYES);
        QTest::keyClick(&view, Qt::Key_Delete);
    }
    recording.Stop();
    while (platform::PumpMessages() > 0)
    {
    }
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_FALSE(recording.changedWhileHeld);
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(runData.GetRootFolder().GetChildCount(), 1);
        auto* marks = dynamic_cast<CV7Substream*>(runData.GetRootFolder().GetChild("Marks"));
        ASSERT_NE(marks, nullptr);
        EXPECT_EQ(marks->GetElementCount(), recording.stored);
    }
    document.OnCloseDocument();
}

// The tree's other commands that change the live document's folders, or copy the stream the recording adds to:
// each does it under the store's lock, and every mark is kept.
TEST(LiveTreeViewTest, SortNewAndDuplicateChangeTheTreeUnderTheLockWhileARecordingStores)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    for (const char* name : {"Z", "Y", "X"})
        runData.GetRootFolder().AddFolder(0, name);
    CV7TreeView view(runData, &document);
    WatchingRecording recording(runData);
    const int unlocked = CV7Stream::UnlockedReads();
    const auto marks = [&]() -> CV7TreeNode* {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        return runData.GetRootFolder().GetChild("Marks");
    };
    const std::pair<const char*, int> cases[] = {
        {"sort", ID_NODE_SORT},
        {"new text stream", ID_NEW_TEXT_STREAM},
        {"new waveform stream", ID_NEW_WAVEFORM_STREAM},
        {"duplicate the recording's stream", ID_NODE_DUPLICATE},
    };
    for (const auto& [name, command] : cases)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(view.SelectNode(command == ID_NODE_DUPLICATE ? marks() : &runData.GetRootFolder()), nullptr);
        const int before = recording.stored;
        EXPECT_TRUE(view.OnCommand(command));
        while (recording.stored < before + 3)
            std::this_thread::yield();
    }
    recording.Stop();
    while (platform::PumpMessages() > 0)
    {
    }
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_FALSE(recording.changedWhileHeld);
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        EXPECT_EQ(runData.GetRootFolder().GetChildCount(), 3 + 1 + 2 + 1); // with the recording's, two new, a duplicate
        auto* stream = dynamic_cast<CV7Substream*>(runData.GetRootFolder().GetChild("Marks"));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetElementCount(), recording.stored);
    }
    document.OnCloseDocument();
}

// Trees made while a recording makes a stream after another in the live document: each walks the folders under the
// store's lock and listens before it walks, so every stream shows once, made before or after the tree.
TEST(LiveTreeViewTest, ATreeMadeWhileARecordingMakesItsStreamsListsEveryOneOnce)
{
    kivex_test::AppEnvironment env;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    constexpr int kStreams = 120;
    std::atomic<int> made{0};
    std::thread producer([&] {
        for (int i = 0; i < kStreams; ++i)
        {
            runData.AddTextElement("Unit " + std::to_string(i), "spike", 1.0 + i * 0.001, 1);
            ++made;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // A tree every ten streams or so, each made while the producer goes on.
    std::vector<std::unique_ptr<CV7TreeView>> views;
    while (made < kStreams)
    {
        const int before = made;
        views.push_back(std::make_unique<CV7TreeView>(runData, &document));
        while (made < std::min(before + 10, kStreams))
            platform::PumpMessages();
    }
    producer.join();
    while (platform::PumpMessages() > 0)
    {
    }
    ASSERT_FALSE(views.empty());
    for (const auto& view : views)
    {
        const std::vector<std::string> outline = Outline(view->topLevelItem(0));
        const std::set<std::string> shown(outline.begin(), outline.end());
        EXPECT_EQ(outline.size(), static_cast<std::size_t>(kStreams) + 1);
        EXPECT_EQ(shown.size(), outline.size());
    }
    views.clear();
    document.OnCloseDocument();
}

namespace
{
// A recording that stores a mark into the live document's root whenever it gets the store's lock, beside the
// program's hold check, which tells the longest hold's processor time (the hold as load does not stretch it).
class UiHoldMeter
{
public:
    explicit UiHoldMeter(CV7RunData& runData) : m_runData(runData)
    {
        m_thread = std::thread([this] { Run(); });
        while (m_nStored < 3)
            std::this_thread::yield();
        kivex_test::ProcessHoldCheck()->TakeLongest();
    }
    ~UiHoldMeter()
    {
        m_bRecording = false;
        m_thread.join();
    }
    // The longest hold since the last call, in ms of its thread's processor time.
    double TakeLongestMs()
    {
        return std::chrono::duration<double, std::milli>(kivex_test::ProcessHoldCheck()->TakeLongest()).count();
    }
    int Stored() const { return m_nStored; }

private:
    void Run()
    {
        for (int i = 0; m_bRecording; ++i)
        {
            m_nStored += m_runData.AddTextElement("Marks", "spike", 1.0 + i * 0.001, 0) != nullptr;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    CV7RunData& m_runData;
    std::atomic<int> m_nStored{0};
    std::atomic<bool> m_bRecording{true};
    std::thread m_thread;
};

int CountItems(const QTreeWidgetItem* item)
{
    int count = 1;
    for (int i = 0; i < item->childCount(); ++i)
        count += CountItems(item->child(i));
    return count;
}
} // namespace

// The shapes a lab's live document takes: many streams in one folder, and folders deep. Opening the tree, sorting
// the folder and duplicating it let the recording store between short holds, and the tree shows every node.
TEST(LiveTreeViewTest, OpenSortAndDuplicateOfLargeAndDeepFoldersHoldTheRecordingOnlyBriefly)
{
    struct Shape
    {
        const char* name;
        int depth;
        int streams; // per folder
    };
#if defined(KIVEX_SANITIZED)
    const Shape shapes[] = {{"1,000 streams in a folder", 1, 1'000}, {"folders 50 deep", 50, 2}};
    constexpr double kBoundMs = 500.0;
#else
    const Shape shapes[] = {{"10,000 streams in a folder", 1, 10'000}, {"folders 50 deep", 50, 20}};
    constexpr double kBoundMs = 50.0;
#endif
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        CKVXDoc document(CRunDataContent::Factory(),
                         [](const std::string&) { return std::optional<std::string>(); });
        ASSERT_TRUE(document.OnNewDocument());
        CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
        CV7Folder* day = nullptr;
        CV7Folder* folder = &runData.GetRootFolder();
        for (int level = 1; level <= shape.depth; ++level)
        {
            folder = folder->AddFolder(0, "Level " + std::to_string(level));
            ASSERT_NE(folder, nullptr);
            day = day ? day : folder;
            // Names out of order, so that Sort has work to do.
            for (int i = 0; i < shape.streams; ++i)
                folder->AddSubstream(i % 2 ? kTextKind : kWaveformKind, 0,
                                     "Unit " + std::to_string((i * 7919) % shape.streams));
        }
        const int nodes = shape.depth * (shape.streams + 1);
        UiHoldMeter meter(runData);
        const auto step = [&](const char* what, const std::function<void()>& run) {
            const auto begin = std::chrono::steady_clock::now();
            run();
            while (platform::PumpMessages() > 0)
            {
            }
            const double longest = meter.TakeLongestMs();
            std::printf("%s, %s: %.0f ms, longest hold %.2f ms of processor time\n", shape.name, what,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(),
                        longest);
            EXPECT_LT(longest, kBoundMs) << what;
        };
        std::unique_ptr<CV7TreeView> view;
        step("opening", [&] { view = std::make_unique<CV7TreeView>(runData, &document); });
        EXPECT_EQ(CountItems(view->topLevelItem(0)), 1 + 1 + nodes); // the root and the recording's marks
        QTreeWidgetItem* dayItem = view->SelectNode(day);
        ASSERT_NE(dayItem, nullptr);
        step("Sort", [&] { EXPECT_TRUE(view->OnCommand(ID_NODE_SORT)); });
        {
            const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
            EXPECT_TRUE(std::is_sorted(day->GetChildren().begin(), day->GetChildren().end(),
                                       [](const CV7TreeNode* a, const CV7TreeNode* b) {
                                           return strcasecmp(a->GetName().c_str(), b->GetName().c_str()) < 0;
                                       }));
        }
        ASSERT_NE(view->SelectNode(day), nullptr);
        step("Duplicate", [&] { EXPECT_TRUE(view->OnCommand(ID_NODE_DUPLICATE)); });
        EXPECT_EQ(CountItems(view->topLevelItem(0)), 1 + 1 + 2 * nodes);
        EXPECT_GT(meter.Stored(), 0);
        view.reset();
        document.OnCloseDocument();
    }
}

// Every entry of the tree that finds an item's node (a command, the mouse-over, a drop) reads the live folders
// under the store's lock while a recording makes stream after stream in them: no read goes uncounted.
TEST(LiveTreeViewTest, TheTreesEntriesReadTheLiveFoldersUnderTheLockWhileARecordingMakesStreams)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    CV7Folder* folder = runData.GetRootFolder().AddFolder(0, "Sorted");
    CV7Substream* unit = runData.GetRootFolder().AddSubstream(kTextKind, 0, "Unit");
    CV7TreeView view(runData, &document);
    view.resize(400, 600);
    view.show();
    constexpr int kStreams = 400;
    std::atomic<int> made{0};
    std::thread producer([&] {
        for (int i = 0; i < kStreams; ++i)
        {
            runData.AddTextElement("Made " + std::to_string(i), "spike", 1.0 + i * 0.001, 1);
            ++made;
        }
    });
    const int unlocked = CV7Stream::UnlockedReads();
    for (int round = 0; made < kStreams || round < 3; ++round)
    {
        view.SelectNode(unit);
        EXPECT_TRUE(view.OnCommand(ID_EDIT_COPY));
        QTest::mouseMove(view.viewport(), view.visualItemRect(view.FindItemOfNode(unit)).center());
        view.DropItem(view.FindItemOfNode(unit), view.FindItemOfNode(folder));
        view.DropItem(view.FindItemOfNode(unit), view.topLevelItem(0));
        platform::PumpMessages();
    }
    producer.join();
    while (platform::PumpMessages() > 0)
    {
    }
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_FALSE(env.App().HasErrorLog());
    document.OnCloseDocument();
}

TEST(LiveTreeViewTest, TheDocumentFrameShowsTheTree)
{
    kivex_test::AppEnvironment env;
    CKVXDoc document(CRunDataContent::Factory(), [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(document.OnNewDocument());
    CV7TreeView::InstallAsDocumentView();
    CV7RunData& runData = static_cast<CRunDataContent*>(document.GetContent())->GetRunData();
    auto* frame = new CKVXChildFrame(&document, nullptr);
    auto* view = qobject_cast<CV7TreeView*>(frame->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Outline(view->topLevelItem(0)), std::vector<std::string>{"Live Data"});
    CKVXChildFrame::SetViewFactory(nullptr);
    // Closing the document's window takes the view away at once, before the document and its run data go.
    const QPointer<CKVXChildFrame> closed(frame);
    frame->CloseWithoutAsking();
    EXPECT_EQ(runData.GetChangeLogCount(), 0);
    document.OnCloseDocument();
    // The window itself goes with its deferred deletion, here rather than in a later test's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}
} // namespace
