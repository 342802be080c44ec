// Cached statistics of waveform substreams, the common sample period, similarity, durations and noise.
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kSamePeriod = 1e-6;
// Applied to the larger mean sample count over the smaller, with the limit itself allowed: means
// of 400 and 100 samples pass, 401 and 100 do not.
constexpr double kMaxSizeRatio = 4.0;
// Compared with a sum of squared deviations, before its division by n - 1. Rounding can leave such
// a sum slightly below zero, and std::sqrt would turn that into NaN.
constexpr double kTinyVariance = 1e-10;
constexpr int kMedianSamples = 50;
// The samples a compatibility check adds up between two let-ins of storing threads: about a millisecond.
constexpr std::int64_t kStatisticsPiece = 1 << 20;

// Sums per sample index over waveforms, for their average and deviation.
struct SampleSums
{
    // The three vectors always have equal length. n[k] counts the waveforms long enough to have a
    // sample k, so it never rises with k and is at least 1 wherever an entry exists.
    std::vector<double> sum, sumSq;
    std::vector<int> n;
    // Adds the waveform's first length samples (all of them for a negative length, growing the sums).
    void Add(const CWaveformElement& waveform, int length)
    {
        const int count = length < 0 ? waveform.GetCount() : std::min(length, waveform.GetCount());
        if (static_cast<int>(n.size()) < count)
        {
            sum.resize(count);
            sumSq.resize(count);
            n.resize(count);
        }
        for (int k = 0; k < count; ++k)
        {
            const double x = waveform.GetSamples()[k];
            ++n[k];
            sum[k] += x;
            sumSq[k] += x * x;
        }
    }
};
} // namespace

void CV7Substream::CheckWaveformKind() const
{
    if (m_nKind != static_cast<int>(ElementType::Waveform))
        KVX_INTERNAL_ERROR();
}

// Refreshes only the sample counts and drops the average and SD waveforms, which BuildAverageAndSD
// makes again on demand. The stale flag is cleared at the very end, so a run cut short by a
// missing element is repeated at the next call. An empty list gives zeros and counts as up to
// date.
void CV7Substream::RecomputeStatistics()
{
    if (!m_bStatsStale)
        return;
    m_pAverage.reset();
    m_pSD.reset();
    m_nMaxCount = m_nMinCount = 0;
    m_dMeanCount = m_dMeanSD = 0.0;
    if (!m_ids.empty())
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < m_ids.size(); ++i)
        {
            const CStreamElement* element = GetElementByID(m_ids[i]);
            if (!element)
            {
                KVX_INTERNAL_ERROR();
                return;
            }
            const int count = element->GetCount();
            // The first element seeds both limits; otherwise the minimum would stay at the 0 set
            // above.
            m_nMaxCount = i == 0 ? count : std::max(m_nMaxCount, count);
            m_nMinCount = i == 0 ? count : std::min(m_nMinCount, count);
            sum += count;
        }
        m_dMeanCount = sum / static_cast<double>(m_ids.size());
    }
    m_bStatsStale = false;
}

// A non-null m_pAverage marks the average, the SD and the mean SD as current. RecomputeStatistics
// has to run first, because it clears that pointer when the list has changed. If an element is
// missing or of another kind, both pointers stay null and the getters return null.
void CV7Substream::BuildAverageAndSD()
{
    RecomputeStatistics();
    if (m_ids.empty() || m_pAverage)
        return;
    const int length = m_nMaxCount;
    SampleSums sums;
    double period = 0.0;
    for (std::size_t i = 0; i < m_ids.size(); ++i)
    {
        const CStreamElement* element = GetElementByID(m_ids[i]);
        if (!element || element->GetType() != static_cast<int>(ElementType::Waveform))
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        const auto& waveform = static_cast<const CWaveformElement&>(*element);
        // The first listed waveform gives the period of both results; samples are added up by
        // index, not by time.
        if (i == 0)
            period = waveform.GetPeriod();
        sums.Add(waveform, length);
    }
    const std::vector<double>& sum = sums.sum;
    const std::vector<double>& sumSq = sums.sumSq;
    const std::vector<int>& n = sums.n;
    std::vector<float> average(length), deviation(length);
    for (int k = 0; k < length; ++k)
    {
        average[k] = static_cast<float>(sum[k] / n[k]);
        // Samples 1, 2 and 3 give sum 6 and sumSq 14, so v = 14 - 36 / 3 = 2 and the deviation is
        // sqrt(2 / 2) = 1. An index reached by one waveform alone gets deviation 0, which avoids
        // dividing by n - 1 = 0.
        double v = n[k] == 1 ? 0.0 : sumSq[k] - sum[k] * sum[k] / n[k];
        if (-kTinyVariance < v && v < kTinyVariance)
            v = 0.0;
        deviation[k] = n[k] == 1 ? 0.0f : static_cast<float>(std::sqrt(v / (n[k] - 1)));
    }
    auto make = [period, length](const std::vector<float>& samples)
    {
        auto waveform = std::make_unique<CWaveformElement>(1, nullptr);
        waveform->SetTimebase(0.0, period, -1.0, 0.0, -1);
        waveform->AppendSamples(samples.data(), length, false);
        waveform->SetDerived(true);
        return waveform;
    };
    m_pAverage = make(average);
    m_pSD = make(deviation);
    // Each sample index weighs the same, however many waveforms reach it, so indices with a single
    // waveform pull the mean SD down.
    double total = 0.0;
    for (float d : deviation)
        total += d;
    m_dMeanSD = length > 0 ? total / length : 0.0;
}

