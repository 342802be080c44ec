#include "devices/DapPipe.h"
#include "devices/RoutineMessages.h"

#include "FakeDapClient.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using kivex_test::AppEnvironment;

class DapPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_out.Create("Cp2In", ""));
        ASSERT_TRUE(m_out.Open(dap_access::Write));
        ASSERT_TRUE(m_in.Create("Cp4Out", "[maxsize=10000]"));
        ASSERT_TRUE(m_in.Open(dap_access::Read));
    }

    AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
    std::shared_ptr<FakeDapClient> m_board = std::make_shared<FakeDapClient>();
    CDapPipe m_out{m_board};
    CDapPipe m_in{m_board};
};

TEST_F(DapPipeTest, RecordsTravelAsHeaderAndPayloadBackToBack)
{
    m_board->PushRecord("Cp4Out", MessageHeader::Make(routine_msg::SecondCursorLevel, 1));
    MessageHeader header = MessageHeader::Make(routine_msg::ModuleError, 1);
    header.length = 5;
    m_board->PushRecord("Cp4Out", header, "abcde");
    EXPECT_EQ(m_in.Available(), 56 + 61);

    CMessagePair record;
    EXPECT_EQ(m_in.ReadMessage(record), 56);
    EXPECT_EQ(record.GetType(), routine_msg::SecondCursorLevel);
    EXPECT_EQ(record.GetLength(), 0);
    EXPECT_EQ(m_in.ReadMessage(record), 61);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.GetPayload()), 5), "abcde");
    EXPECT_EQ(m_in.ReadMessage(record), 0);

    MessageHeader out = MessageHeader::Make(routine_msg::StimConfig, 2);
    out.length = 3;
    EXPECT_TRUE(m_out.WriteMessage(CMessagePair(out, "xyz")));
    ASSERT_EQ(m_board->Received().size(), 1u);
    EXPECT_EQ(m_board->Received()[0]->GetLength(), 3);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(DapPipeTest, RecordThatDoesNotFitIsRefusedWhole)
{
    m_board->outputSpace = 80;
    MessageHeader header = MessageHeader::Make(routine_msg::StimConfig, 2);
    header.length = 30;
    std::vector<std::uint8_t> payload(30, 1);
    EXPECT_FALSE(m_out.WriteMessage(CMessagePair(header, payload.data())));
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{"Error: DAP memory full. Unable to send message to: Cp2In\nDAP Message: "});
    EXPECT_TRUE(m_board->Received().empty());
}

TEST(DapPipeStateTest, NeverOpenedPipeHasNothingAndFlushes)
{
    AppEnvironment env;
    CDapPipe pipe(std::make_shared<FakeDapClient>());
    EXPECT_EQ(pipe.GetHandle(), CDapPipe::kNeverCreated);
    EXPECT_EQ(pipe.Available(), 0);
    EXPECT_TRUE(pipe.Flush());
    EXPECT_EQ(pipe.PutLine("START"), 0);
    EXPECT_FALSE(env.App().HasErrorLog());
}

TEST_F(DapPipeTest, MisuseIsAnInternalErrorAndCreatingTwiceStillCreates)
{
    EXPECT_TRUE(m_in.Create("Cp4Out", "[maxsize=10000]"));
    EXPECT_TRUE(m_env.App().HasErrorLog());
}
} // namespace
