// A recording for tests and benchmarks of the live document: a thread storing spikes as acquisition does.
#pragma once

#include "run_data/StorageShortcut.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kivex_test
{
constexpr int kSpikeKind = 2; // waveforms
// 333 samples over 2 ms.
constexpr double kSpikeSamplePeriod = 6e-6;

// Stores a 2 ms spike of 333 samples every 5 ms through a storage shortcut, as acquisition does, into the stream
// "Spikes" of the live document. Every other spike comes late (its time lies among the listed ones), so that the
// edits meet insertions anywhere in the list, not only at its end.
class SpikeRecording
{
public:
    explicit SpikeRecording(int firstIndex = 0) : m_next(firstIndex)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~SpikeRecording() { Stop(); }
    void Stop()
    {
        m_bRunning = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits (with a time-out) until n spikes were stored from now on.
    bool AwaitStores(int n)
    {
        const int target = stored + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stored < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return stored >= target;
    }
    // A spike of the given samples, 2 ms for 333.
    static std::unique_ptr<CWaveformElement> Spike(double start, const std::vector<float>& samples)
    {
        auto spike = std::make_unique<CWaveformElement>();
        spike->SetTimebase(start, kSpikeSamplePeriod, -1.0, 0.0, -1);
        spike->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
        return spike;
    }

    static double TimeOf(int k) { return k % 2 == 0 ? 1000.0 + 0.005 * k : std::fmod(0.37 * k, 500.0) + 0.0025; }
    std::vector<std::uint32_t> StoredIDs()
    {
        const std::lock_guard guard(m_idsMutex);
        return m_ids;
    }

    std::atomic<int> stored{0};
    std::atomic<int> failed{0};
    std::atomic<std::int64_t> longestUs{0};

private:
    void Run()
    {
        CStorageShortcut shortcut("", "Spikes", kSpikeKind, "Spikes");
        const std::vector<float> samples(333, 1.0f);
        auto due = std::chrono::steady_clock::now();
        while (m_bRunning)
        {
            const auto asked = std::chrono::steady_clock::now();
            shortcut.ClearCurrentElement();
            const std::uint32_t id = shortcut.AddElement(Spike(TimeOf(m_next++), samples), 0);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
            longestUs = std::max<std::int64_t>(longestUs, took.count());
            if (id == 0)
                ++failed;
            else
            {
                const std::lock_guard guard(m_idsMutex);
                m_ids.push_back(id);
                ++stored;
            }
            due += std::chrono::milliseconds(5); // the recording's pace, not a wait for a result
            std::this_thread::sleep_until(due);
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_bRunning{true};
    int m_next;
    std::mutex m_idsMutex;
    std::vector<std::uint32_t> m_ids;
};

} // namespace kivex_test
