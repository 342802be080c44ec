// The board's discriminator routine. It watches its input for the detection the configuration record (message
// 7) asks for: a rising or falling crossing of the threshold level (optionally one that crosses back within
// the cursor distance), a firing of a trigger line, or a manual trigger (11). For each detection it cuts a
// snippet of the sweep's length around it, applies the amplitude and latency windows of the primary display
// and of the open filter windows, and sends an accepted snippet as pieces 8 ... 8, 9 with the filter mask. It
// sends only while open and not suspended (42); its configuration survives reconnection.
#pragma once

#include "platform/dap/SimRoutine.h"

#include <array>
#include <deque>
#include <limits>
#include <vector>

namespace dapsim
{

// The fields of the discriminator's configuration record that the routine uses. Times are milliseconds from
// the start of a snippet, levels volts.
struct DiscrimSettings
{
    struct Window
    {
        bool enabled = false;
        double timeMs = 0.0;
        double low = 0.0;
        double high = 0.0;
    };
    struct Display
    {
        bool on = false;
        int triggerOut = -1;
        std::array<Window, 3> windows;
        int latencyLine = -1;
        double latencyMin = 0.0;
        double latencyMax = 0.0;
    };

    static constexpr int kRisingCrossing = -100;
    static constexpr int kFallingCrossing = -101;
    static constexpr int kNoTrigger = -1;
    static constexpr std::size_t kRecordSize = 552;

    double sweepMs = 0.0;
    double thresholdTimeMs = 0.0;
    int trigger = kNoTrigger;
    double level = 0.0;
    double distanceMs = 0.0;
    std::array<Display, 4> displays; // the primary display, then filter windows 1 to 3

    static DiscrimSettings FromRecord(const std::vector<std::uint8_t>& record);
};

class CSimDiscriminator : public CSimRoutine
{
public:
    CSimDiscriminator(ISimBoardBus& bus, const SimRoutineInfo& info);
    void TakeSamples(std::span<const float> samples, std::int64_t firstIndex, double firstTime) override;
    void OnLineFired(int line, double time) override;

protected:
    void HandleMessage(const DapRecord& record, double now) override;
    void OnSuspended(bool suspended) override { m_suspended = suspended; }

private:
    struct Pending
    {
        std::int64_t start;
        std::int64_t detection;
        bool exempt; // a manual trigger: sent whatever the primary display's windows say
    };

    void Configure(const DapRecord& record);
    bool Sending() const;
    void Watch(float value, std::int64_t index);
    void DetectCrossing(std::int64_t index);
    void Detect(std::int64_t index, bool exempt);
    void CompleteDue();
    void SendSnippet(const Pending& snippet);
    bool Passes(const DiscrimSettings::Display& display, const std::vector<float>& samples, double detectionTime) const;
    float SampleAt(std::int64_t index) const;
    double TimeOf(std::int64_t index) const { return m_firstTime + static_cast<double>(index) * m_period; }
    double FiringBefore(int line, double time) const;

    bool m_configured = false;
    DiscrimSettings m_settings;
    double m_period;
    std::int64_t m_snippetSamples = 0;
    std::int64_t m_detectionIndex = 0;
    std::int64_t m_distanceSamples = 0;
    bool m_suspended = false;
    bool m_firingOwnLine = false;

    bool m_haveSamples = false;
    double m_firstTime = 0.0; // board time of input sample 0
    std::vector<float> m_ring;
    std::int64_t m_newest = -1;   // index of the newest sample taken
    std::int64_t m_validFrom = 0; // first index the ring holds since it was last made
    enum class Crossing
    {
        Unknown,
        Armed,
        Beyond
    } m_crossing = Crossing::Unknown;
    std::int64_t m_candidate = -1; // a crossing waiting to cross back within the cursor distance
    std::int64_t m_lastDetection = std::numeric_limits<std::int64_t>::min() / 2; // the last crossing detected
    std::deque<Pending> m_pending;
    std::array<std::deque<double>, 8> m_lineFirings;
};

} // namespace dapsim
