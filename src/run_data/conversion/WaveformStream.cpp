/*
 * Maintains per-sample statistics over a stream's waveforms of differing lengths. For each sample
 * index it holds a count, a sum and a sum of squares, from which the average and deviation
 * waveforms are derived. Insertion and removal adjust these totals by one waveform while they are
 * current; otherwise they leave a stale flag, and the next getter rebuilds from the whole list.
 * The averages, the shortest and longest lengths, and the mean deviation have separate flags,
 * because one change can spoil some and leave others usable. The length update reads the counts,
 * so it rebuilds stale averages first.
 */
#include "run_data/conversion/WaveformStream.h"

#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"

#include <cmath>

namespace
{
constexpr int kDefaultPointStyle = 21;
// Below this the sum of squared deviations is rounding noise.
constexpr double kDeviationFloor = 1e-10;
} // namespace

CWaveformStream::CWaveformStream(CStream* parent, const std::string& name, COLORREF colour, const std::string& units)
    : CStream(parent, name, colour), m_strUnits(units)
{
    if (!parent)
        return;
    // With a waveform parent the units argument is ignored, so a child cannot start with units
    // that differ from those of the elements it lists.
    auto* waveformParent = dynamic_cast<CWaveformStream*>(parent);
    OLDER_ASSERT(waveformParent);
    if (waveformParent)
    {
        m_nPointStyle = waveformParent->m_nPointStyle;
        m_strUnits = waveformParent->m_strUnits;
    }
    else
        m_nPointStyle = kDefaultPointStyle;
}

CWaveformStream::~CWaveformStream() = default;

CStream* CWaveformStream::NewChildStream(const std::string& name)
{
    // A child of a child is attached to the same parent, which keeps the hierarchy at one level
    // below the stream that holds the elements.
    return new CWaveformStream(IsChildStream() ? m_pParentStream : this, name, kOlderStreamColour, "");
}

void CWaveformStream::SetModified()
{
    CStream::SetModified();
    // After an unspecified change there is no single waveform to add or subtract, so all three
    // groups of statistics have to be worked out again.
    m_bAverageStale = true;
    m_MinMaxNeedUpdate = true;
    m_bMeanSDStale = true;
}

void CWaveformStream::Serialize(COlderArchive& ar, bool ownElements)
{
    CStream::Serialize(ar, ownElements);
    CKVXArchive& archive = ar.Archive();
    // Both fields follow the base record and are transferred even for a child that then discards
    // them, since the archive must move past them.
    archive.TransferInt(m_nPointStyle);
    archive.TransferString(m_strUnits);
    // A child stream draws like the stream whose elements it lists, whatever its own record says.
    auto* parent = dynamic_cast<CWaveformStream*>(m_pParentStream);
    if (ar.IsLoading() && !ownElements && IsChildStream() && parent)
    {
        m_nPointStyle = parent->m_nPointStyle;
        m_strUnits = parent->m_strUnits;
    }
}

int CWaveformStream::GetStorageSize() { return CStream::GetStorageSize() + static_cast<int>(m_strUnits.size()) + 4; }

CStream::Position CWaveformStream::InsertElement(CStreamElement* element, bool sorted)
{
    const CWaveformElement* waveform = AsWaveform(element);
    OLDER_ASSERT(waveform != nullptr);
    // Must precede the list insertion: AddToStatistics takes a count of 0 to mean that this is the
    // first waveform.
    if (waveform)
        AddToStatistics(*waveform);
    return InsertIntoList(element, sorted);
}

void CWaveformStream::RemoveAt(Position position)
{
    const CWaveformElement* waveform = AsWaveform(*position);
    OLDER_ASSERT(waveform != nullptr);
    if (waveform)
        RemoveFromStatistics(*waveform);
    RemoveFromList(position);
}

double CWaveformStream::DeviationAt(std::size_t i) const
{
    const int n = m_Counts[i];
    if (n <= 1)
        return 0.0;
    // Sample deviation from the totals: values 1 and 3 give sum 4 and squares 10, so d = 10 - 16 /
    // 2 = 2 and the result is sqrt(2 / 1), about 1.41. Rounding can push d slightly below zero,
    // where the root would be NaN.
    double d = m_SumsOfSquares[i] - m_Sums[i] * m_Sums[i] / n;
    if ((d > -kDeviationFloor && d < kDeviationFloor) || d < 0)
        d = 0.0;
    return std::sqrt(d / (n - 1));
}

void CWaveformStream::StoreStatisticsAt(std::size_t i)
{
    const int n = m_Counts[i];
    // The waveforms hold floats, but the running totals stay double, so this narrowing never feeds
    // back into later updates.
    m_pAverageWaveform->GetSamples()[i] = n > 0 ? static_cast<float>(m_Sums[i] / n) : 0.0f;
    m_pSDWaveform->GetSamples()[i] = static_cast<float>(DeviationAt(i));
}

