/*
 * Checks a form document purely through its public calls. One test builds a document from each row
 * of a table, performs a single action and compares the labels, the selection and the modified
 * flag. The other takes one document through adding, committing, saving, reopening and failed
 * opens, so each title, count and path it expects depends on the steps before it. Form and Labels
 * turn a list of labels into a document and a document back into one comparable string.
 */
#include "modules/FRMDoc.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kivex_test;

namespace
{
// Puts the items straight into the form instead of using the document's add calls, so the modified
// flag a case sees comes from its own action.
CFRMDoc Form(std::initializer_list<const char*> labels, int current)
{
    CFRMDoc doc;
    for (const char* label : labels)
        doc.GetForm().m_items.emplace_back(label, "", CFRMItem::kNumeric, 0);
    doc.SetCurrent(current);
    return doc;
}

// An empty label shows as "_" and a space follows each item, so a, blank, b gives "a _ b " and a
// form without items gives "".
std::string Labels(const CFRMDoc& doc)
{
    std::string text;
    for (const CFRMItem& item : doc.GetForm().m_items)
        text += (item.m_strLabel.empty() ? std::string("_") : item.m_strLabel) + " ";
    return text;
}
} // namespace

TEST(FormDesigner, AddingAndDeletingItems)
{
    enum Action
    {
        Above,
        Below,
        Delete
    };
    struct Case
    {
        // The list only refers to its strings; they live as long as cases because the rows are
        // brace-initialized in place.
        std::initializer_list<const char*> labels;
        int current;
        Action action;
        std::string after;
        // An index into the items after the action, or -1 when nothing is selected.
        int currentAfter;
        bool modified;
    } cases[] = {
        {{}, -1, Below, "_ ", 0, false},
        {{}, -1, Above, "_ ", 0, false},
        {{"a", "b", "c"}, 2, Above, "a b _ c ", 2, false},
        {{"a", "b", "c"}, 2, Below, "a b c _ ", 3, false},
        {{"a", "b", "c"}, 0, Above, "_ a b c ", 0, false},
        {{"a", "b", "c"}, -1, Above, "_ a b c ", 0, false},
        {{"a", "b", "c"}, 2, Delete, "a b ", 1, true},
        {{"a", "b", "c"}, 1, Delete, "a c ", 1, true},
        {{"a"}, 0, Delete, "", -1, true},
        {{"a"}, -1, Delete, "a ", -1, false},
    };
    for (const Case& c : cases)
    {
        CFRMDoc doc = Form(c.labels, c.current);
        // With 2 selected in a b c, above inserts at index 2 and below at 3. With no selection,
        // above inserts at the front, while delete does nothing and leaves the flag clear.
        if (c.action == Above)
            doc.AddAbove();
        else if (c.action == Below)
            doc.AddBelow();
        else
            doc.DeleteCurrent();
        EXPECT_EQ(Labels(doc), c.after) << c.current << " " << c.action;
        EXPECT_EQ(doc.GetCurrent(), c.currentAfter) << c.current << " " << c.action;
        EXPECT_EQ(doc.IsModified(), c.modified) << c.current << " " << c.action;
    }
}

TEST(FormDesigner, CommitTitleSaveAndReopen)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CFRMDoc doc;
    doc.AddBelow();
    EXPECT_EQ(doc.GetTitle(), "Untitled");
    // Committing a blank item onto the blank one just added changes nothing, so it returns false
    // and the title stays "Untitled".
    EXPECT_FALSE(doc.CommitCurrent(CFRMItem()));
    EXPECT_TRUE(doc.CommitCurrent(CFRMItem("Weight", "70", CFRMItem::kNumeric, 0x112233)));
    doc.AddBelow();
    doc.CommitCurrent(CFRMItem("Remarks", "none", CFRMItem::kText, 0xFFFFFF));
    doc.AddBelow(); // left without a label: saving drops it
    EXPECT_EQ(doc.GetTitle(), "Untitled [modified]");

    const std::string folder = env.Home() + "/FRM";
    std::filesystem::create_directories(folder);
    std::string chosenFolder;
    EXPECT_FALSE(doc.DoSave("", [] { return std::string(); })); // cancelled
    // The chooser's name has no extension; the document adds ".frm" and remembers the folder for
    // the application.
    ASSERT_TRUE(doc.DoSave("", [&] { return folder + "/intake"; }));
    EXPECT_EQ(doc.GetPath(), folder + "/intake.frm");
    EXPECT_EQ(env.App().GetFormFolder(), folder);
    EXPECT_EQ(doc.GetTitle(), "intake.frm");
    EXPECT_EQ(doc.GetForm().m_items.size(), 2u);
    // The dropped blank item was the selected one at index 2, so the selection falls back to the
    // last item left.
    EXPECT_EQ(doc.GetCurrent(), 1);

    CFRMDoc reopened;
    ASSERT_TRUE(reopened.OpenDocument(folder + "/intake.frm"));
    EXPECT_EQ(reopened.GetForm().m_items, doc.GetForm().m_items);
    EXPECT_EQ(reopened.GetCurrent(), 0);

    // A damaged file, or a pipe that would block the window, changes nothing and says so.
    std::ofstream(folder + "/damaged.frm", std::ios::binary) << "\x05";
    const kivex_test::NamedPipe pipe(folder + "/pipe.frm");
    for (const std::string& path : {folder + "/damaged.frm", pipe.Path()})
    {
        SCOPED_TRACE(path);
        // Cleared for each path, so the comparison below proves that this failure showed exactly
        // one message.
        boxes.Clear();
        EXPECT_FALSE(reopened.OpenDocument(path));
        EXPECT_EQ(reopened.GetPath(), folder + "/intake.frm");
        EXPECT_EQ(reopened.GetForm().m_items.size(), 2u);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to read the form file " + path + "."});
    }
    EXPECT_FALSE(pipe.WasWaitedOn());
}
