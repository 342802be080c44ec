// The browse context, the selection and its play-back, and the handles through which they name substreams.
#include "browser/BrowseContext.h"
#include "../run_data/RunDataTestSupport.h"
#include "HoldCheck.h"
#include "browser/Selection.h"
#include "run_data/V7Folder.h"
#include "run_data/V7UndoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace kivex_test;

namespace
{
constexpr int kWaveform = 2;
constexpr int kText = 3;

// Gives each test a run, a context and helpers that fill the root folder with substreams, one
// element for each time given.
class BrowseContextTest : public ::testing::Test
{
protected:
    CV7Substream* Text(const std::string& name, const std::vector<double>& times)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kText, 0, name);
        for (double t : times)
            s->AddElementID(StoreText(run, t, "mark"), 0, 0);
        return s;
    }
    CV7Substream* Waves(const std::string& name, const std::vector<double>& starts)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kWaveform, 0, name);
        for (double t : starts)
            s->AddElementID(StoreWave(run, t, 0.001, {1, 2, 3, 4}), 0, 0);
        return s;
    }
    // Turns an index into a cursor that names the element by its ID, as the index stands at the
    // time of the call.
    CStreamCursor At(CV7Substream* s, int index) { return CStreamCursor(s, s->GetElementID(index)); }

    // The order matters at the end: the context is destroyed before the run its handles refer to,
    // and the run before its environment.
    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CBrowseContext context;
};

TEST_F(BrowseContextTest, SetViewWindowKeepsTheSameWindowAndTrimsTheHistoryAhead)
{
    context.SetViewWindow(0, 10, 1);
    // A difference of 0.00005 in a window 10 wide counts as no change: the result is 0 and the
    // history does not grow.
    EXPECT_EQ(0, context.SetViewWindow(0, 10.00005, 1));
    EXPECT_EQ(1u, context.GetHistory().size());
    context.SetViewWindow(10, 20, 1);
    context.SetViewWindow(20, 30, 1);
    --context.HistoryPosition();
    --context.HistoryPosition(); // back at 0..10
    // A new window set from 0..10 drops the windows 10..20 and 20..30 that lay ahead, so the
    // history is 0..10 and 5..15.
    EXPECT_EQ(1, context.SetViewWindow(5, 15, 1));
    ASSERT_EQ(2u, context.GetHistory().size());
    EXPECT_DOUBLE_EQ(5.0, context.GetHistory().back().m_dStart);
    EXPECT_EQ(std::prev(context.HistoryEnd()), context.HistoryPosition());
    // With 0 as the last argument the window moves but the history stays at two entries.
    context.SetViewWindow(1, 11, 0);
    EXPECT_EQ(-1, context.m_nStartMoved); // moved to earlier times
    EXPECT_EQ(2u, context.GetHistory().size());
}

TEST_F(BrowseContextTest, ScrollToTimeKeepsATimeOutOfTheEdgeZones)
{
    struct Case
    {
        double t;
        int useFraction;
        // With useFraction 0 the window moves just far enough: 0.4 to 10.4 leaves 10.3 a hundredth
        // of the width before the right edge. With 1 it is centred, 5.3 to 15.3. The time 0.05 is
        // closer than that to the left edge, yet the window stays at 0.
        int result;
        double start;
    } cases[] = {{10.3, 0, 1, 0.4}, {10.3, 1, 1, 5.3}, {0.05, 0, 0, 0.0}, {5.0, 0, 0, 0.0}};
    for (const Case& c : cases)
    {
        CBrowseContext ctx;
        ctx.SetViewWindow(0, 10, 1);
        EXPECT_EQ(c.result, ctx.ScrollToTime(c.t, c.useFraction)) << c.t;
        EXPECT_NEAR(c.start, ctx.GetViewStart(), 1e-9) << c.t;
        EXPECT_NEAR(10.0, ctx.GetViewWidth(), 1e-9) << c.t;
    }
}

