// The check every test program and the exploration run on the store's lock: no hold may take the holding thread
// more than a piece of fixed work's processor time, whatever the document's shape. A hold over the bound is
// reported with the stack of its release, which names the function that took the lock and its callers.
#pragma once

#include "TestSupport.h"
#include "run_data/StoreMutex.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace kivex_test
{

// The longest a hold may take the holding thread's processor. A sanitizer build runs the code itself slower: the
// bound grows there by the suite's factor.
inline constexpr std::chrono::milliseconds kHoldBound{50 * kSanitizerSlowdown};

// Told of every outermost hold of any store's lock; on one over its bound it calls `fail` on the releasing thread
// with the hold's processor time and the symbolised stack of its release.
class HoldCheck : public IStoreHoldObserver
{
public:
    using Fail = std::function<void(const std::string& report)>;
    HoldCheck(std::chrono::nanoseconds bound, Fail fail) : m_bound(bound), m_fail(std::move(fail)) {}
    void Held(std::chrono::nanoseconds processorTime) override;
    // The longest hold since the last call, on any thread.
    std::chrono::nanoseconds TakeLongest() { return std::chrono::nanoseconds(m_longest.exchange(0)); }

private:
    std::chrono::nanoseconds m_bound;
    Fail m_fail;
    std::atomic<std::int64_t> m_longest{0};
};

// The process's check, at kHoldBound, installed by the test programs' mains and the exploration (once: a second
// call installs the first check again).
HoldCheck& InstallHoldCheck(HoldCheck::Fail fail);
// InstallHoldCheck for a GoogleTest program: a long hold fails the test that runs (or the program, between tests).
void InstallGTestHoldCheck();
// The installed check; null before InstallHoldCheck.
HoldCheck* ProcessHoldCheck();

// While it lives, tells `each` of every outermost hold of any store's lock, on the holding thread, and passes the
// hold on to the process's check: a test counts what a hold did (plots drawn, holds taken) beside its time.
class WatchHolds : public IStoreHoldObserver
{
public:
    explicit WatchHolds(std::function<void()> each);
    ~WatchHolds() override;
    WatchHolds(const WatchHolds&) = delete;
    WatchHolds& operator=(const WatchHolds&) = delete;
    void Held(std::chrono::nanoseconds processorTime) override;

private:
    std::function<void()> m_each;
};

// The calling thread's stack, one frame a line, symbolised (functions; files and lines where the build has them),
// leaving out the frames of the lock and of this check.
std::string StackOfThisThread();

} // namespace kivex_test
