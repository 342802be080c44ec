// Guarded first-in, first-out lists for handing items from producer threads (device threads, trigger lines,
// the UI thread) to one consumer thread. Every operation holds the list's own mutex, so an item is never seen
// half added. Counting waits for the mutex without limit; every other operation waits at most the lock
// time-out (10 s), then warns the user and gives up without touching the list. The mutex is never held while
// another lock is taken, so the lists take no part in lock ordering.
#pragma once

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"

#include <chrono>
#include <list>
#include <mutex>
#include <type_traits>

constexpr std::chrono::milliseconds kTransferListLockTimeout{10000};

// The numbers the lock warning names, one per operation, so that a report tells which operation timed out.
enum class TransferListOp : int
{
    Destructor = 47,
    RemoveAll = 56,
    AddTail = 65,
    RemoveHead = 74,
    Front = 80,
    PtrListDestructor = 107,
    PtrListRemoveHead = 123,
};

template <typename T>
class CTransferList
{
public:
    explicit CTransferList(std::chrono::milliseconds lockTimeout = kTransferListLockTimeout)
        : m_lockTimeout(lockTimeout)
    {
    }
    virtual ~CTransferList()
    {
        if (auto lock = TryLock(TransferListOp::Destructor); lock.owns_lock())
            m_list.clear();
    }
    CTransferList(const CTransferList&) = delete;
    CTransferList& operator=(const CTransferList&) = delete;

    // Appends the item. False when the lock was not obtained: the item was not added and stays the caller's.
    bool AddTail(const T& item)
    {
        auto lock = TryLock(TransferListOp::AddTail);
        if (!lock.owns_lock())
            return false;
        m_list.push_back(item);
        return true;
    }

    // Removes and returns the head item; a neutral value (T{}) when the list is empty or the lock was not
    // obtained.
    virtual T RemoveHead()
    {
        auto lock = TryLock(TransferListOp::RemoveHead);
        return lock.owns_lock() ? PopFrontLocked() : T{};
    }

    virtual void RemoveAll()
    {
        if (auto lock = TryLock(TransferListOp::RemoveAll); lock.owns_lock())
            m_list.clear();
    }

    // A copy of the head item, left in the list; T{} when the list is empty or the lock was not obtained.
    T Front() const
    {
        auto lock = TryLock(TransferListOp::Front);
        return lock.owns_lock() && !m_list.empty() ? m_list.front() : T{};
    }

    int GetCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_list.size());
    }

    bool IsEmpty() const
    {
        std::lock_guard lock(m_mutex);
        return m_list.empty();
    }

protected:
    using Mutex = std::recursive_timed_mutex;

    // The lock within the time-out; when it is not obtained the user is warned and the returned lock owns
    // nothing, and the caller must leave the list alone.
    std::unique_lock<Mutex> TryLock(TransferListOp op) const
    {
        std::unique_lock<Mutex> lock(m_mutex, std::defer_lock);
        if (!platform::TryLockFor(lock, m_lockTimeout))
            KivexMessageBox(
                platform::FormatC("Warning: Mutex lock failed at line %d in %s", static_cast<int>(op), __FILE__),
                MB_OK);
        return lock;
    }

    // Lock held by the caller.
    T PopFrontLocked()
    {
        if (m_list.empty())
            return T{};
        T item = m_list.front();
        m_list.pop_front();
        return item;
    }

private:
    mutable Mutex m_mutex;
    std::list<T> m_list;
    std::chrono::milliseconds m_lockTimeout;
};

// A transfer list of pointers that owns its items: whatever is still in the list when it is emptied or
// destroyed is deleted. An item taken out with RemoveHead belongs to the taker.
template <typename T>
class CTransferPtrList : public CTransferList<T>
{
    static_assert(std::is_pointer_v<T>, "CTransferPtrList holds pointers");

public:
    using CTransferList<T>::CTransferList;

    ~CTransferPtrList() override
    {
        // After a time-out the items are left undeleted rather than touched without the lock.
        if (auto lock = this->TryLock(TransferListOp::PtrListDestructor); lock.owns_lock())
            RemoveAll();
    }

    // The head item, or nullptr when the list is empty or the lock was not obtained.
    T RemoveHead() override
    {
        auto lock = this->TryLock(TransferListOp::PtrListRemoveHead);
        return lock.owns_lock() ? this->PopFrontLocked() : nullptr;
    }

    void RemoveAll() override
    {
        while (T item = RemoveHead())
            delete item;
    }
};
