/*
 * Runs CVDAP against a fake board held in memory, so that start-up, message traffic and status
 * figures can be checked without hardware. A test sets faults or settings first, then calls Start,
 * which loads the board and begins the traffic with it. From then on the test plays the board: it
 * pushes records into the fake's pipes, and a worker thread reads them and passes them to
 * channels, trigger lines or the log. What the program sent is read back from the fake. Because
 * the worker runs beside the test, results that depend on it are waited for with WaitFor before
 * they are compared.
 */
#include "devices/VDAP.h"
#include "devices/DapBoard.h"
#include "devices/DapConfigScript.h"
#include "devices/DapRoutineParams.h"

#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

// Builds a header stamped with board time. A caller that sends a payload must also set length
// before pushing the record, because the reader finds the end of the record by it.
MessageHeader Record(std::uint16_t type, std::uint16_t routine, double time)
{
    MessageHeader header = MessageHeader::Make(type, routine);
    header.time = time;
    return header;
}

// A board with a discriminator on input 0 (routine 1, pipe Cp4Out) and a buffered control routine (routine 2).
class VDAPTest : public ::testing::Test
{
protected:
    // The routines are stored before Dap() first builds the CVDAP. The start-up test then sees
    // three of them, numbered 0 to 2, with the hub at 0.
    void SetUp() override { SaveDAPRoutineConfigs({RoutineParams(3, 0, 0), RoutineParams(5, 0, 1)}); }
    // A test that never called Dap() has nothing to stop. Stop also runs after tests that have
    // already stopped the board or whose start failed, so it must accept both.
    void TearDown() override
    {
        if (m_dap)
            m_dap->Stop();
    }
    // Builds the CVDAP on first use, not in SetUp, so that a test can write settings or change the
    // fake board beforehand. The same object is registered with the services, for code that
    // reaches the board through them.
    CVDAP& Dap()
    {
        if (!m_dap)
        {
            m_dap = std::make_unique<CVDAP>(m_board);
            m_services.m_pDap = m_dap.get();
        }
        return *m_dap;
    }
    CRoutineCommChannel* Discriminator()
    {
        // The result can be null when no routine matches, which is why the handshake test asserts
        // it before use.
        return Dap().FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
    }
    // Opens the channel without a window and takes the routine's confirmation.
    void OpenWithoutWindow(CRoutineCommChannel& channel)
    {
        // With no window to notify, the confirmation lands in the host queue. It is taken out here
        // so that later queue counts start from zero. A failed ASSERT leaves only this helper, and
        // the calling test carries on.
        ASSERT_TRUE(channel.Open(0, false));
        ASSERT_TRUE(WaitFor([&] { return channel.GetHostQueueCount() > 0; }));
        EXPECT_EQ(channel.GetMessage()->GetType(), routine_msg::OpenConfirmed);
    }
    bool WaitForReceived(std::size_t count)
    {
        // The count covers everything received since the board was created, not since the last
        // call.
        return WaitFor([&] { return m_board->Received().size() >= count; });
    }

    // Members are destroyed in reverse order, so m_dap goes first, while the board, the services
    // and the application environment that it uses still exist. Keep m_dap last.
    AppEnvironment m_env;
    TestDeviceServices m_services;
    platform::MessageBoxResponder m_boxes;
    std::shared_ptr<FakeDapClient> m_board = std::make_shared<FakeDapClient>();
    std::unique_ptr<CVDAP> m_dap;
};

