// Trial blocks play as written on the simulated NI box and on the simulated DAP board, buffered or a value at a
// time: repeating blocks that hold modules a buffer cannot (Wait, StimOff, DTI, TriggerOut), a TriggerOut that
// holds the next module until its last firing, an Idle whose line is also a Shutdown or pause line, blocks whose
// rounds take no time and modules of the longest duration.
#include "OutputRigs.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
namespace rmsg = routine_msg;

constexpr double kRest = 0.25; // the stimoff value of these runs

bool IsType(const TRIAL_TAG& record, ModuleType type) { return record.moduleType == static_cast<std::int16_t>(type); }

// Every rig these tests run on: the NI box and the DAP board, buffered and a value at a time.
struct RigKind
{
    bool niBox;
    bool buffered;
    std::string Name() const
    {
        return std::string(niBox ? "NI box" : "DAP board") + (buffered ? ", buffered" : ", single values");
    }
};
const RigKind kRigKinds[] = {{true, true}, {true, false}, {false, true}, {false, false}};

class StimulatorBlocksTest : public ::testing::Test
{
protected:
    // A fresh connected rig of the kind; null (with a failure) when its device did not start.
    std::unique_ptr<OutputRig> MakeRig(const RigKind& kind)
    {
        std::unique_ptr<OutputRig> rig = MakeOutputRig(kind.niBox, services);
        EXPECT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
        if (!rig)
            return rig;
        STIM_CONFIG_TAG config = TestConfig(kind.niBox ? 2 : 1);
        config.bufferedOut = kind.buffered ? 1 : 0;
        config.controlRate = 1.0 / kRigPeriod;
        config.stimoff = kRest;
        rig->Runner().Connect(config);
        rig->Pass(kRigPeriod);
        return rig;
    }

    // Sends the block and starts the run; false when it did not start within a second.
    static bool Start(OutputRig& rig, const std::vector<TRIAL_TAG>& block, bool repeat)
    {
        WindowSide& runner = rig.Runner();
        runner.SendBlock(block, repeat);
        runner.Command(rmsg::StartRun);
        runner.received.clear();
        return kivex_test::WaitFor([&] {
            rig.Pass(kRigPeriod);
            return runner.Count(rmsg::ModuleStarted) >= 1;
        });
    }

    // Lets the time pass on the device's clock (the NI box's clock also moves on while a buffer starts).
    static void PassUntil(OutputRig& rig, double time)
    {
        while (rig.Now() < time - 1e-9)
            rig.Pass(kRigPeriod);
    }

    // The times before `until` at which the routine reported the module of the index as started.
    static std::vector<double> Starts(const WindowSide& runner, int index, double until = 1e300)
    {
        std::vector<double> times;
        for (const WindowSide::Received& r : runner.received)
            if (r.type == rmsg::ModuleStarted && r.slot16 == index && r.time < until)
                times.push_back(r.time);
        return times;
    }

    // Stops the run; every report the routine sent before it has come in once the end of the run is reported.
    static void StopAndRest(OutputRig& rig)
    {
        rig.Runner().Command(rmsg::StopRun);
        ASSERT_TRUE(kivex_test::WaitFor([&] {
            rig.Pass(kRigPeriod);
            return rig.Runner().Count(rmsg::RunStopped) >= 1;
        }));
        EXPECT_NEAR(rig.VoltsAt(rig.Now()), kRest, 1e-9);
    }

    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
};

// What one module of a block puts out: a level, or the value before it.
struct Piece
{
    TRIAL_TAG record;
    double volts; // NaN: holds the value before it
};

Piece Level(double seconds, double volts) { return {Trial(ModuleType::Plateau, seconds, {volts}), volts}; }
Piece Holding(ModuleType type, double seconds, std::vector<double> params = {})
{
    return {Trial(type, seconds, std::move(params)), std::nan("")};
}

// Round after round, the output is what the block says: each module of each round, from the start the routine
// reported for it to the next one's, checked every 0.1 ms but for a control period at either end, where a value
// put out on the control grid may change. A module that a buffer plays anew begins when that buffer starts, a few
// milliseconds late on the NI box (more on a busy computer).
void ExpectRoundsAsWritten(OutputRig& rig, const std::vector<Piece>& block, double until)
{
    const WindowSide& runner = rig.Runner();
    std::vector<double> starts; // of every module, in order
    for (const WindowSide::Received& r : runner.received)
        if (r.type == rmsg::ModuleStarted && r.time < until)
            starts.push_back(r.time);
    double round = 0.0;
    for (const Piece& piece : block)
        round += piece.record.duration;
    const std::size_t rounds = starts.size() / block.size();
    EXPECT_GE(rounds, 9u);
    EXPECT_LE(rounds, 11u);
    double volts = 0.0; // the blocks here end on a level of 0 V
    for (std::size_t r = 0; r + 1 < rounds; ++r)
    {
        const double roundStart = starts[r * block.size()];
        const double next = starts[(r + 1) * block.size()];
        EXPECT_GT(next - roundStart, round - 2.5 * kRigPeriod) << "round " << r;
        EXPECT_LT(next - roundStart, 2.0 * round) << "round " << r;
        for (std::size_t i = 0; i < block.size(); ++i)
        {
            const double from = starts[r * block.size() + i];
            const double to = starts[r * block.size() + i + 1];
            if (!std::isnan(block[i].volts))
                volts = block[i].volts;
            else if (IsType(block[i].record, ModuleType::StimOff))
                volts = kRest;
            for (double t = from + 1.2 * kRigPeriod; t < to - 1.2 * kRigPeriod; t += 0.0001)
                ASSERT_NEAR(rig.VoltsAt(t), volts, 0.005)
                    << "round " << r << ", module " << i << ", " << (t - from) * 1000.0 << " ms into it";
        }
    }
}

