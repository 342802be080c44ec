/*
 * Checks a simulated nerve signal through its sample stream and its own list of true spikes. Each
 * test builds a model with fixed arguments, advances it by generating blocks, and then reads the
 * spikes. Model time moves only with the samples generated, so stimuli and rests are placed by how
 * much was generated before them.
 */
#include "platform/dap/NerveModel.h"

#include <gtest/gtest.h>

#include <vector>

using dapsim::CNerveModel;
using dapsim::SpikeCause;

TEST(NerveModel, SamplesDoNotDependOnTheBlockSizes)
{
    CNerveModel whole(3, 1e-4, 0.0), pieces(3, 1e-4, 0.0);
    std::vector<float> a(100000), b(100000);
    whole.Generate(a);
    // Block sizes run 1, 4, 13, 40, 121, 364, 96 and so on, at most 997. The position advances by
    // the old size before the next is computed, and the last block is cut to fit.
    for (std::size_t at = 0, n = 1; at < b.size(); at += n, n = n * 3 % 997 + 1)
        pieces.Generate(std::span<float>(b).subspan(at, std::min(n, b.size() - at)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.TrueSpikes().size(), pieces.TrueSpikes().size());
    // Keeps the equal counts above from passing on a signal without spikes.
    EXPECT_GT(whole.TrueSpikes().size(), 5u);
}

TEST(NerveModel, ResponseLatencyGrowsWithRepeatedStimulationAndRecoversAtRest)
{
    dapsim::NerveModelOptions options;
    // A chance spontaneous spike could otherwise fall where the last check expects no fibre.
    options.spontaneous = false;
    CNerveModel model(1, 1e-3, 0.0, options);
    std::vector<float> second(1000);
    std::vector<double> stimuli;
    for (int i = 0; i < 10; ++i)
    {
        stimuli.push_back(model.SampleTime(model.SamplesGenerated()));
        model.Stimulate(stimuli.back());
        model.Generate(second);
    }
    // A hundred seconds of rest before the eleventh stimulus, index 10 below.
    for (int i = 0; i < 100; ++i)
        model.Generate(second);
    stimuli.push_back(model.SampleTime(model.SamplesGenerated()));
    model.Stimulate(stimuli.back());
    model.Generate(second);

    for (int fibre : {1, 2})
    {
        SCOPED_TRACE(fibre);
        std::vector<double> latencies;
        // Pairs the nth evoked spike with the nth stimulus, which needs exactly one response per
        // stimulus, in order.
        for (const auto& s : model.TrueSpikes())
            if (s.fibre == fibre && s.cause == SpikeCause::Evoked)
                latencies.push_back(s.time - stimuli[latencies.size()]);
        ASSERT_EQ(latencies.size(), stimuli.size());
        // Fibres are numbered from 1, the options from 0.
        const double base = options.fibres[fibre - 1].baseLatency;
        EXPECT_DOUBLE_EQ(latencies[0], base);
        for (std::size_t i = 1; i < 10; ++i)
            EXPECT_GT(latencies[i], latencies[i - 1]);
        EXPECT_GT(latencies[9], base * 1.03);
        EXPECT_LT(latencies[10], latencies[9]);
        // If the tenth latency is 4% above base, the eleventh must be less than 0.2% above it.
        EXPECT_LT(latencies[10] - base, (latencies[9] - base) * 0.05);
    }
    EXPECT_EQ(model.FibreNear(stimuli[0] + options.fibres[1].baseLatency + 0.0002, 0.0005), 2);
    EXPECT_EQ(model.FibreNear(stimuli[0] + 0.1, 0.0005), 0);
}

TEST(NerveModel, FibresFireSpontaneouslyAtAboutTheirRates)
{
    CNerveModel model(11, 1e-3, 0.0);
    std::vector<float> samples(400000);
    model.Generate(samples);
    const auto& fibres = model.Options().fibres;
    for (std::size_t f = 0; f < fibres.size(); ++f)
    {
        const auto n = std::count_if(model.TrueSpikes().begin(), model.TrueSpikes().end(),
                                     [&](const auto& s) { return s.fibre == static_cast<int>(f) + 1; });
        // 400000 samples of 1 ms make 400 s: a rate of 0.5 expects 200 spikes, give or take 60.
        EXPECT_NEAR(static_cast<double>(n), fibres[f].spontaneousRate * 400,
                    fibres[f].spontaneousRate * 400 * 0.3);
    }
}
