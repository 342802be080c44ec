/*
 * Keeps a stream's recent time lookups in a fixed-size ring and finds the one nearest a given time
 * by scanning the filled entries; the positions are list iterators, so the ring must be reset
 * before an erased element's position could be handed out.
 */
#include "run_data/conversion/TimePositionCache.h"

#include "run_data/conversion/OlderArchive.h"

#include <cmath>

CTimePositionCache::CTimePositionCache(int capacity) : m_Capacity(capacity)
{
    OLDER_ASSERT(m_Capacity >= 10);
    if (m_Capacity < 1)
        m_Capacity = 1;
    m_Entries.resize(static_cast<std::size_t>(m_Capacity));
}

bool CTimePositionCache::FindNearest(double time, Position& position) const
{
    if (m_bEmpty)
        return false;
    const int filled = m_bWrapped ? m_Capacity : m_nFill;
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < filled; ++i)
    {
        const double distance = std::fabs(m_Entries[i].time - time);
        if (best < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return false;
    position = m_Entries[best].position;
    return true;
}

void CTimePositionCache::Add(double time, Position position)
{
    OLDER_ASSERT(time >= 0);
    Position nearest;
    if (FindNearest(time, nearest) && nearest == position)
        return;
    // Overwrites the oldest entry once the ring is full: with capacity 10, the eleventh stored
    // entry lands in slot 0.
    m_Entries[m_nFill] = Entry{time, position};
    m_bEmpty = false;
    if (++m_nFill >= m_Capacity)
    {
        m_nFill = 0;
        m_bWrapped = true;
    }
}

void CTimePositionCache::Reset()
{
    // Old entries stay in the vector, but FindNearest no longer reads them.
    m_nFill = 0;
    m_bWrapped = false;
    m_bEmpty = true;
}
