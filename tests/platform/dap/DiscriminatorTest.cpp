/*
 * Scripts spikes, line pulses and manual triggers on a simulated board and checks which snippets
 * the discriminator routine cuts, when it places them and how it marks them. The fixture starts a
 * board with one discriminator and opens it; a test then sends a configuration, scripts events in
 * board time and calls Run, which steps the clock, reads the routine's pipe and joins the pieces
 * into snippets. Events have to be scripted before the clock passes them, and their times are
 * absolute, so tests that run more than once add the board's current time. Two tests go without
 * Run: one compares whole sessions byte by byte, one lets the pipe fill.
 */
#include "DapTestBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace dap_test;
using dapsim::DapMsg;
using dapsim::DapRecord;
using dapsim::DiscrimSettings;
using dapsim::SimRoutineType;

namespace
{

constexpr double kPeriod = 6e-6; // one input routine
constexpr int kPiece = 100;

// Holds at least one piece once Join has returned it, which the accessors depend on. The start,
// the offset of the detection and the fibre are read from the first piece, the mask from the last.
struct Snippet
{
    std::vector<DapRecord> pieces;
    std::vector<float> samples;
    double start() const { return pieces.front().Time(); }
    double detection() const { return start() + pieces.front().Double(32); }
    int fibre() const { return pieces.front().Int(40); }
    int mask() const { return pieces.back().Int16(48); }
};

// Joins pieces 8 ... 8, 9 into snippets; any other record is returned in *others.
std::vector<Snippet> Join(const std::vector<DapRecord>& records, std::vector<DapRecord>* others = nullptr)
{
    std::vector<Snippet> snippets;
    Snippet current;
    for (const DapRecord& r : records)
    {
        if (!r.Is(DapMsg::SnippetPiece) && !r.Is(DapMsg::SnippetLast))
        {
            if (others != nullptr)
                others->push_back(r);
            continue;
        }
        // Appended before the check for the last piece, so a snippet sent as a single last piece
        // works too.
        current.pieces.push_back(r);
        const auto* f = reinterpret_cast<const float*>(r.payload.data());
        current.samples.insert(current.samples.end(), f, f + r.payload.size() / sizeof(float));
        // The exchange hands over the finished snippet and leaves an empty one for the next piece.
        if (r.Is(DapMsg::SnippetLast))
            snippets.push_back(std::exchange(current, {}));
    }
    EXPECT_TRUE(current.pieces.empty()) << "a snippet without its last piece";
    return snippets;
}

class Discriminator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(t.StartUp({{SimRoutineType::Discriminator, 0}}), "");
        t.DescribeRoutines();
        DapRecord open(1, DapMsg::OpenClose);
        open.SetInt(16, 1);
        t.Send(1, open);
        // Reads the open reply away, so that later reads of the pipe start with the routine's own
        // output.
        ASSERT_EQ(t.RoutineRecords(1).size(), 1u);
    }
    void Configure(const DiscrimSettings& s) { t.Send(1, DiscrimConfigRecord(1, s)); }
    // Reads the routine's pipe every 10 ms, as the program's worker does: the pipe holds only 10,000 bytes.
    std::vector<Snippet> Run(double seconds, std::vector<DapRecord>* others = nullptr)
    {
        constexpr double kStep = 0.01;
        std::vector<DapRecord> records;
        // The small margin keeps rounding in the summed steps from adding an extra one: 0.05 s
        // takes five steps. The last step is shortened to end at the requested time.
        for (double done = 0.0; done < seconds - 1e-9; done += kStep)
        {
            t.Advance(std::min(kStep, seconds - done));
            for (DapRecord& record : t.RoutineRecords(1))
                records.push_back(std::move(record));
        }
        // Joined after the last step, because a snippet's pieces may arrive in different reads.
        return Join(records, others);
    }
    double TrueCrossing(const dapsim::TrueSpike& s, double level)
    {
        // Fibre numbers count from 1, the nerve's list from 0. The offset leads from the spike's
        // own time to the moment its shape passes the level.
        return s.time + dapsim::SpikeCrossingOffset(t.Board().Nerve().fibres[s.fibre - 1], level);
    }

    TestBoard t{[] {
        dapsim::SimBoardOptions o;
        o.nerve.spontaneous = false;
        o.nerve.noiseSd = 0.003; // well clear of the levels, so that each spike crosses once
        o.maxPieceSamples = kPiece;
        return o;
    }()};
};

} // namespace

