#include "run_data/StoreMutex.h"

void CStoreMutex::Take()
{
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_nDepth = 1;
    m_waitedSince = m_nWaiting > 0 && s_observer.load(std::memory_order_relaxed) ? Clock::now() : Clock::time_point{};
    m_taken.notify_all();
}

void CStoreMutex::StartWaiting()
{
    ++m_nWaiting;
    if (m_nDepth != 0 && m_waitedSince == Clock::time_point{} && s_observer.load(std::memory_order_relaxed))
        m_waitedSince = Clock::now();
}

std::chrono::nanoseconds CStoreMutex::EndHold()
{
    if (m_waitedSince == Clock::time_point{})
        return std::chrono::nanoseconds(-1);
    const std::chrono::nanoseconds held = Clock::now() - m_waitedSince;
    m_waitedSince = {};
    return held;
}

void CStoreMutex::Report(std::chrono::nanoseconds held)
{
    if (held.count() < 0)
        return;
    if (IStoreHoldObserver* observer = s_observer.load(std::memory_order_relaxed))
        observer->HeldWhileWaited(held);
}

void CStoreMutex::lock()
{
    std::unique_lock state(m_state);
    if (HeldByThisThread())
    {
        ++m_nDepth;
        return;
    }
    StartWaiting();
    m_released.wait(state, [this] { return m_nDepth == 0; });
    --m_nWaiting;
    Take();
}

bool CStoreMutex::try_lock()
{
    std::lock_guard state(m_state);
    if (HeldByThisThread())
        ++m_nDepth;
    else if (m_nDepth == 0)
        Take();
    else
        return false;
    return true;
}

bool CStoreMutex::LockWithin(std::chrono::nanoseconds timeout)
{
    std::unique_lock state(m_state);
    if (HeldByThisThread())
    {
        ++m_nDepth;
        return true;
    }
    StartWaiting();
    const bool free = m_released.wait_for(state, timeout, [this] { return m_nDepth == 0; });
    --m_nWaiting;
    if (free)
        Take();
    return free;
}

void CStoreMutex::unlock()
{
    std::chrono::nanoseconds held{};
    {
        std::lock_guard state(m_state);
        if (--m_nDepth > 0)
            return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        held = EndHold();
    }
    m_released.notify_one();
    Report(held);
}

int CStoreMutex::Depth() const
{
    std::lock_guard state(m_state);
    return HeldByThisThread() ? m_nDepth : 0;
}

bool CStoreMutex::YieldToWaiting()
{
    if (m_nWaiting.load(std::memory_order_relaxed) == 0)
        return false;
    std::unique_lock state(m_state);
    if (!HeldByThisThread() || m_nDepth != 1 || m_nWaiting == 0)
        return false;
    m_nDepth = 0;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    const std::chrono::nanoseconds held = EndHold();
    m_released.notify_all();
    // A waiting thread wakes, takes the lock (which wakes us) and lets it go when its store is done.
    m_taken.wait(state, [this] { return m_nDepth != 0 || m_nWaiting == 0; });
    state.unlock();
    Report(held);
    state.lock();
    ++m_nWaiting;
    m_released.wait(state, [this] { return m_nDepth == 0; });
    --m_nWaiting;
    Take();
    return true;
}