TEST_F(VDAPTest, StartSendsTheRoutinesAndLineSettingsAndStopsCleanly)
{
    // Both settings are written before Start, which sends the line settings to the board.
    m_env.App().WriteSettingInt("GENERAL", "Line3", 2);
    m_env.App().WriteSettingInt("GENERAL", "HFTrigLine", 4);
    ASSERT_TRUE(Dap().Start());
    EXPECT_TRUE(Dap().IsRunning());
    ASSERT_TRUE(WaitForReceived(6));
    const auto received = m_board->Received();
    // Comparing the whole list fixes the order and also shows that nothing else was sent: one hub
    // record, one record for each of the three routines, then two more.
    EXPECT_EQ(m_board->ReceivedTypes(), (std::vector<std::uint16_t>{67, 45, 45, 45, 6, 64}));
    EXPECT_EQ(received[0]->Header().routineId, kHubRoutineId);
    EXPECT_EQ(received[0]->Header().GetInt(16), 3);
    for (int i = 0; i < 3; ++i)
    {
        // The length is asserted first, so that memcmp cannot run past the end of a short payload.
        // The routine number in each header equals its index in GetRoutines().
        ASSERT_EQ(received[1 + i]->GetLength(), 48);
        EXPECT_EQ(received[1 + i]->Header().routineId, i);
        EXPECT_EQ(std::memcmp(received[1 + i]->GetPayload(), &Dap().GetRoutines()[i]->m_record, 48), 0);
    }
    EXPECT_EQ(received[4]->Header().routineId, 0);
    ASSERT_EQ(received[4]->GetLength(), 16);
    // Sixteen bytes hold eight 16-bit values, and the one at index 2 must equal the 2 written to
    // Line3.
    EXPECT_EQ(reinterpret_cast<const std::int16_t*>(received[4]->GetPayload())[2], 2);
    EXPECT_EQ(received[5]->Header().GetInt(24), 3);
    EXPECT_EQ(received[5]->Header().GetDouble(32), 5.0);

    EXPECT_EQ(m_board->SysInLines(), std::vector<std::string>{"START"});
    // An entry is the pipe's name, a blank and its options, so the names without options end in a
    // blank. The order of creation is part of the check.
    EXPECT_EQ(m_board->CreatedPipes(),
              (std::vector<std::string>{"Cp2In ", "Cp2Out ", "$SysIn ", "$SysOut ", "Cp4Out [maxsize=10000]"}));
    const std::string script = kivex_test::ReadFile(m_board->ScriptPath());
    EXPECT_EQ(m_board->ScriptPath(), m_env.Home() + "/Settings/DAPCONFIG.TXT");
    // The script is compared with its indentation and its CR LF line end, so it must be read
    // without translating line breaks.
    EXPECT_NE(script.find("    DISCR_ROUTINE(IP1,CP4OUT,HUB_CHANNELS, 1)\r\n"), std::string::npos);
    EXPECT_TRUE(m_boxes.Texts().empty());

    EXPECT_TRUE(Dap().Start()); // running: the board is left alone
    EXPECT_EQ(m_board->reinitCount, 1);
    EXPECT_TRUE(Dap().Stop());
    EXPECT_FALSE(Dap().IsRunning());
}

