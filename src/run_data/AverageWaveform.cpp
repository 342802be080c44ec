#include "run_data/AverageWaveform.h"

#include "app_core/KivexApp.h"

#include <cmath>

namespace
{
constexpr double kSameAveragePeriod = 1e-7;
} // namespace

CAverageWaveform::CAverageWaveform() : CWaveformElement(1, nullptr) {}

void CAverageWaveform::MapOverlap(const CWaveformElement& w, int& w0, int& w1, int& a0, int& a1) const
{
    a0 = SampleIndexAtTime(w.GetStartTime(), true);
    w0 = 0;
    if (a0 < 0)
    {
        a0 = 0;
        w0 = w.SampleIndexAtTime(GetStartTime(), true);
        if (w0 < 0)
            KVX_INTERNAL_ERROR();
    }
    a1 = SampleIndexAtTime(w.GetEndTime(), true);
    w1 = w.GetCount() - 1;
    if (a1 < 0)
    {
        a1 = GetCount() - 1;
        w1 = w.SampleIndexAtTime(GetEndTime(), true);
        if (w1 < 0)
            KVX_INTERNAL_ERROR();
    }
    if (w1 - w0 != a1 - a0)
        KVX_INTERNAL_ERROR();
}

void CAverageWaveform::Add(const CWaveformElement& w)
{
    if (IsTimingPending())
    {
        SetTimebase(w.GetStartTime(), w.GetFixedPeriod(), -1.0, 0.0, -1);
        AppendSamples(w.GetSamples(), w.GetCount(), false);
        m_nAveraged = 1;
        return;
    }
    const bool samePeriod = std::fabs(w.GetFixedPeriod() - GetFixedPeriod()) <= kSameAveragePeriod;
    const bool overlap = w.GetEndTime() > GetStartTime() && GetEndTime() > w.GetStartTime();
    if (!samePeriod || !overlap)
    {
        const std::uint32_t id = GetID();
        CopyContentFrom(w);
        SetID(id);
        m_nAveraged = 1;
        return;
    }
    int w0 = 0, w1 = 0, a0 = 0, a1 = 0;
    MapOverlap(w, w0, w1, a0, a1);
    const float n = static_cast<float>(m_nAveraged);
    float* a = GetSamples();
    const float* x = w.GetSamples();
    for (int k = 0; a0 + k <= a1 && w0 + k <= w1; ++k)
        a[a0 + k] = (n * a[a0 + k] + x[w0 + k]) / (n + 1.0f);
    ++m_nAveraged;
    if (w1 + 1 < w.GetCount())
        AppendSamples(x + w1 + 1, w.GetCount() - w1 - 1, false);
    if (w0 > 0)
        PrependSamples(x, w0);
    InvalidateCache();
}

int CAverageWaveform::Remove(const CWaveformElement& w)
{
    if (m_nAveraged <= 1)
    {
        std::fill_n(GetSamples(), GetCount(), 0.0f);
        m_nAveraged = 0;
        InvalidateCache();
        return 0;
    }
    int w0 = 0, w1 = 0, a0 = 0, a1 = 0;
    MapOverlap(w, w0, w1, a0, a1);
    const float n = static_cast<float>(m_nAveraged);
    float* a = GetSamples();
    const float* x = w.GetSamples();
    for (int k = 0; a0 + k <= a1 && w0 + k <= w1 && w0 + k >= 0; ++k)
        a[a0 + k] = (n * a[a0 + k] - x[w0 + k]) / (n - 1.0f);
    --m_nAveraged;
    InvalidateCache();
    return m_nAveraged;
}

void CAverageWaveform::Clear()
{
    m_nAveraged = 0;
    KeepRange(0, 0);
}
