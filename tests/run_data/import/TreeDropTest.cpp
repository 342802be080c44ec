/*
 * Drops nodes of a small tree onto one another and checks where they end up. The fixture builds
 * the tree anew for each test, and a chooser with a fixed answer stands in for the user's choice
 * between moving, combining and cancelling. Tests then compare child names in order, element
 * counts and parents, and count message boxes to tell a silent refusal from a reported one.
 */
#include "run_data/TreeDrop.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// Root: A (folder: Sub (folder), a1 wave, a2 wave), B (folder: b1 wave, t text).
class TreeDropTest : public ::testing::Test
{
protected:
    // New nodes go in front of their siblings, so each folder is filled from last to first: adding
    // a2, a1 and Sub gives Sub, a1, a2.
    TreeDropTest()
    {
        CV7Folder& root = m_runData.GetRootFolder();
        m_b = root.AddFolder(0, "B");
        m_a = root.AddFolder(0, "A");
        m_text = m_b->AddSubstream(3, 0, "t");
        m_b1 = m_b->AddSubstream(2, 0, "b1");
        m_a2 = m_a->AddSubstream(2, 0, "a2");
        m_a1 = m_a->AddSubstream(2, 0, "a1");
        m_sub = m_a->AddFolder(0, "Sub");
        AddWaveform(*m_a1, 1.0);
        AddWaveform(*m_a1, 2.0);
        AddWaveform(*m_b1, 3.0);
    }

    void AddWaveform(CV7Substream& stream, double start)
    {
        auto waveform = std::make_unique<CWaveformElement>(1, nullptr);
        const float samples[] = {1.0f, 2.0f};
        waveform->SetTimebase(start, 0.1, -1.0, 0.0, -1);
        waveform->AppendSamples(samples, 2, true);
        // The ID is read before the move, which leaves the pointer null.
        const std::uint32_t id = waveform->GetID();
        m_runData.GetStore().AddElement(std::move(waveform));
        stream.AddElementID(id, 0, 0);
    }

    static std::vector<std::string> Names(const CV7Folder& folder)
    {
        std::vector<std::string> names;
        for (const CV7TreeNode* child : folder.GetChildren())
            names.push_back(child->GetName());
        return names;
    }

    // The answer is captured by value, so the chooser stays valid after this call has returned.
    static DropActionChooser Always(DropAction action)
    {
        return [action] { return action; };
    }

    // Members are destroyed in reverse order, so the environment and the box responder outlive the
    // run data.
    kivex_test::AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
    CV7RunData m_runData{"Root Folder"};
    CV7Folder* m_a;
    CV7Folder* m_b;
    CV7Folder* m_sub;
    CV7Substream* m_a1;
    CV7Substream* m_a2;
    CV7Substream* m_b1;
    CV7Substream* m_text;
};

TEST_F(TreeDropTest, MovePlacesTheNodeFirstInAFolderOrAfterASubstream)
{
    // The drop onto a folder succeeds although the chooser would answer Cancel; a substream as
    // target, as in the next drop, gets the answer Move.
    EXPECT_TRUE(DropOnto(m_a1, m_b, 1, Always(DropAction::Cancel)));
    EXPECT_EQ(Names(*m_b), (std::vector<std::string>{"a1", "b1", "t"}));
    EXPECT_TRUE(DropOnto(m_a2, m_b1, 1, Always(DropAction::Move)));
    EXPECT_EQ(Names(*m_b), (std::vector<std::string>{"a1", "b1", "a2", "t"}));
    EXPECT_EQ(Names(*m_a), (std::vector<std::string>{"Sub"}));
    EXPECT_EQ(m_a2->GetParent(), m_b);
}

