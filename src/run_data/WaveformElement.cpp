// Timing, samples, cutting and sample lookup of waveform elements.
#include "run_data/WaveformElement.h"

#include "run_data/ElementMemory.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/WaveformExtra.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// A loaded trigger time this far from the start cannot belong to the waveform.
constexpr double kMaxTriggerDistance = 5.0;
} // namespace

CWaveformElement::CWaveformElement(int newID, CV7RunData* owner) : CStreamElement(newID, owner) {}

CWaveformElement::~CWaveformElement() { ReleaseSamples(); }

void* CWaveformElement::operator new(std::size_t bytes) { return element_memory::Allocate(bytes); }

void CWaveformElement::operator delete(void* block, std::size_t bytes) { element_memory::Free(block, bytes); }

void CWaveformElement::ReleaseSamples()
{
    // The block is given back with its size, so m_nCapacity must still describe it here. Callers
    // set the new capacity and count afterwards.
    element_memory::Free(m_pSamples, sizeof(float) * static_cast<std::size_t>(m_nCapacity));
    m_pSamples = nullptr;
}

CWaveformElement::CWaveformElement(const CWaveformElement& other) : CStreamElement(other) { CopyContentFrom(other); }

void CWaveformElement::CopyContentFrom(const CWaveformElement& other)
{
    // The old samples go first, so other must be a different waveform.
    ReleaseSamples();
    if (other.m_pSamples)
    {
        // Allocated at the full capacity of the source, though only its samples are copied:
        // m_nCapacity is taken over below, and later calls of Free and Resize derive the block
        // size from it.
        m_pSamples = static_cast<float*>(element_memory::Allocate(sizeof(float) * other.m_nCapacity));
        std::copy_n(other.m_pSamples, other.m_nCount, m_pSamples);
    }
    m_pExtra.reset();
    if (other.m_pExtra)
    {
        // Times and statistics are copied, the latter because the stale flag that vouches for them
        // is copied too. The envelope and the mean of the first samples are left out and built
        // again on demand.
        GetExtra().times = other.m_pExtra->times;
        m_pExtra->maximum = other.m_pExtra->maximum;
        m_pExtra->minimum = other.m_pExtra->minimum;
        m_pExtra->norm = other.m_pExtra->norm;
    }
    m_dStart = other.m_dStart;
    m_dPeriod = other.m_dPeriod;
    m_dSourceValue = other.m_dSourceValue;
    m_dTriggerTime = other.m_dTriggerTime;
    m_nCount = other.m_nCount;
    m_nCapacity = other.m_nCapacity;
    m_nSourceCode = other.m_nSourceCode;
    m_nPeriodType = other.m_nPeriodType;
    m_bTimingPending = other.m_bTimingPending;
    m_bStatsStale = other.m_bStatsStale;
    m_bDerived = other.m_bDerived;
    SetReferenceID(other.GetReferenceID());
    SetOwner(other.GetOwner());
}

CStreamElement* CWaveformElement::Clone(bool keepID) const
{
    auto* copy = new CWaveformElement(*this);
    // The copy constructor does the work; a copy meant to stand beside the original needs an ID of
    // its own. The caller owns the result.
    if (!keepID)
        copy->SetID(TakeNewID());
    return copy;
}

CWaveformElement::Extra& CWaveformElement::GetExtra() const
{
    // Made on first need, so a fixed-period waveform that nobody analyses does without it. It is
    // const because the cached getters need it too.
    if (!m_pExtra)
        m_pExtra = std::make_unique<Extra>();
    return *m_pExtra;
}

