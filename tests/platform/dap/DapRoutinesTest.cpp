/*
 * Runs a simulated board with a digital I/O routine and four others, writes records to the hub's
 * input pipe and checks what comes back on the hub's output pipe or a routine's own pipe. The
 * fixture starts the board and announces the routines before each test body; the tests then move a
 * manual clock, so board times can be compared almost exactly. Reading a pipe empties it, so the
 * order of sends, clock steps and reads decides which records a check sees. The last test starts
 * its own board, to announce more routines than the hub accepts.
 */
#include "DapTestBoard.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dap_test;
using dapsim::DapMsg;
using dapsim::DapRecord;
using dapsim::kHubRoutineId;
using dapsim::SimRoutineType;

namespace
{

// The digital I/O routine (0), a discriminator (1, own pipe), an analog-input routine (2, own pipe), a
// control routine (3) and a discriminator without input (4).
const std::vector<RoutineSetup> kAllKinds = {{SimRoutineType::Discriminator, 0},
                                             {SimRoutineType::AnalogInput, 1},
                                             {SimRoutineType::Control, -1},
                                             {SimRoutineType::Discriminator, -1}};

// Fills header slots beyond the open flag at offset 16, so that a routine that clears or rewrites
// one of them fails the header comparison.
DapRecord OpenClose(bool open)
{
    DapRecord r(0, DapMsg::OpenClose, 12.25);
    r.SetInt(16, open ? 1 : 0);
    r.SetDouble(40, 3.5); // unused slots come back unchanged too
    return r;
}

DapRecord WithInt(DapMsg type, int value)
{
    DapRecord r(kHubRoutineId, type);
    r.SetInt(16, value);
    return r;
}

class StartedBoard : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. Lines on $SysOut after the routines
    // are described count as a failed start.
    void SetUp() override
    {
        ASSERT_EQ(t.StartUp(kAllKinds), "");
        t.DescribeRoutines();
        ASSERT_TRUE(t.SysOutLines().empty());
    }
    TestBoard t{[]
                {
                    dapsim::SimBoardOptions o;
                    // Without spontaneous spikes no random detection adds records to the ones a
                    // test counts.
                    o.nerve.spontaneous = false;
                    return o;
                }()};
};

} // namespace

TEST_F(StartedBoard, EveryRoutineAnswersOpenAndCloseWithTheSameHeaderOnItsPipe)
{
    for (int id = 0; id < 5; ++id)
    {
        for (bool open : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "routine " << id << (open ? " open" : " close"));
            DapRecord request = OpenClose(open);
            request.SetRoutineId(static_cast<std::uint16_t>(id));
            t.Send(id, request);
            // Routines 1 and 2 have an input channel and therefore a pipe; 0, 3 and 4 answer on
            // the hub's pipe. The hub must stay silent when a routine answers on its own pipe.
            const bool ownPipe = id == 1 || id == 2;
            const auto replies = ownPipe ? t.RoutineRecords(id) : t.HubRecords();
            EXPECT_TRUE((ownPipe ? t.HubRecords() : std::vector<DapRecord>{}).empty());
            ASSERT_EQ(replies.size(), 1u);
            DapRecord expected = request;
            expected.SetType(open ? DapMsg::Opened : DapMsg::Closed);
            EXPECT_EQ(replies[0].header, expected.header);
        }
    }
}

TEST_F(StartedBoard, TheHubAnswersTimeRequestsWithTheBoardTime)
{
    // Start-up leaves the manual clock alone, so the board time is exactly what is advanced here.
    t.Advance(2.5);
    t.Send(kHubRoutineId, DapRecord(kHubRoutineId, DapMsg::TimeRequest));
    const auto replies = t.HubRecords();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].Is(DapMsg::TimeRequest));
    EXPECT_EQ(replies[0].RoutineId(), kHubRoutineId);
    EXPECT_NEAR(replies[0].Double(16), 2.5, 1e-9);
}

TEST_F(StartedBoard, FiringsOnRequestAndFromInputLinesComeBackAs69WithTheBoardTime)
{
    t.Advance(1.0);
    t.Send(kHubRoutineId, WithInt(DapMsg::FireTrigger, 3));
    // Line 5 disabled by the line settings; lines 2 and 5 pulse.
    DapRecord modes(0, DapMsg::LineSettings);
    std::int16_t lineModes[8] = {1, 2, 1, 1, 0, 1, 1, 1};
    modes.SetPayload(lineModes, sizeof lineModes);
    t.Send(0, modes);
    t.Board().ScriptInputPulse(2, 1.25);
    t.Board().ScriptInputPulse(4, 1.5);
    t.Advance(1.0);

    const auto records = t.HubRecords();
    ASSERT_EQ(records.size(), 2u);
    const std::pair<int, double> expected[] = {{3, 1.0}, {2, 1.25}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(records[i].Is(DapMsg::TriggerFired));
        EXPECT_EQ(records[i].Int(16), expected[i].first);
        EXPECT_NEAR(records[i].Time(), expected[i].second, 1e-9);
    }
    EXPECT_EQ(t.Board().Firings().size(), 2u);
}

TEST_F(StartedBoard, RoutineZeroTakesLineSettingsAndSendsNothingElse)
{
    DapRecord modes(0, DapMsg::LineSettings);
    std::int16_t lineModes[8] = {};
    modes.SetPayload(lineModes, sizeof lineModes);
    t.Send(0, modes);
    DapRecord hf(0, DapMsg::HfTrigger);
    hf.SetInt(16, 1);
    hf.SetDouble(32, 5.0);
    t.Send(0, hf);
    t.Board().ScriptInputPulse(0, 0.5);
    t.Advance(1.0);
    EXPECT_TRUE(t.HubRecords().empty());
    EXPECT_TRUE(t.SysOutLines().empty());
}