TEST_F(VDAPTest, EachStartUpStepFailsWithItsOwnMessage)
{
    // Steps that know more about the failure show a box of their own first, and the box naming the
    // step follows. The expected lists hold both, in that order.
    const std::string failed = "The DAP board start up failed at step:\n";
    struct Case
    {
        std::function<void(FakeDapClient&)> inject;
        std::vector<std::string> boxes;
    } cases[] = {
        {[](FakeDapClient& b) { b.failBoardOpen = true; }, {failed + "\"Opening the DAP board..\""}},
        {[](FakeDapClient& b) { b.failModule = "DAPDISCRM.DLM"; },
         {"Unable to load command from file: DAPDISCRM.DLM\nDAP Message: Module file not found",
          failed + "\"Loading custom commands...\""}},
        {[](FakeDapClient& b) { b.failQueryOpen = true; }, {failed + "\"Reopening DAP board...\""}},
        {[](FakeDapClient& b) { b.failCreate = "Cp4Out"; }, {failed + "\"Creating pipes...\""}},
        {[](FakeDapClient& b) { b.failOpen = "$SysOut"; },
         {"Error opening pipe: $SysOut\nDAP Message: Pipe $SysOut cannot be opened", failed + "\"Opening pipes...\""}},
        {[](FakeDapClient& b) { b.failFlush = true; }, {failed + "\"Emptying pipes...\""}},
        {[](FakeDapClient& b) { b.refuseScript = true; },
         {"Error loading " + m_env.Home() +
              "/Settings/DAPCONFIG.TXT to DAP board.\nDAP Message: Syntax error in line 3",
          failed + "\"Loading the configuration script...\""}},
        {[](FakeDapClient& b) { b.refuseLines = true; }, {failed + "\"Starting the DAP board routines...\""}},
    };
    for (const Case& c : cases)
    {
        // A fresh board and CVDAP for each case keep one fault from reaching the next. The fault
        // is injected before Start, and the boxes are cleared so that only this case's texts are
        // compared.
        auto board = std::make_shared<FakeDapClient>();
        c.inject(*board);
        CVDAP dap(board);
        m_boxes.Clear();
        EXPECT_FALSE(dap.Start());
        EXPECT_FALSE(dap.IsRunning());
        EXPECT_EQ(m_boxes.Texts(), c.boxes);
    }
}

TEST_F(VDAPTest, PipesAfterAFailedOneAreStillOpened)
{
    // $SysOut is created before Cp4Out, the pipe of routine 1. Finding Cp4Out open shows that the
    // step goes on after a failure, although Start as a whole fails. No line on $SysIn means that
    // START was never sent.
    m_board->failOpen = "$SysOut";
    EXPECT_FALSE(Dap().Start());
    EXPECT_TRUE(Dap().GetRoutines()[1]->m_pipe->IsOpen());
    EXPECT_EQ(m_board->SysInLines().size(), 0u);
}

TEST_F(VDAPTest, ChannelHandshakeAndRecordsBothWaysWithExperimentTimes)
{
    ASSERT_TRUE(Dap().Start());
    CRoutineCommChannel* channel = Discriminator();
    ASSERT_NE(channel, nullptr);
    ChannelWindow window(*channel);
    // The channel must be open before the configuration is sent.
    ASSERT_TRUE(channel->Open(window.m_hWnd, true));

    std::vector<std::uint8_t> config(552, 7);
    channel->Send(routine_msg::DiscrimConfig, config.data(), static_cast<int>(config.size()));
    // The record reaches the board some time after Send returns, so the test waits for its type to
    // appear before looking at the last record.
    ASSERT_TRUE(WaitFor([&] {
        auto types = m_board->ReceivedTypes();
        return std::find(types.begin(), types.end(), routine_msg::DiscrimConfig) != types.end();
    }));
    const CMessagePair* sent = m_board->Received().back();
    EXPECT_EQ(sent->Header().routineId, 1);
    EXPECT_EQ(sent->GetLength(), 552);

    // Experiment time is board time less this base. The fake's clock stands at 100 unless a test
    // changes it.
    Dap().InitTimeBase();
    EXPECT_EQ(Dap().GetTimeBase(), 100.0);
    const float samples[3] = {0.5f, -1.0f, 0.25f};
    MessageHeader piece = Record(routine_msg::SpikeLastPiece, 1, 101.5);
    piece.length = sizeof samples;
    m_board->PushRecord("Cp4Out", piece, samples);
    ASSERT_TRUE(WaitFor([&] { return !window.m_types.empty(); }));
    // The list holds the spike record alone, so the confirmation of the open was not passed on to
    // the window as data.
    EXPECT_EQ(window.m_types, std::vector<int>{routine_msg::SpikeLastPiece});

    ASSERT_TRUE(channel->Close());
    EXPECT_TRUE(channel->IsAvailable());
}

