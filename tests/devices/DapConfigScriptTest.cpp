#include "devices/DapConfigScript.h"
#include "devices/DapRoutineParams.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

namespace
{
using kivex_test::AppEnvironment;

void Configure(const std::vector<CDapRoutineParams>& configs) { SaveDAPRoutineConfigs(configs); }

std::tm ExampleTime()
{
    std::tm t{};
    t.tm_year = 115;
    t.tm_mon = 2;
    t.tm_mday = 2;
    t.tm_wday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

std::string Crlf(const std::string& lines)
{
    std::string text;
    for (char c : lines)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

class DapConfigScriptTest : public ::testing::Test
{
protected:
    std::string Script(bool useDigExp = true)
    {
        EXPECT_TRUE(m_dap.BuildRoutineList());
        return BuildDapConfigScript(m_dap.GetRoutines(), useDigExp, ExampleTime());
    }

    AppEnvironment m_env;
    CVDAP m_dap{std::make_shared<FakeDapClient>()};
};

TEST_F(DapConfigScriptTest, ExampleConfigurationGivesTheGoldenScript)
{
    Configure({RoutineParams(3, 0, 0, 0), RoutineParams(4, 1, 0, 1), RoutineParams(5, 0, 1, 0)});
    const std::string golden = Crlf(R"(;=============================================================
; This file was automatically created from within Kivex on 
; Monday, March 02, 2015  14:05:09
;=============================================================

RESET

OPTIONS ERRORQ=OFF
OPTIONS OVERFLOWQ=OFF
OPTIONS UNDERFLOWQ=OFF
OPTIONS BUFFERING=OFF
OPTIONS SYSINECHO=OFF
OPTIONS SCHEDULING=FIXED

VARIABLE DAPTIME DOUBLE
VECTOR ANIN FLOAT =    (0,0,0,0,0,0,0,0,0,0)
VECTOR HUB_CHANNELS LONG = (0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)

ODEF MAIN_OUTPUT 1
  UPDATE BURST
  SET OP0 A0
  TIME 100
  OUTPUTWAIT 6
END

IDEF MAIN_INPUT
    CHANNELS 4
    SET IP0 B0
    SET IP1 S0
    SET IP2 B0
    SET IP3 D1
    TIME 3
END

; Set up digital expansion ports
OUTPORT 0..3 TYPE=0
; Set up analog expansion ports
OUTPORT 4..11 TYPE=1

PDEF MAIN_PROCESS
    HUB_ROUTINE(CP2IN,CP2OUT,HUB_CHANNELS,DAPTIME)
    DIGIO_ROUTINE(IP(0,2),HUB_CHANNELS,0,DAPTIME)
    DISCR_ROUTINE(IP1,CP4OUT,HUB_CHANNELS, 1)
    ANIN_ROUTINE(IP3,CP5OUT,HUB_CHANNELS,2,ANIN,DAPTIME)
    CTRL_ROUTINE(ANIN,DAPTIME,HUB_CHANNELS,3,OP0)
END
)");
    EXPECT_EQ(Script(), golden);

    const auto& routines = m_dap.GetRoutines();
    ASSERT_EQ(routines.size(), 4u);
    EXPECT_DOUBLE_EQ(routines[0]->m_record.sampleTime, 0.000006);
    EXPECT_DOUBLE_EQ(routines[1]->m_record.sampleTime, 0.000012);
    EXPECT_DOUBLE_EQ(routines[2]->m_record.sampleTime, 0.000012);
    EXPECT_EQ(routines[3]->m_record.outputUpdate, 100);
    EXPECT_EQ(routines[3]->m_record.routineId, 3);
    EXPECT_EQ(routines[2]->m_record.differential, 1);
}

TEST_F(DapConfigScriptTest, NoRoutinesGiveOneInputSlotAndTheDigitalRoutineOnIp0)
{
    const std::string script = Script(false);
    EXPECT_EQ(script.find("ODEF"), std::string::npos);
    EXPECT_NE(script.find("IDEF MAIN_INPUT\r\n    CHANNELS 1\r\n    SET IP0 B0\r\n    TIME 3\r\nEND\r\n\r\nPDEF"),
              std::string::npos);
    EXPECT_NE(script.find("HUB_ROUTINE(CP2IN,CP2OUT,HUB_CHANNELS,DAPTIME)\r\n"
                          "    DIGIO_ROUTINE(IP0,HUB_CHANNELS,0,DAPTIME)\r\nEND\r\n"),
              std::string::npos);
    EXPECT_EQ(m_dap.GetRoutines().size(), 1u);
}

TEST_F(DapConfigScriptTest, RoutineWiringEdgeCases)
{
    struct Case
    {
        std::vector<CDapRoutineParams> configs;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        // One input routine: the digital routine reads IP0 alone.
        {{RoutineParams(3, 2, 0, 0)},
         {"    SET IP0 B0\r\n    SET IP1 S2\r\n", "DIGIO_ROUTINE(IP0,", "DISCR_ROUTINE(IP1,CP4OUT,HUB_CHANNELS, 1)"},
         {}},
        // A discriminator without a channel is no input routine.
        {{RoutineParams(3, -1, 0, 0)}, {"CHANNELS 1\r\n", "DISCR_ROUTINE(IP0,CP4OUT,HUB_CHANNELS, 1)"}, {"SET IP1"}},
        // A control routine with a channel but no buffered output.
        {{RoutineParams(5, 1, 0, 0)}, {"CTRL_ROUTINE(ANIN,DAPTIME,HUB_CHANNELS,1)\r\n"}, {"ODEF", ",OP"}},
        // Three buffered control routines share the output update.
        {{RoutineParams(5, 0, 1, 0), RoutineParams(5, 1, 1, 0), RoutineParams(5, 2, 1, 0)},
         {"ODEF MAIN_OUTPUT 3\r\n", "  SET OP2 A2\r\n", "  TIME 33.3333\r\n", "HUB_CHANNELS,3,OP2)"},
         {}},
    };
    for (const Case& c : cases)
    {
        Configure(c.configs);
        const std::string script = Script();
        for (const std::string& text : c.present)
            EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
        for (const std::string& text : c.absent)
            EXPECT_EQ(script.find(text), std::string::npos) << text << "\n" << script;
    }
}

TEST_F(DapConfigScriptTest, RoutineListGivesChannelsAndOfferedChannels)
{
    Configure({RoutineParams(3, -1, 0, 0), RoutineParams(4, 0, 0, 0), RoutineParams(5, 1, 0, 0)});
    ASSERT_TRUE(m_dap.BuildRoutineList());
    const auto& routines = m_dap.GetRoutines();
    EXPECT_EQ(routines[1]->m_record.sampleTime, -1.0);
    EXPECT_EQ(routines[3]->m_record.outputUpdate, -1);
    EXPECT_EQ(routines[3]->m_channel->GetName(), "Control Routine(Analog Output 2)");
    EXPECT_EQ(routines[0]->m_channel->GetKind(), RoutineKind::DigitalIo);

    std::vector<std::string> offered;
    for (const auto& info : m_dap.GetChannelInfos())
        offered.push_back(info.GetName());
    const std::vector<std::string> expected = {
        "Analog Input 1",   "Digital Output 1",           "Digital Output 2", "Digital Output 3",
        "Digital Output 4", "Digital Output 5",           "Digital Output 6", "Digital Output 7",
        "Digital Output 8", "Analog Output 1 (buffered)", "Analog Output 2",  "Null Channel"};
    EXPECT_EQ(offered, expected);
    // A rebuilt list starts over instead of adding to the last one.
    ASSERT_TRUE(m_dap.BuildRoutineList());
    EXPECT_EQ(m_dap.GetChannelInfos().size(), expected.size());
    EXPECT_EQ(m_dap.GetRoutineChannels().size(), 4u);
}

TEST_F(DapConfigScriptTest, MoreRoutinesThanTheHubServesAreRefused)
{
    platform::MessageBoxResponder boxes;
    Configure(std::vector<CDapRoutineParams>(19, RoutineParams(4, 0, 0, 0)));
    EXPECT_TRUE(m_dap.BuildRoutineList());
    Configure(std::vector<CDapRoutineParams>(20, RoutineParams(4, 0, 0, 0)));
    EXPECT_FALSE(m_dap.BuildRoutineList());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("20 DAP routines"), std::string::npos);
}

TEST(DapRoutineParamsTest, DescriptionsAndSettingsRoundTrip)
{
    AppEnvironment env;
    const std::pair<CDapRoutineParams, const char*> cases[] = {
        {RoutineParams(3, 2, 0, 1), "Discriminator Routine on differential input 3 (pins S4 and S5)"},
        {RoutineParams(4, 0, 0, 0), "Analog Input Routine on single-ended input 1 (pin S0)"},
        {RoutineParams(5, 1, 1, 0), "Control Routine using analog output 2 (buffered)"},
        {RoutineParams(5, -1, 1, 0), "Control Routine"},
    };
    std::vector<CDapRoutineParams> list;
    for (const auto& [params, text] : cases)
    {
        EXPECT_EQ(params.GetDescription(), text);
        list.push_back(params);
    }
    EXPECT_FALSE(env.App().HasErrorLog());
    EXPECT_EQ(RoutineParams(7, 0, 0, 0).GetDescription(), "");
    EXPECT_TRUE(env.App().HasErrorLog());

    SaveDAPRoutineConfigs(list);
    std::vector<CDapRoutineParams> loaded = {RoutineParams(1, 1, 1, 1)};
    LoadDAPRoutineConfigs(loaded);
    EXPECT_EQ(loaded, list);
    EXPECT_EQ(env.App().GetSettingInt("GENERAL", "RC_ChanNum2", 9), 1);
}
} // namespace
