// A waveform stream of the older model, with the statistics of its waveforms that the older classification
// code reads: sample-by-sample average and standard deviation, shortest and longest waveform, mean deviation.
// While current they follow every insertion and removal through the samples of that one waveform; they are
// rebuilt from all waveforms only when read while stale. Reading, writing and converting files never reads
// them (they stay stale there); the classification code that does is reached by no command.
#pragma once

#include "run_data/conversion/Stream.h"

#include <memory>
#include <vector>

class CWaveformElement;

class CWaveformStream : public CStream
{
public:
    // Under a parent stream (a waveform stream) the point style and units are the parent's; otherwise 21 and
    // the given units.
    CWaveformStream(CStream* parent, const std::string& name, COLORREF colour, const std::string& units);
    ~CWaveformStream() override;

    int GetType() const override { return WAVEFORM_STREAM; }
    CStream* NewChildStream(const std::string& name) override;
    void SetModified() override;
    using CStream::Serialize;
    void Serialize(COlderArchive& ar, bool ownElements) override;
    int GetStorageSize() override;
    Position InsertElement(CStreamElement* element, bool sorted) override;
    void RemoveAt(Position position) override;

    int GetPointStyle() const { return m_nPointStyle; }
    void SetPointStyle(int style) { m_nPointStyle = style; }
    const std::string& GetUnits() const { return m_strUnits; }
    void SetUnits(const std::string& units) { m_strUnits = units; }

    // Null when the stream is empty.
    CWaveformElement* GetAverageWaveform();
    CWaveformElement* GetSDWaveform();
    double GetMeanSD();
    // The mean of the average waveform's samples; 0 when the stream is empty.
    double GetAverageMean();
    // The stream must not be empty.
    int GetMinLength();
    int GetMaxLength();

    // Staleness, for tests of the incremental updates.
    bool IsAverageStale() const { return m_bAverageStale; }
    bool IsMinMaxStale() const { return m_MinMaxNeedUpdate; }

private:
    void RebuildAverage();
    void UpdateMinMax();
    void AddToStatistics(const CWaveformElement& waveform);
    void RemoveFromStatistics(const CWaveformElement& waveform);
    // The deviation at a sample index from the sums: 0 where at most one waveform reaches it.
    double DeviationAt(std::size_t i) const;
    void StoreStatisticsAt(std::size_t i);

    int m_nPointStyle = 21;
    std::string m_strUnits;

    std::unique_ptr<CWaveformElement> m_pAverageWaveform;
    std::unique_ptr<CWaveformElement> m_pSDWaveform;
    std::vector<double> m_Sums;
    std::vector<double> m_SumsOfSquares;
    std::vector<int> m_Counts;
    bool m_bAverageStale = true;
    bool m_MinMaxNeedUpdate = true;
    bool m_bMeanSDStale = true;
    int m_MaxLength = 0;
    int m_MinLength = 0;
    double m_dMeanSD = 0.0;
};