TEST_F(BrowseContextTest, OverviewRangeRoundsAndDoesNotShrink)
{
    context.SetDisplayed({});
    EXPECT_DOUBLE_EQ(0.0, context.GetOverviewStart());
    EXPECT_DOUBLE_EQ(100.0, context.GetOverviewEnd());
    CV7Substream* s = Text("Marks", {12.0});
    context.SetViewWindow(12, 13, 1);
    context.SetDisplayed({s});
    EXPECT_DOUBLE_EQ(11.0, context.GetOverviewStart());
    EXPECT_DOUBLE_EQ(24.0, context.GetOverviewEnd());
    // Cleared here, so a set flag further down could only come from the new element or the update.
    context.m_bOverviewChanged = 0;
    s->AddElementID(StoreText(run, 21.0), 0, 0); // inside the old range, within 20 % of its end
    context.UpdateOverviewRange();
    EXPECT_DOUBLE_EQ(24.0, context.GetOverviewEnd());
    EXPECT_EQ(0, context.m_bOverviewChanged);
}

TEST_F(BrowseContextTest, DisplayOrderPutsFocusWaveformsTextsAndLatencyTracksInTurn)
{
    CV7Substream* waveS = Waves("S", {});
    CV7Substream* waveA = Waves("a", {});
    CV7Substream* textE = Text("E", {});
    CV7Substream* textZ = Text("Z", {});
    EXPECT_TRUE(context.NodePrecedes(waveS, textE));
    EXPECT_FALSE(context.NodePrecedes(textE, waveS));
    EXPECT_TRUE(context.NodePrecedes(waveA, waveS)); // names without regard to case
    context.SetDisplayed({textZ, textE, waveS, waveA});
    // Setting the focus reorders the list again: "S" moves to the front although "a" precedes it
    // by name.
    context.SetFocusNode(waveS);
    const std::vector<CV7Substream*> expected{waveS, waveA, textE, textZ};
    EXPECT_EQ(expected, context.GetDisplayed());
}

// A browser of a folder of thousands of live streams orders them and measures their extent in pieces, letting the
// store's lock go between them (and while it sorts): the order and the overview come out as in one hold.
TEST_F(BrowseContextTest, ThousandsOfLiveStreamsAreShownInPiecesOfTheStoresLock)
{
    constexpr int kStreams = 3000;
    CBrowseContext::SubstreamList list;
    for (int k = 0; k < kStreams; ++k)
        list.push_back(k % 2 ? Waves("w" + std::to_string(k), {k * 1.0}) : Text("T" + std::to_string(k), {k * 1.0}));
    // Another thread takes the lock once and ends, which makes the store count as shared. The next
    // line makes sure of that before holds are counted.
    std::thread([&] { const CStoreLock lock = run.GetStore().Lock(__LINE__, "recording"); }).join();
    ASSERT_TRUE(run.GetStore().IsShared());
    int holds = 0;
    {
        const WatchHolds watch([&] { ++holds; });
        // Both calls get this lock by pointer, so they can let it go and take it again. The caller
        // must not rely on the store staying unchanged across them.
        CStoreLock lock = run.GetStore().Lock(__LINE__, "browser");
        context.SetDisplayed(list, &lock);
        context.SetFocusNode(list[kStreams - 1], &lock);
    }
    // Keys, sort and extent of each call: more than a hold each.
    EXPECT_GT(holds, 6);
    const CBrowseContext::SubstreamList shown = context.GetDisplayed();
    ASSERT_EQ(shown.size(), list.size());
    // The last stream has an odd index and is a waveform, so the 1500 waveforms, led by the focus,
    // fill places 0 to 1499 and the texts follow from 1500.
    EXPECT_EQ(shown.front(), list[kStreams - 1]);
    // The focus stands outside the order and is skipped. With the two negations is_sorted demands
    // that each substream strictly precedes its neighbour.
    EXPECT_TRUE(std::is_sorted(shown.begin() + 1, shown.end(),
                               [&](CV7Substream* a, CV7Substream* b) { return !context.NodePrecedes(b, a); }));
    EXPECT_EQ(shown[kStreams / 2]->GetKind(), kText);
    EXPECT_EQ(shown[kStreams / 2 - 1]->GetKind(), kWaveform);
    EXPECT_LE(context.GetOverviewStart(), 0.0);
    EXPECT_GE(context.GetOverviewEnd(), kStreams - 1.0);
}