TEST_F(VDAPTest, DeliveredRecordsCarryExperimentTimeAndWholePayloads)
{
    // The piece is stamped 102.25 in board time and the base is 100, so the channel must deliver
    // it with 2.25. The two floats make a payload of 8 bytes.
    ASSERT_TRUE(Dap().Start());
    CRoutineCommChannel* channel = Discriminator();
    OpenWithoutWindow(*channel);
    Dap().InitTimeBase();
    const float samples[2] = {1.5f, 2.5f};
    MessageHeader piece = Record(routine_msg::SpikePiece, 1, 102.25);
    piece.length = sizeof samples;
    m_board->PushRecord("Cp4Out", piece, samples);
    ASSERT_TRUE(WaitFor([&] { return channel->GetHostQueueCount() > 0; }));
    auto record = channel->GetMessage();
    EXPECT_EQ(record->GetType(), routine_msg::SpikePiece);
    EXPECT_DOUBLE_EQ(record->Header().time, 2.25);
    ASSERT_EQ(record->GetLength(), 8);
    EXPECT_EQ(std::memcmp(record->GetPayload(), samples, 8), 0);
}

TEST_F(VDAPTest, OversizedAndSplitRecordsNeverPutThePipeOutOfStep)
{
    ASSERT_TRUE(Dap().Start());
    CRoutineCommChannel* channel = Discriminator();
    OpenWithoutWindow(*channel);

    // The oversized record must be read to its end although it is not delivered. If its 20000
    // bytes were left in the pipe, the worker would take 0xAB bytes for the next header.
    MessageHeader oversized = Record(routine_msg::SpikePiece, 1, 1.0);
    oversized.length = 20000;
    std::vector<std::uint8_t> junk(20000, 0xAB);
    m_board->PushRecord("Cp4Out", oversized, junk.data());
    const float sample = 3.0f;
    MessageHeader good = Record(routine_msg::SpikeLastPiece, 1, 2.0);
    good.length = sizeof sample;
    std::vector<std::uint8_t> bytes(sizeof good + sizeof sample);
    std::memcpy(bytes.data(), &good, sizeof good);
    std::memcpy(bytes.data() + sizeof good, &sample, sizeof sample);
    // The next record arrives in two parts, the first ending inside its header.
    m_board->PushBytes("Cp4Out", bytes.data(), 30);
    // An empty pipe means that the worker has taken the 30 bytes. Only then does a queue count of
    // 0 show that it holds on to the partial record without delivering it.
    ASSERT_TRUE(WaitFor([&] { return m_board->Pending("Cp4Out") == 0; }));
    EXPECT_EQ(channel->GetHostQueueCount(), 0);
    m_board->PushBytes("Cp4Out", bytes.data() + 30, bytes.size() - 30);
    // This record has no payload. It arrives whole only if the worker used exactly the right
    // number of bytes for the one before it.
    m_board->PushRecord("Cp4Out", Record(routine_msg::SecondCursorLevel, 1, 3.0));

    ASSERT_TRUE(WaitFor([&] { return channel->GetHostQueueCount() == 2; }));
    auto first = channel->GetMessage();
    EXPECT_EQ(first->GetType(), routine_msg::SpikeLastPiece);
    ASSERT_EQ(first->GetLength(), 4);
    EXPECT_EQ(*reinterpret_cast<const float*>(first->GetPayload()), 3.0f);
    EXPECT_EQ(channel->GetMessage()->GetType(), routine_msg::SecondCursorLevel);
    EXPECT_TRUE(m_env.App().HasErrorLog()); // the oversized record was reported
}

