// The discriminator window under a steady stream of spikes: a routine thread sends 667-sample snippets at a
// given rate for 10 s while the window (offscreen, storage on, one filter open) drains them. Reports how far
// behind the window fell, whether every spike was stored, the longest gap between ticks of a 10 ms UI timer
// and the UI thread's CPU use.
#include "TestSupport.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/DiscriminatorDlg.h"
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

namespace
{
constexpr int kSnippetSamples = 667;
constexpr double kSeconds = 10.0;

class BenchDevice : public CKivexHostDevice
{
public:
    HostDeviceType GetDeviceType() const override { return HostDeviceType{}; }
    std::string GetDeviceName() const override { return "DAP"; }
    bool Stop() override { return true; }
};

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The routine: answers the handshake, then sends snippets at the rate until told to stop.
void RunRoutine(CRoutineCommChannel& channel, double rate, std::atomic<bool>& sending, std::atomic<bool>& stop,
                std::atomic<int>& sent)
{
    std::vector<float> samples(kSnippetSamples, 0.25f);
    const auto start = std::chrono::steady_clock::now();
    while (!stop)
    {
        while (std::unique_ptr<CMessagePair> m = channel.GetRoutineMessage())
            if (m->GetType() == routine_msg::OpenClose)
            {
                MessageHeader reply = m->Header();
                reply.type = m->Header().GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
                channel.RoutineSend(reply, nullptr, true);
            }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sending && elapsed < kSeconds)
        {
            for (; sent < static_cast<int>(elapsed * rate); ++sent)
            {
                MessageHeader h = MessageHeader::Make(routine_msg::SpikeLastPiece, 1);
                h.time = sent / rate;
                h.SetDouble(16, 1.0 / 40000);
                h.SetInt16(48, 1);
                h.length = kSnippetSamples * sizeof(float);
                channel.RoutineSend(h, samples.data(), true);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_DiscriminatorWindow(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    for (auto _ : state)
    {
        kivex_test::AppEnvironment env;
        CV7RunData live("Live Data");
        CV7RunData::SetLive(&live);
        BenchDevice device;
        CRoutineCommChannel* channel =
            device.AddRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
        std::atomic<bool> sending{false}, stop{false};
        std::atomic<int> sent{0};
        std::thread routine([&] { RunRoutine(*channel, rate, sending, stop, sent); });
        std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
        DiscriminatorContext context;
        context.hostDevice = &device;
        context.getShortcut = [&](const std::string& f, const std::string& s, int t, const std::string& n) {
            auto& p = shortcuts[n];
            if (!p)
                p = std::make_unique<CStorageShortcut>(f, s, t, n);
            return p.get();
        };
        CToolIdentity tool;
        tool.m_strName = "Discriminator 1";
        tool.m_nToolType = 1;
        tool.m_routine = {3, 0, 0, 0};
        auto* window = static_cast<CDiscriminatorDlg*>(OpenDiscriminatorWindow(tool, context, nullptr));
        window->OpenFilter(0);
        window->GetPrimaryDisplay()->SetStorage(true);

        double longestGapMs = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGapMs = std::max(longestGapMs, static_cast<double>(sinceTick.restart())); });
        sinceTick.start();
        ticker.start();
        const double cpu0 = ThreadCpuSeconds();
        sending = true;
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(kSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const int behind = channel->GetHostQueueCount();
        const double cpu = (ThreadCpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
        ticker.stop();
        kivex_test::WaitFor([&] { return !window->IsDraining() && channel->GetHostQueueCount() == 0; },
                            std::chrono::seconds(120));
        const auto stored = window->GetMainShortcut()->GetSubstream(true)->GetElementIDs().size();
        state.counters["sent"] = sent.load();
        state.counters["behind_at_10s"] = behind;
        state.counters["stored"] = static_cast<double>(stored);
        state.counters["longest_tick_gap_ms"] = longestGapMs;
        state.counters["ui_cpu_percent"] = cpu * 100.0;
        window->Shutdown(1);
        delete window;
        stop = true;
        routine.join();
        CV7RunData::SetLive(nullptr);
    }
}
BENCHMARK(BM_DiscriminatorWindow)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallQtPlatform();
    kivex_test::SetEventProcessor([] { QApplication::processEvents(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    platform::UninstallQtPlatform();
    return 0;
}
