// The PeakTech 1885 supply's host device and serial pipe, talking to the simulated supply on a pseudo-terminal.
#include "devices/PeakTech1885.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/serial/PeakTechPeer.h"

#include <gtest/gtest.h>

namespace
{
namespace msg = routine_msg;
using kivex_test::AppEnvironment;
using kivex_test::ScopedEnv;
using kivex_test::WaitFor;
using serialsim::PeerMode;

// Each test gets its own simulated supply and has COM1 pointed at that supply's pseudo-terminal,
// so a CPeakTech1885 started in the test talks to the peer, whose list of received commands the
// test then reads.
class PeakTechTest : public ::testing::Test
{
protected:
    PeakTechTest() : port("KIVEX_SERIAL_COM1", peer.GetPath()) {}
    // Starts the supply and opens its control routine's channel as a window does; null when either fails.
    static CRoutineCommChannel* OpenControl(CPeakTech1885& supply)
    {
        if (!supply.Start())
            return nullptr;
        CRoutineCommChannel* control = supply.FindRoutineChannelByKind(RoutineKind::Control);
        // The open does not wait for the routine's confirmation. Records sent afterwards queue
        // behind the open request, so callers may go on at once.
        return control && control->Open(0, false) ? control : nullptr;
    }
    // The supply's configuration: 0 to 30 V, at rest at 0 V.
    static STIM_CONFIG_TAG SupplyConfig()
    {
        STIM_CONFIG_TAG config = TestConfig(4);
        config.stimoff = 0.0;
        config.maxVolts = 30.0;
        config.minVolts = 0.0;
        return config;
    }
    // Compares from the last command backwards, so the start-up exchange and earlier values do not
    // matter. The size check has to come first: std::equal is given no end for the commands and
    // would run past their start if the tail were longer.
    bool CommandsEndWith(const std::vector<std::string>& tail) const
    {
        const auto commands = peer.Commands();
        return commands.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), commands.rbegin());
    }

    AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    serialsim::CPeakTechPeer peer;
    // Declared after peer because members are initialised in declaration order and this one needs
    // the peer's path. It also goes first on destruction, while the peer still exists.
    ScopedEnv port;
};

TEST_F(PeakTechTest, StartsOnTheConfiguredPortOnce)
{
    ASSERT_TRUE(peer.IsReady());
    CPeakTech1885 supply;
    ASSERT_TRUE(supply.Start());
    // A start makes one exchange with the supply, SESS then ENDS. The count of two further down
    // relies on this.
    EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"SESS", "ENDS"}));
    EXPECT_EQ(supply.GetComPort(), 1);
    EXPECT_EQ(supply.GetRoutineChannels().size(), 2u);
    EXPECT_TRUE(supply.Stop());
    ASSERT_TRUE(supply.Start());
    EXPECT_EQ(supply.GetRoutineChannels().size(), 2u);
    EXPECT_EQ(peer.Commands().size(), 2u); // the port stayed open
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PeakTechTest, PortSettingPicksTheDeviceFile)
{
    // The setting counts from zero and the port from one, so 2 means COM3. COM1 still leads to the
    // same peer, so it is GetComPort that tells which one was picked.
    env.App().WriteSettingInt("GENERAL", "PTComPort", 2);
    ScopedEnv third("KIVEX_SERIAL_COM3", peer.GetPath());
    CPeakTech1885 supply;
    ASSERT_TRUE(supply.Start());
    EXPECT_EQ(supply.GetComPort(), 3);
}

TEST_F(PeakTechTest, MissingDeviceFileAndSilentSupplyAreReported)
{
    {
        // Hides the fixture's COM1 for this block only. The second half needs the working path
        // back, because there the port must open and only the answer be missing.
        ScopedEnv missing("KIVEX_SERIAL_COM1", env.Dir() / "no-such-port");
        CPeakTech1885 supply;
        EXPECT_FALSE(supply.Start());
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Texts()[0],
                  "Unable to open COM port 1. " + (env.Dir() / "no-such-port") + ": No such file or directory");
    }
    boxes.Clear();
    peer.SetMode(PeerMode::Silent);
    CPeakTech1885 supply;
    EXPECT_FALSE(supply.Start());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Communication error with PeakTech 1885 on COM port 1"});
}

