/*
 * Keeps spikes in a ring and an average over the newest of them. The averaged window is the newest
 * m_nWindowCount entries of the ring, so it can never hold more than the ring does. Add makes room
 * in the window first, then in the ring, and then stores the element. SetLength has to come before
 * the first Add, because the length starts at -1 and Add reports an internal error below 1.
 */
#include "discrimination/SpikeHistory.h"

#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

#include <algorithm>

CSpikeHistory::CSpikeHistory() { Clear(); }

CSpikeHistory::~CSpikeHistory() { Clear(); }

void CSpikeHistory::Add(std::unique_ptr<CStreamElement> element)
{
    std::lock_guard lock(m_mutex);
    if (m_nWindowLength < 1)
        KVX_INTERNAL_ERROR();
    if (m_nWindowLength < m_nWindowCount)
        KVX_INTERNAL_ERROR();
    // The window is trimmed before the ring: with both at 250 their oldest spike is the same
    // element, and the average must read it before DeleteOldest frees it.
    if (m_nWindowCount >= m_nWindowLength && m_nWindowCount > 0)
        RemoveOldestFromWindow();
    if (m_nStoredCount > kCapacity)
        KVX_INTERNAL_ERROR();
    while (m_nStoredCount >= kCapacity)
        DeleteOldest();
    ++m_nStoredCount;
    ++m_nWindowCount;
    m_nNewest = (m_nNewest + 1) % kCapacity;
    if (const CWaveformElement* waveform = AsWaveform(element.get()))
        m_average.Add(*waveform);
    m_ring[static_cast<std::size_t>(m_nNewest)] = std::move(element);
}

void CSpikeHistory::SetLength(int length)
{
    std::lock_guard lock(m_mutex);
    if (length < 1 || length > kCapacity)
        KVX_INTERNAL_ERROR();
    // Shortening removes the oldest spikes from the average at once. Lengthening brings none back;
    // the window then grows by one per Add.
    m_nWindowLength = std::clamp(length, 1, kCapacity);
    while (m_nWindowLength < m_nWindowCount)
        RemoveOldestFromWindow();
}

// The ring keeps ownership, so the pointer is good until a later Add or Clear deletes that
// element.
CStreamElement* CSpikeHistory::GetSpike(int distance)
{
    std::lock_guard lock(m_mutex);
    if (distance < 0 || distance >= m_nStoredCount || m_nNewest < 0 || m_nNewest >= kCapacity)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    return m_ring[static_cast<std::size_t>(RingPosition(distance))].get();
}

int CSpikeHistory::GetStoredCount()
{
    std::lock_guard lock(m_mutex);
    return m_nStoredCount;
}

void CSpikeHistory::Clear()
{
    std::lock_guard lock(m_mutex);
    // The elements go without being subtracted one by one, since the average is cleared as a whole
    // below.
    while (m_nStoredCount > 0)
        DeleteOldest();
    m_nWindowCount = 0;
    m_average.Clear();
}

void CSpikeHistory::RemoveOldestFromWindow()
{
    std::lock_guard lock(m_mutex);
    if (m_nWindowCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (const CWaveformElement* waveform = AsWaveform(GetSpike(m_nWindowCount - 1)))
        m_average.Remove(*waveform);
    --m_nWindowCount;
}

void CSpikeHistory::DeleteOldest()
{
    std::lock_guard lock(m_mutex);
    if (m_nStoredCount < 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // RingPosition wraps backwards: with the newest at 2, distance 5 gives (2 - 5 + 250) % 250 =
    // 247.
    m_ring[static_cast<std::size_t>(RingPosition(m_nStoredCount - 1))].reset();
    --m_nStoredCount;
}
