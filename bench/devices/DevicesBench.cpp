// Board to routine channel: spike records through the board's pipe, the DAP worker thread and a routine
// channel that a consumer drains; and the worker's processor use at a realistic spike rate.
#include "devices/DapRoutineParams.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "TestSupport.h"
#include "platform/WindowMessages.h"
#ifdef KIVEX_HAVE_DAPSIM
#include "platform/dap/SimDapBoard.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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

// 2 ms snippets (333 samples) written one record at a time at the given rate into a routine pipe that holds
// 10,000 bytes on the board: how many bytes ever wait there, and how many records would not have fitted.
void BM_SnippetPipeAtRate(benchmark::State& state)
{
    constexpr int kSnippetSamples = 333;
    constexpr int kPipeBytes = 10000;
    Rig rig;
    const std::vector<float> snippet(kSnippetSamples, 0.25f);
    MessageHeader header = MessageHeader::Make(routine_msg::SpikeLastPiece, 1);
    header.length = static_cast<std::uint16_t>(snippet.size() * sizeof(float));
    const int record = static_cast<int>(sizeof(MessageHeader)) + header.length;
    const int rate = static_cast<int>(state.range(0));
    const int seconds = 3;
    for (auto _ : state)
    {
        int mostWaiting = 0;
        int dropped = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rate * seconds; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
            const int waiting = rig.board->Pending("Cp4Out");
            mostWaiting = std::max(mostWaiting, waiting);
            if (waiting + record > kPipeBytes)
                ++dropped;
            else
                rig.board->PushRecord("Cp4Out", header, snippet.data());
            while (auto taken = rig.channel->GetMessage())
                ;
        }
        state.counters["most_bytes_waiting"] = mostWaiting;
        state.counters["dropped"] = dropped;
        if (WorkerCpuSeconds() < 0)
            state.SkipWithError("the worker thread was not found");
    }
}
BENCHMARK(BM_SnippetPipeAtRate)->Arg(200)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IdleWorkerCpu(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
    {
        // The first seconds after traffic poll the host's channels more often; measure the settled state.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double cpuBefore = WorkerCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        if (cpuBefore < 0)
            state.SkipWithError("the worker thread was not found");
        state.counters["worker_cpu_percent"] = (WorkerCpuSeconds() - cpuBefore) / 5 * 100.0;
    }
}
BENCHMARK(BM_IdleWorkerCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#ifdef KIVEX_HAVE_DAPSIM
// The same measure on the simulated board: scripted spikes at the given rate on input 0, detected by the
// board's discriminator on a falling crossing and sent as 2 ms snippets through its 10,000-byte pipe. A 2 ms
// sweep takes one spike, so 500 per second, a sweep apart, is the most one routine can take: the rates stay
// within it, and every snippet missing ("lost") was dropped on its way.
void BM_SimBoardSnippetsAtRate(benchmark::State& state)
{
    kivex_test::AppEnvironment env;
    // Only the scripted spikes cross the threshold, so every one missing was dropped.
    dapsim::SimBoardOptions options;
    options.nerve.spontaneous = false;
    options.nerve.noiseSd = 0.003;
    auto board = std::make_shared<dapsim::CSimDapBoard>(options);
    dapsim::InstallBoard(board);
    CDapRoutineParams discriminator;
    discriminator.m_nType = 3;
    discriminator.m_nChannel = 0;
    discriminator.m_bBufferedOutput = 0;
    discriminator.m_bDifferentialInput = 0;
    SaveDAPRoutineConfigs({discriminator});
    CVDAP dap;
    dap.Start();
    CRoutineCommChannel* channel =
        dap.FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
    channel->Open(0, false);
    std::vector<std::uint8_t> config(552, 0);
    const double sweep = 2.0, detection = 0.5, level = -0.15;
    const std::int16_t falling = -101, on = 1;
    std::memcpy(config.data(), &sweep, 8);
    std::memcpy(config.data() + 8, &detection, 8);
    std::memcpy(config.data() + 16, &falling, 2);
    std::memcpy(config.data() + 24, &level, 8);
    std::memcpy(config.data() + 40, &on, 2);
    // No trigger outputs and no latency windows on any display.
    const std::int16_t none = -1;
    for (int display : {40, 144, 248, 352})
        std::memcpy(config.data() + display + 2, &none, 2);
    for (int latency : {456, 480, 504, 528})
        std::memcpy(config.data() + latency, &none, 2);
    channel->Send(routine_msg::DiscrimConfig, config.data(), static_cast<int>(config.size()));
    const int rate = static_cast<int>(state.range(0));
    const int seconds = 5;
    for (auto _ : state)
    {
        const double start = board->Now() + 0.2;
        for (int i = 0; i < rate * seconds; ++i)
            board->ScriptSpike(0, 1, start + static_cast<double>(i) / rate);
        int snippets = 0;
        int mostWaiting = 0;
        const double cpuBefore = WorkerCpuSeconds();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(seconds * 1000 + 400);
        while (std::chrono::steady_clock::now() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::string error;
            mostWaiting = std::max(mostWaiting, board->Available("Cp4Out", &error));
            while (auto record = channel->GetMessage())
                snippets += record->GetType() == routine_msg::SpikeLastPiece ? 1 : 0;
        }
        state.counters["worker_cpu_percent"] = (WorkerCpuSeconds() - cpuBefore) / seconds * 100.0;
        state.counters["spikes_per_s"] = rate;
        state.counters["snippets_per_s"] = static_cast<double>(snippets) / seconds;
        state.counters["lost"] = rate * seconds - snippets;
        state.counters["most_bytes_waiting"] = mostWaiting;
    }
    dap.Stop();
    dapsim::InstallBoard(nullptr);
}
BENCHMARK(BM_SimBoardSnippetsAtRate)
    ->Arg(200)
    ->Arg(400)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
#endif
} // namespace

BENCHMARK_MAIN();