TEST_F(BrowseContextTest, CurrentRangeEdgeCases)
{
    CV7Substream* s = Waves("W", {1, 2, 3, 4});
    context.SetDisplayed({s});
    context.SetFocusNode(s);
    context.SetCurrentElement(2);
    // A count of zero or less gives an empty range, whose last element is one before the current
    // one: 2 - 1 = 1.
    for (int count : {0, -3})
    {
        context.SetCurrentCount(count);
        EXPECT_EQ(0, context.GetCurrentCount());
        EXPECT_EQ(0, context.GetCurrentRangeSize());
        EXPECT_EQ(1, context.GetLastCurrentElement());
    }
    context.SetCurrentElement(0);
    context.SetCurrentCount(2);
    context.SetViewWindow(0, 10, 1);
    // With -1 for both ends the span starts at 1.0, the start of the current element 0.
    context.ShowSpan(-1, -1);
    EXPECT_DOUBLE_EQ(1.0, context.GetSpanStart());
    // An index past the end is brought back to the last element, 3 of four.
    context.SetCurrentElement(99);
    EXPECT_EQ(3, context.GetCurrentElement());
    // The largest count after the first element still ends at the last element: current + count - 1 must not
    // wrap around.
    context.SetCurrentCount(2147483647);
    // Here 3 + 2147483647 - 1 does not fit in an int, so the count has to be limited before the
    // sum is formed.
    EXPECT_EQ(3, context.GetLastCurrentElement());
    EXPECT_EQ(1, context.GetCurrentRangeSize());
}

TEST_F(BrowseContextTest, DeletedSubstreamIsAbsentEverywhereBeforeItsChangeIsDrained)
{
    CV7Substream* keep = Text("Keep", {1, 2});
    CV7Substream* gone = Waves("Gone", {1, 2, 3});
    context.SetDisplayed({keep, gone});
    context.SetFocusNode(gone);
    context.m_cursor = At(gone, 1);
    context.m_selection.SetSelected(At(gone, 0), true);
    CSelection copy;
    copy.SetSelected(At(gone, 2), true);
    // Read before the delete, since the node cannot be asked afterwards.
    const int oldID = gone->GetNodeID();
    delete gone;

    // Nothing drained yet: every holder already reads the substream as absent.
    EXPECT_FALSE(context.HasFocus());
    EXPECT_EQ(std::vector<CV7Substream*>{keep}, context.GetDisplayed());
    EXPECT_FALSE(context.m_cursor.IsValid());
    EXPECT_EQ(nullptr, context.m_cursor.GetSubstream());
    EXPECT_EQ(nullptr, context.m_selection.GetSubstream());
    EXPECT_EQ(nullptr, copy.GetFirstElement());

    // A new node that takes the deleted node's ID is not taken for it.
    CV7Substream* reborn = Waves("Reborn", {1});
    // A handle that compared only IDs would now take this node for the deleted one.
    reborn->SetNodeID(oldID);
    EXPECT_FALSE(context.IsDisplayed(reborn));
    EXPECT_EQ(nullptr, context.m_cursor.GetSubstream());

    // Both flags are cleared, so the ones seen below were set by DropRemovedNodes. That call also
    // empties the selection of the deleted substream.
    context.m_bListChangedStripChart = context.m_bListChangedWaterfall = 0;
    context.DropRemovedNodes(run);
    EXPECT_EQ(1, context.m_bListChangedStripChart);
    EXPECT_EQ(1, context.m_bListChangedWaterfall);
    EXPECT_EQ(0, context.m_selection.GetCount());
}

TEST_F(BrowseContextTest, SelectionKeepsTimeOrderAndItsChangedFlag)
{
    CV7Substream* s = Text("Marks", {1, 2, 2, 3, 4});
    CSelection selection;
    selection.SetSelected(At(s, 3), true);
    selection.SetSelected(At(s, 0), true);
    selection.SetSelected(At(s, 1), true);
    selection.SetSelected(At(s, 2), true); // same start as element 1: goes before it
    std::vector<int> order;
    for (const CStreamCursor& c : selection.GetCursorList())
        order.push_back(c.GetIndex());
    // Elements 1 and 2 both start at 2. The later insertion goes before an equal start, so 2
    // stands ahead of 1.
    EXPECT_EQ((std::vector<int>{0, 2, 1, 3}), order);

    selection.ClearStateFlag();
    // Selecting what is selected and deselecting what is not change nothing, so the flag stays
    // clear.
    selection.SetSelected(At(s, 0), true);
    selection.SetSelected(At(s, 4), false);
    EXPECT_EQ(0, selection.GetStateFlag());

    CV7Substream* other = Text("Other", {1});
    selection.SetAnchor(At(s, 1));
    // An anchor in another substream is ignored while the selection holds elements of this one.
    selection.SetAnchor(At(other, 0));
    EXPECT_TRUE(selection.GetAnchor() == At(s, 1));
}

