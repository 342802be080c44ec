// The element store of one run data: owns every element of the document and maps each element ID to it.
#pragma once

#include "run_data/StoreMutex.h"
#include "run_data/StreamElement.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Live data: storage shortcuts add to the live document's store and substreams from device threads while
// windows read them. The rule for every reader of the live document on any thread:
//  - Read a substream or an element (its ID list, count, searches, the element itself) only while holding
//    Lock(), or from a snapshot taken under it (IDs and values copied out).
//  - Hold the lock for short pieces: a storing thread must never wait more than about a millisecond. A long
//    read (a replot, a copy, an average over a growing substream) calls LetStorersIn() between items; when it
//    returns true the lock was let go, the list may have grown or changed, and what the reader found before
//    is found again by element ID.
//  - Between pieces, and across every event-loop turn, keep node handles (CNodeHandle) and element IDs, never
//    pointers to substreams or elements.
// The store checks this once another thread has stored into it: a read without the lock is reported as an
// internal error and counted (UnlockedReads()), so tests that read live data catch a forgotten lock.
//
// The store's lock nests inside a storage shortcut's lock and outside the change logs' locks. Documents that
// are not live are read and changed on the UI thread only and need no lock.
//
// IDs come from one ascending process-wide counter, so the store keeps its elements in pages of a table
// indexed by ID: lookups are constant time, additions in ID order never move an element, and the index costs
// one pointer per ID.
using CStoreLock = std::unique_lock<CStoreMutex>;

// Runs work with the lock let go, and takes the lock again before it returns what work returned: for a nested
// event loop (a message box, a dialog) or for work that reads no run data, so that no storing thread waits for
// it. A null lock, or one not held, is left as it is. Once the lock is taken again, the list may have grown or
// changed and nodes may be gone: what the caller found before is found again by node handle and element ID.
template <class Work>
decltype(auto) WithoutStoreLock(CStoreLock* lock, Work&& work)
{
    struct Retake
    {
        CStoreLock* lock;
        ~Retake()
        {
            if (lock)
                lock->lock();
        }
    } retake{lock && lock->owns_lock() ? lock : nullptr};
    if (retake.lock)
        retake.lock->unlock();
    return work();
}

class CV7Stream
{
public:
    CV7Stream();
    ~CV7Stream();
    CV7Stream(const CV7Stream&) = delete;
    CV7Stream& operator=(const CV7Stream&) = delete;

    // With a non-zero target ID other than the element's own, the element's samples are appended to the
    // target waveform and the element is deleted (continuous recording); otherwise the element is filed under
    // its ID. Returns false (the element deleted) when it could not be stored: its ID is taken, or it has none
    // because the element IDs ran out.
    bool AddElement(std::unique_ptr<CStreamElement> element, std::uint32_t targetID = 0);
    // With a non-zero target ID other than the element's own, the element takes the target's ID and place and
    // the old element is deleted; otherwise as AddElement.
    bool ReplaceElement(std::unique_ptr<CStreamElement> element, std::uint32_t targetID);

    // True the first time it is asked after a new element was refused because the element IDs are used up.
    // Any thread.
    bool TakeIDShortage();

    CStreamElement* GetElement(std::uint32_t id) const;
    std::uint32_t GetMaxElementID() const;
    int GetCount() const
    {
        CheckReader();
        return m_nCount;
    }
    // Deletes every element whose ID is not in keep (sorted); returns how many were deleted.
    int RemoveElementsNotIn(const std::vector<std::uint32_t>& keep);
    // The bytes the elements take in a file; a long recording passes 2^31.
    std::int64_t GetTotalSize();

    // Visits the elements in ascending ID order.
    template <class Visitor>
    void ForEachElement(Visitor&& visit) const
    {
        CheckReader();
        for (const auto& page : m_pages)
            if (page)
                for (const auto& slot : page->elements)
                    if (slot)
                        visit(*slot);
    }

    // Visits the elements with IDs from from on, in ascending ID order, through at most ids IDs of the table:
    // a long read in pieces. Returns the ID to go on from, or 0 past the last element.
    template <class Visitor>
    std::uint32_t ForEachElementFrom(std::uint32_t from, std::uint32_t ids, Visitor&& visit) const
    {
        CheckReader();
        std::uint64_t id = std::max<std::uint64_t>(from, static_cast<std::uint64_t>(m_nFirstPage) << kPageBits);
        const std::uint64_t end = (static_cast<std::uint64_t>(m_nFirstPage) + m_pages.size()) << kPageBits;
        for (const std::uint64_t stop = std::min(end, id + ids); id < stop; ++id)
            if (const std::unique_ptr<CStreamElement>* slot = FindSlot(static_cast<std::uint32_t>(id)); slot && *slot)
                visit(**slot);
        return id < end ? static_cast<std::uint32_t>(id) : 0;
    }

