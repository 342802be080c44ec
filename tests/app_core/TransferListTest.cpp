/*
 * Tests a list that passes items between threads under a lock with a time limit, and its variant
 * that owns pointers. Counted shows which objects were deleted, through a counter outside them.
 * Blocker and Gate together hold one thread inside the list's lock, so that another operation on
 * the list runs into its time limit. A failed operation must warn, return a neutral result and
 * leave the items as they were.
 */
#include "app_core/TransferList.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// Holds a reference to the counter, which must therefore outlive each Counted made with it.
struct Counted
{
    explicit Counted(int& deleted) : m_deleted(deleted) {}
    ~Counted() { ++m_deleted; }
    int& m_deleted;
};

// An item whose copying into the list blocks until released, so that a thread holds the list's lock for as long
// as a test needs.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

// Without a gate a copy returns at once. Declaring the copy constructor suppresses the implicit
// move, so even a temporary handed to AddTail is copied and can block.
struct Blocker
{
    Blocker() = default;
    explicit Blocker(Gate* gate) : gate(gate) {}
    Blocker(const Blocker& other) : gate(other.gate), value(other.value)
    {
        if (!gate)
            return;
        std::unique_lock lock(gate->mutex);
        // Set before waiting, so the test learns that the copy has begun and the list's lock is
        // held.
        gate->entered = true;
        gate->changed.notify_all();
        // The wait gives up the gate's mutex, which lets the test set released. Once that is set,
        // later copies pass without waiting.
        gate->changed.wait(lock, [this] { return gate->released; });
    }
    // Assignment never blocks; only copy construction uses the gate.
    Blocker& operator=(const Blocker&) = default;
    Gate* gate = nullptr;
    int value = 0;
};
} // namespace

TEST(TransferList, TwoProducersAndAConsumerKeepEachProducersOrderAndLoseNothing)
{
    constexpr int kPerProducer = 20000;
    CTransferList<std::pair<int, int>> list;
    auto produce = [&list](int producer) {
        for (int i = 1; i <= kPerProducer; ++i)
            ASSERT_TRUE(list.AddTail({producer, i}));
    };
    std::vector<std::pair<int, int>> received;
    std::thread consumer([&] {
        while (received.size() < 2 * kPerProducer)
        {
            // With a single consumer nothing else can empty the list between the check and the
            // removal.
            while (!list.IsEmpty())
                received.push_back(list.RemoveHead());
            std::this_thread::yield();
        }
    });
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    consumer.join();
    // The producers may interleave in any way, but the indexes of each must run 1, 2, 3 and so on.
    // A lost, repeated or swapped item breaks the run.
    int last[2] = {0, 0};
    for (const auto& [producer, index] : received)
    {
        ASSERT_EQ(index, last[producer] + 1);
        last[producer] = index;
    }
    EXPECT_EQ(last[0], kPerProducer);
    EXPECT_EQ(last[1], kPerProducer);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TransferList, RemovingFromAnEmptyListGivesANeutralValueForBothKinds)
{
    CTransferList<std::string> texts;
    EXPECT_EQ(texts.RemoveHead(), "");
    EXPECT_EQ(texts.Front(), "");
    texts.AddTail("a");
    texts.AddTail("b");
    EXPECT_EQ(texts.Front(), "a");
    EXPECT_EQ(texts.GetCount(), 2);
    EXPECT_EQ(texts.RemoveHead(), "a");
    texts.RemoveAll();
    EXPECT_TRUE(texts.IsEmpty());

    CTransferPtrList<Counted*> pointers;
    EXPECT_EQ(pointers.RemoveHead(), nullptr);
    EXPECT_EQ(pointers.Front(), nullptr);
}

TEST(TransferList, TheOwningListDeletesWhatItStillHoldsButNotWhatWasTaken)
{
    int deleted = 0;
    Counted* taken = nullptr;
    {
        CTransferPtrList<Counted*> list;
        for (int i = 0; i < 4; ++i)
            list.AddTail(new Counted(deleted));
        // Taking a pointer hands its ownership to the caller: of four objects the list deletes
        // three at the end of the block, and the test deletes the fourth.
        taken = list.RemoveHead();
        EXPECT_EQ(list.GetCount(), 3);
    }
    EXPECT_EQ(deleted, 3);
    delete taken;

    // Reset after the delete above, which counts as well.
    deleted = 0;
    CTransferPtrList<Counted*> list;
    list.AddTail(new Counted(deleted));
    list.AddTail(new Counted(deleted));
    list.RemoveAll();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TransferList, AHeldLockMakesAnOperationWarnAndGiveUpWithoutTouchingTheList)
{
    struct Case
    {
        const char* name;
        int line;
        std::function<void(CTransferList<Blocker>&)> operation;
    };
    // The numbers are the lines in TransferList.h that the warnings name, so moving code in that
    // header means changing them here.
    const Case cases[] = {
        {"AddTail", 65, [](CTransferList<Blocker>& list) { EXPECT_FALSE(list.AddTail(Blocker())); }},
        {"RemoveHead", 74, [](CTransferList<Blocker>& list) { EXPECT_EQ(list.RemoveHead().value, 0); }},
        {"RemoveAll", 56, [](CTransferList<Blocker>& list) { list.RemoveAll(); }},
        {"Front", 80, [](CTransferList<Blocker>& list) { EXPECT_EQ(list.Front().value, 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::MessageBoxResponder boxes;
        CTransferList<Blocker> list(50ms);
        Blocker first;
        first.value = 7;
        list.AddTail(first);
        Gate gate;
        std::thread holder([&] { list.AddTail(Blocker(&gate)); });
        {
            // Without this wait the operation could run before the holder has the lock, and would
            // then succeed.
            std::unique_lock lock(gate.mutex);
            gate.changed.wait(lock, [&] { return gate.entered; });
        }
        c.operation(list);
        {
            std::lock_guard lock(gate.mutex);
            gate.released = true;
            gate.changed.notify_all();
        }
        // The holder's item is in the list only after the join, so the count of 2 is its item and
        // the first one.
        holder.join();
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string prefix = "Warning: Mutex lock failed at line " + std::to_string(c.line) + " in ";
        EXPECT_EQ(boxes.Texts()[0].substr(0, prefix.size()), prefix);
        EXPECT_TRUE(boxes.Texts()[0].ends_with("app_core/TransferList.h")) << boxes.Texts()[0];
        EXPECT_EQ(list.GetCount(), 2) << "the list was left as it was";
        // The first item is still at the head: the failed RemoveHead gave a neutral 0 and took
        // nothing.
        EXPECT_EQ(list.RemoveHead().value, 7);
    }
}
