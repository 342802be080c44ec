// Editing latency tracks on the waterfall: dropping a dragged mark, joining two tracks end to end (with undo
// after the join), copying a mark to the neighbouring trace, nudging and splitting.
#include "../run_data/RunDataTestSupport.h"

#include "displays/LatencyTrackEdit.h"
#include "run_data/V7Folder.h"

#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
// Ten 50-ms traces one second apart; track G marks traces 0 to 4 and track H traces 5 to 9, all 250 ms into
// the trace.
struct Tracks
{
    Tracks() : runData("Root Folder")
    {
        focus = runData.GetRootFolder().AddSubstream(2, 0, "Spikes");
        for (int i = 0; i < 10; ++i)
            focus->AddElementID(StoreWave(runData, i, 1e-3, std::vector<float>(300, 0.0f)), 0, 0);
        folder = runData.GetRootFolder().AddFolder(0, "Tracks for Spikes");
        h = MakeTrack("Track2", 5, 10);
        g = MakeTrack("Track1", 0, 5);
        displayed = {focus, g, h};
    }
    CV7Substream* MakeTrack(const std::string& name, int from, int to)
    {
        CV7Substream* track = folder->AddSubstream(3, 0, name);
        CV7DisplaySettings settings = track->GetDisplaySettings();
        settings.m_nPlotType = PLOT_LATENCY;
        settings.m_nLatencyRefID = focus->GetNodeID();
        settings.m_nLatencyUnits = LATENCY_UNITS_MS;
        track->SetDisplaySettings(settings, 0);
        for (int i = from; i < to; ++i)
        {
            auto mark = std::make_unique<CTextElement>(i + 0.25, "", 1, nullptr);
            mark->SetReferenceID(focus->GetElementID(i));
            track->AddElementID(Store(runData, std::move(mark)), 0, 0);
        }
        return track;
    }
    std::uint32_t MarkOf(CV7Substream* track, int index) { return track->GetElementIDs()[index]; }
    int TraceOf(CV7Substream* track, int index)
    {
        return focus->IndexOfElementID(track->GetElement(index)->GetReferenceID());
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus;
    CV7Folder* folder;
    CV7Substream* g;
    CV7Substream* h;
    std::vector<CV7Substream*> displayed;
};

TEST(LatencyTrackEditTest, DropsOnOwnOccupiedAndMissingTraces)
{
    struct Case
    {
        const char* name;
        int mark; // index in G
        int trace;
        double xMs;
        MarkDropResult result;
        double time; // the mark's time afterwards
        int referenced;
    };
    const Case cases[] = {
        {"own trace: moves in time only", 2, 2, 240.0, MarkDropResult::Moved, 2.24, 2},
        {"a trace G marks already", 2, 3, 240.0, MarkDropResult::Unchanged, 2.25, 2},
        {"beyond the last trace", 2, 10, 240.0, MarkDropResult::Unchanged, 2.25, 2},
        {"above the first trace", 2, -1, 240.0, MarkDropResult::Unchanged, 2.25, 2},
        {"a free trace far from H", 2, 7, 100.0, MarkDropResult::Moved, 7.1, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tracks t;
        const std::uint32_t id = t.MarkOf(t.g, c.mark);
        EXPECT_EQ(DropLatencyMark(t.runData, *t.focus, *t.g, id, c.trace, c.xMs, 50.0, t.displayed, nullptr), c.result);
        EXPECT_DOUBLE_EQ(t.g->GetElementByID(id)->GetStartTime(), c.time);
        EXPECT_EQ(t.focus->IndexOfElementID(t.g->GetElementByID(id)->GetReferenceID()), c.referenced);
        EXPECT_TRUE(t.env.boxes.Texts().empty());
    }
}

TEST(LatencyTrackEditTest, AnEndMarkJoinsAtExactlyOnePercentAndNotBeyond)
{
    Tracks t;
    // G's last mark near H's first (trace 5 at 5.25 s); the width is 50 ms, so 0.5 ms still counts.
    EXPECT_EQ(FindTrackToJoin(*t.g, t.MarkOf(t.g, 4), 5.2505, 50.0, t.displayed), t.h);
    EXPECT_EQ(FindTrackToJoin(*t.g, t.MarkOf(t.g, 4), 5.2506, 50.0, t.displayed), nullptr);
    // A middle mark joins nothing; G's first mark would need H's last.
    EXPECT_EQ(FindTrackToJoin(*t.g, t.MarkOf(t.g, 2), 5.25, 50.0, t.displayed), nullptr);
    EXPECT_EQ(FindTrackToJoin(*t.g, t.MarkOf(t.g, 0), 5.25, 50.0, t.displayed), nullptr);
    EXPECT_EQ(FindTrackToJoin(*t.h, t.MarkOf(t.h, 0), 4.25, 50.0, t.displayed), t.g);
}

TEST(LatencyTrackEditTest, OneMarkTracksJoinOnlyOneMarkTracks)
{
    Tracks t;
    CV7Substream* single = t.MakeTrack("Track3", 9, 10); // one mark on trace 9, like H's last
    t.displayed.push_back(single);
    // The one mark must be both H's first and last: H has five.
    EXPECT_EQ(FindTrackToJoin(*single, t.MarkOf(single, 0), 9.25, 50.0, {t.h}), nullptr);
    CV7Substream* other = t.MakeTrack("Track4", 8, 9);
    EXPECT_EQ(FindTrackToJoin(*single, t.MarkOf(single, 0), 8.25, 50.0, {other}), other);
}

TEST(LatencyTrackEditTest, JoiningMergesTheTracksAndUndoNeverReachesTheAbsorbedOne)
{
    Tracks t;
    t.env.boxes.Answer(IDYES);
    const int hID = t.h->GetNodeID();
    // G's last mark dragged onto H's first waveform: both mark trace 5 at the junction, one mark stays there.
    ASSERT_EQ(DropLatencyMark(t.runData, *t.focus, *t.g, t.MarkOf(t.g, 4), 5, 250.5, 50.0, t.displayed, nullptr),
              MarkDropResult::Joined);
    ASSERT_EQ(t.env.boxes.Texts().size(), 1u);
    EXPECT_EQ(t.env.boxes.Texts()[0], "Do you wish to join Track1 and\nTrack2 into a single track?");
    EXPECT_EQ(t.runData.GetRootFolder().FindNodeByID(hID), nullptr);
    ASSERT_EQ(t.g->GetElementCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(t.TraceOf(t.g, i), i);

    // The junction mark's removal undoes and redoes on G; nothing touches H's ID, even on a new node.
    CV7Substream* newcomer = t.folder->AddSubstream(3, 0, "Newcomer");
    while (t.runData.GetUndoManager().Undo())
    {
    }
    while (t.runData.GetUndoManager().Redo())
    {
    }
    EXPECT_EQ(newcomer->GetElementCount(), 0);
    EXPECT_EQ(t.g->GetElementCount(), 10);
}

TEST(LatencyTrackEditTest, DecliningTheJoinMovesTheMark)
{
    Tracks t;
    t.env.boxes.Answer(IDNO);
    const std::uint32_t id = t.MarkOf(t.h, 0);
    // H's first mark onto trace 4, right on G's last mark: the join is offered, declined, and the mark moves.
    ASSERT_EQ(DropLatencyMark(t.runData, *t.focus, *t.h, id, 4, 250.0, 50.0, t.displayed, nullptr),
              MarkDropResult::Moved);
    EXPECT_EQ(t.env.boxes.Count(), 1u);
    EXPECT_EQ(t.TraceOf(t.h, 0), 4);
    EXPECT_EQ(t.h->GetElementCount(), 5);
    EXPECT_EQ(t.g->GetElementCount(), 5);
}

TEST(LatencyTrackEditTest, CopyingAMarkToTheNeighbouringTrace)
{
    Tracks t;
    // Trace 0 has no previous trace; the next mark of G already marks trace 3.
    EXPECT_EQ(CopyMarkToNeighbour(t.runData, *t.focus, *t.g, 0, -1), 0u);
    EXPECT_EQ(CopyMarkToNeighbour(t.runData, *t.focus, *t.g, 2, +1), 0u);
    // G's last mark copied down to trace 5 (which H marks, not G).
    const std::uint32_t id = CopyMarkToNeighbour(t.runData, *t.focus, *t.g, 4, +1);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(t.g->GetElementCount(), 6);
    EXPECT_DOUBLE_EQ(t.g->GetElementByID(id)->GetStartTime(), 5.25);
    EXPECT_EQ(t.TraceOf(t.g, 5), 5);
    ASSERT_TRUE(t.runData.GetUndoManager().Undo());
    EXPECT_EQ(t.g->GetElementCount(), 5);

    EXPECT_TRUE(NudgeMark(t.runData, *t.g, 1, 0.0001));
    EXPECT_DOUBLE_EQ(t.g->GetElement(1)->GetStartTime(), 1.2501);
}

TEST(LatencyTrackEditTest, SplittingAfterAMarkMakesANumberedTrack)
{
    Tracks t;
    EXPECT_EQ(SplitTrack(*t.g, 0, 0x123456, nullptr), nullptr); // first mark: nothing, no question
    EXPECT_EQ(SplitTrack(*t.g, 4, 0x123456, nullptr), nullptr); // last mark
    EXPECT_TRUE(t.env.boxes.Texts().empty());
    t.env.boxes.Answer(IDNO);
    t.env.boxes.Answer(IDYES);
    EXPECT_EQ(SplitTrack(*t.g, 1, 0x123456, nullptr), nullptr);
    EXPECT_EQ(t.g->GetElementCount(), 5);
    CV7Substream* part = SplitTrack(*t.g, 1, 0x123456, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetName(), "Track3"); // "Track" numbered by the folder: 1 and 2 are taken
    EXPECT_EQ(part->GetParent(), t.folder);
    EXPECT_TRUE(part->IsLatencyTrack());
    EXPECT_EQ(part->GetDisplaySettings().m_crPlotColor, COLORREF(0x123456));
    EXPECT_EQ(t.g->GetElementCount(), 2);
    ASSERT_EQ(part->GetElementCount(), 3);
    EXPECT_EQ(t.TraceOf(part, 0), 2);
}
} // namespace

namespace
{
// A split whose new track cannot be made (the track left its folder while the question was up, and belongs to
// none) says so with the store's lock let go, so that the recording stores while the message is read.
TEST(LatencyTrackEditTest, ASplitThatCannotMakeItsTrackSaysSoWithoutTheLock)
{
    Tracks t;
    RecordingWhileAsked boxes(t.runData.GetStore(), [&] { RecordWave(t.runData, *t.focus); });
    boxes.Answer(IDYES);
    std::unique_ptr<CV7Substream> outside;
    boxes.meanwhile = [&] {
        t.folder->ExtractChild(t.g, 1);
        t.g->SetParent(nullptr);
        outside.reset(t.g);
    };
    CStoreLock lock = t.runData.GetStore().Lock(__LINE__, "test");
    EXPECT_EQ(SplitTrack(*t.g, 1, 0x123456, &lock), nullptr);
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Split this latency track into two tracks?", "Error creating track stream"}));
    EXPECT_FALSE(boxes.heldWhileAsked);
    EXPECT_EQ(t.focus->GetElementCount(), 12); // stored under each box
    EXPECT_EQ(t.g->GetElementCount(), 5);
}
} // namespace

namespace
{
// Boxes whose event loop lets something else happen before they are answered.
class ActingResponder : public platform::MessageBoxResponder
{
public:
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        if (meanwhile)
            std::exchange(meanwhile, {})();
        return MessageBoxResponder::Show(text, flags, caption);
    }
    std::function<void()> meanwhile;
};
} // namespace

// What a question holds may go while it is up: the edit then changes nothing, whatever the answer.
TEST(LatencyTrackEditTest, TracksAndMarksThatGoWhileAQuestionIsUpAreLeftAlone)
{
    struct Case
    {
        const char* name;
        bool split; // else a drop of H's first mark onto trace 4 (the join question)
        std::function<void(Tracks&)> meanwhile;
    };
    const Case cases[] = {
        {"the other track is deleted", false, [](Tracks& t) { delete std::exchange(t.g, nullptr); }},
        {"the dragged track is deleted", false, [](Tracks& t) { delete std::exchange(t.h, nullptr); }},
        {"the dragged mark is removed", false, [](Tracks& t) { t.h->RemoveElementRange(0, 0, 1, 1); }},
        {"the track is deleted", true, [](Tracks& t) { delete std::exchange(t.g, nullptr); }},
        {"marks of the track are removed", true, [](Tracks& t) { t.g->RemoveElementRange(3, 4, 1, 1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tracks t;
        ActingResponder boxes;
        boxes.Answer(IDYES);
        const int nodes = t.folder->GetChildCount();
        boxes.meanwhile = [&] { c.meanwhile(t); };
        if (c.split)
            EXPECT_EQ(SplitTrack(*t.g, 1, 0x123456, nullptr), nullptr);
        else
            EXPECT_EQ(
                DropLatencyMark(t.runData, *t.focus, *t.h, t.MarkOf(t.h, 0), 4, 250.0, 50.0, t.displayed, nullptr),
                MarkDropResult::Unchanged);
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(t.folder->GetChildCount(), nodes - (t.g && t.h ? 0 : 1));
        for (CV7Substream* track : {t.g, t.h})
            if (track)
            {
                for (int i = 0; i < track->GetElementCount(); ++i)
                    EXPECT_GE(t.TraceOf(track, i), track == t.g ? 0 : 5);
            }
    }
}
