/*
 * Checks how stimulus definitions become the timed records that a control routine plays. Three
 * tests append a train or the digital outputs to a ModuleList and inspect what MakeTrialRecords
 * makes of it. The other two hand a definition array and a QueueRequest to BuildQueuedBlocks and
 * inspect whole blocks, with their flags and order. Describe turns records into text so that a
 * mismatch prints readably.
 */
#include "stimulators/PulseTrainBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A record as "type duration level kind", durations in ms.
std::string Describe(const TRIAL_TAG& t)
{
    char text[80];
    // Rounds to 0.1 ms; tests that need finer timing compare the duration itself.
    std::snprintf(text, sizeof text, "%d %.1f %g k%d", t.moduleType, t.duration * 1000.0, t.params[0], t.channelTag);
    return text;
}

std::vector<std::string> Describe(const std::vector<TRIAL_TAG>& records)
{
    std::vector<std::string> out;
    for (const TRIAL_TAG& t : records)
        out.push_back(Describe(t));
    return out;
}

CStimDef Main(int num, double freq, double width)
{
    CStimDef d;
    d.MPType = 100;
    d.MPNum = num;
    d.MPFreq = freq;
    d.MPWidth = width;
    d.MPAmp = 2;
    return d;
}

TEST(PulseTrains, MainAndConditioningTrains)
{
    struct Case
    {
        const char* name;
        CStimDef def;
        bool conditioning;
        std::vector<std::string> expected;
    };
    CStimDef cond;
    cond.CPType = 100;
    cond.CPNum = 2;
    cond.CPFreq = 1000;
    cond.CPWidth = 1;
    cond.CPAmp = 3;
    // At 100 Hz the period is 10 ms, so a 1 ms pulse leaves a 9 ms pause, and the last pulse gets
    // a 1 ms closing pause instead. Only the first pulse carries the kind, 1 for main and 2 for
    // conditioning. Where the width equals the period (10 ms at 100 Hz, 1 ms at 1000 Hz) no gap is
    // left and the count collapses to one pulse.
    const Case cases[] = {
        {"3 pulses at 100 Hz",
         Main(3, 100, 1),
         false,
         {"100 1.0 2 k1", "100 9.0 0 k0", "100 1.0 2 k0", "100 9.0 0 k0", "100 1.0 2 k0", "100 1.0 0 k0"}},
        {"width fills the period: one pulse, no pause", Main(3, 100, 10), false, {"100 10.0 2 k1"}},
        {"conditioning gap 0: one pulse and the closing pause", cond, true, {"100 1.0 3 k2", "100 1.0 0 k0"}},
    };
    for (const Case& c : cases)
    {
        ModuleList list;
        if (c.conditioning)
            AddConditioningTrain(list, c.def);
        else
            AddMainPulseTrain(list, c.def);
        EXPECT_EQ(Describe(MakeTrialRecords(list, 0)), c.expected) << c.name;
    }
}

TEST(PulseTrains, SinePulseIsHalfAWaveOverItsWidth)
{
    CStimDef d = Main(1, 100, 2);
    d.MPType = 501;
    ModuleList list;
    AddMainPulseTrain(list, d);
    const auto records = MakeTrialRecords(list, 0);
    ASSERT_EQ(records.size(), 2u); // the pulse and the closing pause
    EXPECT_EQ(records[0].moduleType, 501);
    EXPECT_DOUBLE_EQ(records[0].duration, 0.002);
    // 1 / (2 x 2 ms) = 250 Hz
    bool found = false;
    // Searches all parameters, so the test does not depend on which slot holds the frequency.
    for (double p : records[0].params)
        found = found || p == 250.0;
    EXPECT_TRUE(found);
}

TEST(PulseTrains, DigitalOutputLinesDependOnTheHostDevice)
{
    CStimDef d;
    d.DigOut1 = 1;
    d.DigOut3 = 1;
    for (const auto& [ni, mask, states] : {std::tuple{true, 14.0, 10.0}, {false, 7.0, 5.0}})
    {
        ModuleList list;
        AddDigitalOutputs(list, d, ni);
        const auto records = MakeTrialRecords(list, 0);
        EXPECT_EQ(records[0].params[0], mask);
        EXPECT_EQ(records[0].params[1], states);
    }
}

