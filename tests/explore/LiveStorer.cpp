#include "LiveStorer.h"

#include "app_core/KivexApp.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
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

std::unique_ptr<CStreamElement> MakeSpike(double start, int k)
{
    std::vector<float> samples(kSpikeSamples);
    for (int i = 0; i < kSpikeSamples; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>((k % 7) * 0.1 + std::sin(i * 0.05));
    auto spike = std::make_unique<CWaveformElement>();
    spike->SetTimebase(start, kSamplePeriod, -1.0, 0.0, -1);
    spike->AppendSamples(samples.data(), kSpikeSamples, false);
    return spike;
}

void StoreApart(CStorageShortcut& shortcut, std::unique_ptr<CStreamElement> element)
{
    shortcut.ClearCurrentElement(); // each an element of its own, as a discriminator stores spikes
    shortcut.AddElement(std::move(element), 0);
}
} // namespace

CLiveStorer::CLiveStorer()
    : m_spikes(StorageShortcuts().GetStorageShortcut(kFolder, "Spikes", kWaveformKind, "Explored spikes")),
      m_events(StorageShortcuts().GetStorageShortcut(kFolder, kEventStream, kTextKind, "Explored events")),
      m_marks(StorageShortcuts().GetStorageShortcut(kFolder, "Marks", kTextKind, "Explored marks")),
      m_thread([this] { Run(); })
{
}

CLiveStorer::~CLiveStorer() { Stop(); }

void CLiveStorer::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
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
    const double now = KivexApp().GetExperimentTime();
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
