// The pulse-train stimulator's work on the UI thread during a long run: 10 kHz input in 0.05 s blocks and 20
// main pulses a second, every response cut, averaged (history length 10), measured and stored in a live
// document, with the run's messages drained as the window drains them. Reports the processor share of one core
// that a real-time hour would take and the longest the two sample buffers grew.
#include "TestSupport.h"
#include "devices/MessagePair.h"
#include "devices/RoutineCommChannel.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "stimulators/PulseTrainController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 10000.0;
constexpr double kBlockSeconds = 0.05;
constexpr int kBlockSamples = 500;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void SendBlock(CRoutineCommChannel& input, double t, const std::vector<float>& samples)
{
    MessageHeader h = MessageHeader::Make(routine_msg::DataBlock);
    h.time = t;
    h.SetDouble(16, kRate);
    h.length = static_cast<std::uint16_t>(samples.size() * 4);
    input.RoutineSend(h, samples.data(), false);
}

void SendBlockStart(CRoutineCommChannel& control, double t)
{
    MessageHeader h = MessageHeader::Make(routine_msg::ModuleStarted);
    h.time = t;
    h.SetInt(16, 0);
    h.SetInt(40, 1); // the main pulse starts the block
    h.SetInt(48, 1);
    control.RoutineSend(h, nullptr, false);
}

void BM_PulseTrainHour(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state)
    {
        kivex_test::AppEnvironment env;
        CV7RunData live("Live Data");
        CV7RunData::SetLive(&live);
        std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
        IPulseTrainView view;
        PulseTrainEnvironment e;
        e.toolName = "Pulse";
        e.toolKey = "0_2_Pulse";
        e.shortcuts = [&](const std::string& f, const std::string& s, int type, const std::string& name) {
            auto& p = shortcuts[name];
            if (!p)
                p = std::make_unique<CStorageShortcut>(f, s, type, name);
            return p.get();
        };
        double now = 0.0;
        e.experimentTime = [&] { return now; };
        CRoutineCommChannel control(RoutineKind::Control), input(RoutineKind::AnalogInput);
        control.SetStatus(ChannelStatus::InUse);
        input.SetStatus(ChannelStatus::InUse);
        auto controller = std::make_unique<CPulseTrainController>(e, view);
        controller->SetChannels(&control, &input);
        PulseTrainSettings& s = controller->Settings();
        s.progression = true;
        s.measurePeakToPeak = true;
        s.sweepStartMs = -5;
        s.sweepEndMs = 50;
        s.minVolts = 0;
        s.maxVolts = 10;
        controller->SetHistoryLength(10);
        CStimDef& d = controller->Definitions()[0];
        d.MPType = 100;
        d.MPAmp = 2;
        d.TotDur = kBlockSeconds;
        d.LW = 2;
        d.RW = 20;
        controller->RequestDefinition(0);
        control.ClearIncoming();
        while (control.GetRoutineMessage())
        {
        }

        std::vector<float> samples(kBlockSamples);
        double maxRecording = 0.0, maxCapture = 0.0, cpu = 0.0;
        const long blocks = std::lround(seconds / kBlockSeconds);
        for (long b = 0; b < blocks; ++b)
        {
            const double t = b * kBlockSeconds;
            for (int k = 0; k < kBlockSamples; ++k)
                samples[k] = (k >= 40 && k < 60) ? std::sin((k - 40) * 0.314f) : 0.001f * (k % 7);
            SendBlock(input, t, samples);
            SendBlockStart(control, t);
            now = t + kBlockSeconds;
            const double before = ThreadCpuSeconds();
            controller->ProcessDeviceMessages();
            cpu += ThreadCpuSeconds() - before;
            // What the controller sends back to the routine is not part of its cost.
            while (control.GetRoutineMessage())
            {
            }
            maxRecording = std::max(maxRecording, controller->GetRecorder().GetRecordingSeconds());
            maxCapture = std::max(maxCapture, controller->GetRecorder().GetCaptureSeconds());
        }
        state.counters["ui_cpu_percent_of_core"] = cpu / seconds * 100.0;
        state.counters["responses"] = static_cast<double>(controller->GetResult(0).m_nResponses);
        state.counters["max_recording_s"] = maxRecording;
        state.counters["max_capture_s"] = maxCapture;
        controller.reset();
        CV7RunData::SetLive(nullptr);
    }
}
BENCHMARK(BM_PulseTrainHour)->Arg(60)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
