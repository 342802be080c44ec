// Spike records of run files of versions 3 to 5, and the filling of their waveforms while the waveform block
// is decoded.
#pragma once

#include "run_data/WaveformElement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A spike record of versions 3 to 5 and, while the waveform block is decoded, the samples it has received.
struct SpikeRecord
{
    double start = 0.0;
    double sourceValue = 0.0;
    std::int64_t offset = 0;
    std::int64_t bytes = 0;
    std::uint16_t filterBits = 0;
    std::vector<float> samples;
    std::int64_t received = 0;
    std::unique_ptr<CWaveformElement> element;
};

// Fills the spike waveforms while their block is decoded, so that the decoded block is never held whole
// beside the waveforms made of it. Records may point anywhere in the block: they take their bytes in the
// order of their offsets, and only the records whose bytes are arriving hold a buffer of their own.
class CSpikeFiller
{
public:
    // period: from the index head (versions 3 and 4), or none to read it from the block's first 8 bytes.
    CSpikeFiller(std::vector<SpikeRecord>& records, std::optional<double> period);

    // The next decoded bytes of the block.
    void Take(const char* bytes, std::size_t size);
    // After the whole block: false when the samples of a record lie outside it. Every other record then has
    // its element.
    bool Finish();

private:
    static constexpr std::int64_t kPeriodBytes = 8;

    void StartRecordsBefore(std::int64_t end);
    void FinishArrived();
    void MakeElement(SpikeRecord& record);

    std::vector<SpikeRecord>& m_records;
    std::optional<double> m_period;
    std::vector<std::size_t> m_order;
    std::size_t m_next = 0;
    std::vector<std::size_t> m_inFlight;
    // Complete before the period arrived.
    std::vector<std::size_t> m_waiting;
    std::int64_t m_received = 0;
    char m_head[kPeriodBytes] = {};
};