    // The store's lock (see the rule above). Waits at most 10,000 ms and reports a time-out; check owns_lock().
    CStoreLock Lock(int line, const char* unit) const;
    // For long reads holding lock: lets waiting storing threads store first. True when the lock was let go
    // meanwhile (re-find what was found before by ID); false when no one waited or the lock is held more than
    // once by this thread (an outer holder keeps pointers: it cannot be let go here).
    static bool LetStorersIn(CStoreLock& lock);
    // At the end of a piece of fixed work holding lock: lets it go whether or not a thread waits (waiting storing
    // threads first), so that no hold spans more than one piece. True when it was let go (re-find by ID); false
    // as LetStorersIn when an outer holder keeps it.
    static bool EndPiece(CStoreLock& lock);
    // A structure of this many small blocks or more (a selection's cursors, a set of IDs), once freed, is followed
    // by SettleFreedMemory; a smaller one leaves the allocator a few milliseconds' merge at most.
    static constexpr std::size_t kSettleAfter = 65536;
    // After such a structure was freed: has the allocator merge its blocks now (platform::SettleFreedMemory), with
    // lock (may be null) let go; else its next large request would, in whatever hold of a store's lock came next.
    // Skipped while the calling thread still holds the live document's lock (an outer holder keeps it), where it
    // would lengthen the hold.
    static void SettleFreedMemory(CStoreLock* lock);
    // Whether the calling thread holds the lock (an outer holder up its stack may keep pointers).
    bool IsHeldByThisThread() const { return m_mutex.HeldByThisThread(); }

    // Shared: a thread other than the one that made the store has taken its lock (a storing thread of the
    // live document). From then on every read is checked.
    bool IsShared() const { return m_bShared.load(std::memory_order_relaxed); }
    // Reports a read of a shared store by a thread that does not hold its lock.
    void CheckReader() const
    {
        if (IsShared() && !m_mutex.HeldByThisThread())
            ReportUnlockedRead();
    }
    // Reads of shared stores without the lock, in this process so far.
    static int UnlockedReads();

    // A snapshot lets a save write the store as it was at one moment in short pieces, letting go of the lock
    // between them while storing threads go on. From BeginSnapshot to EndSnapshot (both with the lock held;
    // one snapshot at a time) the store remembers what changed: elements stored since are not part of it, a
    // waveform that grew keeps its sample count of then, and an element replaced since is kept as it was
    // until the snapshot ends.
    void BeginSnapshot();
    void EndSnapshot();
    // The element as the snapshot holds it, or null when the store did not hold it then; sampleCount receives
    // its sample count then. With the lock held; the element stays valid until the lock is let go.
    CStreamElement* GetSnapshotElement(std::uint32_t id, int& sampleCount) const;
    // Whether the snapshot holds the element, without touching it. With the lock held.
    bool SnapshotHolds(std::uint32_t id) const;
    // Substreams call this when they list an ID (with the lock held, for a live document).
    void NoteListed(std::uint32_t id);
    // With the lock held: deletes the snapshot's elements that keep (sorted) does not name and that no
    // substream listed since it began, going up from the ID from through at most pages pages of the table.
    // Returns the ID to go on from, or 0 past the last page.
    std::uint32_t RemoveSnapshotElementsNotIn(const std::vector<std::uint32_t>& keep, std::uint32_t from, int pages);

    // The IDs one page of the table covers.
    static constexpr int kPageBits = 12;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;

private:
    struct Page
    {
        std::array<std::unique_ptr<CStreamElement>, kPageSize> elements;
        std::uint32_t used = 0;
    };
    struct Snapshot
    {
        std::unordered_set<std::uint32_t> stored;
        std::unordered_set<std::uint32_t> listed;
        std::unordered_map<std::uint32_t, int> sampleCounts;
        std::unordered_map<std::uint32_t, std::unique_ptr<CStreamElement>> replaced;
    };

    std::unique_ptr<CStreamElement>* FindSlot(std::uint32_t id) const;
    std::unique_ptr<CStreamElement>& MakeSlot(std::uint32_t id);
    bool Insert(std::unique_ptr<CStreamElement> element);
    // Inserts a new element, or appends it to (replace: puts it in place of) the waveform targetID.
    bool StoreInto(std::unique_ptr<CStreamElement> element, std::uint32_t targetID, bool replace);
    bool CheckMergeTarget(const CStreamElement* target, const CStreamElement& element) const;
    // Before a stored element changes: the snapshot keeps what it needs of it.
    void KeepForSnapshot(std::unique_ptr<CStreamElement>& slot, bool replace);
    // Deletes the elements of the page starting at ID first for which drop is true; returns how many.
    template <class Drop>
    int RemoveFromPage(Page& page, std::uint32_t first, Drop&& drop);
    void ReleaseEmptyPages();
    void ReportUnlockedRead() const;

    mutable CStoreMutex m_mutex;
    const std::thread::id m_creator = std::this_thread::get_id();
    mutable std::atomic<bool> m_bShared{false};
    std::vector<std::unique_ptr<Page>> m_pages;
    std::uint32_t m_nFirstPage = 0;
    int m_nCount = 0;
    std::int64_t m_nTotalSize = 0;
    bool m_bChanged = true;
    std::unique_ptr<Snapshot> m_pSnapshot;
    std::atomic<bool> m_bRefusedForLackOfIDs{false};
    std::atomic<bool> m_bShortageTold{false};
};
