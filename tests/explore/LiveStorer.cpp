#include "LiveStorer.h"

#include "app_core/KivexApp.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"
#include "shell/StorageShortcuts.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kSamplePeriod = 1.0 / 20000.0;
constexpr int kSpikeSamples = 333; // 2 ms at 20 kHz
// Ticks of 10 ms: two spikes a tick (200 a second), an event every 10th tick, a mark every 50th; the views are
// woken every 5th, as a device thread wakes them after a batch.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr int kSpikesPerTick = 2;
constexpr int kEventEvery = 10;
constexpr int kMarkEvery = 50;
constexpr int kNotifyEvery = 5;

// Before the exploration: 100,000 spikes (short snippets, to keep the memory small), 350,000 events and 50,000
// marks, 200 elements a second for the 2,500 s before the live stores begin.
constexpr int kPrefillSpikes = 100'000;
constexpr int kPrefillEvents = 350'000;
constexpr int kPrefillMarks = 50'000;
constexpr double kPrefillSeconds = 2500.0;
constexpr int kPrefillSamples = 40;

std::unique_ptr<CStreamElement> MakeSpike(double start, int k, int samples = kSpikeSamples)
{
    std::vector<float> values(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>((k % 7) * 0.1 + std::sin(i * 0.05));
    auto spike = std::make_unique<CWaveformElement>();
    spike->SetTimebase(start, kSamplePeriod, -1.0, 0.0, -1);
    spike->AppendSamples(values.data(), samples, false);
    return spike;
}
} // namespace

void CLiveStorer::StoreApart(CStorageShortcut& shortcut, std::unique_ptr<CStreamElement> element)
{
    shortcut.ClearCurrentElement(); // each an element of its own, as a discriminator stores spikes
    const auto asked = std::chrono::steady_clock::now();
    const bool stored = shortcut.AddElement(std::move(element), 0) != 0;
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked).count();
    if (took > m_longestStoreUs)
        m_longestStoreUs = took;
    // A store that gave up waiting for the lock (after 10 s) lost its element; one refused because the program
    // closed its live document meanwhile did not wait.
    m_failed += !stored && took > 1'000'000 ? 1 : 0;
}

void CLiveStorer::Prefill()
{
    const auto fill = [this](CStorageShortcut& shortcut, int count, const auto& make) {
        for (int k = 0; k < count; ++k)
            StoreApart(shortcut, make(kPrefillSeconds * k / count, k));
        shortcut.NotifyViews();
    };
    fill(*m_spikes, kPrefillSpikes, [](double t, int k) { return MakeSpike(t, k, kPrefillSamples); });
    fill(*m_events, kPrefillEvents, [](double t, int) { return std::make_unique<CTextElement>(t, ""); });
    fill(*m_marks, kPrefillMarks,
         [](double t, int k) { return std::make_unique<CTextElement>(t, "mark " + std::to_string(k)); });
    m_longestStoreUs = 0; // nothing else ran meanwhile
    m_dTimeOffset = kPrefillSeconds;
}

CLiveStorer::CLiveStorer()
    : m_spikes(StorageShortcuts().GetStorageShortcut(kFolder, "Spikes", kWaveformKind, "Explored spikes")),
      m_events(StorageShortcuts().GetStorageShortcut(kFolder, kEventStream, kTextKind, "Explored events")),
      m_marks(StorageShortcuts().GetStorageShortcut(kFolder, "Marks", kTextKind, "Explored marks"))
{
    Prefill();
    const kivex_test::LabShapeSizes shapes = kivex_test::LabShapeSizes::Exploration();
    if (CV7RunData* live = CV7RunData::GetLive())
        kivex_test::BuildLabShapes(*live, shapes);
    // It restarts into a new element at its tenth block, as a buffered output's start restarts acquisition.
    CStorageShortcut* continuous = StorageShortcuts().GetStorageShortcut(
        kivex_test::kShapesFolder, kivex_test::kContinuousStream, kWaveformKind, "Explored continuous");
    m_continuous = std::make_unique<kivex_test::ContinuousRecording>(*continuous, shapes.samples, 10);
    m_thread = std::thread([this] { Run(); });
}

CLiveStorer::~CLiveStorer() { Stop(); }

void CLiveStorer::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_continuous.reset();
}

void CLiveStorer::Run()
{
    // A steady rate: a tick that came late (the shortcut waited for a save) is caught up at once.
    auto due = std::chrono::steady_clock::now();
    for (int tick = 0; !m_stop; ++tick)
    {
        due += kTick;
        std::this_thread::sleep_until(due);
        StoreTick(tick);
    }
}

void CLiveStorer::StoreTick(int tick)
{
    const double now = m_dTimeOffset + KivexApp().GetExperimentTime();
    for (int k = 0; k < kSpikesPerTick; ++k)
        StoreApart(*m_spikes, MakeSpike(now + k * 0.004, tick * kSpikesPerTick + k));
    m_stored += kSpikesPerTick;
    if (tick % kEventEvery == 0)
    {
        StoreApart(*m_events, std::make_unique<CTextElement>(now, ""));
        ++m_stored;
    }
    if (tick % kMarkEvery == 0)
    {
        StoreApart(*m_marks, std::make_unique<CTextElement>(now, "mark " + std::to_string(tick / kMarkEvery)));
        ++m_stored;
    }
    if (tick % kNotifyEvery == 0)
        for (CStorageShortcut* shortcut : {m_spikes, m_events, m_marks})
            shortcut->NotifyViews();
}