TEST_F(Discriminator, SpikesAreDetectedAtTheTrueCrossingAndSentInPieces)
{
    const double level = -0.15;
    Configure(AcceptAll(3.0, 1.0, DiscrimSettings::kFallingCrossing, level));
    // Fibres 1 and 2 take turns, and the last spike, at about 0.893 s, leaves room for its whole
    // snippet within the 1 s run.
    for (int i = 0; i < 10; ++i)
        t.Board().ScriptSpike(0, 1 + i % 2, 0.05 + 0.0937 * i);
    const auto snippets = Run(1.0);
    const auto truth = t.Board().TrueSpikes(0);
    ASSERT_EQ(truth.size(), 10u);
    ASSERT_EQ(snippets.size(), 10u);
    for (std::size_t i = 0; i < snippets.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Snippet& s = snippets[i];
        EXPECT_NEAR(s.detection(), TrueCrossing(truth[i], level), 0.1e-3);
        EXPECT_EQ(s.fibre(), truth[i].fibre);
        // 3 ms at 6 microseconds per sample are 500 samples, sent as five pieces of 100.
        ASSERT_EQ(s.samples.size(), 500u);
        ASSERT_EQ(s.pieces.size(), 5u);
        for (const DapRecord& piece : s.pieces)
        {
            // Every piece carries the start of the whole snippet, not the time of its own first
            // sample.
            EXPECT_EQ(piece.Time(), s.start());
            EXPECT_EQ(piece.Double(16), kPeriod);
            EXPECT_EQ(piece.PayloadLength(), kPiece * 4);
        }
        // The detection falls on a whole sample: 1 ms is 166.7 periods, so sample 167 at 1.002 ms
        // is the nearest, 2 microseconds off.
        EXPECT_NEAR(s.pieces.front().Double(32), 1e-3, kPeriod / 2);
        const std::size_t at = std::lround(s.pieces.front().Double(32) / kPeriod);
        EXPECT_EQ(s.pieces.front().Double(24), s.samples[at]);
        // The detection is the first sample beyond the level: the one before it has not yet
        // crossed.
        EXPECT_LT(s.samples[at], level);
        EXPECT_GE(s.samples[at - 1], level);
    }
    const auto logged = t.Board().Snippets();
    ASSERT_EQ(logged.size(), 10u);
    EXPECT_EQ(logged[3].detectionTime, snippets[3].detection());
}

TEST_F(Discriminator, ARisingCrossingMustComeBackWithinTheCursorDistance)
{
    // Fibre 3's spike is a positive peak about 0.4 ms wide above 0.2 V.
    const std::pair<double, std::size_t> cases[] = {{0.0, 3}, {0.8, 3}, {0.1, 0}};
    double at = 0.05;
    for (const auto& [distance, expected] : cases)
    {
        SCOPED_TRACE(distance);
        DiscrimSettings s = AcceptAll(2.0, 0.5, DiscrimSettings::kRisingCrossing, 0.2);
        s.distanceMs = distance;
        Configure(s);
        for (int i = 0; i < 3; ++i, at += 0.02)
            t.Board().ScriptSpike(0, 3, t.Board().Now() + at);
        for (int i = 0; i < 2; ++i, at += 0.02)
            t.Board().ScriptSpike(0, 1, t.Board().Now() + at); // its after-phase stays below the level
        EXPECT_EQ(Run(0.2).size(), expected);
        // The times are relative to the current board time, which the run has just moved on by 0.2
        // s.
        at = 0.05;
    }
}

