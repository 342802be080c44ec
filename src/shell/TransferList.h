// Thread-safe first-in, first-out lists for handing items from one thread to another. Producers append at the
// tail, one consumer takes from the head. Every change happens under the list's own recursive mutex; a lock that
// is not obtained within 10 s shows a warning and is tried again, so the list is never touched unlocked.
#pragma once

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <chrono>
#include <deque>
#include <mutex>

template <typename T>
class CTransferList
{
public:
    CTransferList() = default;
    CTransferList(const CTransferList&) = delete;
    CTransferList& operator=(const CTransferList&) = delete;
    ~CTransferList()
    {
        Lock lock(*this, 47);
        m_items.clear();
    }

    void AddTail(T item)
    {
        Lock lock(*this, 65);
        m_items.push_back(std::move(item));
    }
    // The list must not be empty; callers test IsEmpty or GetCount first.
    T RemoveHead()
    {
        Lock lock(*this, 74);
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    // Empties the list; plain items are dropped.
    void RemoveAll()
    {
        Lock lock(*this, 56);
        m_items.clear();
    }
    int GetCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_items.size());
    }
    bool IsEmpty() const { return GetCount() == 0; }

protected:
    // Takes the mutex, warning with the operation's line every 10 s it waits.
    class Lock
    {
    public:
        Lock(const CTransferList& list, int line) : m_mutex(list.m_mutex)
        {
            while (!m_mutex.try_lock_for(std::chrono::milliseconds(10000)))
                KivexMessageBox(platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, __FILE__));
        }
        ~Lock() { m_mutex.unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::recursive_timed_mutex& m_mutex;
    };

    mutable std::recursive_timed_mutex m_mutex;
    std::deque<T> m_items;
};

// The owning form for pointer items: items still held when the list is emptied or destroyed are deleted.
template <typename T>
class CTransferPtrList : public CTransferList<T*>
{
    using Base = CTransferList<T*>;

public:
    CTransferPtrList() = default;
    ~CTransferPtrList()
    {
        typename Base::Lock lock(*this, 107);
        RemoveAll();
    }

    // The oldest item, now the caller's; nullptr when the list is empty.
    T* RemoveHead()
    {
        typename Base::Lock lock(*this, 123);
        if (this->m_items.empty())
            return nullptr;
        T* item = this->m_items.front();
        this->m_items.pop_front();
        return item;
    }
    void RemoveAll()
    {
        while (T* item = RemoveHead())
            delete item;
    }
};