TEST_F(PeakTechTest, ValuesAreSentInTenthsOfAVolt)
{
    CPeakTech1885 supply;
    ASSERT_TRUE(supply.Start());
    // 2.34 V is 23.4 tenths and goes out as VOLT00023. A result of zero or more means success, -1
    // failure.
    EXPECT_GE(supply.SetOutputValue(2.34, false), 0.0);
    EXPECT_TRUE(CommandsEndWith({"VOLT00023"}));
    const std::size_t sent = peer.Commands().size();
    // A change of 0.00005 V is too small to be sent, unless the second argument forces it as in
    // the next call.
    supply.SetOutputValue(2.34005, false);
    EXPECT_EQ(peer.Commands().size(), sent);
    supply.SetOutputValue(2.34005, true);
    EXPECT_EQ(peer.Commands().size(), sent + 1);
    // A negative value is not refused but sent as 0 V, whereas 100 V below is refused and leaves
    // this VOLT00000 as the last command.
    supply.SetOutputValue(-3.0, false);
    EXPECT_TRUE(CommandsEndWith({"VOLT00000"}));
    EXPECT_EQ(supply.SetOutputValue(100.0, false), -1.0);
    EXPECT_TRUE(CommandsEndWith({"VOLT00000"}));
    EXPECT_EQ(services.Log().back(), "PeakTech 1885: Error: Unable to send new value to the stimulator");
    double volts = 0.0;
    // The leading digits 0123 are read as 1.23 V.
    peer.SetReadback("012300451");
    ASSERT_TRUE(supply.ReadValue(&volts, true));
    EXPECT_DOUBLE_EQ(volts, 1.23);
    // The C library's number parsing would accept the start of the last three texts, so a plain
    // conversion is not enough to reject them. The variable is set again in each round to show
    // that a failed read leaves it alone.
    for (const char* wrong : {"xyz", "nan", "inf0", "-1e3"})
    {
        volts = 1.23;
        peer.SetReadback(wrong);
        EXPECT_FALSE(supply.ReadValue(&volts, true)) << wrong;
        EXPECT_EQ(volts, 1.23) << wrong;
        EXPECT_EQ(services.Log().back(),
                  std::string("PeakTech 1885: Error converting text \"") + wrong + "\" received from device");
    }
}

TEST_F(PeakTechTest, SplitRepliesAreJoined)
{
    peer.SetMode(PeerMode::Split);
    CPeakTech1885 supply;
    ASSERT_TRUE(supply.Start());
    std::string reply;
    EXPECT_TRUE(supply.Command("GETD00", reply, 2.0));
    EXPECT_EQ(reply, "012300451");
}

// Each misbehaviour ends the exchange within its deadline, with the supply's failure.
TEST_F(PeakTechTest, FailureModesEndWithinTheDeadline)
{
    CPeakTech1885 supply;
    ASSERT_TRUE(supply.Start());
    // The modes share one supply, so HangUp has to come last: after it the port keeps failing,
    // which the check below the loop relies on.
    for (PeerMode mode : {PeerMode::Silent, PeerMode::NoOk, PeerMode::Garbage, PeerMode::Chatter, PeerMode::HangUp})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        peer.SetMode(mode);
        std::string reply;
        const double start = env.App().GetAbsoluteTime();
        EXPECT_FALSE(supply.Command("VOLT00010", reply, 0.5));
        if (kivex_test::kTimeBoundsHold)
        {
            EXPECT_LT(env.App().GetAbsoluteTime() - start, 5.0); // ten times the command's time-out
        }
    }
    // After the hang-up the port reports failure at once, also as a line.
    EXPECT_EQ(supply.SetOutputValue(1.0, true), -1.0);
}

