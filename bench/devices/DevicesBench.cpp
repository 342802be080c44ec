// Board to routine channel: spike records through the board's pipe, the DAP worker thread and a routine
// channel that a consumer drains; and the worker's processor use at a realistic spike rate.
#include "devices/DapRoutineParams.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "TestSupport.h"
#include "platform/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
// A spike piece as the discriminator routine sends it: 48 samples.
constexpr int kSamples = 48;

struct Rig
{
    Rig()
    {
        CDapRoutineParams discriminator;
        discriminator.m_nType = 3;
        discriminator.m_nChannel = 0;
        discriminator.m_bBufferedOutput = 0;
        discriminator.m_bDifferentialInput = 0;
        SaveDAPRoutineConfigs({discriminator});
        dap.Start();
        channel = dap.FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
        channel->Open(0, false);
        header = MessageHeader::Make(routine_msg::SpikeLastPiece, 1);
        header.length = sizeof samples;
    }
    ~Rig() { dap.Stop(); }
    void PushSpike() { board->PushRecord("Cp4Out", header, samples); }

    kivex_test::AppEnvironment env;
    std::shared_ptr<FakeDapClient> board = std::make_shared<FakeDapClient>();
    CVDAP dap{board};
    CRoutineCommChannel* channel = nullptr;
    MessageHeader header;
    float samples[kSamples] = {};
};

void BM_BoardToDrainedChannel(benchmark::State& state)
{
    Rig rig;
    const int spikes = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::atomic<int> drained{0};
        std::thread consumer([&] {
            while (drained < spikes)
            {
                if (auto record = rig.channel->GetMessage())
                    drained += record->GetType() == routine_msg::SpikeLastPiece ? 1 : 0;
                else
                    std::this_thread::yield();
            }
        });
        for (int i = 0; i < spikes; ++i)
            rig.PushSpike();
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * spikes);
}
BENCHMARK(BM_BoardToDrainedChannel)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkerCpuAt200SpikesPerSecond(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
    {
        const double cpuBefore = WorkerCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int seconds = 5;
        for (int i = 0; i < 200 * seconds; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(5000 * i));
            rig.PushSpike();
            while (auto record = rig.channel->GetMessage())
                ;
        }
        state.counters["worker_cpu_percent"] = (WorkerCpuSeconds() - cpuBefore) / seconds * 100.0;
    }
}
BENCHMARK(BM_WorkerCpuAt200SpikesPerSecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IdleWorkerCpu(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
    {
        // The first seconds after traffic poll the host's channels more often; measure the settled state.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double cpuBefore = WorkerCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["worker_cpu_percent"] = (WorkerCpuSeconds() - cpuBefore) / 5 * 100.0;
    }
}
BENCHMARK(BM_IdleWorkerCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
