/*
 * Reduces sample blocks to bin means for plotting a sweep. Setup must run first, since it sets the
 * period that Add demands of each block.
 */
#include "stimulators/SweepBuffer.h"

#include "app_core/KivexApp.h"

#include <algorithm>

void CSweepBuffer::Setup(double x0, double x1, double samplePeriod)
{
    if (x0 >= x1)
        KVX_INTERNAL_ERROR();
    if (samplePeriod > 0.0)
        m_dSamplePeriod = samplePeriod;
    else if (m_dSamplePeriod <= 0.0)
        KVX_INTERNAL_ERROR();
    m_dX0 = x0;
    m_dX1 = x1;
    // Dividing by 999 puts x1 in the last bin instead of past it: a 30 s sweep gets bins of about
    // 0.03 s.
    m_dBinWidth = std::max((x1 - x0) / (kBinCount - 1), m_dSamplePeriod);
    m_nFirst = m_nLast = -1;
}

bool CSweepBuffer::Add(const CPlotChunk& chunk)
{
    if (chunk.m_nCount < 1 || chunk.m_dSamplePeriod != m_dSamplePeriod)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    int a = GetBinIndex(chunk.m_dStartTime);
    int e = GetBinIndex(chunk.m_dStartTime + (chunk.m_nCount - 1) * chunk.m_dSamplePeriod);
    if (a >= kBinCount || e < 0)
        return true;
    a = std::max(a, 0);
    e = std::min(e, kBinCount - 1);
    if (m_nFirst < 0)
        m_nFirst = a;
    else if (a > m_nLast + 1)
    {
        // The gap is spread over by this block's samples.
        a = m_nLast + 1;
        if (a > e)
            KVX_INTERNAL_ERROR();
    }
    m_nLast = e;
    // With fewer samples than bins the step is 1 and the indexes stop at the last sample: 3
    // samples over 7 bins repeat the third one to the end.
    const int step = std::max(chunk.m_nCount / (e - a + 1), 1);
    for (int i = a; i <= e; ++i)
    {
        const int s = std::min((i - a) * step, chunk.m_nCount - 1);
        const int f = std::min((i - a + 1) * step, chunk.m_nCount - 1);
        double sum = 0.0;
        for (int k = s; k <= f; ++k)
            sum += chunk.m_pSamples[k];
        m_bins[i] = static_cast<float>(sum / (f - s + 1));
    }
    return true;
}
