/*
 * Exercises both ends of the record channel between a window and a device routine, from the bytes
 * of a record's header to the open and close handshake. The window's side queues requests, the
 * routine's side takes them and sends back confirmations or data, and the channel's status follows
 * these answers. Some tests play both sides on one thread and therefore open without waiting.
 * Others run the routine on a second thread, which must be joined before the channel it refers to
 * is destroyed.
 */
#include "devices/RoutineCommChannel.h"

#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace
{
using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

// A routine on its own thread that answers open and close requests, as every routine must.
class EchoRoutine
{
public:
    // Keeps a reference to the channel for the life of the thread, so the channel must be declared
    // before the routine in a test.
    explicit EchoRoutine(CRoutineCommChannel& channel)
        : m_thread([this, &channel] {
              while (!m_stop)
              {
                  auto record = channel.GetRoutineMessage();
                  if (!record)
                  {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      continue;
                  }
                  // Counts each record taken, the open and close requests included.
                  ++m_received;
                  if (record->GetType() == routine_msg::OpenClose)
                  {
                      // The integer at offset 16 tells an open (not zero) from a close (zero).
                      // Only the type is changed and the same record goes back, so the rest of the
                      // header still names the request it answers.
                      record->Header().type =
                          record->Header().GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
                      channel.DeliverToHost(std::move(record), true);
                  }
              }
          })
    {
    }
    // The flag must be set before the join, or the loop would never end. Without the join,
    // destroying a running std::thread would terminate the program.
    ~EchoRoutine()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> m_received{0};

private:
    std::atomic<bool> m_stop{false};
    // Declared last because the thread starts in the constructor and uses both atomics at once, so
    // they have to be initialised by then.
    std::thread m_thread;
};

TEST(MessagePairTest, HeaderTravelsInTheCatalogueLayout)
{
    MessageHeader header = MessageHeader::Make(routine_msg::SoftTrigger, 7);
    header.length = 3;
    header.time = 1.5;
    header.SetInt(16, -2);
    header.SetDouble(24, 0.25);
    header.SetInt16(48, 5);
    // The header is checked as raw bytes, since setters and getters could agree with each other
    // even if a field had moved. The second argument of Make lands in byte 0, the type in byte 2
    // and the length in byte 4.
    unsigned char bytes[56];
    std::memcpy(bytes, &header, 56);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[2], 69);
    EXPECT_EQ(bytes[4], 3);
    double time = 0;
    // Copied out rather than read through a cast pointer, as the byte array need not be aligned
    // for a double.
    std::memcpy(&time, bytes + 8, 8);
    EXPECT_EQ(time, 1.5);
    std::int32_t slot1 = 0;
    std::memcpy(&slot1, bytes + 16, 4);
    EXPECT_EQ(slot1, -2);
    EXPECT_EQ(header.GetDouble(24), 0.25);
    EXPECT_EQ(bytes[48], 5);
}

TEST(MessagePairTest, PayloadIsCopiedOrTakenOverAndLengthFollowsIt)
{
    MessageHeader header = MessageHeader::Make(routine_msg::ModuleError);
    header.length = 4;
    char text[] = "Fail";
    CMessagePair copy(header, text);
    // Changing the source after construction shows that the pair holds its own copy.
    text[0] = 'X';
    ASSERT_EQ(copy.GetLength(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.GetPayload()), 4), "Fail");

    // The header still claims four bytes here. Without a payload the length is set to 0 in the
    // pair and in its header, which leaves a size of 56, the header alone.
    CMessagePair none(header, nullptr);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.Header().length, 0);
    EXPECT_EQ(none.GetSize(), 56);
}