// A level near a spike's peak is crossed again and again as the noise rides on it: each spike is still
// detected once, the next crossing counting only after the snippet of the last detection.
TEST_F(Discriminator, NoiseAtTheLevelNeverDetectsASpikeTwice)
{
    Configure(AcceptAll(2.0, 0.5, DiscrimSettings::kFallingCrossing, -0.457)); // the peak is about -0.4625 V
    constexpr int kSpikes = 40;
    for (int i = 0; i < kSpikes; ++i)
        t.Board().ScriptSpike(0, 1, t.Board().Now() + 0.05 + 0.01 * i);
    const std::vector<Snippet> snippets = Run(0.5);
    ASSERT_EQ(snippets.size(), static_cast<std::size_t>(kSpikes));
    // Spikes come 10 ms apart, so a second detection of the same spike would show as a much
    // shorter gap.
    for (std::size_t i = 1; i < snippets.size(); ++i)
        EXPECT_GT(snippets[i].detection() - snippets[i - 1].detection(), 0.009) << i;
}

TEST_F(Discriminator, WindowsLatencyAndFiltersDecideSendingMaskAndTriggerOut)
{
    DiscrimSettings base = AcceptAll(3.0, 1.0, DiscrimSettings::kFallingCrossing, -0.15);
    // 0.25 ms after the crossing fibre 1 is at about -0.45 V, fibre 2 at about -0.25 V.
    const DiscrimSettings::Window fibre1{true, 1.25, -0.55, -0.35}, fibre2{true, 1.25, -0.3, -0.2};
    struct Case
    {
        const char* name;
        std::function<void(DiscrimSettings&)> set;
        std::vector<int> sentFibres;
        std::vector<int> masks;
        int triggerOuts;
    };
    const Case cases[] = {
        {"filters mark their spikes, filter 1 fires line 5",
         [&](DiscrimSettings& s) {
             s.displays[1] = {true, 5, {fibre1}, -1, 0, 0};
             s.displays[2] = {true, -1, {fibre2}, -1, 0, 0};
         },
         {1, 2, 1, 2},
         {1, 2, 1, 2},
         2},
        {"the primary's window drops fibre 1",
         [&](DiscrimSettings& s) { s.displays[0].windows[0] = fibre2; },
         {2, 2},
         {0, 0},
         0},
        {"a window outside the snippet fails",
         [&](DiscrimSettings& s) {
             // 3.5 ms lies beyond the 3.0 ms sweep, so even limits of -10 to 10 V let nothing
             // through.
             s.displays[0].windows[1] = {true, 3.5, -10, 10};
         },
         {},
         {},
         0},
        {"latency 10 to 50 ms after line 1 keeps the first two",
         [&](DiscrimSettings& s) {
             s.displays[0].latencyLine = 1;
             s.displays[0].latencyMin = 10;
             s.displays[0].latencyMax = 50;
         },
         {1, 2},
         {0, 0},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DiscrimSettings s = base;
        c.set(s);
        Configure(s);
        const double t0 = t.Board().Now();
        t.Board().ScriptInputPulse(1, t0 + 0.1);
        const double offsets[] = {0.02, 0.04, 0.08, 0.12};
        for (int i = 0; i < 4; ++i)
            t.Board().ScriptSpike(0, 1 + i % 2, t0 + 0.1 + offsets[i]);
        const auto snippets = Run(0.3);
        std::vector<int> fibres, masks;
        for (const Snippet& sn : snippets)
        {
            fibres.push_back(sn.fibre());
            masks.push_back(sn.mask());
        }
        EXPECT_EQ(fibres, c.sentFibres);
        EXPECT_EQ(masks, c.masks);
        int outs = 0;
        for (const DapRecord& r : t.HubRecords())
            if (r.Is(DapMsg::TriggerFired) && r.Int(16) == 5)
            {
                ++outs;
                EXPECT_TRUE(std::any_of(snippets.begin(), snippets.end(),
                                        [&](const Snippet& sn) { return std::abs(sn.detection() - r.Time()) < 1e-9; }));
            }
        EXPECT_EQ(outs, c.triggerOuts);
    }
}

TEST_F(Discriminator, ANewLevelOrDirectionIsNoCrossing)
{
    // The quiet signal lies near 0 V: below a level of 0.5 V, above one of -0.15 V.
    const std::pair<int, double> configurations[] = {{DiscrimSettings::kFallingCrossing, -0.15},
                                                     {DiscrimSettings::kFallingCrossing, 0.5},
                                                     {DiscrimSettings::kRisingCrossing, -0.15},
                                                     {DiscrimSettings::kFallingCrossing, -0.15}};
    for (const auto& [trigger, level] : configurations)
    {
        SCOPED_TRACE(level);
        Configure(AcceptAll(2.0, 0.5, trigger, level));
        EXPECT_TRUE(Run(0.05).empty());
    }
    t.Board().ScriptSpike(0, 1, t.Board().Now() + 0.02);
    EXPECT_EQ(Run(0.05).size(), 1u); // still detecting real crossings
}

TEST_F(Discriminator, LineFiringsAndManualTriggersCutOneSnippetEach)
{
    DiscrimSettings s = AcceptAll(2.0, 0.5, 2, 0.0);
    s.displays[0].windows[0] = {true, 0.5, 5.0, 6.0}; // no noise sample passes
    Configure(s);
    const double t0 = t.Board().Now();
    t.Board().ScriptInputPulse(2, t0 + 0.1);
    t.Board().ScriptInputPulse(3, t0 + 0.2);
    EXPECT_TRUE(Run(0.3).empty()); // a firing is tested like a crossing

    Configure(AcceptAll(2.0, 0.5, 2, 0.0));
    t.Board().ScriptInputPulse(2, t.Board().Now() + 0.1);
    t.Board().ScriptInputPulse(3, t.Board().Now() + 0.2);
    auto snippets = Run(0.3);
    ASSERT_EQ(snippets.size(), 1u);
    // The first run ended at t0 + 0.3, and the pulse came 0.1 s into the second.
    EXPECT_NEAR(snippets[0].detection(), t0 + 0.4, kPeriod);

    Configure(s);
    t.Send(1, DapRecord(1, DapMsg::ManualTrigger));
    // The snippet ends 1.5 ms after the trigger, so 10 ms are enough. The trigger was sent at t0 +
    // 0.6, after two runs of 0.3 s.
    snippets = Run(0.01);
    ASSERT_EQ(snippets.size(), 1u); // exempt from the primary's window
    EXPECT_NEAR(snippets[0].detection(), t0 + 0.6, kPeriod);
}

TEST_F(Discriminator, SendsOnlyWhileOpenAndNotSuspendedAndKeepsItsConfiguration)
{
    Configure(AcceptAll(2.0, 0.5, DiscrimSettings::kFallingCrossing, -0.15));
    auto spikeSoon = [&] { t.Board().ScriptSpike(0, 1, t.Board().Now() + 0.05); };
    DapRecord suspend(dapsim::kHubRoutineId, DapMsg::Suspend);
    // 1 at offset 16 suspends the routines, 0 resumes them. A spike during the suspension is lost,
    // not sent later: the run after the resume gives just the new one.
    suspend.SetInt(16, 1);
    t.Send(dapsim::kHubRoutineId, suspend);
    spikeSoon();
    EXPECT_TRUE(Run(0.1).empty());
    suspend.SetInt(16, 0);
    t.Send(dapsim::kHubRoutineId, suspend);
    spikeSoon();
    EXPECT_EQ(Run(0.1).size(), 1u);

    DapRecord close(1, DapMsg::OpenClose);
    t.Send(1, close);
    spikeSoon();
    std::vector<DapRecord> others;
    // Send does not read the routine's pipe, so the reply to the close turns up in this run, among
    // the other records.
    EXPECT_TRUE(Run(0.1, &others).empty());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(others[0].Is(DapMsg::Closed));
    close.SetInt(16, 1);
    t.Send(1, close);
    spikeSoon();
    EXPECT_EQ(Run(0.1).size(), 1u); // no new configuration needed
}

TEST_F(Discriminator, ACursorDistanceThatCannotBeMetIsCorrectedOnce)
{
    // The distance has to fit between the detection and the end of the snippet: 2.0 - 0.5 = 1.5 ms
    // is the most, and a negative one becomes 0. A value that fits, such as 0.8, gets no answer.
    const std::pair<double, double> cases[] = {{-0.3, 0.0}, {2.5, 1.5}, {0.8, 0.8}};
    for (const auto& [sent, used] : cases)
    {
        SCOPED_TRACE(sent);
        DiscrimSettings s = AcceptAll(2.0, 0.5, DiscrimSettings::kFallingCrossing, -0.15);
        s.distanceMs = sent;
        Configure(s);
        const auto records = t.RoutineRecords(1);
        if (sent == used)
        {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].Is(DapMsg::CursorDistance));
        EXPECT_EQ(records[0].Double(16), used);
    }
}