TEST(SerialCommPipeTest, ClosedPipeHasNoLine)
{
    CSerialCommPipe pipe;
    std::string line;
    // GetLine returns true even on a pipe that was never opened, so callers cannot take true as a
    // sign that the port works.
    EXPECT_TRUE(pipe.GetLine(line, 0.01));
    EXPECT_FALSE(pipe.Write("x")); // writes nothing, reports nothing
}

TEST_F(PeakTechTest, RunnerPlateauSetsTheSupplyThenStimoff)
{
    CPeakTech1885 supply;
    CRoutineCommChannel* control = OpenControl(supply);
    ASSERT_NE(control, nullptr);
    WindowSide runner(*control);
    runner.Connect(SupplyConfig());
    runner.SendBlock({Trial(ModuleType::Plateau, 1.0, {2.0})});
    runner.Command(msg::StartRun);
    // Records from the routine are counted only once Drain has fetched them, so the condition has
    // to drain on each try.
    ASSERT_TRUE(WaitFor([&] {
        runner.Drain();
        return runner.Count(msg::RunStopped) == 1;
    }));
    EXPECT_TRUE(CommandsEndWith({"VOLT00020", "VOLT00000"}));
    // 52 mid-plateau returns the supply to stimoff.
    runner.SendBlock({Trial(ModuleType::Plateau, 10.0, {5.0})});
    runner.Command(msg::StartRun);
    // The stop must fall inside the ten-second plateau, so the test first waits until the supply
    // has been sent the 5 V.
    ASSERT_TRUE(WaitFor([&] { return CommandsEndWith({"VOLT00050"}); }));
    runner.Command(msg::StopRun);
    ASSERT_TRUE(WaitFor([&] { return CommandsEndWith({"VOLT00050", "VOLT00000"}); }));
    EXPECT_TRUE(supply.Stop());
}
} // namespace

namespace
{
// The supply stops answering (its cable pulled, its port gone) before and during a run: the run stops at the first
// value it cannot set, and says so once, whatever the stop then fails to set.
TEST_F(PeakTechTest, ARunThatCannotSetTheSupplySaysSoOnceAndStops)
{
    for (const bool during : {false, true})
    {
        SCOPED_TRACE(during ? "the supply goes during the run" : "the supply is gone at the start");
        // A peer that has hung up is of no use to the next pass, so each pass has its own, and its
        // path covers the fixture's COM1 meanwhile.
        serialsim::CPeakTechPeer own;
        ScopedEnv ownPort("KIVEX_SERIAL_COM1", own.GetPath());
        CPeakTech1885 supply;
        CRoutineCommChannel* control = OpenControl(supply);
        ASSERT_NE(control, nullptr);
        WindowSide runner(*control);
        runner.Connect(SupplyConfig());
        // In the second pass the 2 V can still be set. The change to 3 V after half a second is
        // then the value that fails.
        runner.SendBlock({Trial(ModuleType::Plateau, 0.5, {2.0}), Trial(ModuleType::Plateau, 30.0, {3.0})});
        if (!during)
            own.SetMode(PeerMode::HangUp);
        runner.Command(msg::StartRun);
        if (during)
        {
            // SESS and ENDS are the first two commands, so a third shows that a value has reached
            // the supply.
            ASSERT_TRUE(WaitFor([&] { return own.Commands().size() > 2; }));
            own.SetMode(PeerMode::HangUp);
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                runner.Drain();
                return runner.Count(msg::RunStopped) == 1;
            },
            std::chrono::seconds(60)));
        // The device tells it, after the stop's own try to set the rest: one box, which nobody waits for.
        ASSERT_TRUE(WaitFor([&] { return boxes.Count() >= 1; }));
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{
                      "PeakTech 1885 Error: the supply on COM port 1 did not take a new value. The "
                      "stimulus was stopped.\nThe output could not be set to rest: check the stimulator."});
        // Drained once more after the box has appeared, so a module error sent late would still be
        // counted. The failure is to be told by the device alone.
        runner.Drain();
        EXPECT_EQ(runner.Count(msg::ModuleError), 0);
        EXPECT_TRUE(supply.Stop());
        // The boxes are shared by both passes, and the next one again expects exactly one text.
        boxes.Clear();
    }
}
} // namespace