TEST_F(VDAPTest, WorkerAnswersTheHubChannelHandshakeItself)
{
    ASSERT_TRUE(Dap().Start());
    // Both calls return once the worker has handled the board's confirmation, so the channel's
    // state can be checked at once without a wait.
    ASSERT_TRUE(Dap().OpenHubChannel());
    EXPECT_TRUE(Dap().GetRoutineChannels()[0]->IsInUse());
    ASSERT_TRUE(Dap().CloseHubChannel());
    EXPECT_TRUE(Dap().GetRoutineChannels()[0]->IsAvailable());
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(VDAPTest, AHubChannelConfirmationAfterItsRequestWasGivenUpIsDroppedAndTheNextRequestGetsItsOwn)
{
    ASSERT_TRUE(Dap().Start());
    CRoutineCommChannel& hub = *Dap().GetRoutineChannels()[0];
    // The fake now stays silent, so the open request ends without an answer and shows the one box
    // expected further down.
    m_board->answerOpenClose = false;
    EXPECT_FALSE(Dap().OpenHubChannel());
    EXPECT_TRUE(Dap().CloseHubChannel()); // gives the open up at once
    const MessageHeader late = Record(routine_msg::OpenConfirmed, kDigitalIoRoutineId, 1.0);
    m_board->PushRecord("Cp2Out", late);
    // The time reply comes after the late confirmation, so the worker has handled that by then.
    EXPECT_EQ(Dap().GetDapTime(), 100.0);
    EXPECT_TRUE(hub.IsAvailable());
    EXPECT_FALSE(m_env.App().HasErrorLog());

    m_board->answerOpenClose = true;
    // The late confirmation used up the allowance left by the abandoned request, so this open must
    // be answered by the board's own reply.
    ASSERT_TRUE(Dap().OpenHubChannel());
    EXPECT_TRUE(hub.IsInUse());
    ASSERT_TRUE(Dap().CloseHubChannel());
    EXPECT_TRUE(hub.IsAvailable());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Unable to open \"Digitial I/O Routine\""});
    EXPECT_FALSE(m_env.App().HasErrorLog());

    // A confirmation that no request asked for is still a fault.
    m_board->PushRecord("Cp2Out", late);
    // The log was checked to be absent just before, so its appearance comes from this record. The
    // channel must not be taken as opened by it.
    EXPECT_TRUE(WaitFor([&] { return m_env.App().HasErrorLog(); }));
    EXPECT_TRUE(hub.IsAvailable());
}

TEST_F(VDAPTest, BoardTimeAndItsAbsence)
{
    ASSERT_TRUE(Dap().Start());
    m_board->boardTime = 42.5;
    EXPECT_EQ(Dap().GetDapTime(), 42.5);
    // Without an answer the call gives up, shows a box and returns 0.0, so a caller cannot tell a
    // failure from a board time of zero by the value alone.
    m_board->answerTime = false;
    EXPECT_EQ(Dap().GetDapTime(), 0.0);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Unable to get current DAP time"});
}

TEST_F(VDAPTest, ATimeReplyAfterItsRequestWasGivenUpIsDroppedAndTheNextRequestGetsItsOwn)
{
    ASSERT_TRUE(Dap().Start());
    m_board->answerTime = false;
    EXPECT_EQ(Dap().GetDapTime(), 0.0);
    MessageHeader late = Record(routine_msg::TimeRequest, kHubRoutineId, 7.0);
    // The late reply carries 7.0 and the board's clock is set to 42.5. If the next request took
    // the late reply for its own, it would return 7.0.
    late.SetDouble(16, 7.0);
    m_board->PushRecord("Cp2Out", late);
    m_board->answerTime = true;
    m_board->boardTime = 42.5;
    EXPECT_EQ(Dap().GetDapTime(), 42.5);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Unable to get current DAP time"});
    EXPECT_FALSE(m_env.App().HasErrorLog());

    // A reply that no request asked for is still a fault.
    m_board->PushRecord("Cp2Out", late);
    EXPECT_TRUE(WaitFor([&] { return m_env.App().HasErrorLog(); }));
}

