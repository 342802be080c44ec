// CSpikeHistory: the most recent spikes of one display (up to 250, owned) and the running average of the
// newest "window length" of them. Adding costs the same whatever the window length: the ring holds the
// elements themselves and the average takes one addition and at most one removal per spike.
//
// Threads: any; the operations that touch the ring take a re-entrant lock. GetCount, GetLength and
// GetAverage read without it.
#pragma once

#include "run_data/AverageWaveform.h"

#include <array>
#include <memory>
#include <mutex>

class CStreamElement;

class CSpikeHistory
{
public:
    static constexpr int kCapacity = 250;

    CSpikeHistory();
    ~CSpikeHistory();
    CSpikeHistory(const CSpikeHistory&) = delete;
    CSpikeHistory& operator=(const CSpikeHistory&) = delete;

    // Takes the element over. Only waveform elements enter the average.
    void Add(std::unique_ptr<CStreamElement> element);
    // A length outside 1 to 250 is an internal error and is clamped into that range.
    void SetLength(int length);
    // The spike at distance i from the newest (0 the newest); none, with an internal error, outside the ring.
    CStreamElement* GetSpike(int distance);
    int GetStoredCount();
    int GetCount() const { return m_nWindowCount; }
    int GetLength() const { return m_nWindowLength; }
    const CAverageWaveform& GetAverage() const { return m_average; }
    void Clear();

private:
    void RemoveOldestFromWindow();
    void DeleteOldest();
    int RingPosition(int distance) const { return (m_nNewest - distance + kCapacity) % kCapacity; }

    std::recursive_mutex m_mutex;
    std::array<std::unique_ptr<CStreamElement>, kCapacity> m_ring;
    int m_nNewest = -1;
    int m_nStoredCount = 0;
    CAverageWaveform m_average;
    int m_nWindowCount = 0;
    int m_nWindowLength = -1;
};
