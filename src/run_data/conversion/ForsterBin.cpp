/*
 * Scores how well a waveform fits a bin whose average waveform serves as the template.
 * GetMatchDistance finds the shift with the smallest mismatch, GetMatchFraction judges the single
 * samples at a given shift, and GetBinStatistics runs the two in that order over the bin's own
 * waveforms. The template's RMS is cached: inserting or removing an element marks it stale, and
 * GetTemplateRMS recomputes it on demand.
 */
#include "run_data/conversion/ForsterBin.h"

#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"

#include <cmath>

namespace
{
constexpr double kNoMatch = 1e200;
// Up to this many waveforms the bin's own deviation is not trusted.
constexpr int kFewWaveforms = 4;
} // namespace

CForsterBin::CForsterBin(CStream* parent, const std::string& name, double defaultSD, int firstSample, int lastSample,
                         int maxShift)
    : CWaveformStream(parent, name, kOlderStreamColour, ""), m_dDefaultSD(defaultSD), m_nFirstSample(firstSample),
      m_nLastSample(lastSample), m_nMaxShift(maxShift)
{
}

void CForsterBin::Serialize(COlderArchive& ar) { Serialize(ar, false); }

CStream::Position CForsterBin::InsertElement(CStreamElement* element, bool sorted)
{
    m_bTemplateRMSStale = true;
    return CWaveformStream::InsertElement(element, sorted);
}

void CForsterBin::RemoveElement(std::uint32_t elementID)
{
    CWaveformStream::RemoveElement(elementID);
    m_bTemplateRMSStale = true;
}

double CForsterBin::SampleOr0(const CWaveformElement* waveform, int i)
{
    // A null waveform and an index out of range both read as 0, so callers can walk the whole
    // window without checking lengths.
    return waveform && i >= 0 && i < waveform->GetCount() ? waveform->GetSamples()[i] : 0.0;
}

double CForsterBin::GetTemplateRMS()
{
    if (!m_bTemplateRMSStale)
        return m_dTemplateRMS;
    const CWaveformElement* average = GetAverageWaveform();
    double sum = 0.0;
    for (int i = m_nFirstSample; i <= m_nLastSample; ++i)
    {
        const double t = SampleOr0(average, i);
        sum += t * t;
    }
    // A window holding 3 and 4 gives sqrt(25 / 2), about 3.54; a window without samples gives 0
    // instead of a division by zero.
    m_dTemplateRMS = WindowLength() > 0 ? std::sqrt(sum / WindowLength()) : 0.0;
    m_bTemplateRMSStale = false;
    return m_dTemplateRMS;
}

double CForsterBin::GetMatchDistance(const CWaveformElement& waveform, int& bestShift, bool squared)
{
    const CWaveformElement* average = GetAverageWaveform();
    OLDER_ASSERT(average);
    OLDER_ASSERT(average && average->GetSamples());
    OLDER_ASSERT(waveform.GetSamples());
    if (!average || !waveform.GetSamples() || WindowLength() <= 0)
        return kNoMatch;
    const float* w = waveform.GetSamples();
    double best = kNoMatch;
    for (int shift = -m_nMaxShift; shift <= m_nMaxShift; ++shift)
    {
        // With a window of 10 to 19, a maximum shift of 3 and 20 samples, shifts 1 to 3 are
        // skipped. If no shift fits, best stays at kNoMatch and bestShift keeps the caller's
        // value.
        if (m_nFirstSample + shift < 0 || m_nLastSample + shift >= waveform.GetCount())
            continue;
        double cost = 0.0;
        for (int j = m_nFirstSample; j <= m_nLastSample; ++j)
        {
            const double difference = SampleOr0(average, j) - w[j + shift];
            cost += squared ? difference * difference : std::fabs(difference);
        }
        if (squared)
            cost = std::sqrt(cost);
        if (cost < best)
        {
            best = cost;
            bestShift = shift;
        }
    }
    return best / (WindowLength() * GetTemplateRMS());
}

double CForsterBin::GetSDAt(int sampleIndex)
{
    if (GetCount() > kFewWaveforms)
        return SampleOr0(GetSDWaveform(), sampleIndex);
    return m_dDefaultSD;
}

double CForsterBin::GetMatchFraction(const CWaveformElement& waveform, double tolerance, int shift)
{
    if (WindowLength() <= 0)
        return 0.0;
    const CWaveformElement* average = GetAverageWaveform();
    int within = 0;
    for (int i = m_nFirstSample; i <= m_nLastSample; ++i)
    {
        // Unlike in GetMatchDistance, samples shifted off the waveform are compared as 0 and still
        // count in the window length.
        const double difference = std::fabs(SampleOr0(average, i) - SampleOr0(&waveform, i + shift));
        if (tolerance * GetSDAt(i) >= difference)
            ++within;
    }
    return static_cast<double>(within) / WindowLength();
}

void CForsterBin::GetBinStatistics(double tolerance, double& mean, double& sd, double& minimum, double& maximum)
{
    const int n = GetCount();
    OLDER_ASSERT(n > 0);
    if (n <= 1)
    {
        mean = 1.0;
        sd = 0.0;
        minimum = maximum = 1.0;
        return;
    }
    double sum = 0.0;
    double sumOfSquares = 0.0;
    // Fractions lie between 0 and 1, so starting from the opposite ends lets the first one set
    // both.
    minimum = 1.0;
    maximum = 0.0;
    for (const CStreamElement* element : GetElements())
    {
        if (element->GetType() != static_cast<int>(ElementType::Waveform))
            continue;
        const auto& waveform = static_cast<const CWaveformElement&>(*element);
        int shift = 0;
        GetMatchDistance(waveform, shift, false);
        const double a = GetMatchFraction(waveform, tolerance, shift);
        sum += a;
        sumOfSquares += a * a;
        minimum = std::min(minimum, a);
        maximum = std::max(maximum, a);
    }
    mean = sum / n;
    // Fractions 0.8, 0.9 and 1.0 have the sum 2.7 and the squares' sum 2.45, so the result is
    // sqrt((2.45 - 2.43) / 2) = 0.1. Rounding can push the difference slightly below 0, which the
    // max keeps away from the root.
    sd = n == 2 ? 0.0 : std::sqrt(std::max(0.0, (sumOfSquares - sum * sum / n) / (n - 1)));
}
