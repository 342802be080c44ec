// What a buffered output of the NI box costs the recording of its inputs. Each buffered output (a profile segment,
// a pulse) stops acquisition and starts it again with the output, so that both begin on one sample clock edge:
// the input's ring begins anew. BM_NiBufferedOutputRestart plays buffered outputs of 50 ms, one after another as a
// pulse train does, while a reader follows input 1 as the analog-input routine does, in real time on the simulated
// box and through the stand-in driver in front of it. Per restart it reports:
//   missing_ms  input time lost between the last sample read before the restart and the first one after it
//               (negative: samples given twice), mean, smallest and largest;
//   start_ms    time from the request to the output's first sample (the new acquisition's first sample);
//   call_ms     how long the request holds its caller (the hub thread), which waits for the first block.
#include "devices/NIUSBStimulator.h"

#include "RoutineTestSupport.h"
#include "SharedClocks.h"
#include "StandInDriver.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
using kivex_test::NiBackendKind;

// The device without its hub thread: the benchmark reads the input itself.
class RestartProbe : public CNIUSBStimulator
{
public:
    using CNIUSBStimulator::CNIUSBStimulator;
    bool IsRunning() const override { return true; }
    using CNIUSBStimulator::StartBufferedInput;
};

double Mean(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double Largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double Smallest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Reads input 1 as the analog-input routine does; notes the gap wherever the samples are not contiguous.
class InputFollower
{
public:
    InputFollower(RestartProbe& device) : m_device(device)
    {
        m_config = TestConfig(2);
        m_config.analogInput = 1;
        m_config.active = 1;
    }
    void ReadAll()
    {
        double first = 0.0;
        int contiguous = 1;
        int n = 0;
        while ((n = m_device.ReadBufferedInput(m_ring.data(), 500, &m_config, &first, &contiguous)) > 0)
        {
            if (!contiguous && m_dNext >= 0.0)
                gaps.push_back(first - m_dNext);
            m_dNext = first + n / CNIUSBStimulator::kSampleRate;
        }
    }
    std::vector<double> gaps;

private:
    RestartProbe& m_device;
    STIM_CONFIG_TAG m_config{};
    std::vector<double> m_ring = std::vector<double>(500);
    double m_dNext = -1.0; // the time of the sample after the last one read
};

void BM_NiBufferedOutputRestart(benchmark::State& state, NiBackendKind kind)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    auto clock = std::make_shared<SharedRealClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    nisim::InstallBox(std::make_shared<nisim::CSimNiBox>(options));
    const auto driver = kivex_test::UseNiBackend(kind);
    RoutineServices services;
    services.clock = clock;
    services.showStatus = [](const std::string&) {};
    services.fireLine = [](int) {};
    {
        RestartProbe device(services);
        InputFollower follower(device);
        device.StartBufferedInput();
        const std::vector<double> pulse(2 * 500, 1.0); // 50 ms on both outputs
        std::vector<double> starts;
        std::vector<double> calls;
        for (auto _ : state)
        {
            // The last output plays out while the reader keeps up, as between two segments.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            follower.ReadAll();
            const double request = clock->Now();
            const double started = device.WriteBufferedOutput(pulse.data(), static_cast<int>(pulse.size()), false);
            calls.push_back(clock->Now() - request);
            starts.push_back(started - request);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        follower.ReadAll();
        state.counters["missing_ms"] = 1000.0 * Mean(follower.gaps);
        state.counters["missing_ms_min"] = 1000.0 * Smallest(follower.gaps);
        state.counters["missing_ms_max"] = 1000.0 * Largest(follower.gaps);
        state.counters["start_ms"] = 1000.0 * Mean(starts);
        state.counters["start_ms_max"] = 1000.0 * Largest(starts);
        state.counters["call_ms"] = 1000.0 * Mean(calls);
        state.counters["restarts"] = static_cast<double>(follower.gaps.size());
        if (!boxes.Texts().empty())
            state.SkipWithError(boxes.Texts().front().c_str());
    }
    nisim::InstallBox(nullptr);
}

BENCHMARK_CAPTURE(BM_NiBufferedOutputRestart, SimulatedBox, NiBackendKind::SimulatedBox)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NiBufferedOutputRestart, StandInDriver, NiBackendKind::StandInDriver)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