TEST_F(TreeDropTest, CombineListsTheElementsInTheTargetAndDeletesTheDragged)
{
    // A copy taken beforehand, since combining deletes m_a1 and the pointer must not be used
    // afterwards.
    const std::vector<std::uint32_t> ids = m_a1->GetElementIDs();
    EXPECT_TRUE(DropOnto(m_a1, m_b1, 1, Always(DropAction::Combine)));
    // One element of b1 plus the two of a1.
    EXPECT_EQ(m_b1->GetElementCount(), 3);
    for (std::uint32_t id : ids)
        EXPECT_GE(m_b1->IndexOfElementID(id), 0);
    EXPECT_EQ(Names(*m_a), (std::vector<std::string>{"Sub", "a2"}));
}

TEST_F(TreeDropTest, RefusedDropsLeaveTheTreeAsItWas)
{
    CV7RunData other("Root Folder");
    CV7Substream* foreign = other.GetRootFolder().AddSubstream(2, 0, "foreign");
    // Inner lies two levels below A, so the last case needs a check of more than the direct
    // parent. It does not show in the names of A, which cover direct children only.
    CV7Folder* inner = m_sub->AddFolder(0, "Inner");
    struct RefusedCase
    {
        const char* name;
        CV7TreeNode* dragged;
        CV7TreeNode* target;
        DropAction answer;
    };
    const RefusedCase cases[] = {
        {"onto itself", m_a1, m_a1, DropAction::Combine},
        {"another document's substream", m_a1, foreign, DropAction::Combine},
        {"another document's substream, moved", foreign, m_a1, DropAction::Move},
        {"text onto waveform", m_text, m_a1, DropAction::Combine},
        {"cancelled", m_a1, m_b1, DropAction::Cancel},
        {"folder into its own sub-folder", m_a, inner, DropAction::Move},
    };
    // The cases share one tree, so a drop wrongly accepted would also upset the checks of the
    // cases after it.
    for (const RefusedCase& c : cases)
    {
        EXPECT_FALSE(DropOnto(c.dragged, c.target, 1, Always(c.answer))) << c.name;
        EXPECT_EQ(Names(*m_a), (std::vector<std::string>{"Sub", "a1", "a2"})) << c.name;
        EXPECT_EQ(m_a1->GetElementCount(), 2) << c.name;
        EXPECT_EQ(m_b1->GetElementCount(), 1) << c.name;
        EXPECT_EQ(foreign->GetParent(), &other.GetRootFolder()) << c.name;
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(TreeDropTest, ANameInUseSendsTheNodeBackFirstIntoItsFolder)
{
    m_b->AddSubstream(2, 0, "a2");
    EXPECT_FALSE(DropOnto(m_a2, m_b, 1, Always(DropAction::Move)));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0], "There is already an item with that name in the selected folder.");
    // The node returns to A but not to its old place: Sub, a1, a2 has become a2, Sub, a1.
    EXPECT_EQ(Names(*m_a), (std::vector<std::string>{"a2", "Sub", "a1"}));
}

TEST_F(TreeDropTest, AFolderDroppedOnItsOwnSubstreamStaysWhereItIs)
{
    // The folder that holds the target is A itself, so there is nothing to move, yet the drop
    // counts as done.
    EXPECT_TRUE(DropOnto(m_a, m_a1, 1, Always(DropAction::Move)));
    EXPECT_EQ(Names(m_runData.GetRootFolder()).front(), "A");
    EXPECT_EQ(m_a1->GetParent(), m_a);
}
} // namespace

// In a document a thread stores into, combining reads both streams under the store's lock.
TEST_F(TreeDropTest, CombiningStreamsOfADocumentThatAThreadStoresIntoReadsThemUnderTheLock)
{
    // Joined at once: the store has then been locked by a second thread, but nothing competes with
    // the drop for the lock.
    std::thread([this] { const CStoreLock recording = m_runData.GetStore().Lock(__LINE__, "recording"); }).join();
    // The counter is static and may already hold reads from elsewhere, so the test compares it
    // with its earlier value instead of zero.
    const int unlocked = CV7Stream::UnlockedReads();
    EXPECT_TRUE(DropOnto(m_a1, m_b1, 1, Always(DropAction::Combine)));
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    const CStoreLock lock = m_runData.GetStore().Lock(__LINE__, "test");
    EXPECT_EQ(m_b1->GetElementCount(), 3);
}