TEST_F(BrowseContextTest, RangeSelectionIsTheSameInBothDirections)
{
    CV7Substream* s = Text("Marks", {1, 2, 3, 4, 5});
    // Each call uses a fresh selection, so the two directions cannot influence each other.
    auto indexes = [&](int anchor, int clicked) {
        CSelection selection;
        selection.SetAnchor(At(s, anchor));
        selection.SelectRange(At(s, clicked));
        std::vector<int> out;
        for (const CStreamCursor& c : selection.GetCursorList())
            out.push_back(c.GetIndex());
        return out;
    };
    EXPECT_EQ((std::vector<int>{1, 2, 3}), indexes(1, 3));
    EXPECT_EQ(indexes(1, 3), indexes(3, 1));
}

// Replaces the sound of the play-back with a recorder that notes the test's clock at each beep.
// Beeps are recorded while the test thread is waiting, so the clock and the list are used under
// the mutex.
class PlaybackTest : public BrowseContextTest
{
protected:
    struct Recorder : IPlaybackSound
    {
        explicit Recorder(PlaybackTest& t) : test(t) {}
        void Play() override
        {
            std::lock_guard lock(test.mutex);
            test.beeps.push_back(test.clock);
        }
        PlaybackTest& test;
    };
    void SetUp() override
    {
        CSelection::SetSoundFactory([this] { return std::make_unique<Recorder>(*this); });
    }
    // The factory and the waiter are static and serve every selection. Left in place they would
    // call into a fixture that no longer exists.
    void TearDown() override
    {
        CSelection::SetSoundFactory(nullptr);
        CSelection::SetWaiter(nullptr);
    }
    std::mutex mutex;
    double clock = 0.0;
    std::vector<double> beeps;
};

TEST_F(PlaybackTest, BeepsFollowTheElementsOwnIntervals)
{
    CV7Substream* s = Text("Marks", {1.0, 1.5, 3.0});
    // Advances the clock instead of sleeping and returns whether to go on. The gaps of 0.5 and 1.5
    // between the elements put the beeps at 0, 0.5 and 2.0.
    CSelection::SetWaiter([this](double seconds, CPlaybackRun& run) {
        std::lock_guard lock(mutex);
        clock += seconds;
        return run.IsPlaying();
    });
    CSelection selection;
    for (int i = 0; i < 3; ++i)
        selection.SetSelected(At(s, i), true);
    selection.OnPlaySelection();
    // The beeps are complete only when the play-back has ended.
    ASSERT_TRUE(WaitFor([&] { return !selection.IsPlaying(); }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(3u, beeps.size());
    EXPECT_NEAR(0.0, beeps[0], 1e-9);
    EXPECT_NEAR(0.5, beeps[1], 1e-9);
    EXPECT_NEAR(2.0, beeps[2], 1e-9);
}

TEST_F(PlaybackTest, StopEndsALongWaitAtOnce)
{
    CV7Substream* s = Text("Marks", {0.0, 600.0});
    // No waiter is set in this test, so the pause of 600 seconds is a real one.
    CSelection selection;
    selection.SetSelected(At(s, 0), true);
    selection.SetSelected(At(s, 1), true);
    selection.OnPlaySelection();
    // After the first beep the play-back has the long pause ahead of it, so the stop has something
    // to cut short.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return !beeps.empty();
    }));
    const auto before = std::chrono::steady_clock::now();
    selection.OnPlaySelection(); // the stop command: says so and ends the ten-minute pause
    selection.StopPlayback();
    // The bound is checked only where timing can be relied on; the rest of the test holds in
    // either case.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    }
    EXPECT_FALSE(selection.IsPlaying());
    // Only the stop command announces itself. StopPlayback after it adds no second message.
    EXPECT_EQ(std::vector<std::string>{"\"Play Selection\" stopped"}, env.boxes.Texts());
}
} // namespace
