// A live document of many short traces for the latency-track commands, and a recording that stores into it
// while they run. The traces (20 kHz, 0.5 s apart) hold seeded noise and one spike each, whose latency drifts
// a little from trace to trace; the latency track "Track" marks each trace 0.5 ms before its spike. The
// recording stores 200 spikes a second, 333-sample snippets, into the same substream, and measures how long
// each store waited for the lock.
#pragma once

#include "../run_data/RunDataTestSupport.h"
#include "run_data/LatencyDescriptor.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace kivex_test
{

struct LiveTraces
{
    static constexpr double kPeriod = 5e-5;
    static constexpr double kInterval = 0.5;

    LiveTraces(int traces, int samples, bool withTrack) : runData("Root Folder")
    {
        folder = runData.GetRootFolder().AddFolder(0, "Recording");
        focus = folder->AddSubstream(2, 0, "Spikes");
        std::minstd_rand random(11);
        std::vector<float> trace(samples);
        std::vector<CLatencyDescriptor> marks;
        for (int k = 0; k < traces; ++k)
        {
            // Uniform noise of SD 0.02 V: a normal distribution would take longer to draw than the commands run.
            std::generate(trace.begin(), trace.end(),
                          [&] { return static_cast<float>(static_cast<int>(random() % 2001) - 1000) * 3.46e-5f; });
            const int peak = samples / 2 + (k / 50) % 7 - 3;
            for (int j = -4; j <= 4; ++j)
                if (peak + j >= 0 && peak + j < samples)
                    trace[peak + j] -= 0.2f * static_cast<float>(5 - std::abs(j)) / 5.0f;
            focus->AddElementID(StoreWave(runData, k * kInterval, kPeriod, trace), 0, 0);
            marks.push_back({k, (peak - 10) * kPeriod, -1.0});
        }
        if (!withTrack)
            return;
        track = folder->AddSubstream(3, 0, "Track");
        track->BuildLatencyTrack(marks, *focus);
        CV7DisplaySettings settings = track->GetDisplaySettings();
        settings.m_nPlotType = PLOT_LATENCY;
        settings.m_nLatencyRefID = focus->GetNodeID();
        track->SetDisplaySettings(settings, 0);
    }

    // The track's mark times, in its order.
    std::vector<double> MarkTimes()
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        std::vector<double> times;
        for (int i = 0; i < track->GetElementCount(); ++i)
            times.push_back(track->GetElement(i)->GetStartTime());
        return times;
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Folder* folder = nullptr;
    CV7Substream* focus = nullptr;
    CV7Substream* track = nullptr;
};

// Stores a 333-sample spike every 5 ms into the substream from its own thread, as acquisition does, until
// stopped; each store that cannot have the lock within the store's time-out is lost.
class LiveRecording
{
public:
    LiveRecording(CV7RunData& runData, CV7Substream& into) : m_runData(runData), m_into(into)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~LiveRecording() { Stop(); }
    LiveRecording(const LiveRecording&) = delete;
    LiveRecording& operator=(const LiveRecording&) = delete;

    // Waits until it has stored n spikes; gives up only on a hang (a minute, ten under a sanitizer).
    bool WaitForStores(int n) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeBoundsHold ? 60 : 600);
        while (m_stored < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return m_stored >= n;
    }
    void Stop()
    {
        m_recording = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Stored() const { return m_stored; }
    int Failed() const { return m_failed; }
    std::chrono::microseconds LongestWait() const { return std::chrono::microseconds(m_longestWaitUs.load()); }

private:
    void Run()
    {
        std::vector<float> spike(333, 0.0f);
        spike[100] = -0.3f;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; m_recording; ++i)
        {
            const auto asked = std::chrono::steady_clock::now();
            {
                const CStoreLock lock = m_runData.GetStore().Lock(__LINE__, "recording");
                const auto waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
                m_longestWaitUs = std::max<std::int64_t>(m_longestWaitUs, waited.count());
                if (lock.owns_lock())
                {
                    m_into.AddElementID(StoreWave(m_runData, 1e6 + i * 0.005, LiveTraces::kPeriod, spike), 0, 0);
                    ++m_stored;
                }
                else
                    ++m_failed;
            }
            // The recording's pace, not a wait for a result.
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    }

    CV7RunData& m_runData;
    CV7Substream& m_into;
    std::atomic<bool> m_recording{true};
    std::atomic<int> m_stored{0};
    std::atomic<int> m_failed{0};
    std::atomic<std::int64_t> m_longestWaitUs{0};
    std::thread m_thread;
};

} // namespace kivex_test