double CV7Substream::GetMeanSampleCount()
{
    CheckWaveformKind();
    RecomputeStatistics();
    return m_dMeanCount;
}

int CV7Substream::GetMinSampleCount()
{
    CheckWaveformKind();
    if (m_ids.empty())
        KVX_INTERNAL_ERROR();
    RecomputeStatistics();
    return m_nMinCount;
}

int CV7Substream::GetMaxSampleCount()
{
    CheckWaveformKind();
    if (m_ids.empty())
        KVX_INTERNAL_ERROR();
    RecomputeStatistics();
    return m_nMaxCount;
}

// The substream keeps ownership. The pointer lasts until a statistics call that follows a change
// of the list, since RecomputeStatistics then frees the waveform.
const CWaveformElement* CV7Substream::GetAverageWaveform()
{
    CheckWaveformKind();
    BuildAverageAndSD();
    return m_pAverage.get();
}

const CWaveformElement* CV7Substream::GetSDWaveform()
{
    CheckWaveformKind();
    BuildAverageAndSD();
    return m_pSD.get();
}

double CV7Substream::GetMeanSD()
{
    CheckWaveformKind();
    BuildAverageAndSD();
    return m_dMeanSD;
}

// Returns -1 for an empty list, another kind, a missing element, or any period that is not fixed
// or differs from the first. Comparing with the first rather than the previous waveform keeps
// small differences from adding up along the list.
double CV7Substream::GetCommonSamplePeriod(CStoreLock* lock) const
{
    if (m_nKind != static_cast<int>(ElementType::Waveform) || m_ids.empty())
        return -1.0;
    constexpr std::size_t kPiece = 65536;
    double period = -1.0;
    // Storing threads let in between pieces only append: the waveforms listed when it began are looked at.
    const std::size_t count = m_ids.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0 && i % kPiece == 0 && lock)
            CV7Stream::LetStorersIn(*lock);
        const auto* waveform = dynamic_cast<const CWaveformElement*>(GetElementByID(m_ids[i]));
        if (!waveform || waveform->GetPeriodType() != PT_FIXED)
            return -1.0;
        if (period < 0.0)
            period = waveform->GetPeriod();
        else if (std::fabs(waveform->GetPeriod() - period) > kSamePeriod)
            return -1.0;
    }
    return period;
}

// True for an empty waveform substream, where GetCommonSamplePeriod gives -1. The periods may
// differ from each other.
bool CV7Substream::AllFixedPeriod() const
{
    if (m_nKind != static_cast<int>(ElementType::Waveform))
        return false;
    return std::all_of(m_ids.begin(), m_ids.end(),
                       [this](std::uint32_t id)
                       {
                           const auto* waveform = dynamic_cast<const CWaveformElement*>(GetElementByID(id));
                           return waveform && waveform->GetPeriodType() == PT_FIXED;
                       });
}

// The range is that of the averaged samples, not of the raw ones: waveforms (0, 10) and (10, 0)
// average to (5, 5), so low and high are both 5. The outputs are set only on success, and
// meanCount is then above zero, so the caller can divide by it.
bool CV7Substream::AverageShape(CStoreLock& lock, double& meanCount, double& low, double& high) const
{
    SampleSums sums;
    double counts = 0.0;
    int waveforms = 0;
    std::int64_t added = 0;
    for (std::size_t i = 0; i < m_ids.size(); ++i)
    {
        if (added > kStatisticsPiece)
        {
            added = 0;
            CV7Stream::LetStorersIn(lock);
        }
        const auto* waveform = dynamic_cast<const CWaveformElement*>(GetElementByID(m_ids[i]));
        if (!waveform)
            return false;
        counts += waveform->GetCount();
        ++waveforms;
        // Work is measured in samples because lengths vary; the extra 16 per waveform makes even a
        // run of empty ones use up the piece.
        added += waveform->GetCount() + 16;
        sums.Add(*waveform, -1);
    }
    if (waveforms == 0 || sums.n.empty())
        return false;
    meanCount = counts / waveforms;
    low = high = sums.sum[0] / sums.n[0];
    for (std::size_t k = 1; k < sums.n.size(); ++k)
    {
        low = std::min(low, sums.sum[k] / sums.n[k]);
        high = std::max(high, sums.sum[k] / sums.n[k]);
    }
    return true;
}

