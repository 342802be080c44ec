// Statistics, the RMS envelope and template matching of waveform elements.
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "run_data/WaveformExtra.h"
#include "app_core/KivexApp.h"
#include "run_data/CheckedTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// The span each envelope value covers, in the unit of the sample period; a period of 1e-4 makes it
// about 10 samples.
constexpr double kEnvelopeWindow = 1e-3;
} // namespace

// The means are taken first, then the sums of deviations, so neither offset nor positive scale
// affects the result. For 1, 2, 3 and 2, 4, 6 sxy is 4 and the denominator is the root of 2 times
// the root of 8, also 4, which gives 1.
double PearsonCorrelation(const float* x, const float* y, int n)
{
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i)
    {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double dx = x[i] - mx;
        const double dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    const double denominator = std::sqrt(sxx) * std::sqrt(syy);
    return denominator > 0.0 ? sxy / denominator : 0.0; // a constant run correlates with nothing
}

double RootMeanSquare(const float* x, int n)
{
    double sum = 0.0;
    // Squared in double, because the square of a large float would overflow. Samples 3 and 4 give
    // the root of 12.5, about 3.54.
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// Works only when the stale flag is set, so repeated calls of the getters cost no pass over the
// samples. Whatever changes samples must call MarkStale, or the old values are returned.
void CWaveformElement::UpdateStatistics() const
{
    if (!m_bStatsStale)
        return;
    Extra& extra = GetExtra();
    extra.maximum = extra.minimum = 0.0f;
    extra.norm = 0.0;
    if (m_nCount > 0)
    {
        const auto [lo, hi] = std::minmax_element(m_pSamples, m_pSamples + m_nCount);
        extra.minimum = *lo;
        extra.maximum = *hi;
        double sum = 0.0;
        for (int i = 0; i < m_nCount; ++i)
            sum += static_cast<double>(m_pSamples[i]) * m_pSamples[i];
        // The norm is the root of the plain sum of squares, not divided by the count: samples 3
        // and 4 give 5.
        extra.norm = static_cast<float>(std::sqrt(sum));
    }
    m_bStatsStale = false;
}

float CWaveformElement::GetMax() const
{
    UpdateStatistics();
    return m_pExtra->maximum;
}

float CWaveformElement::GetMin() const
{
    UpdateStatistics();
    return m_pExtra->minimum;
}

double CWaveformElement::GetNorm() const
{
    UpdateStatistics();
    return m_pExtra->norm;
}

void CWaveformElement::Normalize()
{
    const float norm = static_cast<float>(GetNorm());
    // Written as a negation so that a NaN norm is refused along with zero. An empty or all-zero
    // waveform is left unchanged.
    if (!(norm > 0.0f))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    for (int i = 0; i < m_nCount; ++i)
        m_pSamples[i] /= norm;
    NotifyChanged();
    MarkStale();
}

// Remembers the result for one length at a time: asking again with the same n is free, while
// alternating between two lengths computes anew each time. A length beyond the samples is cut to
// their count.
void CWaveformElement::UpdateMeanAndNorm(int n) const
{
    n = std::min(n, m_nCount);
    Extra& extra = GetExtra();
    if (n == extra.meanCount)
        return;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += m_pSamples[i];
    extra.mean = n > 0 ? sum / n : 0.0;
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (m_pSamples[i] - extra.mean) * (m_pSamples[i] - extra.mean);
    // Not divided by n either: samples 1, 2, 3 have the mean 2 and the centred norm root of 2.
    extra.centredNorm = std::sqrt(squares);
    extra.meanCount = n;
}

double CWaveformElement::GetMeanOfFirst(int n) const
{
    UpdateMeanAndNorm(n);
    return m_pExtra->mean;
}

double CWaveformElement::GetCentredNormOfFirst(int n) const
{
    UpdateMeanAndNorm(n);
    return m_pExtra->centredNorm;
}

double CWaveformElement::CorrelationWith(const CWaveformElement& other, int n) const
{
    // The length is refused here rather than cut, as two waveforms cut to different counts could
    // not be paired sample by sample.
    if (n > m_nCount || n > other.m_nCount)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    // Gives what PearsonCorrelation gives for the first n samples, but takes means and norms from
    // each waveform's cache. Comparing one waveform with many at the same n thus costs little more
    // than the product loop.
    const double mx = GetMeanOfFirst(n);
    const double my = other.GetMeanOfFirst(n);
    const double denominator = GetCentredNormOfFirst(n) * other.GetCentredNormOfFirst(n);
    if (!(denominator > 0.0))
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (m_pSamples[i] - mx) * (other.m_pSamples[i] - my);
    return sum / denominator;
}

const std::vector<double>& CWaveformElement::RmsEnvelope() const
{
    Extra& extra = GetExtra();
    if (extra.envelopeBuilt)
        return extra.envelope;
    // Set before the checks, so a waveform without an envelope is not examined again on each call.
    extra.envelopeBuilt = true;
    // Steps of kEnvelopeStep need a fixed sample period; a waveform of other timing (older files) has no envelope.
    if (m_nPeriodType != PT_FIXED || m_nCount < 1)
        return extra.envelope;
    // Nor has a waveform longer than kMaxEnvelopeSteps, or one whose period makes no window of samples: their
    // envelope would not fit in memory.
    const double period = GetFixedPeriod();
    const std::optional<int> steps = GetDurationTicks();
    const std::optional<int> window = StepsIn(kEnvelopeWindow, period, 0, std::numeric_limits<int>::max());
    if (!steps || *steps > kMaxEnvelopeSteps || !window)
        return extra.envelope;
    const int w = std::max(1, *window);
    extra.envelope.assign(*steps, 0.0);
    for (int i = 0; i < *steps; ++i)
    {
        // The steps lie within the duration, so each centre lies within the samples.
        const int centre = RoundToInt(i * kEnvelopeStep / period, 0, m_nCount).value_or(m_nCount);
        // The window starts half its width before the centre but not before sample 0. With w = 10,
        // centre 20 covers samples 15 to 24 and centre 2 covers 0 to 9.
        const int j = std::max(0, centre - w / 2);
        // Added in long long because w can be near the int limit. A window cut off at the last
        // sample is still divided by w below, as if the absent samples were zero.
        const int end = static_cast<int>(std::min<long long>(static_cast<long long>(j) + w - 1, m_nCount - 1));
        double sum = 0.0;
        for (int k = j; k <= end; ++k)
            sum += m_pSamples[k] * m_pSamples[k];
        extra.envelope[i] = std::sqrt(sum / w);
    }
    return extra.envelope;
}

// Reports one step for each run of steps at or above the threshold, the first of its highest ones.
// For 1, 5, 7, 2, 6, 4 and threshold 3 the peaks are steps 2 and 4.
void CWaveformElement::FindEnvelopePeaks(std::vector<int>& peaks, double threshold) const
{
    peaks.clear();
    const std::vector<double>& envelope = RmsEnvelope();
    const int n = static_cast<int>(envelope.size());
    bool open = false;
    int peak = -1;
    for (int i = 0; i < n; ++i)
    {
        const double v = envelope[i];
        if (v >= threshold)
        {
            if (!open || v > envelope[peak])
                peak = i;
            open = true;
            // A run still open at the end is closed here, except when its highest step is the last
            // one: a rise that may go on past the end counts as no peak.
            if (i == n - 1 && peak != n - 1)
                peaks.push_back(peak);
        }
        else if (open)
        {
            peaks.push_back(peak);
            open = false;
        }
    }
}

bool CWaveformElement::FindMaxEnergyWindow(double t0, double t1, double width, double& energy,
                                           double& time) const
{
    energy = 0.0;
    const std::vector<double>& envelope = RmsEnvelope();
    const int n = static_cast<int>(envelope.size());
    // The given times are absolute, while envelope steps count from the start of the waveform.
    const double a = std::max(0.0, t0 - GetStartTime());
    const double b = t1 - GetStartTime();
    if (b < a + width)
        KVX_INTERNAL_ERROR();
    // Windows start at steps first to last; a search outside the envelope (a mark far from its trace) finds none.
    const std::optional<int> w = StepsIn(width, kEnvelopeStep, 0, n);
    const std::optional<int> first = StepsIn(a, kEnvelopeStep, 0, n);
    if (!w || !first)
        return false;
    const std::optional<int> end = StepsIn(std::min(b, n * kEnvelopeStep), kEnvelopeStep, 0, n);
    const int last = end ? *end - *w - 1 : -1;
    if (last < *first)
        return false;
    int best = *first;
    for (int s = *first; s <= last; ++s)
    {
        const double sum = std::accumulate(envelope.begin() + s, envelope.begin() + s + *w, 0.0);
        // The first window is taken whatever its sum, and of equal sums the earliest window wins.
        if (s == *first || sum > energy)
        {
            energy = sum;
            best = s;
        }
    }
    int step = best;
    double running = 0.0;
    // Walks from the start of the best window until half its energy is reached. For a window of 1
    // and 4 the half is 2.5, so the time is that of its second step.
    while (step < n - 1 && (running += envelope[step]) < energy / 2.0)
        ++step;
    time = GetStartTime() + step * kEnvelopeStep;
    return true;
}

double CWaveformElement::EnvelopeAtFraction(double x) const
{
    if (x < 0.0 || x > 1.0)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    const std::vector<double>& envelope = RmsEnvelope();
    const int n = static_cast<int>(envelope.size());
    if (n == 0)
        return 0.0;
    // Step numbers are sorted instead of the values, so the envelope keeps its time order; the
    // sorted order is kept for later calls.
    std::vector<int>& order = m_pExtra->envelopeOrder;
    if (order.empty())
    {
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int l, int r) { return envelope[l] < envelope[r]; });
    }
    // With 10 steps, 0.25 gives index 3, the fourth smallest value, and 1.0 would give 10 and is
    // held at 9, the largest.
    return envelope[order[std::min(static_cast<int>(n * x + 0.5), n - 1)]];
}

