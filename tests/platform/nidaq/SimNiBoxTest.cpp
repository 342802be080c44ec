// The simulated box's nerve on ai0 answers a pulse on ao0 as a nerve answers an electrical stimulus: a pulse
// beyond the threshold, however short, makes the responding fibres fire after their latencies.
#include "platform/nidaq/SimNiBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 10000.0;
constexpr std::uint32_t kBlock = 1000;
constexpr double kPulseStart = 0.01; // seconds after the input's first sample

struct Recording
{
    nisim::CSimNiBox* box = nullptr;
    std::vector<double> ai0;
};

std::int32_t KeepBlock(void* task, std::int32_t, std::uint32_t samples, void* data)
{
    auto* recording = static_cast<Recording*>(data);
    std::vector<double> block(samples);
    std::string error;
    if (recording->box->ReadAnalog(reinterpret_cast<std::uintptr_t>(task), static_cast<int>(samples), true,
                                   block.data(), samples, &error) == 0)
        recording->ai0.insert(recording->ai0.end(), block.begin(), block.end());
    return 0;
}

// ai0 for `seconds` from the start, with one pulse of the volts and width on ao0 at kPulseStart; the nerve
// fires no spike of its own.
std::vector<double> RecordPulse(double volts, double width, double seconds)
{
    auto clock = std::make_shared<dapsim::ManualClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    options.nerve.spontaneous = false;
    nisim::CSimNiBox box(options);
    Recording recording{&box, {}};
    std::string error;
    std::uintptr_t input = 0;
    std::uintptr_t output = 0;
    EXPECT_EQ(box.CreateTask(&input, &error), 0);
    EXPECT_EQ(box.AddAiChannel(input, "Dev1/ai0", &error), 0) << error;
    EXPECT_EQ(box.ConfigureClock(input, kRate, true, 10000, &error), 0) << error;
    EXPECT_EQ(box.RegisterCallback(input, kBlock, KeepBlock, &recording, &error), 0) << error;
    EXPECT_EQ(box.CreateTask(&output, &error), 0);
    EXPECT_EQ(box.AddAoChannels(output, "Dev1/ao0:1", &error), 0) << error;
    EXPECT_EQ(box.ConfigureStartTrigger(output, "/Dev1/ai/StartTrigger", &error), 0) << error;
    const int samples = static_cast<int>(2 * kPulseStart * kRate);
    EXPECT_EQ(box.ConfigureClock(output, kRate, false, static_cast<std::uint64_t>(samples), &error), 0) << error;
    std::vector<double> values(2 * static_cast<std::size_t>(samples), 0.0);
    for (int k = 0; k < samples; ++k)
        if (k >= kPulseStart * kRate && k < (kPulseStart + width) * kRate)
            values[2 * static_cast<std::size_t>(k)] = volts;
    EXPECT_EQ(box.WriteAnalog(output, samples, false, true, values.data(), &error), 0) << error;
    EXPECT_EQ(box.Start(output, &error), 0) << error;
    EXPECT_EQ(box.Start(input, &error), 0) << error;
    clock->Advance(seconds);
    box.Sync();
    box.Clear(output, &error);
    box.Clear(input, &error);
    return recording.ai0;
}

// The lowest value within the window (seconds after the pulse's start).
double LowestAfterPulse(const std::vector<double>& ai0, double from, double to)
{
    const auto first = static_cast<std::size_t>((kPulseStart + from) * kRate);
    const auto last = std::min(ai0.size(), static_cast<std::size_t>((kPulseStart + to) * kRate));
    if (first >= last)
        return 0.0;
    return *std::min_element(ai0.begin() + static_cast<std::ptrdiff_t>(first),
                             ai0.begin() + static_cast<std::ptrdiff_t>(last));
}

TEST(SimNiBoxNerve, APulseBeyondTheThresholdEvokesTheFibresAtTheirLatencies)
{
    const std::vector<dapsim::FibreParams> fibres = dapsim::NerveModelOptions::DefaultFibres();
    struct Case
    {
        const char* name;
        double volts;
        double width;
        bool answered;
    };
    const Case cases[] = {
        {"2 ms at 10 V", 10.0, 0.002, true},
        {"0.2 ms at -5 V", -5.0, 0.0002, true},
        {"2 ms below the threshold", 0.5, 0.002, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<double> ai0 = RecordPulse(c.volts, c.width, 0.5);
        ASSERT_GE(ai0.size(), static_cast<std::size_t>(0.45 * kRate));
        // Each responding fibre's main phase (negative for a positive amplitude) shows at its latency, and
        // nowhere else after the pulse's own answer.
        for (const dapsim::FibreParams& f : fibres)
        {
            if (f.baseLatency <= 0.0)
                continue;
            const double lowest = LowestAfterPulse(ai0, f.baseLatency - 0.002, f.baseLatency + 0.002);
            if (c.answered)
                EXPECT_LT(lowest, -0.6 * f.amplitude) << f.baseLatency;
            else
                EXPECT_GT(lowest, -0.1) << f.baseLatency;
        }
        EXPECT_GT(LowestAfterPulse(ai0, 0.05, 0.15), -0.1);
    }
}
} // namespace
