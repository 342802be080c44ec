#include "run_data/StoreMutex.h"

#include <ctime>

std::chrono::nanoseconds CStoreMutex::ThreadProcessorTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void CStoreMutex::Take()
{
    const std::thread::id owner = std::this_thread::get_id();
    m_owner.store(owner, std::memory_order_relaxed);
    m_nDepth = 1;
    if (m_firstOwner == std::thread::id())
        m_firstOwner = owner;
    m_bShared = m_bShared || owner != m_firstOwner;
    const bool measured = m_bShared && s_observer.load(std::memory_order_relaxed);
    m_heldSince = measured ? ThreadProcessorTime() : std::chrono::nanoseconds(-1);
    if (measured)
        m_restartedAt = std::chrono::steady_clock::now();
    m_taken.notify_all();
}

std::chrono::nanoseconds CStoreMutex::EndHold()
{
    if (m_heldSince.count() < 0)
        return m_heldSince;
    const std::chrono::nanoseconds held = ThreadProcessorTime() - m_heldSince;
    m_heldSince = std::chrono::nanoseconds(-1);
    return held;
}

void CStoreMutex::Report(std::chrono::nanoseconds held)
{
    if (held.count() < 0)
        return;
    if (IStoreHoldObserver* observer = s_observer.load(std::memory_order_relaxed))
        observer->Held(held);
}

void CStoreMutex::lock()
{
    std::unique_lock state(m_state);
    if (HeldByThisThread())
    {
        ++m_nDepth;
        return;
    }
    ++m_nWaiting;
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
    ++m_nWaiting;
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

void CStoreMutex::RestartHold()
{
    // The owner alone writes m_heldSince, so it reads it without the state's mutex once it knows it holds the lock.
    if (!HeldByThisThread() || m_heldSince.count() < 0)
        return;
    // Pieces offer many times a millisecond, and the processor clock is a system call: a thread spends no more
    // processor time than wall time, so a hold younger than a millisecond is measured on with the next piece.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_restartedAt < std::chrono::milliseconds(1))
        return;
    m_restartedAt = now;
    std::chrono::nanoseconds held{-1};
    {
        std::lock_guard state(m_state);
        if (m_nDepth != 1)
            return;
        held = EndHold();
    }
    // The observer's own work (the stack of a long hold, symbolised) is no part of the next hold.
    Report(held);
    const std::lock_guard state(m_state);
    m_heldSince = ThreadProcessorTime();
}

bool CStoreMutex::YieldToWaiting()
{
    if (m_nWaiting.load(std::memory_order_relaxed) == 0)
    {
        RestartHold();
        return false;
    }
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
