// Adding and removing many element IDs in one pass along a substream's list, in pieces that let storing threads in.
#include "run_data/V7Substream.h"

#include "app_core/KivexApp.h"
#include "run_data/DocChange.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"

#include <algorithm>
#include <unordered_set>

namespace
{
// The entries a bulk edit handles between two let-ins of storing threads: well under a millisecond.
constexpr int kBulkPiece = 4096;

std::vector<std::uint32_t> CursorIDVector(const std::list<CStreamCursor>& cursors)
{
    std::vector<std::uint32_t> ids;
    ids.reserve(cursors.size());
    for (const CStreamCursor& cursor : cursors)
        ids.push_back(static_cast<std::uint32_t>(cursor.GetElementID()));
    return ids;
}
} // namespace

// A listed element's place in the order of the list: by start time, equal start times by ascending ID.
struct CV7Substream::ElementKey
{
    double start;
    std::uint32_t id;
    bool operator<(const ElementKey& other) const
    {
        return start < other.start || (start == other.start && id < other.id);
    }
};

// While alive, the substream's AddElementID records what it lists (storing threads, under the store's lock).
class CV7Substream::ListingWatch
{
public:
    explicit ListingWatch(const CV7Substream& substream) : m_substream(substream)
    {
        if (m_substream.m_pListedMeanwhile)
            KVX_INTERNAL_ERROR(); // one bulk edit at a time on one substream
        m_substream.m_pListedMeanwhile = &listed;
    }
    ~ListingWatch() { End(); }
    ListingWatch(const ListingWatch&) = delete;
    ListingWatch& operator=(const ListingWatch&) = delete;
    // With the lock held: nothing more is recorded.
    void End()
    {
        if (m_substream.m_pListedMeanwhile == &listed)
            m_substream.m_pListedMeanwhile = nullptr;
    }

    std::vector<std::uint32_t> listed;

private:
    const CV7Substream& m_substream;
};

// Hands out each entry the list held when the walk began once, in order. Work() counts a unit of work and ends
// the hold of the lock after each piece, letting storing threads in; they only insert, each insertion is recorded
// by the watch, so the walk finds its place again by the last entry it handed out within as many places as were
// inserted, and passes over the inserted entries (the edit lists them again at its end).
class CV7Substream::ListWalk
{
public:
    ListWalk(const CV7Substream& substream, CStoreLock* lock, const ListingWatch& watch)
        : m_ids(substream.m_ids), m_lock(lock), m_watch(watch), m_nSeen(watch.listed.size())
    {
        m_skip.insert(watch.listed.begin(), watch.listed.end());
    }

    bool Next(std::uint32_t& id)
    {
        while (m_nNext < m_ids.size())
        {
            m_nLast = m_ids[m_nNext++];
            if (m_skip.empty() || !m_skip.contains(m_nLast))
            {
                id = m_nLast;
                return true;
            }
        }
        return false;
    }

    void Work()
    {
        if (++m_nDone % kBulkPiece != 0 || !m_lock || !CV7Stream::EndPiece(*m_lock))
            return;
        const std::vector<std::uint32_t>& listed = m_watch.listed;
        if (listed.size() == m_nSeen)
            return;
        const std::size_t inserted = listed.size() - m_nSeen;
        m_skip.insert(listed.begin() + static_cast<std::ptrdiff_t>(m_nSeen), listed.end());
        m_nSeen = listed.size();
        if (m_nNext == 0)
            return;
        std::size_t at = m_nNext - 1;
        while (at < m_nNext - 1 + inserted && m_ids[at] != m_nLast)
            ++at;
        m_nNext = at + 1;
    }

private:
    const std::vector<std::uint32_t>& m_ids;
    CStoreLock* m_lock;
    const ListingWatch& m_watch;
    std::size_t m_nSeen;
    std::unordered_set<std::uint32_t> m_skip;
    std::size_t m_nNext = 0;
    std::uint32_t m_nLast = 0;
    int m_nDone = 0;
};