TEST_F(VDAPTest, TriggerFiringsComeBackWithBoardTimeAndReachListeners)
{
    ASSERT_TRUE(Dap().Start());
    Dap().InitTimeBase(); // board time 100
    CEvent event;
    const int id = m_services.m_lines[4].AddEventListener(&event);
    // "Now" goes to the board first: the listeners hear of the firing only from the board's answer, with its time.
    m_board->answerTriggers = false;
    // A negative time stands for "now". The request travels to the board, and the line counts as
    // fired only when the answer comes back.
    m_services.m_lines[4].Fire(-1.0);
    ASSERT_TRUE(WaitFor([&] {
        const auto types = m_board->ReceivedTypes();
        return !types.empty() && types.back() == routine_msg::FireBoardTrigger;
    }));
    // The header is copied from the request, so the answer keeps the line number 4 at offset 16.
    // Only the type and the time are changed.
    MessageHeader answer = m_board->Received().back()->Header();
    EXPECT_EQ(answer.GetInt(16), 4);
    EXPECT_FALSE(event.IsSet());
    answer.type = routine_msg::SoftTrigger;
    answer.time = 103.25;
    m_board->PushRecord("Cp2Out", answer);
    ASSERT_TRUE(event.Wait(std::chrono::seconds(60)));
    // 103.25 on the board less the base of 100 gives 3.25. The id returned by AddEventListener
    // selects this listener's own view of the firings.
    EXPECT_DOUBLE_EQ(m_services.m_lines[4].GetNextTime(id), 3.25);

    MessageHeader fired = Record(routine_msg::SoftTrigger, kHubRoutineId, 110.0);
    fired.SetInt(16, 6);
    m_board->PushRecord("Cp2Out", fired);
    ASSERT_TRUE(WaitFor([&] { return m_services.Fired().size() == 2; }));
    EXPECT_EQ(m_services.Fired()[1].m_nLine, 6);
    EXPECT_DOUBLE_EQ(m_services.Fired()[1].m_dTime, 10.0);
}

TEST_F(VDAPTest, TooMuchDataIsLogged)
{
    ASSERT_TRUE(Dap().Start());
    // The routine number in the warning is taken from the header, here 2.
    MessageHeader full = Record(routine_msg::TooMuchData, 2, 1.0);
    full.SetInt(16, 1);
    m_board->PushRecord("Cp2Out", full);
    ASSERT_TRUE(WaitFor([&] { return !m_services.Log().empty(); }));
    EXPECT_EQ(m_services.Log()[0], "Warning: Too much data was received by DAP Routine 2. Sampling paused.");
}

TEST_F(VDAPTest, MemoryWatchPausesAndResumesDiscriminationOnce)
{
    // Set before Start, because the free memory found then serves as the total. With 210000 left,
    // (1000000 - 210000) / 1000000 is 79 % in use.
    m_board->memFree = 1000000;
    ASSERT_TRUE(Dap().Start());
    // Each reading of the board's memory is at least 5 s after the last.
    const std::int64_t steps[] = {210000, 150000, 400000, 610000}; // 79, 85, 60, 39 % in use
    for (std::int64_t freeBytes : steps)
    {
        m_board->memFree = freeBytes;
        // The counter is read after the new figure is set, so the query that raises it is sure to
        // have seen that figure.
        const int queries = m_board->memQueries;
        ASSERT_TRUE(WaitFor([&] { return m_board->memQueries > queries; }));
    }
    ASSERT_TRUE(WaitFor([&] { return m_services.Log().size() == 2; }));
    std::vector<int> suspends;
    for (const CMessagePair* record : m_board->Received())
        if (record->GetType() == routine_msg::SuspendAcquisition)
            suspends.push_back(record->Header().GetInt(16));
    // Four readings lead to one pause (1) and one restart (0). A reading that does not change the
    // state sends nothing and logs nothing.
    EXPECT_EQ(suspends, (std::vector<int>{1, 0}));
    EXPECT_EQ(m_services.Log(),
              (std::vector<std::string>{"DAP Memory Warning. Discrimination paused.", "Discrimination restarted."}));
    EXPECT_NEAR(Dap().GetMemoryUsePercent(), 39.0, 0.01);
}

