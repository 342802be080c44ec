// The host-run control routine: a 15 s two-channel buffered fill, and the NI box's hub thread stepping a 1 kHz
// control rate on the simulated box (how close each step comes to its time, and the hub's processor share).
// BM_NiControlStepLateness times every step of a 10 s run against its due time, at idle and with every core busy;
// whether the hub runs at a raised priority depends on what the process may do (run it once as root and once
// with `capsh --drop=cap_sys_nice --` to see both).
#include "devices/NIUSBStimulator.h"
#include "devices/StimulatorCtrl.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "SharedClocks.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/NiBackend.h"
#include "platform/nidaq/SimNiBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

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

// The NI box's host device running on the simulated box, with a runner connected to its control routine at a
// 1 kHz control rate.
struct NiHubRig
{
    explicit NiHubRig(const std::shared_ptr<SharedRealClock>& clock)
        : device(RoutineServices{clock, [](const std::string&) {}, [](int) {}}), runner(OpenControl(device))
    {
        STIM_CONFIG_TAG config = TestConfig(2);
        config.controlRate = 1000.0;
        runner.Connect(config);
    }
    ~NiHubRig() { device.Stop(); }
    NiHubRig(const NiHubRig&) = delete;
    NiHubRig& operator=(const NiHubRig&) = delete;

    static CRoutineCommChannel& OpenControl(CNIUSBStimulator& device)
    {
        device.Start();
        CRoutineCommChannel& channel =
            *device.FindRoutineChannel(RoutineKind::Control, CHostDeviceIOChannelInfo(0, true, false, true));
        channel.Open(0, false);
        return channel;
    }

    CNIUSBStimulator device;
    WindowSide runner;
};

// A Sine at 1 kHz control rate, one value per step, for two seconds on the simulated box.
void BM_NiHubControlAt1kHz(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    auto clock = std::make_shared<SharedRealClock>();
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
        NiHubRig rig(clock);
        WindowSide& runner = rig.runner;
        // Idle, configured and connected: the hub waits.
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
    }
    state.counters["on_time_fraction"] = onTime;
    state.counters["hub_cpu_share"] = share;
    state.counters["hub_idle_cpu_share"] = idleShare;
    nisim::InstallBox(nullptr);
}
BENCHMARK(BM_NiHubControlAt1kHz)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps every core busy at normal priority while it lives.
class LoadGenerator
{
public:
    explicit LoadGenerator(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                // A process started with a real-time policy passes it on: the load is ordinary work.
                sched_param param{};
                pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
                volatile double x = 1.0;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 1.0000001 + 1e-9;
            });
    }
    ~LoadGenerator()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// A 10 s Sine at a 1 kHz control rate: steps are due every millisecond from the first step on. Each due time is
// matched with the first output write at or after it: the lateness of that step, from its due time to the
// write reaching the box.
void BM_NiControlStepLateness(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    auto clock = std::make_shared<SharedRealClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    // The simulated box stands for hardware, which no load on the computer delays: its thread gets the priority
    // the routines' thread may get.
    sched_param raised{};
    raised.sched_priority = 40;
    const bool boxRaised = pthread_setschedparam(pthread_self(), SCHED_RR, &raised) == 0;
    auto box = std::make_shared<nisim::CSimNiBox>(options);
    if (boxRaised)
    {
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
    nisim::InstallBox(box);
    std::vector<double> lateness;
    for (auto _ : state)
    {
        NiHubRig rig(clock);
        WindowSide& runner = rig.runner;
        std::unique_ptr<LoadGenerator> load;
        if (loaded)
            load = std::make_unique<LoadGenerator>(std::thread::hardware_concurrency());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t before = box->AoLog().size();
        runner.SendBlock({Trial(ModuleType::Sine, 10.0, {5.0, 4.0, 0.0})});
        runner.Command(msg::StartRun);
        kivex_test::WaitFor(
            [&] {
                runner.Drain();
                return runner.Count(msg::RunStopped) > 0;
            },
            std::chrono::seconds(30));
        load.reset();
        const std::vector<nisim::AoWrite> log = box->AoLog();
        std::vector<double> times;
        for (std::size_t i = before; i < log.size(); ++i)
            if (!log[i].timed)
                times.push_back(log[i].time);
        // The last write is the stimoff of the run's end.
        if (times.size() > 1)
            times.pop_back();
        // The routine's grid begins with the module, whose start it reports (27): step k is due k ms later.
        const WindowSide::Received* started = runner.Last(msg::ModuleStarted);
        const double origin = started ? started->time : 0.0;
        for (std::size_t k = 1; started && !times.empty() && origin + static_cast<double>(k) * 0.001 <= times.back();
             ++k)
        {
            const double due = origin + static_cast<double>(k) * 0.001;
            const auto write = std::lower_bound(times.begin(), times.end(), due - 1e-7);
            lateness.push_back(*write - due);
        }
    }
    const auto within = [&](double limit) {
        return static_cast<double>(
                   std::count_if(lateness.begin(), lateness.end(), [limit](double late) { return late <= limit; })) /
               static_cast<double>(std::max<std::size_t>(1, lateness.size()));
    };
    state.counters["steps"] = static_cast<double>(lateness.size());
    state.counters["within_1ms"] = within(0.001);
    state.counters["later_than_5ms"] =
        static_cast<double>(std::count_if(lateness.begin(), lateness.end(), [](double late) { return late > 0.005; }));
    state.counters["late_median_us"] = Percentile(lateness, 0.5) * 1e6;
    state.counters["late_p999_us"] = Percentile(lateness, 0.999) * 1e6;
    state.counters["late_max_us"] = lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()) * 1e6;
    nisim::InstallBox(nullptr);
}
BENCHMARK(BM_NiControlStepLateness)->ArgName("all_cores_busy")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