void CWaveformElement::FindBestTemplateMatch(double t0, double t1, const float* templ, int n, double& best,
                                             double& time) const
{
    if (!(0.0 <= t0 && t0 < t1))
        KVX_INTERNAL_ERROR();
    const int i0 = SampleIndexAtTime(t0, true);
    const int i1 = SampleIndexAtTime(t1, true);
    // No correlation lies below -1, so best stays there when no position could be tried, and the
    // time then follows from where the search began.
    best = -1.0;
    int bestStart = std::max(0, i0);
    for (int i = i0; i <= i1 - n - 1; ++i)
    {
        // The template must lie wholly within the samples; this also passes over the -1 of a start
        // time outside the waveform.
        if (i < 0 || i + n > m_nCount)
            continue;
        const double r = PearsonCorrelation(m_pSamples + i, templ, n);
        if (r > best)
        {
            best = r;
            bestStart = i;
        }
    }
    // The time is that of the middle of the match: a template of 20 samples fitting best at 100
    // gives sample 110.
    time = GetStartTime() + (n / 2 + bestStart) * GetFixedPeriod();
}

bool CWaveformElement::IsMarkedInTrack(const CV7Substream& track) const
{
    if (!track.IsLatencyTrack())
        KVX_INTERNAL_ERROR();
    const CStreamElement* mark = track.GetElement(track.FindElementIndex(GetStartTime(), FindMode::After));
    // The mark found must refer to this waveform by ID; a neighbour's mark, or none at all, gives
    // false.
    return mark && mark->GetReferenceID() == static_cast<int>(GetID());
}
