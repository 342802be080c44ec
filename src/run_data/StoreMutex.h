// The element store's lock: re-entrant, with a time-out, and able to tell whether the calling thread holds it
// and whether a thread is waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Told by the lock at the end of each outermost hold how much processor time the holding thread spent in it (the
// thread's own CPU clock, read at the take and at the release), which load on the machine does not stretch as it
// stretches a waiter's clock. Called by the releasing thread, with the lock already free. A holder of depth 1 that
// offers to let waiting threads in (YieldToWaiting) ends a hold there, whether or not one waits, and starts a new
// one: a thread that comes to wait meanwhile waits at most until the next offer. Only holds of a lock
// that a second thread has taken are told: one that a single thread ever took (a file loading into a document of
// its own) holds no one up.
class IStoreHoldObserver
{
public:
    virtual ~IStoreHoldObserver() = default;
    virtual void Held(std::chrono::nanoseconds processorTime) = 0;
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

    // Tests measure every hold, over all store locks: two reads of the thread's CPU clock per outermost hold.
    // Null turns it off (one atomic read per take and release then). Set while no lock is held.
    static void SetHoldObserver(IStoreHoldObserver* observer) { s_observer.store(observer); }

    // The calling thread's processor time so far.
    static std::chrono::nanoseconds ThreadProcessorTime();

private:
    static inline std::atomic<IStoreHoldObserver*> s_observer{nullptr};

    bool LockWithin(std::chrono::nanoseconds timeout);
    void Take();
    // The processor time of the hold that ends now, or -1 when it was not measured; the owner's.
    std::chrono::nanoseconds EndHold();
    // Where a holder offers to let waiting threads in and none waits: the measured hold ends and a new one starts.
    void RestartHold();
    static void Report(std::chrono::nanoseconds held);

    mutable std::mutex m_state;
    std::condition_variable m_released;
    std::condition_variable m_taken;
    std::atomic<std::thread::id> m_owner{};
    int m_nDepth = 0;
    std::atomic<int> m_nWaiting{0};
    std::chrono::nanoseconds m_heldSince{-1}; // the owner's processor time at the take, while observed
    std::chrono::steady_clock::time_point m_restartedAt{}; // when the measured hold began, on the wall clock
    std::thread::id m_firstOwner{};
    bool m_bShared = false; // taken by a thread other than the first
};