// The whole session, spontaneous spikes and stimulus responses included, is the same for the same seed and
// whatever steps the clock takes.
TEST(DiscriminatorDeterminism, SameSeedSameBytesWhateverTheSteps)
{
    // Each call builds its own board and takes it down on return, so the sessions share no state.
    // Snippets are collected as raw bytes, so a difference in any header field or sample counts.
    auto session = [](std::uint64_t seed, double step) {
        dapsim::SimBoardOptions o;
        o.seed = seed;
        TestBoard t(o);
        EXPECT_EQ(t.StartUp({{SimRoutineType::Discriminator, 0}}), "");
        t.DescribeRoutines();
        DapRecord open(1, DapMsg::OpenClose);
        open.SetInt(16, 1);
        t.Send(1, open);
        t.Send(1, DiscrimConfigRecord(1, AcceptAll(3.0, 1.0, DiscrimSettings::kFallingCrossing, -0.15)));
        for (int i = 0; i < 8; ++i)
            t.Board().ScriptStimulus(0.5 + i);
        std::vector<std::uint8_t> bytes;
        for (double done = 0; done < 10.0; done += step)
        {
            t.Advance(step);
            for (const DapRecord& r : t.RoutineRecords(1))
            {
                const auto b = r.Bytes();
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
        }
        return std::make_pair(bytes, t.Board().TrueSpikes(0).size());
    };
    const auto a = session(7, 0.5);
    const auto b = session(7, 0.0371);
    const auto c = session(8, 0.5);
    // Makes sure the comparison is not between sessions in which hardly anything happened.
    EXPECT_GT(a.second, 20u);
    EXPECT_EQ(a.first, b.first);
    EXPECT_NE(a.first, c.first);
}

TEST_F(Discriminator, AFullPipeMakesTheRoutineReportOnceAndDropUntilItIsResumed)
{
    // 2 ms snippets (333 samples) at 200 per second that nobody reads: the 10,000-byte pipe fills in a few.
    Configure(AcceptAll(2.0, 0.5, DiscrimSettings::kFallingCrossing, -0.15));
    for (int i = 0; i < 200; ++i)
        t.Board().ScriptSpike(0, 1, 0.05 + 0.005 * i);
    // One step without reading, unlike Run, which would empty the pipe as it goes. The samples of
    // a snippet alone take 1332 bytes, so at most seven fit.
    t.Advance(1.0);
    std::string error;
    // Routine 1 writes to pipe id + 3, which is Cp4Out.
    const int waiting = t.Board().Available("Cp4Out", &error);
    EXPECT_GT(waiting, 5000);
    EXPECT_LE(waiting, 10000);
    const auto hub = t.HubRecords();
    const auto reports = std::count_if(hub.begin(), hub.end(),
                                       [](const DapRecord& r) { return r.Is(DapMsg::TooMuchData) && r.Int(16) == 1; });
    EXPECT_EQ(reports, 1);
    t.RoutineRecords(1); // the host catches up

    // Paused: a spike now is dropped until the host resumes the routine.
    t.Board().ScriptSpike(0, 1, 1.05);
    // Emptying the pipe does not restart the routine. The last of the 200 spikes, up to 1.045 s,
    // fall into this run as well and are dropped too.
    EXPECT_TRUE(Run(0.1).empty());
    DapRecord resume(dapsim::kHubRoutineId, DapMsg::Suspend);
    resume.SetInt(16, 0);
    t.Send(dapsim::kHubRoutineId, resume);
    // Taken from fibre 2, so that the snippet can be told from a late one of the earlier fibre 1
    // spikes.
    t.Board().ScriptSpike(0, 2, 1.15);
    const auto after = Run(0.1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].fibre(), 2);
}