TEST_F(VDAPTest, ConsoleLinesAndCommands)
{
    EXPECT_TRUE(Dap().SendCommand("")); // stopped: nothing is written
    ASSERT_TRUE(Dap().Start());
    m_board->PushLine("KIVEX START UP");
    ASSERT_TRUE(Dap().SendCommand("ECHO"));
    // A reference to the live list that the worker fills. RemoveHead takes each line out, so the
    // order of arrival is checked as well.
    auto& lines = Dap().GetTextLines();
    ASSERT_TRUE(WaitFor([&] { return lines.GetCount() == 2; }));
    EXPECT_EQ(lines.RemoveHead(), "KIVEX START UP");
    EXPECT_EQ(lines.RemoveHead(), "ECHO done");
    // The empty command given before Start has left no entry here.
    EXPECT_EQ(m_board->SysInLines(), (std::vector<std::string>{"START", "ECHO"}));
    m_board->refuseLines = true;
    EXPECT_FALSE(Dap().SendCommand("X"));
    EXPECT_EQ(m_boxes.Texts().back(), "Error sending a command to the DAP board.\nDAP Message: Pipe full");
}

TEST_F(VDAPTest, StatusFigures)
{
    ASSERT_TRUE(Dap().Start());
    EXPECT_EQ(Dap().GetBoardInfo(), "Model: fake DapModel\nSerial Number: fake DapSerial\nOS: fake DapOs  Ver: "
                                    "Error\nInput count: fake DaplInputCount\nSampling increment (ns): fake "
                                    "DaplSampleTimeMinAnalog\n");
    // The first call takes the bytes counted during start-up, so the second figure covers the line
    // pushed below. Its size depends on the time passed, so it is only checked to be above zero.
    Dap().GetDataRate();
    m_board->PushLine("0123456789");
    ASSERT_TRUE(WaitFor([&] { return Dap().GetTextLines().GetCount() == 1; }));
    EXPECT_GT(Dap().GetDataRate(), 0.0);
    EXPECT_TRUE(Dap().Stop());
}

// The status tick takes the byte count while the worker adds to it: every byte is counted once.
TEST(DapBoardRate, NoByteCountedMeanwhileIsLost)
{
    kivex_test::AppEnvironment env;
    CDapBoard board(std::make_shared<FakeDapClient>(), std::make_shared<CDapBoard::TextLines>());
    constexpr std::int64_t kRecords = 2000000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (std::int64_t i = 0; i < kRecords; ++i)
            board.m_nByteCount += 3;
        done = true;
    });
    // If the count were read and then cleared in two steps, an addition falling between them would
    // vanish and the total would come out below 6000000.
    std::int64_t taken = 0;
    while (!done)
        taken += board.TakeByteCount();
    worker.join();
    // Picks up what the worker added after the last pass of the loop. After join nothing more can
    // be added.
    taken += board.TakeByteCount();
    EXPECT_EQ(taken, 3 * kRecords);
}

// The figure (under 2 % of a core) is the benchmark's; this guard catches only a worker that spins, and fails
// when it cannot find the worker's clock rather than passing without a measurement.
TEST_F(VDAPTest, IdleWorkerDoesNotSpin)
{
    ASSERT_TRUE(Dap().Start());
    const double before = WorkerCpuSeconds();
    // A negative figure means that the thread was not found. Without this check the difference
    // below could pass with nothing measured.
    ASSERT_GE(before, 0.0) << "the worker thread kivex-dap was not found";
    // A measurement over a span of time, not a wait for a result.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Where timing cannot be relied on, the limit of 0.25 s of processor time in one second is not
    // applied, but the thread must still be found.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(WorkerCpuSeconds() - before, 0.25);
    }
}
} // namespace
