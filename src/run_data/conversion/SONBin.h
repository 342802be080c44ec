// One neuron of the older neural-network classification: a waveform stream with a weight waveform over a
// sample window. Files of versions 12 to 15 may hold such bins (without weights); they read and convert like
// any waveform stream. The neural-network classification that trains the weights is reached by no command.
#pragma once

#include "run_data/conversion/WaveformStream.h"

#include <functional>
#include <memory>

// A source of random integers from 0 to 32767, as the C library's generator gives them.
using SONRandomSource = std::function<int()>;

class CSONBin : public CWaveformStream
{
public:
    // With 0 <= first < last the window is kept and the weights are made from random: last - first + 1
    // values random / 32767 * 2 - 1, normalised. Otherwise there are no weights and the window is -1, -1.
    // Without a source the C library's generator is used.
    CSONBin(CStream* parent, const std::string& name, int firstSample, int lastSample,
            const SONRandomSource& random = nullptr);
    ~CSONBin() override;

    int GetType() const override { return SON_BIN; }
    // The whole waveform-stream record, then the weights and the window (the folder record never calls this
    // form).
    void Serialize(COlderArchive& ar) override;
    using CWaveformStream::Serialize;

    // The response to a waveform: the sum over the window (to at most its last sample) of sample x weight,
    // divided by the norm of the whole waveform (0 when that norm is 0).
    double Correlate(const CWaveformElement& waveform) const;
    // Moves the weights towards the waveform by rate and normalises them again.
    void Learn(const CWaveformElement& waveform, double rate);

    // Null when none were made or read.
    CWaveformElement* GetWeights() const { return m_pWeights.get(); }
    int GetFirstSample() const { return m_nFirstSample; }
    int GetLastSample() const { return m_nLastSample; }

private:
    std::unique_ptr<CWaveformElement> m_pWeights;
    int m_nFirstSample = -1;
    int m_nLastSample = -1;
};