std::vector<CV7Substream::ElementKey> CV7Substream::KeysOf(const std::vector<std::uint32_t>& ids, CStoreLock* lock,
                                                          int& unlisted) const
{
    std::vector<ElementKey> keys;
    keys.reserve(ids.size());
    int done = 0;
    for (std::uint32_t id : ids)
    {
        if (++done % kBulkPiece == 0 && lock)
            CV7Stream::LetStorersIn(*lock);
        const CStreamElement* element = GetElementByID(id);
        if (element && element->GetType() == m_nKind)
            keys.push_back({element->GetStartTime(), id});
        else
        {
            if (element)
                KVX_INTERNAL_ERROR(); // an element of another kind never goes into this substream
            ++unlisted;
        }
    }
    return keys;
}

void CV7Substream::Replace(std::vector<std::uint32_t>& ids, const std::vector<std::uint32_t>& meanwhile,
                           CStoreLock* lock)
{
    m_ids.swap(ids);
    ListChanged();
    SetDirty();
    if (m_nKind == static_cast<int>(ElementType::Waveform))
        m_bStatsStale = true;
    for (std::uint32_t id : meanwhile)
        AddElementID(id, 0, 0);
    WithoutStoreLock(lock, [&] { std::vector<std::uint32_t>().swap(ids); });
}

int CV7Substream::MergeKeys(std::vector<ElementKey> keys, int postNow, int recordUndo, CStoreLock* lock)
{
    // Sorting reads no run data: storing threads need not wait for it.
    WithoutStoreLock(lock, [&] {
        if (!std::is_sorted(keys.begin(), keys.end()))
            std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const ElementKey& a, const ElementKey& b) { return a.id == b.id; }),
                   keys.end());
    });
    ListingWatch watch(*this);
    ListWalk walk(*this, lock, watch);
    std::vector<std::uint32_t> merged;
    merged.reserve(m_ids.size() + keys.size());
    std::vector<std::uint32_t> inserted;
    auto next = keys.begin();
    auto insertNext = [&] {
        merged.push_back(next->id);
        inserted.push_back(next->id);
        if (m_pStore)
            m_pStore->NoteListed(next->id);
        ++next;
    };
    std::uint32_t id = 0;
    for (bool listed = walk.Next(id); listed || next != keys.end(); walk.Work())
    {
        if (!listed)
        {
            insertNext();
            continue;
        }
        // An entry whose element is gone from the store keeps its place after the entry before it.
        if (const CStreamElement* element = GetElementByID(id))
        {
            const ElementKey key{element->GetStartTime(), id};
            if (next != keys.end() && *next < key)
            {
                insertNext();
                continue;
            }
            if (next != keys.end() && next->id == id)
                ++next; // listed already
        }
        merged.push_back(id);
        listed = walk.Next(id);
    }
    watch.End();
    if (inserted.empty())
        return 0;
    Replace(merged, watch.listed, lock);
    if (RecordsUndo(recordUndo))
        PushUndo(CEditInfo::kAdd, inserted);
    BroadcastChange(postNow, static_cast<int>(DocChangeType::ElementInserted), 0);
    return static_cast<int>(inserted.size());
}

int CV7Substream::AddElementIDs(const std::list<std::uint32_t>& ids, int postNow, int recordUndo, CStoreLock* lock)
{
    const std::vector<std::uint32_t> copied = WithoutStoreLock(lock, [&] {
        return std::vector<std::uint32_t>(ids.begin(), ids.end());
    });
    int unlisted = 0;
    return MergeKeys(KeysOf(copied, lock, unlisted), postNow, recordUndo, lock);
}

int CV7Substream::AddElementIDSet(const std::list<CStreamCursor>& cursors, int postNow, int recordUndo,
                                  CStoreLock* lock)
{
    const std::vector<std::uint32_t> ids = WithoutStoreLock(lock, [&] { return CursorIDVector(cursors); });
    int unlisted = 0;
    return MergeKeys(KeysOf(ids, lock, unlisted), postNow, recordUndo, lock);
}