TEST_F(StartedBoard, AnalogInputSendsBlocksTenTimesASecondFromConfigurationToDisconnect)
{
    t.Send(2, OpenClose(true));
    ASSERT_EQ(t.RoutineRecords(2).size(), 1u);
    t.Advance(1.0);
    EXPECT_TRUE(t.RoutineRecords(2).empty()); // not configured yet

    std::vector<std::uint8_t> config(320, 0);
    const double rate = 1000.0, gain = 2.0;
    std::memcpy(config.data() + 64, &rate, 8);
    std::memcpy(config.data() + 136, &gain, 8); // V^1
    DapRecord stim(2, DapMsg::StimConfig);
    stim.SetPayload(config.data(), config.size());
    t.Send(2, stim);
    const double configured = t.Board().Now();
    t.Advance(1.0);
    const auto blocks = t.RoutineRecords(2);
    ASSERT_GE(blocks.size(), 9u);
    ASSERT_LE(blocks.size(), 10u);
    double expectedTime = configured;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const DapRecord& b = blocks[i];
        EXPECT_TRUE(b.Is(DapMsg::DataBlock));
        // The first block after the configuration is marked with 1 at offset 24, the later ones
        // with 0.
        EXPECT_EQ(b.Int(24), i == 0 ? 1 : 0);
        const double blockRate = b.Double(16);
        // Two routines have inputs, so an input sample takes 12 microseconds. 1 ms is 83.3 of
        // them; taking 83 gives about 1004 samples per second, 0.4 percent off.
        EXPECT_NEAR(blockRate, rate, rate * 0.01); // a whole number of input samples per sample
        EXPECT_NEAR(b.Time(), expectedTime, 2.0 / blockRate);
        // Blocks must join without gaps. Samples are 4 bytes, so 400 bytes at 1000 per second put
        // the next block 0.1 s later. Starting again from the block's own time keeps small errors
        // from adding up.
        expectedTime = b.Time() + (b.PayloadLength() / 4) / blockRate;
    }
    t.Send(2, WithInt(DapMsg::WindowConnected, 0));
    t.Advance(1.0);
    EXPECT_TRUE(t.RoutineRecords(2).empty());
}

TEST_F(StartedBoard, FreeMemoryFallsAsOutboundPipesFillAndRisesWhenRead)
{
    const std::int32_t idle = t.MemFree();
    // Written without Send, which would sync after each record. One Sync then takes all the
    // requests, and their unread replies of 56 bytes each cost 5600 bytes of free memory.
    for (int i = 0; i < 100; ++i)
        WriteRecord(t.m_cp2In, DapRecord(kHubRoutineId, DapMsg::TimeRequest));
    t.Board().Sync();
    EXPECT_EQ(t.MemFree(), idle - 100 * 56);
    EXPECT_EQ(t.HubRecords().size(), 100u);
    EXPECT_EQ(t.MemFree(), idle);
}

TEST_F(StartedBoard, AFullBoardLosesRecordsAndSaysSoOnceWith57)
{
    t.Send(1, OpenClose(true));
    // Takes the open reply off the pipe, so that the count at the end holds nothing from before
    // the memory was cut.
    t.RoutineRecords(1);
    t.Board().SetMemorySize(5 * 64 * 1024 + 1000);
    DapRecord manual(1, DapMsg::ManualTrigger);
    t.Send(1, DiscrimConfigRecord(1, AcceptAll(1.0, 0.5, dapsim::DiscrimSettings::kNoTrigger, 0.0)));
    t.Advance(0.01);
    for (int i = 0; i < 10; ++i)
    {
        t.Send(1, manual);
        t.Advance(0.01);
    }
    const auto hub = t.HubRecords();
    // However many snippets are lost, the hub gets a single report, carrying 1, the number of the
    // routine that lost them.
    ASSERT_EQ(hub.size(), 1u);
    EXPECT_TRUE(hub[0].Is(DapMsg::TooMuchData));
    EXPECT_EQ(hub[0].Int(16), 1);
    const auto snippets = t.RoutineRecords(1);
    EXPECT_GE(snippets.size(), 1u);
    EXPECT_LT(snippets.size(), 10u);
}

TEST(DapRoutineList, MoreRoutinesThanTheHubTakesAreRefused)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    DapRecord start(kHubRoutineId, DapMsg::Start);
    // The announced count of 25 is already more than the hub takes. Of the 21 descriptions that
    // follow, ids 0 to 19 are accepted and id 20 gives the one line on $SysOut.
    start.SetInt(16, 25);
    WriteRecord(t.m_cp2In, start);
    for (int id = 0; id < 21; ++id)
    {
        DapRecord info(static_cast<std::uint16_t>(id), DapMsg::RoutineInfo);
        const auto payload = RoutineInfoPayload(id, SimRoutineType::Control, -1, 0);
        info.SetPayload(payload.data(), payload.size());
        WriteRecord(t.m_cp2In, info);
    }
    t.Board().Sync();
    const auto lines = t.SysOutLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("routine 20 was not announced"), std::string::npos) << lines[0];
    // The last accepted routine still works. It has no input channel, so its reply comes on the
    // hub's pipe.
    t.Send(19, OpenClose(true));
    EXPECT_EQ(t.HubRecords().size(), 1u);
}
