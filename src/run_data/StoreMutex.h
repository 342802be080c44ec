// The element store's lock: re-entrant, with a time-out, and able to tell whether the calling thread holds it
// and whether a thread is waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Told by the lock, at each release, how long it was held while another thread waited for it (from the moment
// the first waiter came, or from the hand-over when one was already waiting). Called by the releasing thread.
class IStoreHoldObserver
{
public:
    virtual ~IStoreHoldObserver() = default;
    virtual void HeldWhileWaited(std::chrono::nanoseconds held) = 0;
};

// Meets the standard's TimedLockable requirements, so std::unique_lock works with it. Built on a mutex and a
// condition variable (not on a timed pthread mutex) so that the thread sanitizer sees every hand-over.
class CStoreMutex
{
public:
    void lock();
    bool try_lock();
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout)
    {
        return LockWithin(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
    }
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline)
    {
        return LockWithin(std::chrono::ceil<std::chrono::nanoseconds>(deadline - Clock::now()));
    }
    void unlock();

    // Any thread: true only when the calling thread holds the lock.
    bool HeldByThisThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // How many times the calling thread took it without letting go; 0 when another thread holds it.
    int Depth() const;
    // The holder lets waiting threads go first: when a thread waits, releases the lock, waits until a waiting
    // thread has taken it (or no one waits any more) and takes it again. Only a holder of depth 1 can do this;
    // returns whether the lock was let go.
    bool YieldToWaiting();

    // Tests measure every hold a waiting thread sees, over all store locks; null turns it off (one atomic read
    // per lock and release then). Set while no lock is held.
    static void SetHoldObserver(IStoreHoldObserver* observer) { s_observer.store(observer); }

private:
    using Clock = std::chrono::steady_clock;
    static inline std::atomic<IStoreHoldObserver*> s_observer{nullptr};

    bool LockWithin(std::chrono::nanoseconds timeout);
    void Take();
    void StartWaiting();
    // The hold that ends now, when a thread waited; reset.
    std::chrono::nanoseconds EndHold();
    static void Report(std::chrono::nanoseconds held);

    mutable std::mutex m_state;
    std::condition_variable m_released;
    std::condition_variable m_taken;
    std::atomic<std::thread::id> m_owner{};
    int m_nDepth = 0;
    std::atomic<int> m_nWaiting{0};
    Clock::time_point m_waitedSince{}; // while observed and a thread waits
};
