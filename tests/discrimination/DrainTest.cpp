/*
 * Checks how CSpikeDrain turns the messages waiting in a routine's channel into whole spikes, one
 * bounded slice at a time. The fixture puts hand-made messages into the channel, RunSlice takes
 * them out, and a recording receiver keeps the spikes, distances and view notifications it is
 * given. Time is a plain field of the fixture that the drain reads through a callback, so timeouts
 * and slice lengths are tested without waiting. A slice reports whether to continue at once, wait
 * for the rest of a snippet, or stop.
 */
#include "discrimination/SpikeDrain.h"

#include "TestSupport.h"
#include "devices/RoutineCommChannel.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Received
{
    std::vector<float> samples;
    double start, period, trigger;
    int code;
    int mask;
};

// Records what the drain hands over. It can also move the fixture's clock on with each spike,
// which stands for slow storage and lets a test reach the drain's time limits.
class Receiver : public ISpikeReceiver
{
public:
    bool OnSnippet(std::unique_ptr<CWaveformElement> spike, int mask) override
    {
        const float* s = spike->GetSamples();
        // The samples are copied because the element is owned by the parameter and goes away with
        // it.
        spikes.push_back({std::vector<float>(s, s + spike->GetCount()), spike->GetStartTime(), spike->GetPeriod(),
                          spike->GetTriggerTime(), spike->GetSourceCode(), mask});
        *clock += costPerSpike;
        return true;
    }
    void OnCursorDistance(double d) override { distances.push_back(d); }
    void OnNotifyViews() override { ++notifications; }

    // Must be set before the first spike, since OnSnippet writes through it unchecked. The
    // fixture's constructor points it at now.
    double* clock = nullptr;
    double costPerSpike = 0.0;
    std::vector<Received> spikes;
    std::vector<double> distances;
    int notifications = 0;
};

struct Fixture
{
    Fixture() { receiver.clock = &now; }
    // A piece of a snippet starting at start: samples first..first + n - 1.
    void Piece(std::uint16_t type, double start, float first, int n, int mask = 0)
    {
        MessageHeader h = MessageHeader::Make(type, 1);
        h.time = start;
        // The receiver gets these back: offset 16 as the period, 32 as the trigger's delay after
        // the start, 40 as the source code and 48 as the mask.
        h.SetDouble(16, 1e-4);
        h.SetDouble(32, 5e-4);
        h.SetInt(40, 2);
        h.SetInt16(48, static_cast<std::int16_t>(mask));
        std::vector<float> samples;
        for (int i = 0; i < n; ++i)
            samples.push_back(first + static_cast<float>(i));
        // The length is in bytes and 16 bits wide, so a piece can hold at most 16383 samples.
        h.length = static_cast<std::uint16_t>(n * sizeof(float));
        channel.DeliverToHost(std::make_unique<CMessagePair>(h, samples.data()), false);
    }
    // A handshake under way, as Open or Close leave it while they wait: a request sent, the channel waiting in the
    // status, so that the routine's confirmation answers a request.
    void AwaitConfirmation(ChannelStatus waiting)
    {
        channel.Open(0, false);
        channel.GetRoutineMessage();
        channel.SetStatus(waiting);
    }
    // A message without samples. The value goes to offset 16, which is where the drain finds the
    // distance of a SecondCursorLevel message.
    void Record(std::uint16_t type, double value = 0.0)
    {
        MessageHeader h = MessageHeader::Make(type, 1);
        h.SetDouble(16, value);
        channel.DeliverToHost(std::make_unique<CMessagePair>(h, nullptr), false);
    }
    // Runs slices until the drain ends or stalls; returns how many ran.
    int Drain(CSpikeDrain::Next* last = nullptr)
    {
        int slices = 0;
        CSpikeDrain::Next next;
        do
        {
            // Runs at least once, so even an empty channel gives one slice and a result.
            // WaitForPiece ends the loop as well: time stands still here, and the loop would
            // otherwise never finish.
            next = drain.RunSlice();
            ++slices;
        } while (next == CSpikeDrain::Next::Continue);
        if (last)
            *last = next;
        return slices;
    }