TEST_F(StimulatorBlocksTest, RepeatingBlocksWithModulesNoBufferHoldsPlayAsWrittenRoundAfterRound)
{
    const struct
    {
        const char* name;
        std::vector<Piece> block;
    } blocks[] = {
        {"a Wait", {Level(0.002, 3.0), Level(0.048, 0.0), Holding(ModuleType::Wait, 0.05)}},
        {"a StimOff", {Level(0.002, 3.0), Level(0.048, 0.0), Holding(ModuleType::StimOff, 0.05)}},
        {"a DTI", {Level(0.002, 3.0), Level(0.048, 0.0), Holding(ModuleType::DTI, 0.0)}},
        {"a TriggerOut without later firings",
         {Level(0.002, 3.0), Level(0.048, 0.0), Holding(ModuleType::TriggerOut, 0.0, {2.0, -1.0})}},
        {"a TriggerOut firing after 20 ms",
         {Level(0.002, 3.0), Level(0.048, 0.0), Holding(ModuleType::TriggerOut, 0.02, {2.0, 20.0, -1.0})}},
        {"a Wait between levels", {Level(0.003, 3.0), Holding(ModuleType::Wait, 0.076), Level(0.058, 0.0)}},
        {"a TTL first, as a pulse train starts",
         {Holding(ModuleType::TTL, 0.0, {0.0, 0.0}), Level(0.002, 3.0), Level(0.048, 0.0)}},
    };
    for (const RigKind& kind : kRigKinds)
        for (const auto& b : blocks)
        {
            SCOPED_TRACE(kind.Name() + ", " + b.name);
            const std::unique_ptr<OutputRig> rig = MakeRig(kind);
            ASSERT_TRUE(rig);
            std::vector<TRIAL_TAG> records;
            double round = 0.0;
            for (const Piece& piece : b.block)
            {
                records.push_back(piece.record);
                round += piece.record.duration;
            }
            ASSERT_TRUE(Start(*rig, records, true));
            const double started = rig->Now();
            PassUntil(*rig, started + 10.5 * round);
            // Stimulus off rests the output within a control period whatever the block holds, and it stays.
            rig->Runner().Command(rmsg::StimulusOff);
            const double commanded = rig->Now();
            PassUntil(*rig, commanded + 0.3);
            EXPECT_LT(rig->LargestDeviation(commanded + kRigPeriod, rig->Now(), kRest), 0.005);
            StopAndRest(*rig);
            ExpectRoundsAsWritten(*rig, b.block, commanded - round);
        }
    EXPECT_TRUE(boxes.Texts().empty());
}

// The line an Idle waits for is also the line of a Shutdown or pause action: the action comes first, the Idle
// goes on, and the module after it does not play.
TEST_F(StimulatorBlocksTest, AnIdleLinesShutdownOrPauseActionComesFirst)
{
    constexpr int kLine = 3;
    for (const RigKind& kind : kRigKinds)
        for (const int action : {7, 4})
        {
            SCOPED_TRACE(kind.Name() + (action == 7 ? ", Shutdown" : ", pause"));
            const std::unique_ptr<OutputRig> rig = MakeRig(kind);
            ASSERT_TRUE(rig);
            WindowSide& runner = rig->Runner();
            runner.Command(rmsg::TriggerAction, kLine, action);
            ASSERT_TRUE(Start(*rig,
                              {Trial(ModuleType::Plateau, 0.05, {1.0}), Trial(ModuleType::Idle, 0.0, {kLine}),
                               Trial(ModuleType::Plateau, 1.0, {2.0})},
                              false));
            rig->Pass(0.1);
            const double before = rig->VoltsAt(rig->Now());
            ASSERT_NEAR(before, 1.0, 0.005);
            rig->FireLine(kLine);
            const double fired = rig->Now();
            rig->Pass(0.6);
            const double expected = action == 7 ? kRest : before;
            EXPECT_LT(rig->LargestDeviation(fired + kRigPeriod, rig->Now(), expected), 0.005);
            EXPECT_TRUE(Starts(runner, 2).empty()) << "the Plateau after the Idle started";
            StopAndRest(*rig);
        }
}

