// CSweepBuffer: the decimating buffer of a live sweep: 1000 bins over [x0, x1], each the mean of the samples that
// fall into it, filled block by block. A gap between blocks is filled from the later block. Qt-free.
#pragma once

#include <array>

// One block of evenly spaced samples handed to the plotting; the samples belong to the caller.
class CPlotChunk
{
public:
    virtual ~CPlotChunk() = default;
    double m_dStartTime = 0.0;
    double m_dSamplePeriod = 1.0;
    int m_nCount = 0;
    const float* m_pSamples = nullptr;
};

class CSweepBuffer
{
public:
    static constexpr int kBinCount = 1000;

    // A period above 0 replaces the stored one; the bin width is never below it.
    void Setup(double x0, double x1, double samplePeriod);
    // False (an internal error) for an empty block or one of another sample period.
    bool Add(const CPlotChunk& chunk);

    int GetBinIndex(double time) const { return static_cast<int>((time - m_dX0) / m_dBinWidth); }
    double GetBinTime(int index) const { return index * m_dBinWidth + m_dX0; }
    bool IsInSweep(double time) const { return time >= m_dX0 && time <= m_dX1; }
    int GetFirst() const { return m_nFirst; }
    int GetLast() const { return m_nLast; }
    double GetBinWidth() const { return m_dBinWidth; }
    double GetSamplePeriod() const { return m_dSamplePeriod; }
    const float* GetBins() const { return m_bins.data(); }

private:
    std::array<float, kBinCount> m_bins{};
    int m_nFirst = -1;
    int m_nLast = -1;
    double m_dBinWidth = 1.0;
    double m_dSamplePeriod = -1.0;
    double m_dX0 = 0.0;
    double m_dX1 = 0.0;
};
