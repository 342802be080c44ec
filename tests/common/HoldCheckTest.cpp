// The hold check on the store's lock: it judges a hold by the holding thread's processor time, from the outermost
// take to the outermost release, and names the function that held it.
#include "HoldCheck.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using kivex_test::HoldCheck;

// A sanitizer build's thread start and waits cost the holder processor time of their own.
constexpr auto kProbeBound = 20ms * kivex_test::kSanitizerSlowdown;

void Spin(std::chrono::nanoseconds processorTime)
{
    const std::chrono::nanoseconds from = CStoreMutex::ThreadProcessorTime();
    while (CStoreMutex::ThreadProcessorTime() - from < processorTime)
    {
    }
}

// Takes the lock once on another thread, as a storing thread does.
void TakeOnAnotherThread(CStoreMutex& mutex)
{
    std::thread([&] { const std::lock_guard stored(mutex); }).join();
}

// The holds the cases make are reported to the probe alone, not to the process's check. The lock is one that
// another thread has taken.
class HoldCheckTest : public ::testing::Test
{
protected:
    HoldCheckTest()
    {
        CStoreMutex::SetHoldObserver(&m_probe);
        TakeOnAnotherThread(m_mutex);
    }
    ~HoldCheckTest() override { CStoreMutex::SetHoldObserver(kivex_test::ProcessHoldCheck()); }

    CStoreMutex m_mutex;
    std::vector<std::string> m_reports;
    HoldCheck m_probe{kProbeBound, [this](const std::string& report) { m_reports.push_back(report); }};
};

[[gnu::noinline]] void WorkUnderTheLock(CStoreMutex& mutex, std::chrono::nanoseconds processorTime)
{
    const std::unique_lock lock(mutex);
    Spin(processorTime);
}

[[gnu::noinline]] void SleepUnderTheLock(CStoreMutex& mutex, std::chrono::nanoseconds wall)
{
    const std::unique_lock lock(mutex);
    std::this_thread::sleep_for(wall);
}

TEST_F(HoldCheckTest, AHoldOverItsBoundOfProcessorTimeIsReportedWithTheFunctionThatHeldIt)
{
    WorkUnderTheLock(m_mutex, 2 * kProbeBound);
    ASSERT_EQ(m_reports.size(), 1u);
    const std::string bound = "of processor time (bound " + std::to_string(kProbeBound.count()) + " ms)";
    EXPECT_NE(m_reports[0].find(bound), std::string::npos) << m_reports[0];
    // The first frame named is the holder's, not the lock's.
    const std::string first = m_reports[0].substr(m_reports[0].find('\n') + 1);
    EXPECT_NE(first.substr(0, first.find('\n')).find("WorkUnderTheLock"), std::string::npos) << m_reports[0];
    EXPECT_GE(m_probe.TakeLongest(), 2 * kProbeBound);
}

// A hold that waits (for a box, a sleeping thread, a loaded machine) costs its thread no processor time: the
// waiters' clock would blame the holder for the machine's load.
TEST_F(HoldCheckTest, AHoldThatWaitsIsNotBlamedForTheWait)
{
    SleepUnderTheLock(m_mutex, 10 * kProbeBound);
    EXPECT_TRUE(m_reports.empty());
    EXPECT_LT(m_probe.TakeLongest(), kProbeBound);
}

// A lock that only one thread ever took (a file loading into a document of its own) holds no one up; from the
// first take by another thread on, its holds count.
TEST_F(HoldCheckTest, OnlyALockThatAnotherThreadTookIsJudged)
{
    CStoreMutex unshared;
    WorkUnderTheLock(unshared, 2 * kProbeBound);
    EXPECT_TRUE(m_reports.empty());
    TakeOnAnotherThread(unshared);
    WorkUnderTheLock(unshared, 2 * kProbeBound);
    EXPECT_EQ(m_reports.size(), 1u);
}

// The thread takes the lock again inside its hold: one hold, from the outermost take to the outermost release.
TEST_F(HoldCheckTest, NestedTakesAreOneHold)
{
    {
        const std::unique_lock outer(m_mutex);
        Spin(kProbeBound * 3 / 5);
        WorkUnderTheLock(m_mutex, kProbeBound * 3 / 5);
        EXPECT_TRUE(m_reports.empty());
    }
    EXPECT_EQ(m_reports.size(), 1u);
}

// A holder that lets a waiting store in ends its hold there: the work on either side is a hold of its own.
TEST_F(HoldCheckTest, LettingAWaiterInEndsTheHold)
{
    std::unique_lock lock(m_mutex);
    Spin(kProbeBound * 3 / 5);
    std::thread store([this] { const std::lock_guard stored(m_mutex); });
    ASSERT_TRUE(kivex_test::WaitFor([&] { return m_mutex.YieldToWaiting(); }, 60s));
    Spin(kProbeBound * 3 / 5);
    lock.unlock();
    store.join();
    EXPECT_TRUE(m_reports.empty());
    EXPECT_LT(m_probe.TakeLongest(), kProbeBound);
}

// A holder that offers to let waiters in at the end of each piece holds a store that comes meanwhile up for one
// piece at most, whether or not one came: each piece is judged, not the pieces together. An offer inside a nested
// take lets no one in, so it ends nothing.
TEST_F(HoldCheckTest, AnOfferToLetWaitersInEndsTheHoldWhetherOrNotOneWaits)
{
    {
        const std::unique_lock lock(m_mutex);
        for (int piece = 0; piece < 3; ++piece)
        {
            Spin(kProbeBound * 3 / 5);
            EXPECT_FALSE(m_mutex.YieldToWaiting());
        }
    }
    EXPECT_TRUE(m_reports.empty());
    {
        const std::unique_lock outer(m_mutex);
        const std::unique_lock inner(m_mutex);
        Spin(kProbeBound * 3 / 5);
        EXPECT_FALSE(m_mutex.YieldToWaiting());
        Spin(kProbeBound * 3 / 5);
    }
    EXPECT_EQ(m_reports.size(), 1u);
}

// Reporting a long hold takes the reporter time of its own (the program's check symbolises a stack, the first time
// for a fifth of a second): where an offer ends a hold that no waiter came for, the next hold begins after it.
TEST_F(HoldCheckTest, ReportingAHoldIsNoPartOfTheNextOne)
{
    HoldCheck slowProbe{kProbeBound, [this](const std::string& report) {
                            m_reports.push_back(report);
                            Spin(2 * kProbeBound);
                        }};
    CStoreMutex::SetHoldObserver(&slowProbe);
    {
        const std::unique_lock lock(m_mutex);
        Spin(2 * kProbeBound);
        EXPECT_FALSE(m_mutex.YieldToWaiting());
        EXPECT_EQ(m_reports.size(), 1u);
    }
    EXPECT_EQ(m_reports.size(), 1u);
}

} // namespace
