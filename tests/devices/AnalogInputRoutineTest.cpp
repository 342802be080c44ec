// The host-run analog-input routine over a device that delivers a known ramp.
#include "devices/AnalogInputRoutine.h"

#include "RoutineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace msg = routine_msg;

// Delivers whole rings of raw samples numbered from 0 (value = sample number / 1000), with an optional break.
class RampDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    int ReadBufferedInput(double* dest, int max, const STIM_CONFIG_TAG*, double* first, int* contiguous) override
    {
        if (pendingRings == 0)
            return 0;
        --pendingRings;
        for (int k = 0; k < max; ++k)
            dest[k] = static_cast<double>(next + k) / 1000.0;
        if (first)
            *first = firstTime + static_cast<double>(next) * 0.0001;
        if (contiguous)
            *contiguous = next == 0 || breakNext ? 0 : 1;
        breakNext = false;
        next += max;
        return max;
    }
    int pendingRings = 0;
    std::int64_t next = 0;
    double firstTime = 5.0;
    bool breakNext = false;
};

class AnalogInputRoutineTest : public ::testing::Test
{
protected:
    AnalogInputRoutineTest()
    {
        RoutineServices services;
        services.clock = clock;
        services.showStatus = [this](const std::string& text) { statuses.push_back(text); };
        services.fireLine = [](int) {};
        routine = std::make_unique<CAnalogInputRoutine>(device, channel, 0.0001, 500, services);
        window.Command(msg::OpenClose, 1);
    }
    void Configure(double rate, int averagePoints = 1)
    {
        STIM_CONFIG_TAG config = TestConfig();
        config.analogInput = 0;
        config.sampleRate = rate;
        config.averagePoints = averagePoints;
        config.inputPoly[0] = 1.0; // units = volts + 1
        window.Configure(config);
        routine->ProcessMessages();
    }
    // Data blocks received: (time, rate, discontinuous, samples).
    struct Block
    {
        double time;
        double rate;
        int discontinuous;
        std::vector<float> samples;
    };
    std::vector<Block> Blocks()
    {
        std::vector<Block> blocks;
        while (auto record = channel.GetMessage())
        {
            if (record->GetType() != msg::DataBlock)
                continue;
            Block b{record->Header().time, record->Header().GetDouble(16), record->Header().GetInt(24), {}};
            const auto* p = reinterpret_cast<const float*>(record->GetPayload());
            b.samples.assign(p, p + record->GetLength() / 4);
            blocks.push_back(std::move(b));
        }
        return blocks;
    }

    std::shared_ptr<ManualRoutineClock> clock = std::make_shared<ManualRoutineClock>();
    RampDevice device{clock};
    CRoutineCommChannel channel{RoutineKind::AnalogInput};
    WindowSide window{channel};
    std::unique_ptr<CAnalogInputRoutine> routine;
    std::vector<std::string> statuses;
};

TEST_F(AnalogInputRoutineTest, ThinsToTheRateItCanReachAndStampsBlocks)
{
    Configure(3000.0);
    EXPECT_NEAR(routine->GetConfig().sampleRate, 3333.333, 0.001);
    device.pendingRings = 4; // 2,000 raw samples = 0.2 s
    for (int i = 0; i < 4; ++i)
        routine->Step();
    const std::vector<Block> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_NEAR(blocks[0].rate, 3333.333, 0.001);
    EXPECT_EQ(blocks[0].discontinuous, 1);
    EXPECT_DOUBLE_EQ(blocks[0].time, 5.0);
    EXPECT_FLOAT_EQ(blocks[0].samples[0], 1.0f);
    EXPECT_FLOAT_EQ(blocks[0].samples[1], 1.003f); // every third raw sample, converted
}

TEST_F(AnalogInputRoutineTest, AveragesOnceItsWindowIsFull)
{
    Configure(10000.0, 4);
    device.pendingRings = 3;
    for (int i = 0; i < 3; ++i)
        routine->Step();
    const std::vector<Block> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    const std::vector<float>& s = blocks[0].samples;
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(s[k], 1.0f + k / 1000.0f);
    EXPECT_NEAR(s[4], 1.0 + (1 + 2 + 3 + 4) / 4000.0, 1e-6);
}

TEST_F(AnalogInputRoutineTest, BreakRestartsTheTimeAndLargeBlocksAreSplit)
{
    Configure(10000.0);
    device.pendingRings = 12; // 6,000 samples in one go before the routine sends: 0.6 s
    for (int i = 0; i < 12; ++i)
        routine->Step();
    std::vector<Block> blocks = Blocks();
    ASSERT_GE(blocks.size(), 2u);
    for (const Block& b : blocks)
        EXPECT_LE(b.samples.size(), 2500u);
    // Consecutive times.
    EXPECT_NEAR(blocks[1].time, blocks[0].time + blocks[0].samples.size() / 10000.0, 1e-9);
    EXPECT_EQ(blocks[1].discontinuous, 0);
    device.breakNext = true;
    device.pendingRings = 3;
    for (int i = 0; i < 3; ++i)
        routine->Step();
    blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    const Block& after = blocks.back();
    EXPECT_EQ(after.discontinuous, 1);
    EXPECT_NEAR(after.time, 5.0 + 6000 * 0.0001, 1e-9);
}

TEST_F(AnalogInputRoutineTest, MessagesAndConfigurationChecks)
{
    window.Command(msg::StopRun);
    window.Command(msg::SoftTrigger);
    window.Command(msg::StartRun);
    routine->ProcessMessages();
    EXPECT_EQ(statuses, std::vector<std::string>{"ANIN_ROUTINE ERROR Invalid message received."});
    STIM_CONFIG_TAG bad = TestConfig();
    bad.sampleRate = 0.0;
    window.Configure(bad);
    routine->ProcessMessages();
    EXPECT_FALSE(routine->IsActive());
    EXPECT_EQ(statuses.back(), "Error: Invalid stimulator configuration: SampleRate");
    Configure(100.0);
    EXPECT_TRUE(routine->IsActive());
    window.Command(msg::WindowConnected, 0);
    routine->ProcessMessages();
    EXPECT_FALSE(routine->IsActive());
}
} // namespace