// The module after a TriggerOut starts at the TriggerOut's last firing; meanwhile the routine goes on stepping
// and a stop is answered at once.
TEST_F(StimulatorBlocksTest, ATriggerOutHoldsTheNextModuleUntilItsLastFiring)
{
    for (const RigKind& kind : kRigKinds)
        for (const bool stopDuringIt : {false, true})
        {
            SCOPED_TRACE(kind.Name() + (stopDuringIt ? ", stopped during the TriggerOut" : ""));
            const std::unique_ptr<OutputRig> rig = MakeRig(kind);
            ASSERT_TRUE(rig);
            WindowSide& runner = rig->Runner();
            ASSERT_TRUE(Start(*rig,
                              {Trial(ModuleType::Plateau, 0.02, {1.0}),
                               Trial(ModuleType::TriggerOut, 0.1, {2.0, 50.0, 100.0, -1.0}),
                               Trial(ModuleType::Plateau, 0.5, {2.0})},
                              false));
            rig->Pass(0.05);
            if (stopDuringIt)
            {
                const double stopped = rig->Now();
                runner.Command(rmsg::StopRun);
                rig->Pass(kRigPeriod);
                EXPECT_TRUE(kivex_test::WaitFor([&] {
                    runner.Drain();
                    return runner.Count(rmsg::RunStopped) == 1;
                }));
                rig->Pass(0.2);
                EXPECT_LT(rig->LargestDeviation(stopped + kRigPeriod, rig->Now(), kRest), 0.005);
                continue;
            }
            rig->Pass(0.2);
            StopAndRest(*rig);
            const std::vector<double> triggerOut = Starts(runner, 1);
            const std::vector<double> plateau = Starts(runner, 2);
            ASSERT_EQ(triggerOut.size(), 1u);
            ASSERT_EQ(plateau.size(), 1u);
            // Not before the last firing; a buffer starts a little later on the NI box.
            EXPECT_GT(plateau[0] - triggerOut[0], 0.1 - 1.5 * kRigPeriod);
            EXPECT_LT(plateau[0] - triggerOut[0], 0.15);
            // The output holds the level before the TriggerOut until the Plateau starts.
            EXPECT_LT(rig->LargestDeviation(triggerOut[0] + 2 * kRigPeriod, plateau[0] - kRigPeriod, 1.0), 0.005);
            EXPECT_NEAR(rig->VoltsAt(plateau[0] + 2 * kRigPeriod), 2.0, 0.005);
        }
}

// A repeating block whose rounds take no time runs at most once per control period: the routine goes on
// stepping and a stop ends the run.
TEST_F(StimulatorBlocksTest, ABlockOfRoundsThatTakeNoTimeRunsOncePerControlPeriod)
{
    const struct
    {
        const char* name;
        std::vector<TRIAL_TAG> block;
    } blocks[] = {
        {"a TriggerOut", {Trial(ModuleType::TriggerOut, 0.0, {2.0, -1.0})}},
        {"two TTLs", {Trial(ModuleType::TTL, 0.0, {1.0, 1.0}), Trial(ModuleType::TTL, 0.0, {1.0, 0.0})}},
        {"a DTI", {Trial(ModuleType::DTI, 0.0)}},
        {"a Plateau of no duration", {Trial(ModuleType::Plateau, 0.0, {1.0})}},
    };
    for (const RigKind& kind : kRigKinds)
        for (const auto& b : blocks)
        {
            SCOPED_TRACE(kind.Name() + ", " + b.name);
            const std::unique_ptr<OutputRig> rig = MakeRig(kind);
            ASSERT_TRUE(rig);
            ASSERT_TRUE(Start(*rig, b.block, true));
            const double started = rig->Now();
            PassUntil(*rig, started + 0.1);
            StopAndRest(*rig);
            const std::size_t rounds = Starts(rig->Runner(), 0, started + 0.1).size();
            // About one a control period (1 ms); a busy machine's late steps may bunch a few. Before, such a block
            // looped without end inside one step.
            EXPECT_GE(rounds, 50u);
            EXPECT_LE(rounds, 120u);
        }
}

// Modules up to the longest duration play, and a stop rests them; a block holding a longer one is refused,
// and the routine goes on.
TEST_F(StimulatorBlocksTest, TheLongestModulePlaysAndALongerOneIsRefused)
{
    for (const RigKind& kind : kRigKinds)
    {
        SCOPED_TRACE(kind.Name());
        const std::unique_ptr<OutputRig> rig = MakeRig(kind);
        ASSERT_TRUE(rig);
        WindowSide& runner = rig->Runner();
        ASSERT_TRUE(Start(*rig,
                          {Trial(ModuleType::Plateau, kMaxModuleDuration, {2.0}),
                           Trial(ModuleType::Sine, kMaxModuleDuration, {10.0, 1.0, 1.0})},
                          false));
        rig->Pass(0.1);
        EXPECT_NEAR(rig->VoltsAt(rig->Now()), 2.0, 0.005);
        StopAndRest(*rig);

        runner.received.clear();
        runner.SendBlock({Trial(ModuleType::Plateau, 1e16, {2.0})});
        runner.Command(rmsg::StartRun);
        rig->Pass(0.05);
        EXPECT_EQ(runner.Count(rmsg::ModuleStarted), 0);
        EXPECT_NEAR(rig->VoltsAt(rig->Now()), kRest, 1e-9);
    }
}
} // namespace
