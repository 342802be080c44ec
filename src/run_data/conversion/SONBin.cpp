#include "run_data/conversion/SONBin.h"

#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kRandomMax = 32767.0;
} // namespace

CSONBin::CSONBin(CStream* parent, const std::string& name, int firstSample, int lastSample,
                 const SONRandomSource& random)
    : CWaveformStream(parent, name, kOlderStreamColour, "")
{
    if (firstSample < 0 || firstSample >= lastSample)
        return;
    m_nFirstSample = firstSample;
    m_nLastSample = lastSample;
    const int count = lastSample - firstSample + 1;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& value : values)
    {
        const int drawn = random ? random() : (std::rand() & 0x7FFF);
        value = static_cast<float>(drawn / kRandomMax * 2.0 - 1.0);
    }
    m_pWeights = std::make_unique<CWaveformElement>();
    m_pWeights->SetTimebase(0.0, 1.0, -1.0, 0.0, -1);
    m_pWeights->AppendSamples(values.data(), count, false);
    m_pWeights->Normalize();
}

CSONBin::~CSONBin() = default;

void CSONBin::Serialize(COlderArchive& ar)
{
    Serialize(ar, false);
    if (ar.IsLoading())
        m_pWeights = std::make_unique<CWaveformElement>();
    if (!m_pWeights)
    {
        // Storing a bin without weights: an empty waveform stands for them.
        CWaveformElement none;
        none.SetTimebase(0.0, 1.0, -1.0, 0.0, -1);
        ar.TransferWaveformRecord(none);
    }
    else
        ar.TransferWaveformRecord(*m_pWeights);
    CKVXArchive& archive = ar.Archive();
    archive.TransferInt(m_nFirstSample);
    archive.TransferInt(m_nLastSample);
}

double CSONBin::Correlate(const CWaveformElement& waveform) const
{
    const double norm = waveform.GetNorm();
    if (!m_pWeights || !(norm > 0.0))
        return 0.0;
    const int last = std::min(m_nLastSample, waveform.GetCount() - 1);
    const float* samples = waveform.GetSamples();
    const float* weights = m_pWeights->GetSamples();
    double sum = 0.0;
    for (int i = m_nFirstSample; i <= last; ++i)
        sum += static_cast<double>(samples[i]) * weights[i - m_nFirstSample];
    return sum / norm;
}

void CSONBin::Learn(const CWaveformElement& waveform, double rate)
{
    if (!m_pWeights)
        return;
    const int last = std::min(m_nLastSample, waveform.GetCount() - 1);
    const float* samples = waveform.GetSamples();
    float* weights = m_pWeights->GetSamples();
    for (int i = m_nFirstSample; i <= last; ++i)
        weights[i - m_nFirstSample] += static_cast<float>(rate * samples[i]);
    m_pWeights->InvalidateCache();
    m_pWeights->Normalize();
}
