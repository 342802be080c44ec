// A running sample-by-sample average of regular waveforms that share one sample period.
#pragma once

#include "run_data/WaveformElement.h"

// Owned by its user (a spike history, an export); never stored by the code that averages.
class CAverageWaveform : public CWaveformElement
{
public:
    CAverageWaveform();

    void Add(const CWaveformElement& waveform);
    // Takes back a waveform that was added; returns the new number averaged.
    int Remove(const CWaveformElement& waveform);
    void Clear();
    int GetAveragedCount() const { return m_nAveraged; }

    // The sample ranges of this average and the waveform that lie at the same times.
    void MapOverlap(const CWaveformElement& waveform, int& firstInWaveform, int& lastInWaveform,
                    int& firstInAverage, int& lastInAverage) const;

private:
    int m_nAveraged = 0;
};