bool CWaveformElement::CheckTiming() const
{
    if (m_nPeriodType != PT_UNINITIALIZED && !m_bTimingPending)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

void CWaveformElement::MarkStale()
{
    m_bStatsStale = true;
    // -1 equals no sample count, so the next request for a mean computes it again.
    if (m_pExtra)
        m_pExtra->meanCount = -1;
}

void CWaveformElement::InvalidateCache() { MarkStale(); }

// ---- timing

void CWaveformElement::SetTimebase(double start, double period, double sourceValue, double triggerTime, int sourceCode)
{
    if (m_nPeriodType != PT_UNINITIALIZED)
        KVX_INTERNAL_ERROR();
    // AppendSamples and PrependSamples refuse a waveform until this type is set and the pending
    // flag is cleared, so the timebase has to come before the samples.
    m_nPeriodType = PT_FIXED;
    m_dStart = start;
    m_dPeriod = period;
    m_dSourceValue = sourceValue;
    m_dTriggerTime = triggerTime;
    m_nSourceCode = sourceCode;
    m_bTimingPending = false;
    MarkStale();
    NotifyChanged();
}

void CWaveformElement::BeginPoints(float value, double time, double sourceValue, int sourceCode)
{
    if (m_nPeriodType != PT_UNINITIALIZED)
        KVX_INTERNAL_ERROR();
    RestartPoints(value, time, sourceValue, sourceCode);
}

void CWaveformElement::RestartPoints(float value, double time, double sourceValue, int sourceCode)
{
    // Only a fixed-period waveform is refused. One that already has points gets the new source
    // fields, and the point is added behind those it has.
    if (m_nPeriodType == PT_FIXED)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_nPeriodType = PT_PER_SAMPLE;
    // Cleared before AppendPoint, which would otherwise refuse the point.
    m_bTimingPending = false;
    m_dSourceValue = sourceValue;
    m_nSourceCode = sourceCode;
    AppendPoint(value, time);
}

void CWaveformElement::SetStartTime(double t)
{
    // A fixed-period waveform derives its times from m_dStart, so setting it moves them all;
    // separately stored times would not follow.
    if (m_nPeriodType != PT_FIXED)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_dStart = t;
}

double CWaveformElement::GetStartTime() const
{
    if (m_nPeriodType == PT_UNINITIALIZED)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    return SampleTime(0);
}

double CWaveformElement::GetEndTime(const int* pointFlag) const
{
    if (m_nPeriodType == PT_UNINITIALIZED)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    // A set flag makes the caller treat the waveform as a point in time, which ends where it
    // starts.
    if (pointFlag && *pointFlag)
        return GetStartTime();
    // The end is the time of the last sample, not one period later: start 2.0, period 0.5 and 5
    // samples end at 4.0. Without samples it lies one period before the start.
    if (m_nPeriodType == PT_FIXED)
        return m_dStart + (m_nCount - 1) * m_dPeriod;
    return m_pExtra && !m_pExtra->times.empty() ? m_pExtra->times.back() : 0.0;
}

double CWaveformElement::GetDuration() const { return GetEndTime() - GetStartTime(); }

// A trigger time of zero or less means there is none, and the start stands in for it.
double CWaveformElement::GetTriggerTime() const { return m_dTriggerTime > 0.0 ? m_dTriggerTime : GetStartTime(); }

int CWaveformElement::GetStorageSize() const
{
    const int times = m_nPeriodType == PT_FIXED ? 1 : (m_pExtra ? static_cast<int>(m_pExtra->times.size()) : 0);
    // 100 samples of fixed period count 4 + 400 + 8 + 28 = 440; with a time for each sample it is
    // 4 + 400 + 800 + 28 = 1232. Spare capacity does not count.
    return 4 + 4 * m_nCount + 8 * times + 28;
}

std::vector<double> CWaveformElement::GetTimes() const
{
    const std::span<const double> times = GetStoredTimes();
    return {times.begin(), times.end()};
}

std::span<const double> CWaveformElement::GetStoredTimes() const
{
    // The span looks straight into the waveform, here at its one start time, so it must not be
    // used after the waveform is changed or deleted. GetTimes gives a copy instead.
    if (m_nPeriodType == PT_FIXED)
        return {&m_dStart, 1};
    return m_pExtra ? std::span<const double>(m_pExtra->times) : std::span<const double>();
}

bool CWaveformElement::LoadRecord(WaveformRecord record)
{
    // The old content goes before the record is judged, so a refused record leaves an empty
    // waveform.
    ReleaseSamples();
    m_pExtra.reset();
    m_nCount = 0;
    // Three shapes are accepted: a fixed period with just one time, per-sample timing with as many
    // times as samples, and no timing with no samples.
    const bool fixed = record.periodType == PT_FIXED && record.times.size() == 1;
    const bool perSample = record.periodType == PT_PER_SAMPLE && record.times.size() == record.samples.size();
    const bool untimed = record.periodType == PT_UNINITIALIZED && record.samples.empty();
    if (!fixed && !perSample && !untimed)
    {
        m_nPeriodType = PT_UNINITIALIZED;
        // Pending timing makes CheckTiming fail and the append methods refuse, so a refused record
        // cannot be taken for a usable waveform.
        m_bTimingPending = true;
        return false;
    }
    m_nCount = static_cast<int>(record.samples.size());
    m_nCapacity = m_nCount;
    if (m_nCount > 0)
    {
        m_pSamples = static_cast<float*>(element_memory::Allocate(sizeof(float) * m_nCount));
        std::copy_n(record.samples.data(), m_nCount, m_pSamples);
    }
    m_nPeriodType = static_cast<signed char>(record.periodType);
    if (fixed)
        m_dStart = record.times.front();
    else if (perSample && !record.times.empty())
        GetExtra().times = std::move(record.times);
    m_dPeriod = record.period;
    m_dSourceValue = record.sourceValue;
    m_nSourceCode = record.sourceCode;
    m_bTimingPending = m_nPeriodType == PT_UNINITIALIZED;
    m_dTriggerTime = record.triggerTime;
    // Checked only after type, start and times are set, because GetStartTime reads them. With a
    // start of 10, a trigger at 14 is kept and one at 15.5 is set to 0, so that GetTriggerTime
    // falls back to the start.
    if (m_dTriggerTime > 0.0 && m_nPeriodType != PT_UNINITIALIZED &&
        std::fabs(m_dTriggerTime - GetStartTime()) > kMaxTriggerDistance)
        m_dTriggerTime = 0.0;
    MarkStale();
    return true;
}

// ---- samples

void CWaveformElement::Reallocate(int capacity)
{
    // Until the first samples arrive the capacity is only a promise: there is no block of that size.
    const std::size_t bytes = m_pSamples ? sizeof(float) * static_cast<std::size_t>(m_nCapacity) : 0;
    // Only bytes that hold samples need to survive, and no more than fit the new capacity when it
    // shrinks.
    const std::size_t kept = sizeof(float) * static_cast<std::size_t>(std::clamp(m_nCount, 0, capacity));
    m_pSamples = static_cast<float*>(
        element_memory::Resize(m_pSamples, bytes, kept, sizeof(float) * static_cast<std::size_t>(capacity)));
    // The block may have moved, so sample pointers fetched earlier are no longer valid.
    m_nCapacity = capacity;
}

// Appending 10 samples to a full block of 100 needs 110 and takes 220. Above half the int range
// doubling would overflow, so the capacity goes to the limit.
void CWaveformElement::MakeRoomFor(int needed)
{
    // The first samples take exactly their room: a stored spike carries no slack. Only a waveform that is
    // appended to again (continuous recording) grows by doubling, which keeps long recordings linear; its
    // samples move to the new room without a copy once it is long (see element_memory::Resize).
    if (!m_pSamples)
        Reallocate(needed);
    else if (needed > m_nCapacity)
        Reallocate(needed > INT_MAX / 2 ? INT_MAX : 2 * needed);
}

void CWaveformElement::FitCapacity()
{
    // An empty waveform keeps its block: a capacity of 0 would stay 0 when AppendPoint doubles it.
    if (m_pSamples && m_nCapacity > m_nCount && m_nCount > 0)
        Reallocate(m_nCount);
}

void CWaveformElement::Reserve(int n)
{
    // Takes exactly n, so appends up to that total find their room and the block need not move.
    if (m_nCapacity < n)
        Reallocate(n);
}

void CWaveformElement::AppendSamples(const float* samples, int n, bool notify)
{
    if (m_nPeriodType != PT_FIXED || m_bTimingPending)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (n <= 0)
        return;
    // Room is made while m_nCount still holds the old count, which tells Reallocate what to
    // preserve. The samples passed in must not lie in this waveform's own block, as it may move.
    MakeRoomFor(m_nCount + n);
    std::copy_n(samples, n, m_pSamples + m_nCount);
    m_nCount += n;
    if (notify)
        NotifyChanged();
    MarkStale();
}

void CWaveformElement::PrependSamples(const float* samples, int n)
{
    if (m_nPeriodType != PT_FIXED || m_bTimingPending)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (n < 1)
        return;
    MakeRoomFor(m_nCount + n);
    // Source and target overlap when fewer samples are put in front than are there, hence memmove.
    std::memmove(m_pSamples + n, m_pSamples, sizeof(float) * m_nCount);
    std::copy_n(samples, n, m_pSamples);
    m_nCount += n;
    // The start moves back so that the older samples keep their times: 3 samples of period 0.1
    // before a start of 1.0 make it 0.7.
    m_dStart -= n * m_dPeriod;
    NotifyChanged();
    MarkStale();
}

void CWaveformElement::AppendPoint(float value, double time)
{
    if (m_nPeriodType != PT_PER_SAMPLE || m_bTimingPending)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // Starting from nothing, the capacity goes 1, 2, 4, 8, so a long run of points is seldom
    // moved.
    if (!m_pSamples)
        Reallocate(1);
    else if (m_nCount == m_nCapacity)
        Reallocate(2 * m_nCapacity);
    m_pSamples[m_nCount++] = value;
    // Value and time are added together, since the lookups use one index for both.
    GetExtra().times.push_back(time);
    NotifyChanged();
    MarkStale();
}

void CWaveformElement::AppendFrom(const CWaveformElement& other, bool notify)
{
    // Both must have a fixed period or neither: a fixed-period waveform has nowhere to keep single
    // times. With fixed periods the other's start and period are not looked at, so the caller must
    // know that its samples follow on.
    if ((m_nPeriodType == PT_FIXED) != (other.m_nPeriodType == PT_FIXED))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (m_nPeriodType == PT_FIXED)
        AppendSamples(other.GetSamples(), other.m_nCount, notify);
    else
        for (int i = 0; i < other.m_nCount; ++i)
            AppendPoint(other.m_pSamples[i], other.SampleTime(i));
    if (notify)
        NotifyChanged();
}

int CWaveformElement::AddSamples(const CWaveformElement& other, bool subtract)
{
    // Only the common length is combined, sample by sample without regard to times; the rest of
    // this waveform stays, and the result tells how many samples were changed.
    const int n = std::min(m_nCount, other.m_nCount);
    const float sign = subtract ? -1.0f : 1.0f;
    for (int i = 0; i < n; ++i)
        m_pSamples[i] += sign * other.m_pSamples[i];
    MarkStale();
    return n;
}

// ---- cutting

std::unique_ptr<CWaveformElement> CWaveformElement::MakePiece(int first, int last) const
{
    // The piece has ID 1 and no owner until the caller gives it its own. It takes samples first up
    // to but not including last.
    auto piece = std::make_unique<CWaveformElement>(1, nullptr);
    // Starting at the time of its first sample, the piece keeps the times its samples had here.
    piece->SetTimebase(SampleTime(first), m_dPeriod, m_dSourceValue, m_dTriggerTime, m_nSourceCode);
    piece->AppendSamples(m_pSamples + first, last - first, false);
    return piece;
}

// Keeps samples first up to but not including last; the caller makes sure that both lie within the
// samples. The block keeps its capacity, which FitCapacity can give back.
void CWaveformElement::KeepRange(int first, int last)
{
    if (first > 0)
    {
        m_dStart = SampleTime(first);
        std::memmove(m_pSamples, m_pSamples + first, sizeof(float) * (last - first));
    }
    m_nCount = last - first;
    NotifyChanged();
    MarkStale();
}

void CWaveformElement::SplitAt(double t, std::unique_ptr<CWaveformElement>& head,
                               std::unique_ptr<CWaveformElement>& tail) const
{
    head.reset();
    tail.reset();
    if (m_nPeriodType != PT_FIXED || m_nCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // The number of samples for the head: none for a time before the start, all for one after the
    // end. The sample found for t opens the tail, so index 4 of 10 gives 0 to 3 and 4 to 9. A side
    // without samples stays null.
    int len = 0;
    if (t > GetEndTime())
        len = m_nCount;
    else if (t >= GetStartTime())
        len = std::max(0, SampleIndexAtTime(t, true));
    if (len > 0)
        head = MakePiece(0, len);
    if (len < m_nCount)
        tail = MakePiece(len, m_nCount);
}

std::unique_ptr<CWaveformElement> CWaveformElement::SplitOffAfter(double t)
{
    if (m_nPeriodType != PT_FIXED || m_nCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    // Nothing lies after t, so nothing is cut and the caller gets no piece.
    if (t > GetEndTime())
        return nullptr;
    const int a = t < GetStartTime() ? 0 : SampleIndexAtTime(t, true);
    if (a < 0)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    // The piece is copied out before KeepRange shortens the waveform. It begins with the sample
    // found for t.
    auto piece = MakePiece(a, m_nCount);
    KeepRange(0, a);
    return piece;
}

void CWaveformElement::TrimBefore(double t)
{
    if (m_nPeriodType != PT_FIXED || m_nCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (t < GetStartTime())
        return;
    if (t > GetEndTime())
    {
        // All samples lie before t; the waveform is left empty but keeps its start time and
        // period.
        KeepRange(0, 0);
        return;
    }
    const int b = SampleIndexAtTime(t, true);
    if (b < 0)
        KVX_INTERNAL_ERROR();
    if (b > 0)
        KeepRange(b, m_nCount);
}

void CWaveformElement::TruncateAfter(double t)
{
    if (m_nPeriodType != PT_FIXED || m_nCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (t > GetEndTime())
        return;
    // The sample found for t is dropped too. A time before the start leaves no samples.
    KeepRange(0, t < GetStartTime() ? 0 : std::max(0, SampleIndexAtTime(t, true)));
}

bool CWaveformElement::SplitInThree(double t1, double t2, std::unique_ptr<CWaveformElement>& a,
                                    std::unique_ptr<CWaveformElement>& b, std::unique_ptr<CWaveformElement>& c) const
{
    a.reset();
    b.reset();
    c.reset();
    // The negated comparison refuses equal times and NaN as well as a reversed pair.
    if (m_nPeriodType != PT_FIXED || m_nCount < 1 || !(t1 < t2))
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    const int c1 = SampleIndexAtTime(t1, true);
    const int c2 = SampleIndexAtTime(t2, true);
    // Both cuts must fall on the waveform; otherwise the caller gets false and three null pieces.
    if (c1 < 0 || c2 < 0)
        return false;
    // Cuts at 3 and 7 of 10 samples give 0 to 2, 3 to 6 and 7 to 9. A cut at sample 0 leaves the
    // first piece null, while the middle one exists even without samples when both times find the
    // same sample.
    if (c1 > 0)
        a = MakePiece(0, c1);
    b = MakePiece(c1, c2);
    c = MakePiece(c2, m_nCount);
    return true;
}

// ---- sample lookup

int CWaveformElement::SampleIndexAtTime(double t, bool strict) const
{
    if (m_nCount < 1)
        return -1;
    // With a fixed period a time up to half a period outside still belongs to the end sample. For
    // start 0, period 1 and 5 samples, 4.4 is accepted, while 4.6 gives -1 when strict and 4
    // otherwise. Stored times have no such margin.
    const double h = m_nPeriodType == PT_FIXED ? m_dPeriod / 2.0 : 0.0;
    if (GetStartTime() > t + h)
        return strict ? -1 : 0;
    if (t - h > GetEndTime())
        return strict ? -1 : m_nCount - 1;
    if (m_nPeriodType == PT_FIXED)
    {
        // A single sample may have no period.
        if (m_nCount == 1)
            return 0;
        const std::optional<int> index = StepsIn(t - m_dStart, m_dPeriod, 0, m_nCount - 1);
        if (!index)
        {
            KVX_INTERNAL_ERROR();
            return t < m_dStart ? 0 : m_nCount - 1;
        }
        return *index;
    }
    const std::vector<double>& times = m_pExtra->times;
    // The binary search relies on the stored times being in ascending order.
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    const int later = static_cast<int>(it - times.begin());
    if (later >= m_nCount)
        return m_nCount - 1;
    if (times[later] == t || later == 0)
        return later;
    // The nearer neighbour wins and a tie goes to the later one: between times 1 and 2, 1.5 finds
    // 2.
    return t - times[later - 1] < times[later] - t ? later - 1 : later;
}

int CWaveformElement::SampleIndexAtOffset(double offset, bool strict) const
{
    return SampleIndexAtTime(GetStartTime() + offset, strict);
}

double CWaveformElement::SampleTime(int i) const
{
    // The index is not checked here, so a fixed period also gives times beyond the samples.
    // GetStartTime relies on this for a waveform that has none yet.
    if (m_nPeriodType == PT_FIXED)
        return m_dStart + i * m_dPeriod;
    if (m_nPeriodType == PT_UNINITIALIZED || !m_pExtra || i < 0 || i >= static_cast<int>(m_pExtra->times.size()))
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    return m_pExtra->times[i];
}

double CWaveformElement::RelativeSampleTime(int i) const
{
    if (m_nPeriodType == PT_FIXED)
        return i * m_dPeriod;
    return SampleTime(i) - SampleTime(0);
}

float CWaveformElement::SampleValue(int i) const
{
    if (!CheckTiming() || i < 0 || i >= m_nCount)
    {
        KVX_INTERNAL_ERROR();
        return 0.0f;
    }
    return m_pSamples[i];
}

// A time outside the waveform gives its first or last sample. An empty waveform has index -1,
// which SampleValue reports and answers with 0.
float CWaveformElement::ValueAtTime(double t) const { return SampleValue(SampleIndexAtTime(t, false)); }

double CWaveformElement::GetFixedPeriod() const
{
    // The assertion is only logged; the caller still gets m_dPeriod.
    if (m_nPeriodType != PT_FIXED)
        KivexApp().LogAssertion("m_nPeriodType == PT_FIXED", __LINE__);
    return m_dPeriod;
}

bool CWaveformElement::IsFixedPeriod() const
{
    if (m_nPeriodType == PT_UNINITIALIZED)
        KivexApp().LogAssertion("m_nPeriodType != PT_UNINITIALIZED", __LINE__);
    return m_nPeriodType == PT_FIXED;
}

bool CWaveformElement::IsInWindow(double t0, double t1, double low, double high) const
{
    // Tested first because the lookups below move outside times to the nearest end, where a sample
    // could then match by mistake.
    if (t1 < GetStartTime() || t0 > GetEndTime())
        return false;
    const int last = SampleIndexAtTime(t1, false);
    for (int i = std::max(0, SampleIndexAtTime(t0, false)); i <= last && i < m_nCount; ++i)
        if (low <= m_pSamples[i] && m_pSamples[i] <= high)
            return true;
    return false;
}

// The share of the waveform's own duration that lies in the window: one from 0 to 10 in a window
// from 5 to 20 gives 0.5.
double CWaveformElement::GetCoverage(double t0, double t1) const
{
    t0 = std::max(t0, GetStartTime());
    t1 = std::min(t1, GetEndTime());
    // Also catches a single sample, whose duration of 0 would otherwise be the divisor.
    if (t0 >= t1)
        return 0.0;
    return (t1 - t0) / GetDuration();
}

void CWaveformElement::ExportColumn(std::string& out, bool times, double t0, double t1) const
{
    int i = SampleIndexAtTime(t0, false);
    // Nothing is written for an empty waveform, nor when t0 lies behind the last sample, which the
    // lookup would otherwise return.
    if (i < 0 || (i == m_nCount - 1 && SampleTime(i) < t0))
        return;
    // Written as "%f" writes in the C locale, without a format per sample: an export writes millions.
    char number[330]; // the longest finite double with six decimals
    for (; i < m_nCount; ++i)
    {
        // The row ends where the next sample would pass t1, and the last value gets a line break
        // instead of a comma. Times 0, 1, 2, 3 from 1 to 2.5 give "1.000000,2.000000" and the
        // break. The sample found for t0 is written in any case.
        const bool last = i + 1 >= m_nCount || SampleTime(i + 1) > t1;
        const double value = times ? SampleTime(i) : static_cast<double>(m_pSamples[i]);
        // to_chars writes no terminating zero, so the text is taken up to the end pointer it
        // returns.
        out.append(number, std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 6).ptr);
        out += last ? '\n' : ',';
        if (last)
            break;
    }
}