void CWaveformStream::AddToStatistics(const CWaveformElement& waveform)
{
    m_bMeanSDStale = true;
    const int n = GetCount();
    const int length = waveform.GetCount();
    OLDER_ASSERT((m_pAverageWaveform == nullptr) == (m_pSDWaveform == nullptr));
    if (!m_pAverageWaveform || !m_pSDWaveform)
        m_bAverageStale = true;
    // A longer waveform than the arrays hold needs them rebuilt.
    if (!m_bAverageStale && (length > m_MaxLength || length > static_cast<int>(m_Sums.size())))
        m_bAverageStale = true;
    // Adding a waveform can only widen the range, so current lengths stay current without a scan.
    if (!m_MinMaxNeedUpdate)
    {
        if (n == 0 || length > m_MaxLength)
            m_MaxLength = length;
        if (n == 0 || length < m_MinLength)
            m_MinLength = length;
    }
    if (m_bAverageStale)
        return;
    const float* x = waveform.GetSamples();
    for (int i = 0; i < length; ++i)
    {
        m_Counts[i] += 1;
        m_Sums[i] += x[i];
        // Widened before multiplying, so the square is not rounded to float; removal must subtract
        // exactly the same product.
        m_SumsOfSquares[i] += static_cast<double>(x[i]) * x[i];
        StoreStatisticsAt(static_cast<std::size_t>(i));
    }
    m_pAverageWaveform->InvalidateCache();
    m_pSDWaveform->InvalidateCache();
}

// Called while the waveform is still in the list and its samples are readable. The lengths are
// judged first, because that test needs the counts from before the subtraction.
void CWaveformStream::RemoveFromStatistics(const CWaveformElement& waveform)
{
    const int length = waveform.GetCount();
    OLDER_ASSERT(length > 0);
    m_bMeanSDStale = true;
    if (!m_pAverageWaveform || !m_pSDWaveform)
        m_bAverageStale = true;
    if (!m_MinMaxNeedUpdate)
    {
        OLDER_ASSERT(length <= m_MaxLength && length >= m_MinLength);
        const int arrayLength = static_cast<int>(m_Counts.size());
        if (m_bAverageStale || m_MaxLength > arrayLength || m_MinLength < 1)
        {
            // Without current counts the lengths cannot tell whether another waveform shares them.
            if (length == m_MaxLength || length == m_MinLength)
                m_MinMaxNeedUpdate = true;
        }
        else
        {
            // m_Counts[i] is the number of waveforms longer than i. Lengths 3, 5 and 5 give counts
            // 3, 3, 3, 2, 2: two waveforms reach length 5, and 3 - 2 = 1 has length 3. Removing
            // that one makes the lengths stale, removing one of the others does not.
            const bool onlyLongest = length == m_MaxLength && m_Counts[m_MaxLength - 1] == 1;
            const int ofMinLength = m_Counts[m_MinLength - 1] - (m_MinLength < arrayLength ? m_Counts[m_MinLength] : 0);
            const bool onlyShortest = length == m_MinLength && ofMinLength == 1;
            if (onlyLongest || onlyShortest)
                m_MinMaxNeedUpdate = true;
        }
    }
    if (m_bAverageStale)
        return;
    OLDER_ASSERT(!IsEmpty());
    const float* x = waveform.GetSamples();
    const int last = std::min(length, static_cast<int>(m_Counts.size()));
    for (int i = 0; i < last; ++i)
    {
        m_Counts[i] -= 1;
        m_Sums[i] -= x[i];
        m_SumsOfSquares[i] -= static_cast<double>(x[i]) * x[i];
        StoreStatisticsAt(static_cast<std::size_t>(i));
    }
    m_pAverageWaveform->InvalidateCache();
    m_pSDWaveform->InvalidateCache();
}

