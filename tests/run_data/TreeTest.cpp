/*
 * Tests the tree of named nodes in a run: name rules, renaming, node IDs, adding, sorting and
 * duplicating, look-up by path and ID, storage sizes and change notices. The tree tests set up an
 * environment, then the run data, and work from its root folder. New children go first in their
 * folder, so the expected name lists run from the newest to the oldest. Taking the types from a
 * log window also empties it, so each check sees only the changes made since the last.
 */
#include "RunDataTestSupport.h"

#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
// Keeps the folder's own child order, so a comparison checks positions as well as names.
std::vector<std::string> ChildNames(CV7Folder& folder)
{
    std::vector<std::string> names;
    for (const CV7TreeNode* child : folder.GetChildren())
        names.push_back(child->GetName());
    return names;
}
} // namespace

TEST(NodeNames, HelpersTrimCompareAndSanitize)
{
    EXPECT_EQ(TrimNodeName("  Unit 1  "), "Unit 1");
    // Only spaces are trimmed: the trailing one goes, the leading tab stays.
    EXPECT_EQ(TrimNodeName("\tA "), "\tA");
    EXPECT_EQ(CompareNodeNames(" spike", "SPIKE "), 0);
    EXPECT_NE(CompareNodeNames("spike", "spikes"), 0);
    // Each refused character becomes one space, so the length stays the same.
    EXPECT_EQ(SanitizeNodeName("a:b?c"), "a b c");
    EXPECT_TRUE(IsValidNodeNameLength(std::string(150, 'x')));
    EXPECT_FALSE(IsValidNodeNameLength(std::string(151, 'x')));
    // Both slashes separate parts, and empty parts are dropped: the doubled backslash in front and
    // the slash at the end add nothing to the list.
    EXPECT_EQ(SplitNodePath("\\\\Unit 1\\Spikes/"), (std::list<std::string>{"Unit 1", "Spikes"}));
}

TEST(TreeNodes, ConstructionTrimsAndRecordsTheNameStatus)
{
    // Locals are destroyed in reverse order, so the environment declared first outlives the run
    // data that follows it.
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    EXPECT_EQ(CV7Folder("  Unit 1  ", &runData).GetName(), "Unit 1");
    // A constructor cannot refuse a name, so it keeps the trimmed one and records a status. Four
    // spaces trim to nothing, which counts as a bad length.
    CV7Folder blanks("    ", &runData);
    EXPECT_EQ(blanks.GetName(), "");
    EXPECT_EQ(blanks.GetNameStatus(), NODE_BAD_LENGTH);
    EXPECT_EQ(CV7Folder("a|b", &runData).GetNameStatus(), NODE_BAD_CHARACTER);
    EXPECT_EQ(CV7Folder(std::string(151, 'x'), &runData).GetNameStatus(), NODE_BAD_LENGTH);
}

TEST(TreeNodes, RenameResultCodes)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    CV7TreeNode* unit = root.AddFolder(0, "Unit 1");
    CV7TreeNode* other = root.AddFolder(0, "Other");
    // Names are trimmed before they are judged: three spaces fail as empty, and " UNIT 1 " clashes
    // with "Unit 1" because case is ignored too.
    struct Case
    {
        std::string name;
        int result;
    } cases[] = {
        {"a/b", NODE_BAD_CHARACTER}, {"", NODE_BAD_LENGTH},        {std::string(151, 'x'), NODE_BAD_LENGTH},
        {"   ", NODE_BAD_LENGTH},    {"unit 1", NODE_NAME_IN_USE}, {" UNIT 1 ", NODE_NAME_IN_USE},
    };
    // A refused rename must leave the old name in place, so all cases can run in turn on the same
    // node.
    for (const Case& c : cases)
    {
        EXPECT_EQ(other->Rename(c.name, 0), c.result) << "'" << c.name << "'";
        EXPECT_EQ(other->GetName(), "Other");
    }
    EXPECT_EQ(unit->Rename("UNIT 1", 0), NODE_OK); // its own name in another case
    EXPECT_EQ(unit->GetName(), "UNIT 1");
    EXPECT_EQ(other->Rename(std::string(150, 'x'), 0), NODE_OK);
}