bool CV7Substream::CanCombineWith(CV7Substream& other, CStoreLock* lock)
{
    if (m_nKind != other.m_nKind)
        return false;
    if (m_nKind == static_cast<int>(ElementType::Text) || IsEmpty() || other.IsEmpty())
        return true;
    if (lock)
    {
        // Read in pieces, uncached: the check asks the user, and an element stored meanwhile changes no answer.
        double a = 0.0, b = 0.0, lowA = 0.0, highA = 0.0, lowB = 0.0, highB = 0.0;
        if (!AverageShape(*lock, a, lowA, highA) || !other.AverageShape(*lock, b, lowB, highB))
            return false;
        // Ranges that merely touch count as overlapping. For example, means of 100 and 300 samples
        // with ranges -1 to 2 and 1 to 5 pass: the ratio is 3 and neither range lies wholly beyond
        // the other.
        return std::max(a, b) / std::min(a, b) <= kMaxSizeRatio && !(lowA > highB || highA < lowB);
    }
    // Without a lock the cached statistics serve, and these calls may rebuild them in both
    // substreams, which is why other is not const.
    const double a = GetMeanSampleCount();
    const double b = other.GetMeanSampleCount();
    if (!(a > 0.0 && b > 0.0))
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (std::max(a, b) / std::min(a, b) > kMaxSizeRatio)
        return false;
    const CWaveformElement* mine = GetAverageWaveform();
    const CWaveformElement* theirs = other.GetAverageWaveform();
    if (!mine || !theirs)
        return false;
    return !(mine->GetMin() > theirs->GetMax() || mine->GetMax() < theirs->GetMin());
}

double CV7Substream::GetMedianDuration(int first, int last) const
{
    if (first < 0 || last < first || last >= GetElementCount())
        return 0.0;
    // Long ranges are thinned evenly: 1000 elements give step 20 and 50 durations, 120 give step 2
    // and 60, and up to 99 are all read.
    int step = (last - first + 1) / kMedianSamples;
    if (step < 2)
        step = 1;
    std::vector<double> durations;
    for (int i = first; i <= last; i += step)
        if (const CStreamElement* element = GetElement(i))
            durations.push_back(element->GetDuration());
    if (durations.empty())
        return 0.0;
    std::sort(durations.begin(), durations.end());
    // With an even number of durations this is the upper of the middle two, not their mean.
    return durations[durations.size() / 2];
}

// Draws are made with replacement, and one that hits an empty waveform or envelope is skipped, not
// repeated, so fewer than n values may count. If none does, the result is still true, with 0 and
// 0.
bool CV7Substream::SampleNoiseStatistics(int n, std::mt19937& random, double& mean, double& sd) const
{
    mean = sd = 0.0;
    if (!dynamic_cast<const CWaveformElement*>(GetElement(0)))
        return false;
    double sum = 0.0, sumSq = 0.0;
    int taken = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto* waveform =
            dynamic_cast<const CWaveformElement*>(GetElement(static_cast<int>(random() % static_cast<unsigned>(GetElementCount()))));
        if (!waveform || waveform->GetCount() == 0)
            continue;
        const int k = static_cast<int>(random() % static_cast<unsigned>(waveform->GetCount()));
        const std::vector<double>& envelope = waveform->RmsEnvelope();
        if (envelope.empty())
            continue;
        // The step of the last sample can equal the number of steps: keep it inside the envelope.
        const int step = std::min(static_cast<int>(k * waveform->GetFixedPeriod() / CWaveformElement::kEnvelopeStep),
                                  static_cast<int>(envelope.size()) - 1);
        sum += envelope[step];
        sumSq += envelope[step] * envelope[step];
        ++taken;
    }
    if (taken == 0)
        return true;
    mean = sum / taken;
    // Values 1 and 3 give (2 * 10 - 4 * 4) / (2 * 1) = 2, so sd is about 1.41. Clamping at zero
    // keeps a rounding remainder below zero out of the square root.
    sd = taken > 1 ? std::sqrt(std::max(0.0, (taken * sumSq - sum * sum) / (taken * (taken - 1.0)))) : 0.0;
    return true;
}
