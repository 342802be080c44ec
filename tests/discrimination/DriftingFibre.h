// Traces of a nerve fibre whose latency drifts: the simulated board's seeded nerve model, stimulated every
// 0.5 s, cut into 50 ms traces at 20 kHz from each stimulus, stored as a waveform substream "Spikes" in the
// folder "Recording". The truth is each trace's evoked-spike latency. With an artifact, every trace starts with
// the stimulus pulse itself picked up by the recording: `artifact` volts for 2 ms, as a stimulator's 10 V pulse
// gives on the simulated NI box.
#pragma once

#include "../run_data/RunDataTestSupport.h"
#include "platform/dap/NerveModel.h"
#include "run_data/V7Folder.h"

#include <algorithm>
#include <vector>

namespace kivex_test
{

struct DriftingFibre
{
    static constexpr double kPeriod = 5e-5;
    static constexpr double kTraceLength = 0.05;
    static constexpr double kInterval = 0.5;

    static constexpr double kArtifactLength = 0.002;

    explicit DriftingFibre(int traces, std::uint64_t seed = 7, double amplitude = 0.2, double artifact = 0.0)
        : runData("Root Folder")
    {
        folder = runData.GetRootFolder().AddFolder(0, "Recording");
        focus = folder->AddSubstream(2, 0, "Spikes");
        dapsim::NerveModelOptions options;
        options.spontaneous = false;
        options.noiseSd = 0.02;
        dapsim::FibreParams fibre;
        fibre.amplitude = amplitude;
        // A small after-phase: the envelope's peak then sits on the spike's main phase, where the truth is.
        fibre.afterRatio = 0.15;
        fibre.baseLatency = 0.020;
        fibre.slowingPerStimulus = 0.004;
        fibre.recoveryTime = 30.0;
        options.fibres = {fibre};
        dapsim::CNerveModel model(seed, kPeriod, 0.0, options);
        const int perTrace = static_cast<int>(kTraceLength / kPeriod);
        const int perInterval = static_cast<int>(kInterval / kPeriod);
        std::vector<float> samples(perInterval);
        for (int k = 0; k < traces; ++k)
        {
            const double start = k * kInterval;
            model.Stimulate(start);
            model.Generate(samples);
            std::fill_n(samples.begin(), static_cast<int>(kArtifactLength / kPeriod), static_cast<float>(artifact));
            const std::uint32_t id =
                StoreWave(runData, start, kPeriod, std::vector<float>(samples.begin(), samples.begin() + perTrace));
            focus->AddElementID(id, 0, 0);
        }
        for (const dapsim::TrueSpike& spike : model.TrueSpikes())
            if (spike.cause == dapsim::SpikeCause::Evoked)
                truth.push_back(spike.time - static_cast<int>(spike.time / kInterval) * kInterval);
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Folder* folder = nullptr;
    CV7Substream* focus = nullptr;
    std::vector<double> truth; // seconds, per trace
};

} // namespace kivex_test