TEST(TreeNodes, NodeIDsSkipTheReservedRangeAndPathsLeaveTheRootOut)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    CV7Folder* x = root.AddFolder(0, "X");
    EXPECT_EQ(root.GetPath(), "");
    EXPECT_EQ(x->GetPath(), "\\X");
    // The ID after 9999 would be 10000, but numbering goes on at 10101.
    x->SetNodeID(9999);
    EXPECT_EQ(root.AddFolder(0, "Y")->GetNodeID(), 10101);
    EXPECT_EQ(root.AddFolder(0, "Z")->GetNodeID(), 10102);
    // Setting an ID below the highest one in use does not turn the numbering back: after 10102
    // comes 10103.
    x->SetNodeID(10000);
    EXPECT_EQ(runData.NextNodeID(), 10103);
}

TEST(Folders, DefaultNamesInsertFirstAndRefuseDuplicates)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    root.AddFolder(0);
    root.AddFolder(0);
    EXPECT_EQ(root.AddFolder(0)->GetName(), "New Folder2");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"New Folder2", "New Folder1", "New Folder"}));
    CV7Folder* bins = root.AddFolder(0, "Bins");
    // With the last argument true even the first name gets a number, unlike the default folder
    // name above, which starts plain.
    EXPECT_EQ(bins->AddSubstream(2, 0, "Bin", true)->GetName(), "Bin1");
    EXPECT_EQ(bins->AddSubstream(2, 0, "Bin", true)->GetName(), "Bin2");
    EXPECT_EQ(bins->AddSubstream(3, 0)->GetName(), "Untitled");

    // The pointer is passed by reference. A refused append leaves it set, so the caller still owns
    // the node and can try another name.
    std::unique_ptr<CV7TreeNode> spike = std::make_unique<CV7Substream>("spike", 2, &runData);
    bins->AddSubstream(2, 0, "Spike");
    EXPECT_EQ(bins->AppendChild(spike, 0, 0), NODE_NAME_IN_USE);
    EXPECT_TRUE(spike); // still the caller's
    EXPECT_EQ(root.GetOrCreateSubfolder("bins", 0), bins);
    // A substream already has this name, so the call neither returns it nor makes a folder beside
    // it.
    EXPECT_EQ(bins->GetOrCreateSubfolder("Bin1", 0), nullptr);
    // Bin1, Bin2, Untitled and Spike; the refused node is not counted.
    EXPECT_EQ(bins->GetChildCount(), 4);
}

TEST(Folders, SortIsStableAndCaseBlind)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    for (const char* name : {"C", "a-to-be", "A", "b"}) // each goes first: b, A, a, C
        root.AddFolder(0, name);
    root.GetChild("a-to-be")->SetLoadedName("a"); // a file may hold names that differ only in case
    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"b", "A", "a", "C"}));
    LogWindow window(runData);
    // "A" and "a" compare as equal, so only a stable sort is sure to keep them in this order. The
    // whole sort raises a single change.
    root.Sort(0);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "a", "b", "C"}));
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::SortFolder)}));
}

TEST(Folders, PathsAndIDLookup)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder* unit = runData.GetRootFolder().AddFolder(0, "Unit 1");
    CV7Substream* spikes = unit->AddSubstream(2, 0, "Spikes");
    CV7TreeNode& root = runData.GetRootFolder();
    // A path for FindNode begins with the name of the node it is called on, here the root.
    // FindOrCreateFolderPath below starts beneath the root instead.
    EXPECT_EQ(root.FindNode("Root Folder\\Unit 1\\Spikes"), spikes);
    EXPECT_EQ(root.FindNode("root folder\\\\unit 1\\spikes"), spikes);
    // The first part is compared with the root's own name, and "Unit 1" does not match it.
    EXPECT_EQ(root.FindNode("\\Unit 1\\Spikes"), nullptr);
    EXPECT_EQ(root.FindNode("Root Folder\\Unit 1\\Spikes\\More"), nullptr);
    EXPECT_EQ(root.FindNode("Root Folder"), &root);
    EXPECT_EQ(root.FindNodeByID(spikes->GetNodeID()), spikes);
    EXPECT_EQ(runData.FindOrCreateFolderPath("", 0), &root);
    // The last part names a substream, which cannot serve as a folder, so the result is null.
    EXPECT_EQ(runData.FindOrCreateFolderPath("\\Unit 1\\Spikes", 0), nullptr);
    CV7Folder* deep = runData.FindOrCreateFolderPath("A\\B", 0);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->GetPath(), "\\A\\B");
    // With false, only direct children count: the unit contains the substream but the root does
    // not. HasDescendant looks through all levels.
    EXPECT_EQ(unit->ContainsNode(spikes, false), 1);
    EXPECT_EQ(runData.GetRootFolder().ContainsNode(spikes, false), 0);
    EXPECT_TRUE(runData.GetRootFolder().HasDescendant(spikes));
}