TEST(ChannelInfoTest, NamesFollowKindDirectionIndexAndBuffering)
{
    struct Case
    {
        // The arguments are the index, analog or digital, input or output, and buffered or not.
        // The index counts from zero and the name from one, so index 2 gives "Digital Output 3".
        CHostDeviceIOChannelInfo info;
        const char* name;
    } cases[] = {
        {CHostDeviceIOChannelInfo(), "Null Channel"},
        {CHostDeviceIOChannelInfo(2, false, false, false), "Digital Output 3"},
        {CHostDeviceIOChannelInfo(0, true, true, false), "Analog Input 1"},
        {CHostDeviceIOChannelInfo(0, true, false, true), "Analog Output 1 (buffered)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.GetName(), c.name);
    EXPECT_TRUE(CHostDeviceIOChannelInfo().IsNull());
    // Buffering is part of a channel's identity: the same analog output with and without it
    // compares as different.
    EXPECT_NE(CHostDeviceIOChannelInfo(0, true, false, true), CHostDeviceIOChannelInfo(0, true, false, false));
}

TEST(ChannelInfoTest, NegativeIndexIsAnInternalError)
{
    AppEnvironment env;
    CHostDeviceIOChannelInfo info;
    // A negative index is reported through the error log, not by a return value or an exception,
    // so the test needs the application environment.
    info.Set(-1, true, true, false);
    EXPECT_TRUE(env.App().HasErrorLog());
}

TEST(RoutineCommChannelTest, NameAndStatusTexts)
{
    CRoutineCommChannel digio(RoutineKind::DigitalIo);
    EXPECT_EQ(digio.GetName(), "Digitial I/O Routine");
    EXPECT_EQ(digio.GetStatusText(), "Available");
    CRoutineCommChannel discr(RoutineKind::Discriminator);
    // A routine's name carries its channel in brackets once one has been set.
    discr.SetChannel(CHostDeviceIOChannelInfo(0, true, true, false));
    EXPECT_EQ(discr.GetName(), "Discriminator Routine(Analog Input 1)");
    // 9 lies outside the known kinds and gives an empty name. An unknown status, such as the 7
    // below, gets a text of its own instead.
    EXPECT_EQ(GetRoutineKindName(static_cast<RoutineKind>(9)), "");
    const std::pair<ChannelStatus, const char*> texts[] = {{ChannelStatus::InUse, "In use"},
                                                           {ChannelStatus::Opening, "Is opening"},
                                                           {ChannelStatus::Closing, "Is closing"},
                                                           {static_cast<ChannelStatus>(7), "Unknown status"}};
    for (auto [status, text] : texts)
    {
        discr.SetStatus(status);
        EXPECT_EQ(discr.GetStatusText(), text);
    }
}

TEST(RoutineCommChannelTest, OpenAndCloseHandshakeWithARoutineThread)
{
    AppEnvironment env;
    CRoutineCommChannel channel(RoutineKind::Control);
    ChannelWindow window(channel);
    EchoRoutine routine(channel);

    // Waits for the routine thread, whose OpenConfirmed puts the channel in use.
    ASSERT_TRUE(channel.Open(window.m_hWnd, true));
    EXPECT_TRUE(channel.IsInUse());
    EXPECT_EQ(channel.GetNotifyWindow(), window.m_hWnd);

    // Records flow both ways while open.
    channel.Send(routine_msg::StartRun);
    // Two records: the open request and StartRun.
    ASSERT_TRUE(WaitFor([&] { return routine.m_received == 2; }));
    channel.RoutineSend(MessageHeader::Make(routine_msg::RunStopped), nullptr, true);
    ASSERT_TRUE(WaitFor([&] { return !window.m_types.empty(); }));
    EXPECT_EQ(window.m_types.front(), routine_msg::RunStopped);

    // Close waits for the routine as well, and lets go of the window so that later records are not
    // announced to it.
    ASSERT_TRUE(channel.Close());
    EXPECT_TRUE(channel.IsAvailable());
    EXPECT_EQ(channel.GetNotifyWindow(), 0u);
}

TEST(RoutineCommChannelTest, OpeningAChannelInUseQueuesNothing)
{
    CRoutineCommChannel channel(RoutineKind::AnalogInput);
    ASSERT_TRUE(channel.Open(0, false));
    // The request has to be taken out here, so that the null at the end can only mean that the
    // second open queued nothing.
    ASSERT_NE(channel.GetRoutineMessage(), nullptr); // the open request
    // Returns true although it is told to wait and no routine is there to answer.
    EXPECT_TRUE(channel.Open(0, true));
    EXPECT_EQ(channel.GetRoutineMessage(), nullptr);
}

TEST(RoutineCommChannelTest, OpeningDropsRepliesStillWaiting)
{
    CRoutineCommChannel channel(RoutineKind::AnalogInput);
    // Stands for a record left over from an earlier use of the channel. The next opener must not
    // receive it as its own.
    channel.RoutineSend(MessageHeader::Make(routine_msg::DataBlock), nullptr, false);
    ASSERT_EQ(channel.GetHostQueueCount(), 1);
    channel.Open(0, false);
    EXPECT_EQ(channel.GetMessage(), nullptr);
}

TEST(RoutineCommChannelTest, SilentRoutineLeavesChannelOpeningUntilClose)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CRoutineCommChannel channel(RoutineKind::Control);
    // Nobody takes the request, so the wait runs out: the open fails with a message box, yet the
    // channel stays in the opening state.
    EXPECT_FALSE(channel.Open(0, true));
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to open \"Control Routine\""});
    EXPECT_TRUE(channel.IsOpening());
    // A late reply still counts; Close ends the unfinished open at once.
    EXPECT_TRUE(channel.Close());
    EXPECT_TRUE(channel.IsAvailable());
}

// A window set up anew (its Settings) after the board lost its routines: the open fails at once, asks nothing of
// the routine that is gone, and says so.
TEST(RoutineCommChannelTest, OpeningAStoppedRoutineFailsAtOnce)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CRoutineCommChannel channel(RoutineKind::Control);
    // Has to come before the open, which then knows that no answer can come and skips the wait.
    channel.MarkRoutineStopped();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.Open(0, true));
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to open \"Control Routine\""});
    EXPECT_EQ(channel.GetRoutineMessage(), nullptr);
    // Unlike an open that timed out, this one leaves the channel available, with no request behind
    // it that a Close would have to clear up.
    EXPECT_TRUE(channel.IsAvailable());
}

