// The host-run control routine: a 15 s two-channel buffered fill, and the NI box's hub thread stepping a 1 kHz
// control rate on the simulated box (how close each step comes to its time, and the hub's processor share).
#include "devices/NIUSBStimulator.h"
#include "devices/StimulatorCtrl.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/NiBackend.h"
#include "platform/nidaq/SimNiBox.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <set>
#include <thread>

namespace
{
namespace msg = routine_msg;

void BM_BufferedFill15Seconds(benchmark::State& state)
{
    auto clock = std::make_shared<ManualRoutineClock>();
    RecordingDevice device(clock, HostDeviceType::NiBox);
    CRoutineCommChannel channel(RoutineKind::Control);
    WindowSide window(channel);
    RoutineServices services{clock, [](const std::string&) {}, [](int) {}};
    CStimulatorCtrl ctrl(device, channel, nullptr, 0, services);
    STIM_CONFIG_TAG config = TestConfig(2);
    config.bufferedOut = 1;
    window.Connect(config);
    ctrl.Step();
    for (auto _ : state)
    {
        window.SendBlock({Trial(ModuleType::Sine, 14.99, {2.0, 1.0, 0.0})});
        window.Command(msg::StartRun);
        ctrl.Step();
        window.Command(msg::StopRun);
        ctrl.Step();
        window.Drain();
        device.buffers.clear();
        device.writes.clear();
    }
}
BENCHMARK(BM_BufferedFill15Seconds)->Unit(benchmark::kMillisecond);

class RealClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override { return m_clock.Now(); }
    bool IsRealTime() const override { return true; }

private:
    dapsim::RealTimeClock m_clock;
};

// A Sine at 1 kHz control rate, one value per step, for two seconds on the simulated box.
void BM_NiHubControlAt1kHz(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    auto clock = std::make_shared<RealClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    auto box = std::make_shared<nisim::CSimNiBox>(options);
    nisim::InstallBox(box);
    // Never a real box, even where its driver is installed.
    nidaq::UseSimulatedBox("benchmark");
    double onTime = 0.0;
    double share = 0.0;
    double idleShare = 0.0;
    for (auto _ : state)
    {
        RoutineServices routineServices{clock, [](const std::string&) {}, [](int) {}};
        CNIUSBStimulator device(routineServices);
        device.Start();
        CRoutineCommChannel& channel =
            *device.FindRoutineChannel(RoutineKind::Control, CHostDeviceIOChannelInfo(0, true, false, true));
        channel.Open(0, false);
        WindowSide runner(channel);
        // Idle, configured and connected: the hub waits.
        STIM_CONFIG_TAG config = TestConfig(2);
        config.controlRate = 1000.0;
        runner.Connect(config);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double idleStart = ThreadCpuSeconds("kivex-ni");
        const double idleWall = clock->Now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idleShare = (ThreadCpuSeconds("kivex-ni") - idleStart) / (clock->Now() - idleWall);
        const std::size_t before = box->AoLog().size();
        const double cpuStart = ThreadCpuSeconds("kivex-ni");
        const double wallStart = clock->Now();
        runner.SendBlock({Trial(ModuleType::Sine, 2.0, {5.0, 4.0, 0.0})});
        runner.Command(msg::StartRun);
        kivex_test::WaitFor([&] {
            runner.Drain();
            return runner.Count(msg::RunStopped) > 0;
        });
        share = (ThreadCpuSeconds("kivex-ni") - cpuStart) / (clock->Now() - wallStart);
        // Steps are due every millisecond from the run's first value: a due step is on time when a value was
        // written within 1 ms of its due time (a value per step, the Sine changes every step).
        const std::vector<nisim::AoWrite> log = box->AoLog();
        std::vector<double> times;
        for (std::size_t i = before; i < log.size(); ++i)
            if (!log[i].timed)
                times.push_back(log[i].time);
        std::set<long> hit;
        for (double t : times)
            hit.insert(static_cast<long>(std::floor((t - times.front()) / 0.001 + 1e-9)));
        const std::size_t steps = times.empty() ? 0 : static_cast<std::size_t>(*hit.rbegin() + 1);
        const std::size_t good = hit.size();
        onTime = steps ? static_cast<double>(good) / static_cast<double>(steps) : 0.0;
        state.counters["steps"] = static_cast<double>(steps);
        device.Stop();
    }
    state.counters["on_time_fraction"] = onTime;
    state.counters["hub_cpu_share"] = share;
    state.counters["hub_idle_cpu_share"] = idleShare;
    nisim::InstallBox(nullptr);
}
BENCHMARK(BM_NiHubControlAt1kHz)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