TEST(Folders, DuplicateReversesChildrenWithNewIDs)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder* source = runData.GetRootFolder().AddFolder(0, "Source");
    for (const char* name : {"Z", "Y", "X"})
        source->AddSubstream(2, 0, name);
    ASSERT_EQ(ChildNames(*source), (std::vector<std::string>{"X", "Y", "Z"}));
    std::unique_ptr<CV7TreeNode> copy = source->Duplicate(0);
    auto& folder = static_cast<CV7Folder&>(*copy);
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"Z", "Y", "X"}));
    // Nodes of the source tree and of the copy go into one list, and inserting a repeated ID
    // fails. This shows that the copy shares no ID with its source.
    std::set<int> ids;
    std::list<CV7TreeNode*> nodes;
    runData.GetRootFolder().CollectNodes(nodes);
    folder.CollectNodes(nodes);
    for (CV7TreeNode* node : nodes)
        EXPECT_TRUE(ids.insert(node->GetNodeID()).second) << node->GetName();
    // The copy is in no folder yet; the unique pointer owns it.
    EXPECT_EQ(copy->GetParent(), nullptr);
}

TEST(Folders, EmptinessAndStorageSize)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder* folder = runData.GetRootFolder().AddFolder(0, "F");
    CV7Substream* texts = folder->AddSubstream(3, 0, "T");
    folder->AddFolder(0, "Inner");
    // Folders and substreams alone do not make a tree count as filled; an element listed at any
    // depth does.
    EXPECT_TRUE(runData.GetRootFolder().IsEmpty());
    texts->AddElementID(StoreText(runData, 1.0), 0, 0);
    EXPECT_FALSE(runData.GetRootFolder().IsEmpty());
    // Substream: name + text + 80 + 4 per ID + text + 4.
    EXPECT_EQ(texts->GetStorageSize(), 1 + 80 + 4 + 4);
    EXPECT_FALSE(texts->IsDirty());
    // 1 for the name "F", 89 for the substream and 5 for the empty folder "Inner", 95 in all.
    EXPECT_EQ(folder->GetStorageSize(), 1 + (1 + 80 + 4 + 4) + 5);
    EXPECT_EQ(folder->GetDescription(), "2 folder items");
}

TEST(Folders, NotificationsOfInsertExtractAndDelete)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    // Opened before the folder is added, so that both changes raised by the insertion are logged.
    LogWindow window(runData);
    CV7Folder* folder = root.AddFolder(0, "F");
    auto changes = window.log.TakeChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].Is(DocChangeType::InsertNode));
    EXPECT_EQ(changes[0].GetNode2(), &root); // first in its folder: the folder precedes it
    EXPECT_TRUE(changes[1].Is(DocChangeType::NodeMoved));

    CV7Substream* quiet = folder->AddSubstream(2, 0, "Quiet");
    // Drops the changes raised by adding the substream, leaving only those of its deletion to
    // check.
    window.log.Clear();
    quiet->DisableNotifications();
    delete quiet; // no Delete Node of its own, but its folder still reports the extraction
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::ExtractNode)}));
    // Deleting a node directly also takes it out of its parent, so no dangling child remains.
    EXPECT_EQ(folder->GetChildCount(), 0);
    EXPECT_EQ(env.host.released.size(), 1u);

    // With notifications on, the node's own deletion is reported before its parent reports the
    // extraction. The folder is already empty, so no changes from children mix in.
    delete folder;
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::DeleteNode),
                                          static_cast<std::uint16_t>(DocChangeType::ExtractNode)}));
}