int CV7Substream::AddAllElementsOf(const CV7Substream& source, int, int postNow, CStoreLock* lock, int* unlisted)
{
    if (&source == this)
        return 0;
    // What storing threads add to the source until the end is listed too: the caller may let the source go then.
    ListingWatch sourceWatch(source);
    std::vector<std::uint32_t> ids;
    ids.reserve(source.m_ids.size());
    ListWalk walk(source, lock, sourceWatch);
    for (std::uint32_t id = 0; walk.Next(id); walk.Work())
        ids.push_back(id);
    int refused = 0;
    int added = MergeKeys(KeysOf(ids, lock, refused), postNow, 0, lock);
    sourceWatch.End();
    for (std::uint32_t id : sourceWatch.listed)
        added += AddElementID(id, postNow, 0);
    if (unlisted)
        *unlisted = refused;
    return added;
}

std::unique_ptr<CV7TreeNode> CV7Substream::Duplicate(int, CStoreLock* lock) const
{
    CheckReader(); // storing threads append to a live substream: the copy is taken under the store's lock
    auto copy = std::make_unique<CV7Substream>(GetName(), m_nKind, GetRunData());
    copy->SetText(GetText());
    copy->m_settings = m_settings;
    // The list is copied in pieces; what storing threads list meanwhile goes into the copy in its place.
    ListingWatch watch(*this);
    copy->m_ids.reserve(m_ids.size());
    ListWalk walk(*this, lock, watch);
    for (std::uint32_t id = 0; walk.Next(id); walk.Work())
        copy->m_ids.push_back(id);
    watch.End();
    for (std::uint32_t id : watch.listed)
        copy->AddElementID(id, 0, 0);
    return copy;
}

int CV7Substream::RemoveIDs(std::vector<std::uint32_t> ids, int postNow, int recordUndo, CStoreLock* lock)
{
    // The set is made and freed with the lock let go, and so is the list asked for: that reads no run data. The
    // blocks of a set of many IDs are merged there too, lest the next hold pay for it.
    std::unordered_set<std::uint32_t> doomed =
        WithoutStoreLock(lock, [&] { return std::unordered_set<std::uint32_t>(ids.begin(), ids.end()); });
    struct Free
    {
        CStoreLock* lock;
        std::vector<std::uint32_t>& ids;
        std::unordered_set<std::uint32_t>& set;
        ~Free()
        {
            const bool many = set.size() >= CV7Stream::kSettleAfter;
            WithoutStoreLock(lock, [this] {
                std::unordered_set<std::uint32_t>().swap(set);
                std::vector<std::uint32_t>().swap(ids);
            });
            if (many)
                CV7Stream::SettleFreedMemory(lock);
        }
    } freeLater{lock, ids, doomed};
    ListingWatch watch(*this);
    ListWalk walk(*this, lock, watch);
    std::vector<std::uint32_t> kept;
    kept.reserve(m_ids.size());
    int removed = 0;
    for (std::uint32_t id = 0; walk.Next(id); walk.Work())
    {
        if (doomed.contains(id))
            ++removed;
        else
            kept.push_back(id);
    }
    watch.End();
    if (removed == 0)
        return 0;
    Replace(kept, watch.listed, lock);
    // The record names every ID asked for, as undo has always put them back.
    if (RecordsUndo(recordUndo))
        PushUndo(CEditInfo::kDelete, ids);
    BroadcastChange(postNow, static_cast<int>(DocChangeType::ElementRemoved), 0);
    return removed;
}

int CV7Substream::RemoveElementIDs(const std::list<std::uint32_t>& ids, int postNow, int recordUndo,
                                   CStoreLock* lock)
{
    return RemoveIDs(WithoutStoreLock(lock, [&] { return std::vector<std::uint32_t>(ids.begin(), ids.end()); }),
                     postNow, recordUndo, lock);
}

int CV7Substream::RemoveElementIDSet(const std::list<CStreamCursor>& cursors, int postNow, int recordUndo,
                                     CStoreLock* lock)
{
    return RemoveIDs(WithoutStoreLock(lock, [&] { return CursorIDVector(cursors); }), postNow, recordUndo, lock);
}