void CWaveformStream::RebuildAverage()
{
    // The stream owns both waveforms, so pointers obtained from the getters earlier dangle after a
    // rebuild.
    m_pAverageWaveform.reset();
    m_pSDWaveform.reset();
    if (IsEmpty())
    {
        m_Sums.clear();
        m_SumsOfSquares.clear();
        m_Counts.clear();
        m_dMeanSD = 0.0;
        // The average stays marked stale, so the first read after a later insertion rebuilds it.
        return;
    }
    int longest = 0;
    for (const CStreamElement* element : m_Elements)
        if (const CWaveformElement* waveform = AsWaveform(element))
            longest = std::max(longest, waveform->GetCount());
    // Set here even if the shortest length is still stale, because AddToStatistics compares new
    // waveforms with it.
    m_MaxLength = longest;
    const std::size_t length = static_cast<std::size_t>(longest);
    m_Sums.assign(length, 0.0);
    m_SumsOfSquares.assign(length, 0.0);
    m_Counts.assign(length, 0);
    for (const CStreamElement* element : m_Elements)
    {
        const CWaveformElement* waveform = AsWaveform(element);
        if (!waveform)
            continue;
        const float* x = waveform->GetSamples();
        for (int i = 0; i < waveform->GetCount(); ++i)
        {
            m_Sums[i] += x[i];
            m_SumsOfSquares[i] += static_cast<double>(x[i]) * x[i];
            m_Counts[i] += 1;
        }
    }
    // The first waveform's sample period stands for the whole stream; samples are combined by
    // index, not by time.
    const CWaveformElement* first = AsWaveform(m_Elements.front());
    OLDER_ASSERT(first && first->IsFixedPeriod());
    const double period = first && first->IsFixedPeriod() ? first->GetFixedPeriod() : 0.0;
    std::vector<float> average(length);
    std::vector<float> deviation(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        average[i] = m_Counts[i] > 0 ? static_cast<float>(m_Sums[i] / m_Counts[i]) : 0.0f;
        deviation[i] = static_cast<float>(DeviationAt(i));
    }
    m_pAverageWaveform = std::make_unique<CWaveformElement>();
    m_pSDWaveform = std::make_unique<CWaveformElement>();
    m_pAverageWaveform->SetTimebase(0.0, period, -1.0, 0.0, -1);
    m_pAverageWaveform->AppendSamples(average.data(), longest, false);
    m_pSDWaveform->SetTimebase(0.0, period, -1.0, 0.0, -1);
    m_pSDWaveform->AppendSamples(deviation.data(), longest, false);
    m_bAverageStale = false;
}

void CWaveformStream::UpdateMinMax()
{
    const int n = GetCount();
    OLDER_ASSERT(n > 0);
    if (m_bAverageStale)
        RebuildAverage();
    const int length = static_cast<int>(m_Counts.size());
    m_MinLength = m_MaxLength = length;
    // The counts never rise with the index, so the first one below n marks the end of the shortest
    // waveform. For counts 3, 3, 3, 2, 2 and n = 3 that is i = 3.
    for (int i = 1; i <= length; ++i)
        if (i == length || m_Counts[i] < n)
        {
            m_MinLength = i;
            break;
        }
    // Removals can leave zero counts at the end of the arrays; 2, 2, 2, 0, 0 gives a longest
    // length of 3.
    for (int i = 1; i <= length; ++i)
        if (i == length || m_Counts[i] == 0)
        {
            m_MaxLength = i;
            break;
        }
    m_MinMaxNeedUpdate = false;
}

CWaveformElement* CWaveformStream::GetAverageWaveform()
{
    if (m_bAverageStale)
        RebuildAverage();
    return m_pAverageWaveform.get();
}

CWaveformElement* CWaveformStream::GetSDWaveform()
{
    if (m_bAverageStale)
        RebuildAverage();
    return m_pSDWaveform.get();
}

double CWaveformStream::GetMeanSD()
{
    if (IsEmpty())
        return 0.0;
    if (m_bAverageStale)
        RebuildAverage();
    if (m_bMeanSDStale && m_pSDWaveform)
    {
        const int length = m_pSDWaveform->GetCount();
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += m_pSDWaveform->GetSamples()[i];
        // Each sample index weighs the same, however many waveforms reach it.
        m_dMeanSD = length > 0 ? sum / length : 0.0;
        m_bMeanSDStale = false;
    }
    return m_dMeanSD;
}

int CWaveformStream::GetMinLength()
{
    OLDER_ASSERT(GetCount() > 0);
    if (m_MinMaxNeedUpdate && !IsEmpty())
        UpdateMinMax();
    return m_MinLength;
}

int CWaveformStream::GetMaxLength()
{
    OLDER_ASSERT(GetCount() > 0);
    if (m_MinMaxNeedUpdate && !IsEmpty())
        UpdateMinMax();
    return m_MaxLength;
}

double CWaveformStream::GetAverageMean()
{
    const CWaveformElement* average = GetAverageWaveform();
    if (!average || average->GetCount() == 0)
        return 0.0;
    // This is a mean of averages, not of all samples: waveforms {2, 4} and {4} average to {3, 4},
    // giving 3.5 rather than 10 / 3.
    double sum = 0.0;
    for (int i = 0; i < average->GetCount(); ++i)
        sum += average->GetSamples()[i];
    return sum / average->GetCount();
}