TEST(PulseTrains, RecordBytesCarryBlockOutputKindAndTrigger)
{
    StimDefArray defs;
    defs[4] = Main(2, 100, 1);
    defs[4].MPChannel = 1;
    defs[4].MPTrig = 1;
    QueueRequest r;
    r.definition = 4;
    r.replace = true;
    r.repeat = true;
    const auto blocks = BuildQueuedBlocks(defs, r);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& recs = blocks[0].records;
    ASSERT_GE(recs.size(), 4u);
    EXPECT_TRUE(blocks[0].repeat);
    EXPECT_TRUE(blocks[0].replace);
    // Reading raw bytes pins the record's layout: a moved or resized member of TRIAL_TAG fails
    // here.
    std::uint8_t bytes[kTrialTagSize];
    std::memcpy(bytes, &recs[0], kTrialTagSize);
    std::int32_t index;
    std::memcpy(&index, bytes, 4);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(bytes[14], 1); // first record of the block
    // digital outputs, lead-in pause of 50 ms, then the first main pulse on output 2 with its trigger
    EXPECT_EQ(recs[1].moduleType, 100);
    EXPECT_DOUBLE_EQ(recs[1].duration, 0.05);
    std::memcpy(bytes, &recs[2], kTrialTagSize);
    std::memcpy(&index, bytes, 4);
    // Not the block's first record, so it holds -1 instead of the definition's index, and byte 14
    // is 0.
    EXPECT_EQ(index, -1);
    std::int16_t field;
    std::memcpy(&field, bytes + 8, 2);
    EXPECT_EQ(field, 1); // output 2
    std::memcpy(&field, bytes + 10, 2);
    EXPECT_EQ(field, kMainPulseKind);
    std::memcpy(&field, bytes + 12, 2);
    EXPECT_EQ(field, 1); // onset trigger
    EXPECT_EQ(bytes[14], 0);
    std::memcpy(&field, bytes + 6, 2);
    EXPECT_EQ(field, 0);
}

TEST(PulseTrains, SwitchingConditioningNeedsATransitionBlock)
{
    StimDefArray defs;
    defs[0] = Main(1, 100, 1);
    defs[0].TotDur = 1.0;
    defs[1] = Main(1, 100, 1);
    defs[1].TotDur = 0.5;
    defs[1].CPType = 100;
    defs[1].CPNum = 1;
    defs[1].CPStart = 100;
    defs[1].CPWidth = 1;
    QueueRequest r;
    r.definition = 1;
    r.replace = true;
    r.current = 0;
    r.repeat = true;
    auto blocks = BuildQueuedBlocks(defs, r);
    ASSERT_EQ(blocks.size(), 2u);
    // A transition's index is 14 plus the current definition: 14 when leaving 0, 15 when leaving 1
    // below.
    EXPECT_EQ(blocks[0].index, 14);
    EXPECT_FALSE(blocks[0].repeat);
    EXPECT_TRUE(blocks[0].replace);
    // The transition takes over the request's replace; the requested block must follow it, not
    // displace it.
    EXPECT_FALSE(blocks[1].replace);
    EXPECT_EQ(blocks[1].index, 1);
    // TTL, lead-in, main pulse, closing 1 ms, then the rest: 1000 - (50 + 1 + 100)
    EXPECT_EQ(Describe(blocks[0].records).back(), "100 849.0 0 k0");

    // back from conditioning pulses: one pause of TotDur(new) - (main train + rest of the old)
    r.definition = 0;
    r.current = 1;
    blocks = BuildQueuedBlocks(defs, r);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].index, 15);
    const auto t1 = defs[1].GetTimeline(50);
    ASSERT_EQ(blocks[0].records.size(), 1u);
    EXPECT_NEAR(blocks[0].records[0].duration * 1000.0, 1000.0 - (t1[3] + t1[4]), 1e-9);

    // same kind of definition: no transition
    r.definition = 0;
    r.current = 0;
    EXPECT_EQ(BuildQueuedBlocks(defs, r).size(), 1u);
}
} // namespace
