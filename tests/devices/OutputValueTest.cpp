// Nothing but finite values within the user's limits reaches an output, whatever the trial records hold: seeded
// random blocks with non-finite and huge values, run by the host-run routine on a recording device, and the
// devices' own last check.
#include "devices/NIUSBStimulator.h"
#include "devices/StimulatorCtrl.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
namespace msg = routine_msg;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mostly ordinary numbers, now and then one that no dialog would let through.
double RandomValue(std::mt19937& random)
{
    static const double kWild[] = {kNaN, kInf, -kInf, 1e300, -1e300, 1e9, -1e9};
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
        return kWild[std::uniform_int_distribution<std::size_t>(0, std::size(kWild) - 1)(random)];
    return std::uniform_real_distribution<double>(-20.0, 20.0)(random);
}

std::vector<TRIAL_TAG> RandomBlock(std::mt19937& random)
{
    static const ModuleType kTypes[] = {ModuleType::Plateau, ModuleType::Dramp, ModuleType::SRamp, ModuleType::Sine,
                                        ModuleType::StimOff};
    std::vector<TRIAL_TAG> block;
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i)
    {
        const ModuleType type = kTypes[std::uniform_int_distribution<std::size_t>(0, std::size(kTypes) - 1)(random)];
        double duration = std::uniform_real_distribution<double>(0.005, 0.2)(random);
        if (std::uniform_int_distribution<int>(0, 14)(random) == 0)
            duration = RandomValue(random);
        block.push_back(Trial(type, duration, {RandomValue(random), RandomValue(random), RandomValue(random)}));
    }
    return block;
}

struct Outcome
{
    std::vector<double> volts; // every stimulus value the device was given
    bool refused = false;      // the routine said it refused a value
    bool stopped = false;
    double lastVolts = 0.0;
};

Outcome RunBlock(const std::vector<TRIAL_TAG>& block, const STIM_CONFIG_TAG& config)
{
    auto clock = std::make_shared<ManualRoutineClock>();
    RecordingDevice device(clock, static_cast<HostDeviceType>(config.hostDeviceType));
    CRoutineCommChannel channel(RoutineKind::Control);
    WindowSide window(channel);
    RoutineServices services{clock, [](const std::string&) {}, [](int) {}};
    CStimulatorCtrl ctrl(device, channel, nullptr, 0, services);
    window.Connect(config);
    window.SendBlock(block);
    window.Command(msg::StartRun);
    // A second of the run at most, then a stop.
    for (int step = 0; step < 1000 && window.Count(msg::RunStopped) == 0; ++step)
    {
        clock->Set(step * 0.001);
        ctrl.Step();
        window.Drain();
    }
    window.Command(msg::StopRun);
    ctrl.Step();
    window.Drain();
    Outcome outcome;
    for (const OutputWrite& write : device.writes)
        outcome.volts.push_back(write.volts);
    const std::size_t stride = config.hostDeviceType == 2 ? 2 : 1; // the NI box's stimulus is output 0
    for (const std::vector<double>& buffer : device.buffers)
        for (std::size_t k = 0; k < buffer.size(); k += stride)
            outcome.volts.push_back(buffer[k]);
    for (const WindowSide::Received& record : window.received)
        outcome.refused = outcome.refused || (record.type == msg::ModuleError &&
                                              record.text.find("not a finite number") != std::string::npos);
    outcome.stopped = window.Count(msg::RunStopped) > 0;
    outcome.lastVolts = device.LastVolts();
    return outcome;
}

TEST(OutputValueTest, RandomBlocksPutOutOnlyFiniteValuesWithinTheLimits)
{
    std::mt19937 random(20261216);
    int refusals = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const std::vector<TRIAL_TAG> block = RandomBlock(random);
        STIM_CONFIG_TAG config = TestConfig(trial % 2 == 0 ? 2 : 4);
        config.bufferedOut = trial % 4 == 0 ? 1 : 0;
        config.controlRate = 1000.0;
        config.minVolts = -2.0;
        config.maxVolts = 3.0;
        config.stimoff = 0.5;
        config.outputPoly[1] = trial % 3 == 0 ? 2.0 : 1.0;
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Outcome outcome = RunBlock(block, config);
        for (double volts : outcome.volts)
        {
            ASSERT_TRUE(std::isfinite(volts)) << volts;
            ASSERT_GE(volts, config.minVolts);
            ASSERT_LE(volts, config.maxVolts);
        }
        // A block holding a duration no module may have is refused whole: no run starts.
        const bool runs = std::all_of(block.begin(), block.end(), [](const TRIAL_TAG& record) {
            return record.duration >= 0.0 && record.duration <= kMaxModuleDuration;
        });
        EXPECT_EQ(outcome.stopped, runs);
        if (outcome.refused)
        {
            // The run ends at the stimoff value (0.5 V through the conversion).
            EXPECT_DOUBLE_EQ(outcome.lastVolts, config.outputPoly[1] * 0.5);
            ++refusals;
        }
    }
    // The seed gives refusals on both devices' paths; without them the table would test nothing.
    EXPECT_GT(refusals, 10);
}

// The devices' own last check: the NI box takes no value it cannot put out as set.
TEST(OutputValueTest, TheNiBoxRefusesValuesThatAreNotFiniteOrOutOfItsRange)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    auto box = std::make_shared<nisim::CSimNiBox>();
    nisim::InstallBox(box);
    {
        std::vector<std::string> statuses;
        RoutineServices routineServices = DefaultRoutineServices();
        routineServices.showStatus = [&statuses](const std::string& text) { statuses.push_back(text); };
        CNIUSBStimulator device(routineServices);
        ASSERT_GE(device.SetOutputValue(1.0, true), 0.0);
        const std::size_t writes = box->AoLog().size();
        for (double volts : {kNaN, kInf, -kInf, 10.5, -1e300})
        {
            EXPECT_EQ(device.SetOutputValue(volts, true), -1.0) << volts;
            const double buffer[] = {1.0, 0.0, volts, 0.0};
            EXPECT_EQ(device.WriteBufferedOutput(buffer, 4, false), -1.0) << volts;
        }
        EXPECT_EQ(box->AoLog().size(), writes);
        EXPECT_FALSE(statuses.empty());
        EXPECT_TRUE(boxes.Texts().empty());
    }
    nisim::InstallBox(nullptr);
}
} // namespace
