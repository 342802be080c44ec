// One bin of the older Forster-Handwerker classification: a waveform stream whose average waveform is the
// template that waveforms are matched against over a sample window, with a few shifts tried. Files of
// versions 12 to 15 may hold such bins; they read and convert like any waveform stream. The matching
// operations serve only the older classification code, which no command of the program reaches.
#pragma once

#include "run_data/conversion/WaveformStream.h"

class CForsterBin : public CWaveformStream
{
public:
    // Matching compares the samples first..last and tries every shift from -maxShift to +maxShift. While the
    // bin holds at most 4 waveforms, defaultSD stands for the per-sample deviation.
    CForsterBin(CStream* parent, const std::string& name, double defaultSD, int firstSample, int lastSample,
                int maxShift);

    int GetType() const override { return FORSTER_BIN; }
    // The whole waveform-stream record (the folder record never calls this form).
    void Serialize(COlderArchive& ar) override;
    using CWaveformStream::Serialize;
    Position InsertElement(CStreamElement* element, bool sorted) override;
    void RemoveElement(std::uint32_t elementID) override;

    // The template is the average waveform at the window's own sample indexes (the waveforms of a bin are
    // aligned sample by sample with their average).
    double GetTemplateRMS();
    // The smallest mismatch over the shifts, divided by the window length and the template's RMS; the shift
    // that gave it goes to bestShift (the most negative on ties). Shifts that would read outside the
    // waveform are not tried.
    double GetMatchDistance(const CWaveformElement& waveform, int& bestShift, bool squared);
    double GetSDAt(int sampleIndex);
    // The share of window samples that lie within tolerance x the deviation of the template at the shift.
    double GetMatchFraction(const CWaveformElement& waveform, double tolerance, int shift);
    // The match fractions of the bin's own waveforms at their best shifts. The bin must not be empty.
    void GetBinStatistics(double tolerance, double& mean, double& sd, double& minimum, double& maximum);

    int GetFirstSample() const { return m_nFirstSample; }
    int GetLastSample() const { return m_nLastSample; }
    int GetMaxShift() const { return m_nMaxShift; }
    double GetDefaultSD() const { return m_dDefaultSD; }

private:
    int WindowLength() const { return m_nLastSample - m_nFirstSample + 1; }
    // The template sample at index i; 0 outside the average waveform.
    static double SampleOr0(const CWaveformElement* waveform, int i);

    double m_dTemplateRMS = 0.0;
    bool m_bTemplateRMSStale = true;
    double m_dDefaultSD;
    int m_nFirstSample;
    int m_nLastSample;
    int m_nMaxShift;
};
