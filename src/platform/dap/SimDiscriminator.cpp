/*
 * Cuts snippets out of one analog input's sample stream around detections and sends those that
 * pass the host's filters. Samples go into a ring buffer and through a level detector; trigger
 * line firings and manual requests enter as further detections. Each detection waits in a list
 * sorted by snippet start until the snippet's last sample has arrived, then is filtered, may fire
 * trigger lines, and goes out in pieces. Nothing is detected before both a configuration and
 * samples have come. Positions are sample indexes counted from the input's first sample, converted
 * to board time when sent or compared with firings.
 */
#include "platform/dap/SimDiscriminator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dapsim
{

namespace
{
constexpr double kMaxSweepMs = 1000.0;
// Seconds either side of a detection in which a model spike counts as its cause in the ground
// truth.
constexpr double kFibreTolerance = 0.5e-3;
constexpr std::size_t kFiringsKept = 64;
// Each filter block takes 104 bytes: 8 of flags, then three windows of 32. The fourth ends at 456,
// where the latency blocks of 24 bytes begin.
constexpr std::size_t kFilterOffsets[4] = {40, 144, 248, 352};
constexpr std::size_t kLatencyOffsets[4] = {456, 480, 504, 528};

// Rounds to the nearest sample; the period is in seconds, so 2 ms at 0.00005 s gives 40.
std::int64_t Samples(double ms, double period) { return std::llround(ms / 1000.0 / period); }
} // namespace

// Reads at fixed offsets up to byte 552 without a length check of its own; HandleMessage compares
// the payload with kRecordSize first.
DiscrimSettings DiscrimSettings::FromRecord(const std::vector<std::uint8_t>& r)
{
    DiscrimSettings s;
    s.sweepMs = ReadLE<double>(r, 0);
    s.thresholdTimeMs = ReadLE<double>(r, 8);
    s.trigger = ReadLE<std::int16_t>(r, 16);
    s.level = ReadLE<double>(r, 24);
    s.distanceMs = ReadLE<double>(r, 32);
    for (std::size_t k = 0; k < 4; ++k)
    {
        Display& d = s.displays[k];
        const std::size_t f = kFilterOffsets[k];
        d.on = ReadLE<std::int16_t>(r, f) != 0;
        d.triggerOut = ReadLE<std::int16_t>(r, f + 2);
        for (std::size_t w = 0; w < 3; ++w)
        {
            const std::size_t o = f + 8 + 32 * w;
            d.windows[w] = {ReadLE<std::int16_t>(r, o) != 0, ReadLE<double>(r, o + 8), ReadLE<double>(r, o + 16),
                            ReadLE<double>(r, o + 24)};
        }
        const std::size_t l = kLatencyOffsets[k];
        d.latencyLine = ReadLE<std::int16_t>(r, l);
        d.latencyMin = ReadLE<double>(r, l + 8);
        d.latencyMax = ReadLE<double>(r, l + 16);
    }
    return s;
}

CSimDiscriminator::CSimDiscriminator(ISimBoardBus& bus, const SimRoutineInfo& info)
    : CSimRoutine(bus, info), m_period(info.sampleTime > 0 ? info.sampleTime : 1.0)
{
}

// A manual trigger takes the later of the newest sample and the current time, so its detection
// never lies behind samples already taken. It is exempt from the first display's filter.
void CSimDiscriminator::HandleMessage(const DapRecord& record, double now)
{
    if (record.Is(DapMsg::DiscrimConfig) && record.payload.size() >= DiscrimSettings::kRecordSize)
        Configure(record);
    else if (record.Is(DapMsg::ManualTrigger) && m_configured && m_haveSamples)
        Detect(std::max<std::int64_t>(m_newest, std::llround((now - m_firstTime) / m_period)), true);
}

// Restarts detection from scratch: sample counts, ring and detector state depend on the settings,
// so pending snippets cut to the old lengths are discarded.
void CSimDiscriminator::Configure(const DapRecord& record)
{
    m_settings = DiscrimSettings::FromRecord(record.payload);
    m_settings.sweepMs = std::clamp(m_settings.sweepMs, 0.0, kMaxSweepMs);
    // A cursor distance that is negative or reaches past the sweep cannot be met; the window is told the
    // distance the routine uses instead.
    const double distance =
        std::clamp(m_settings.distanceMs, 0.0, std::max(0.0, m_settings.sweepMs - m_settings.thresholdTimeMs));
    // With a sweep of 2 ms and the threshold at 0.5 ms, a requested distance of 3 ms becomes 1.5
    // ms and is reported back.
    if (distance != m_settings.distanceMs)
    {
        m_settings.distanceMs = distance;
        DapRecord corrected(0, DapMsg::CursorDistance, TimeOf(m_newest));
        corrected.SetDouble(16, distance);
        Send(corrected);
    }
    m_snippetSamples = std::max<std::int64_t>(1, Samples(m_settings.sweepMs, m_period));
    m_detectionIndex = Samples(m_settings.thresholdTimeMs, m_period);
    m_distanceSamples = Samples(m_settings.distanceMs, m_period);
    // The ring must reach back to the snippet's start and also hold the detection sample, which
    // lies after the snippet when the threshold time exceeds the sweep.
    m_ring.assign(static_cast<std::size_t>(std::max(m_snippetSamples, m_detectionIndex + 1) + 16), 0.0f);
    // The new ring holds none of the earlier samples; SampleAt returns zero for them.
    m_validFrom = m_newest + 1;
    m_pending.clear();
    // The signal's side of the level is learnt again: under a new level or direction a signal already beyond
    // it has not crossed.
    m_crossing = Crossing::Unknown;
    m_candidate = -1;
    // Far enough in the past that the first crossing is never taken for a repeat, and halved so
    // that subtracting the detection index cannot overflow.
    m_lastDetection = std::numeric_limits<std::int64_t>::min() / 2;
    m_configured = true;
}

bool CSimDiscriminator::Sending() const { return m_configured && IsOpen() && !m_suspended; }

void CSimDiscriminator::TakeSamples(std::span<const float> samples, std::int64_t firstIndex, double firstTime)
{
    if (!m_haveSamples)
    {
        m_firstTime = firstTime - static_cast<double>(firstIndex) * m_period;
        m_haveSamples = true;
    }
    // The newest index is tracked even without a configuration, because Configure derives the
    // first valid sample from it.
    if (!m_configured)
    {
        m_newest = firstIndex + static_cast<std::int64_t>(samples.size()) - 1;
        return;
    }
    const auto ringSize = static_cast<std::int64_t>(m_ring.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const std::int64_t index = firstIndex + static_cast<std::int64_t>(i);
        m_ring[static_cast<std::size_t>(index % ringSize)] = samples[i];
        m_newest = index;
        // The sample must be stored and counted first: a detection here can complete a snippet at
        // once and read the ring.
        Watch(samples[i], index);
        // Checked per sample, before later ones overwrite the ring. A snippet of 40 samples
        // starting at 100 completes at index 139.
        if (!m_pending.empty() && m_pending.front().start + m_snippetSamples - 1 <= index)
            CompleteDue();
    }
}

// The crossing detector: a crossing beyond the level, re-armed once the signal is back; with a cursor
// distance the signal must come back within it for the crossing to count. A crossing within the snippet of
// the last detection is the same spike (noise around the level makes it cross again): it is not detected.
void CSimDiscriminator::Watch(float value, std::int64_t index)
{
    const int mode = m_settings.trigger;
    if (mode != DiscrimSettings::kRisingCrossing && mode != DiscrimSettings::kFallingCrossing)
        return;
    const bool beyond = mode == DiscrimSettings::kRisingCrossing ? value > m_settings.level : value < m_settings.level;
    if (m_crossing == Crossing::Unknown)
        m_crossing = beyond ? Crossing::Beyond : Crossing::Armed;
    else if (m_crossing == Crossing::Armed && beyond)
    {
        m_crossing = Crossing::Beyond;
        // With 40 samples, the detection at position 10 and the last one at index 110, crossings
        // up to 140 are ignored.
        if (index <= m_lastDetection + m_snippetSamples - m_detectionIndex)
            m_candidate = -1;
        else if (m_distanceSamples <= 0)
            DetectCrossing(index);
        else
            m_candidate = index;
    }
    else if (m_crossing == Crossing::Beyond && !beyond)
    {
        m_crossing = Crossing::Armed;
        // With a distance of 10 samples, a crossing at 500 counts if the signal is back by 510.
        // The detection is placed at the crossing, not at the return.
        if (m_candidate >= 0 && index - m_candidate <= m_distanceSamples)
            DetectCrossing(m_candidate);
        m_candidate = -1;
    }
    else if (m_candidate >= 0 && index - m_candidate > m_distanceSamples)
        m_candidate = -1;
}

// The detection is remembered even when Detect drops it because the routine is not sending. Line
// and manual triggers do not come through here and leave the crossing detector's dead time alone.
void CSimDiscriminator::DetectCrossing(std::int64_t index)
{
    m_lastDetection = index;
    Detect(index, false);
}

void CSimDiscriminator::OnLineFired(int line, double time)
{
    if (line < 0 || line > 7)
        return;
    // Firings are kept whatever the trigger mode, since latency filters look them up. This one is
    // stored before Detect, which may filter a snippet immediately.
    auto& firings = m_lineFirings[static_cast<std::size_t>(line)];
    firings.push_back(time);
    if (firings.size() > kFiringsKept)
        firings.pop_front();
    // A line this routine fires itself never triggers it again, or one snippet would trigger the next
    // forever.
    if (m_configured && m_haveSamples && m_settings.trigger == line && !m_firingOwnLine)
        Detect(std::llround((time - m_firstTime) / m_period), false);
}

void CSimDiscriminator::Detect(std::int64_t index, bool exempt)
{
    if (!Sending())
        return;
    m_pending.push_back({index - m_detectionIndex, index, exempt});
    // CompleteDue looks at the front alone, so the earliest start must be there; equal starts keep
    // their order of detection.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return a.start < b.start; });
    // A snippet lying wholly in past samples is due already and need not wait for the next one.
    CompleteDue();
}

void CSimDiscriminator::CompleteDue()
{
    // Sending may fire trigger lines, which can add detections: take the due snippets out first.
    std::vector<Pending> due;
    while (!m_pending.empty() && m_pending.front().start + m_snippetSamples - 1 <= m_newest)
    {
        due.push_back(m_pending.front());
        m_pending.pop_front();
    }
    // Checked again because the routine may have been closed or suspended while the snippet
    // waited.
    for (const Pending& snippet : due)
        if (Sending())
            SendSnippet(snippet);
}

// Gives zero for samples not stored, not yet taken or overwritten. With a ring of 56 and the
// newest at 200, indexes 145 to 200 are readable.
float CSimDiscriminator::SampleAt(std::int64_t index) const
{
    const auto ringSize = static_cast<std::int64_t>(m_ring.size());
    if (index < m_validFrom || index > m_newest || index <= m_newest - ringSize || index < 0)
        return 0.0f;
    return m_ring[static_cast<std::size_t>(index % ringSize)];
}

double CSimDiscriminator::FiringBefore(int line, double time) const
{
    const auto& firings = m_lineFirings[static_cast<std::size_t>(line)];
    for (auto it = firings.rbegin(); it != firings.rend(); ++it)
        if (*it <= time)
            return *it;
    return -1.0;
}

// Every enabled window and the latency condition must hold, limits included; with none set the
// snippet passes. A window timed outside the snippet fails it. A firing at 1.000 s and a detection
// at 1.012 s give a latency of 12 ms; no earlier firing means failure.
bool CSimDiscriminator::Passes(const DiscrimSettings::Display& display, const std::vector<float>& samples,
                               double detectionTime) const
{
    for (const DiscrimSettings::Window& w : display.windows)
    {
        if (!w.enabled)
            continue;
        const std::int64_t at = Samples(w.timeMs, m_period);
        if (at < 0 || at >= static_cast<std::int64_t>(samples.size()))
            return false;
        const double v = samples[static_cast<std::size_t>(at)];
        if (v < w.low || v > w.high)
            return false;
    }
    if (display.latencyLine >= 0 && display.latencyLine < 8)
    {
        const double firing = FiringBefore(display.latencyLine, detectionTime);
        const double latencyMs = (detectionTime - firing) * 1000.0;
        if (firing < 0 || latencyMs < display.latencyMin || latencyMs > display.latencyMax)
            return false;
    }
    return true;
}

// The first display's filter decides whether anything is sent or fired, without regard to its on
// flag; the other three only add mask bits and trigger outputs.
void CSimDiscriminator::SendSnippet(const Pending& snippet)
{
    std::vector<float> samples(static_cast<std::size_t>(m_snippetSamples));
    for (std::int64_t i = 0; i < m_snippetSamples; ++i)
        samples[static_cast<std::size_t>(i)] = SampleAt(snippet.start + i);
    const double detectionTime = TimeOf(snippet.detection);
    const bool primary = snippet.exempt || Passes(m_settings.displays[0], samples, detectionTime);
    if (!primary)
        return;
    m_firingOwnLine = true;
    int mask = 0;
    for (int k = 1; k < 4; ++k)
    {
        const auto& display = m_settings.displays[static_cast<std::size_t>(k)];
        if (display.on && Passes(display, samples, detectionTime))
        {
            // Displays 1 and 3 passing give bits 0 and 2, a mask of 5.
            mask |= 1 << (k - 1);
            if (display.triggerOut >= 0)
                Bus().FireLine(display.triggerOut, detectionTime);
        }
    }
    if (m_settings.displays[0].triggerOut >= 0)
        Bus().FireLine(m_settings.displays[0].triggerOut, detectionTime);
    m_firingOwnLine = false;

    SnippetTruth truth{Info().id,
                       TimeOf(snippet.start),
                       detectionTime,
                       static_cast<int>(m_snippetSamples),
                       Bus().FibreNear(Info().inputChannel, detectionTime, kFibreTolerance),
                       mask};
    DapRecord piece(0, DapMsg::SnippetPiece, truth.start);
    piece.SetDouble(16, m_period);
    // Read from the ring, not the snippet copy, as the detection can lie outside the snippet.
    piece.SetDouble(24, SampleAt(snippet.detection));
    piece.SetDouble(32, static_cast<double>(snippet.detection - snippet.start) * m_period);
    piece.SetInt(40, truth.fibre);
    piece.SetInt16(48, static_cast<std::int16_t>(mask));
    // At least one sample per piece, or the loop below would not end.
    const auto pieceSize = static_cast<std::size_t>(std::max(1, Bus().MaxPieceSamples()));
    for (std::size_t sent = 0; sent < samples.size();)
    {
        const std::size_t n = std::min(pieceSize, samples.size() - sent);
        // 6000 samples in pieces of 2500 go out as 2500, 2500 and 1000, the last typed
        // SnippetLast.
        piece.SetType(sent + n == samples.size() ? DapMsg::SnippetLast : DapMsg::SnippetPiece);
        piece.SetPayload(samples.data() + sent, n * sizeof(float));
        // A failed send abandons the remaining pieces, and the snippet is left out of the ground
        // truth.
        if (!Send(piece))
            return;
        sent += n;
    }
    Bus().LogSnippet(truth);
}

} // namespace dapsim