// The routine answers every open and close with a copy of the request's header, taken on its own thread as the
// DAP worker takes them. A reply that comes after the channel stopped waiting for it is dropped, and one that
// never comes does not put the later ones behind: each reply names its request.
TEST(RoutineCommChannelTest, LateAndMissingConfirmationsLeaveTheHandshakesInStep)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CRoutineCommChannel channel(RoutineKind::DigitalIo);
    enum class Answer
    {
        Hold, // answered just before the next request's answer
        Now,
        Never,
    };
    // Open (given up at once), close, open, close.
    const Answer script[] = {Answer::Hold, Answer::Now, Answer::Never, Answer::Now};
    // Counted on the routine's thread and compared only after the join, when no reply can still be
    // under way.
    std::atomic<int> taken{0};
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
    std::thread routine([&] {
        std::size_t k = 0;
        std::optional<MessageHeader> held;
        // Takes the header by value, so the type can be changed while the fields that identify the
        // request stay as they came.
        const auto reply = [&](MessageHeader header) {
            header.type = header.GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
            ++(channel.TakeConfirmation(header) ? taken : refused);
        };
        while (!stop)
        {
            auto record = channel.GetRoutineMessage();
            if (!record)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The script is followed by the order in which requests arrive: the first open is
            // held, the first close answered, the second open ignored, the second close answered.
            const Answer answer = k < std::size(script) ? script[k] : Answer::Now;
            ++k;
            if (answer == Answer::Hold)
                held = record->Header();
            if (answer != Answer::Now)
                continue;
            // The held open is confirmed before the close that followed it, which is the late
            // reply under test. The exchange empties the slot so that it is sent only once.
            if (held)
                reply(*std::exchange(held, std::nullopt));
            reply(record->Header());
        }
    });

    // Opened without waiting, since the confirmation is held until the close arrives and a waiting
    // open would time out.
    ASSERT_TRUE(channel.Open(0, false));
    // The late open confirmation comes while the close waits: it must not make the channel in use again.
    EXPECT_TRUE(channel.Close());
    EXPECT_TRUE(channel.IsAvailable());
    ASSERT_TRUE(channel.Open(0, false));
    // The open's confirmation never comes; the close's still completes the close.
    EXPECT_TRUE(channel.Close());
    EXPECT_TRUE(channel.IsAvailable());
    stop = true;
    routine.join();
    // The three are the held open and the two closes; the second open got no reply. The late open
    // counts as taken too: TakeConfirmation accepts it as a confirmation even though it no longer
    // changes the status.
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(RoutineCommChannelTest, RoutineRecordsOwnTheirPayloadCopies)
{
    CRoutineCommChannel channel(RoutineKind::Control);
    MessageHeader header = MessageHeader::Make(routine_msg::ModuleError);
    char text[] = "Too hot";
    // The length decides how many bytes are copied. It leaves out the terminating zero, so the
    // payload must be read with an explicit length, as at the end.
    header.length = 7;
    channel.RoutineSend(header, text, false);
    // Both texts have seven letters, so the new one just fits the eight bytes of the array.
    std::strcpy(text, "Changed");
    auto record = channel.GetMessage();
    ASSERT_TRUE(record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->GetPayload()), 7), "Too hot");
}

TEST(RoutineCommChannelTest, RoutineReceiveCopiesHeaderAndPayload)
{
    AppEnvironment env;
    CRoutineCommChannel channel(RoutineKind::Control);
    const std::int16_t lines[8] = {1, 2, 0, 1, 1, 1, 1, 2};
    // Eight 16-bit values make the 16 bytes that the received header must report.
    channel.Send(routine_msg::DigitalLineSettings, lines, sizeof lines);
    MessageHeader header;
    std::int16_t buffer[8] = {};
    ASSERT_TRUE(channel.RoutineReceive(header, buffer, sizeof buffer));
    EXPECT_EQ(header.type, routine_msg::DigitalLineSettings);
    EXPECT_EQ(header.length, 16);
    EXPECT_EQ(std::memcmp(buffer, lines, sizeof lines), 0);
    // With the queue empty the call returns false at once and leaves no entry in the error log, so
    // a routine may poll with it.
    EXPECT_FALSE(channel.RoutineReceive(header, buffer, sizeof buffer));
    EXPECT_FALSE(env.App().HasErrorLog());
}

TEST(RoutineCommChannelTest, MismatchedPayloadAndLengthAreInternalErrors)
{
    AppEnvironment env;
    CRoutineCommChannel channel(RoutineKind::Control);
    const char byte = 1;
    // A payload pointer with a length of 0 contradicts itself. That is logged, but the record is
    // still queued, with no payload, so the routine does not miss the command.
    channel.Send(routine_msg::StartRun, &byte, 0);
    EXPECT_TRUE(env.App().HasErrorLog());
    auto record = channel.GetRoutineMessage();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetLength(), 0);
}
} // namespace