    // Members are built in this order and destroyed in reverse: the environment outlives the rest,
    // and the drain comes last because it uses the channel, the receiver and now.
    kivex_test::AppEnvironment env;
    double now = 100.0;
    CRoutineCommChannel channel{RoutineKind::Discriminator};
    Receiver receiver;
    CSpikeDrain drain{channel, receiver, [this] { return now; }, CSpikeDrain::Limits()};
};

// The same rising samples as Piece makes, so pieces joined in the right order equal one range: 0
// 1, 2 3 and 4 give Range(0, 5).
std::vector<float> Range(float first, int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(first + static_cast<float>(i));
    return v;
}
} // namespace

TEST(Drain, PiecesJoinIntoOneSpikeAndOtherRecordsAreHandledAsThemselves)
{
    using namespace routine_msg;
    struct Case
    {
        const char* name;
        std::function<void(Fixture&)> send;
        std::vector<std::vector<float>> spikes;
        std::vector<int> masks;
        std::vector<double> distances;
        bool internalError;
    };
    const Case cases[] = {
        {"a lone 9", [](Fixture& f) { f.Piece(SpikeLastPiece, 2.0, 0, 3, 5); }, {Range(0, 3)}, {5}, {}, false},
        {"two 8s then a 9: timing of the first piece, mask of the last",
         [](Fixture& f) {
             // The later pieces carry start 9.0 and the last one mask 2, so the spike shows which
             // piece each value came from: start 2.0, mask 2.
             f.Piece(SpikePiece, 2.0, 0, 2, 7);
             f.Piece(SpikePiece, 9.0, 2, 2, 7);
             f.Piece(SpikeLastPiece, 9.0, 4, 1, 2);
         },
         {Range(0, 5)},
         {2},
         {},
         false},
        {"another type inside a snippet is reported and handled as itself",
         [](Fixture& f) {
             f.Piece(SpikePiece, 2.0, 0, 2);
             // The stray message does not break the snippet: its distance is passed on, an error
             // is logged, and the pieces around it still join.
             f.Record(SecondCursorLevel, 0.5);
             f.Piece(SpikeLastPiece, 2.0, 2, 2);
         },
         {Range(0, 4)},
         {0},
         {0.5},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so spikes, distances and notifications count from zero.
        Fixture f;
        c.send(f);
        CSpikeDrain::Next last;
        f.Drain(&last);
        EXPECT_EQ(last, CSpikeDrain::Next::Done);
        ASSERT_EQ(f.receiver.spikes.size(), c.spikes.size());
        for (std::size_t i = 0; i < c.spikes.size(); ++i)
        {
            const Received& r = f.receiver.spikes[i];
            EXPECT_EQ(r.samples, c.spikes[i]);
            EXPECT_EQ(r.mask, c.masks[i]);
            EXPECT_EQ(r.start, 2.0);
            EXPECT_EQ(r.period, 1e-4);
            // The start of the first piece plus the delay: 2.0 + 0.0005.
            EXPECT_DOUBLE_EQ(r.trigger, 2.0005);
            EXPECT_EQ(r.code, 2);
        }
        EXPECT_EQ(f.receiver.distances, c.distances);
        EXPECT_EQ(f.env.App().HasErrorLog(), c.internalError);
        EXPECT_EQ(f.receiver.notifications, 1);
    }
}

TEST(Drain, AMissingLastPieceWaitsAcrossSlicesForASecondThenIsDropped)
{
    using namespace routine_msg;
    Fixture f;
    f.Piece(SpikePiece, 2.0, 0, 2);
    CSpikeDrain::Next last;
    f.Drain(&last);
    EXPECT_EQ(last, CSpikeDrain::Next::WaitForPiece);
    f.now += 0.5;
    f.Piece(SpikePiece, 2.0, 2, 2); // still in time
    f.Drain(&last);
    EXPECT_EQ(last, CSpikeDrain::Next::WaitForPiece);
    // Now 1.1 s after the second piece and 1.6 s after the first, past the one-second wait.
    f.now += 1.1;
    f.Drain(&last);
    EXPECT_EQ(last, CSpikeDrain::Next::Done);
    EXPECT_TRUE(f.receiver.spikes.empty());
    EXPECT_TRUE(f.env.App().HasErrorLog());
    // Its late remainder is dropped; the next snippet comes through whole.
    f.Piece(SpikeLastPiece, 2.0, 4, 2);
    f.Piece(SpikeLastPiece, 3.0, 10, 2);
    f.Drain();
    // Only the snippet that starts at 3.0 arrived; the leftover piece was not taken for a spike of
    // its own.
    ASSERT_EQ(f.receiver.spikes.size(), 1u);
    EXPECT_EQ(f.receiver.spikes[0].samples, Range(10, 2));

    // The channel's close drops a waiting snippet too, and completes the handshake.
    f.AwaitConfirmation(ChannelStatus::Closing);
    f.Piece(SpikePiece, 4.0, 0, 2);
    f.Record(CloseConfirmed);
    f.Drain(&last);
    // Done and not WaitForPiece: after the close no further piece is expected, so the open snippet
    // does not hold the drain up.
    EXPECT_EQ(last, CSpikeDrain::Next::Done);
    EXPECT_TRUE(f.channel.IsAvailable());
    EXPECT_EQ(f.receiver.spikes.size(), 1u);
}

TEST(Drain, DiscardDropsPiecesButKeepsHandshakesAndDistances)
{
    using namespace routine_msg;
    Fixture f;
    f.AwaitConfirmation(ChannelStatus::Opening);
    f.Piece(SpikePiece, 2.0, 0, 2);
    // This slice leaves a snippet half built inside the drain, so Discard has to clear that as
    // well as the messages still in the channel.
    ASSERT_EQ(f.drain.RunSlice(), CSpikeDrain::Next::WaitForPiece);
    f.Piece(SpikeLastPiece, 2.0, 2, 2);
    f.Record(OpenConfirmed);
    f.Record(SecondCursorLevel, 0.25);
    f.Piece(SpikeLastPiece, 3.0, 0, 1);
    // Dropped are the half-built snippet, its last piece and the whole snippet at 3.0. The
    // confirmation and the distance queued between them must still be handled, or the channel
    // would stay in Opening.
    f.drain.Discard(); // "X" while the backlog waits
    f.Drain();
    EXPECT_TRUE(f.receiver.spikes.empty());
    EXPECT_TRUE(f.channel.IsInUse());
    EXPECT_EQ(f.receiver.distances, std::vector<double>{0.25});
    // The next wake-up drains normally.
    f.Piece(SpikeLastPiece, 5.0, 0, 1);
    f.Drain();
    EXPECT_EQ(f.receiver.spikes.size(), 1u);
}

TEST(Drain, SlicesAreBoundedAndViewsHearOfStoredSpikesAtLeastEveryQuarterSecond)
{
    Fixture f;
    for (int i = 0; i < 450; ++i)
        f.Piece(routine_msg::SpikeLastPiece, i, 0, 1);
    // True tells the caller that a drain has to be started, false that one is already running.
    EXPECT_TRUE(f.drain.Request());
    EXPECT_FALSE(f.drain.Request()); // a further wake-up merges into the drain
    EXPECT_EQ(f.Drain(), 3);         // 200 + 200 + 50 records
    EXPECT_FALSE(f.drain.IsRunning());
    // The clock has not moved, so no quarter second passed and the only notification is the one at
    // the end.
    EXPECT_EQ(f.receiver.notifications, 1);

    // Each spike costs 4 ms: a slice ends after 3 of them, and over the 1 s drain the views hear of the
    // stored spikes after 252, 504 and 756 ms and at its end.
    f.receiver.costPerSpike = 0.004;
    for (int i = 0; i < 250; ++i)
        f.Piece(routine_msg::SpikeLastPiece, i, 0, 1);
    // Two spikes take 8 ms and do not end a slice, three take 12 ms and do: 83 slices of 3 and one
    // for the last spike.
    EXPECT_EQ(f.Drain(), 84);
    // The count carries on from above: 1 from the first drain, 3 on the way and 1 at the end.
    EXPECT_EQ(f.receiver.notifications, 1 + 3 + 1);
}
