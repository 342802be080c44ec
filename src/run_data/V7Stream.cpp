/*
 * Holds stream elements in a table of pages addressed by element ID: the high bits of an ID choose
 * the page, the low bits the slot, and m_nFirstPage says which page the vector starts with.
 * Additions and replacements meet in StoreInto, which takes the store's lock and either inserts a
 * new element or changes a stored waveform. While a snapshot stands, those changes first note what
 * it needs, so that its readers still see the elements as they were when it began. Long passes
 * over the table work in pieces, between which threads waiting to store can be let in.
 */
#include "run_data/V7Stream.h"

#include "platform/FreedMemory.h"
#include "run_data/LockWarning.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr const char* kStreamUnit = "run_data\\V7Stream";
} // namespace

CV7Stream::CV7Stream() = default;
CV7Stream::~CV7Stream() = default;

namespace
{
std::atomic<int> g_unlockedReads{0};
} // namespace

// The first call from a thread other than the creator marks the store as shared, and nothing here
// takes that mark back.
CStoreLock CV7Stream::Lock(int line, const char* unit) const
{
    if (!IsShared() && std::this_thread::get_id() != m_creator)
        m_bShared.store(true, std::memory_order_relaxed);
    return LockOrWarn(m_mutex, line, unit);
}

// Ownership is tested first, since a lock that owns nothing may have no mutex to ask.
bool CV7Stream::LetStorersIn(CStoreLock& lock) { return lock.owns_lock() && lock.mutex()->YieldToWaiting(); }

// Skipped when this thread still holds the live store after the given lock was let go, because
// storing threads would then wait for the whole clean-up.
void CV7Stream::SettleFreedMemory(CStoreLock* lock)
{
    WithoutStoreLock(lock, [] {
        const CV7RunData* live = CV7RunData::GetLive();
        if (!live || !live->GetStore().IsHeldByThisThread())
            platform::SettleFreedMemory();
    });
}

// True means other threads may have changed the store, so slots and pages looked up before must be
// looked up again. At a depth other than 1 an outer holder on this thread relies on the lock, so
// it stays held and the answer is false.
bool CV7Stream::EndPiece(CStoreLock& lock)
{
    if (LetStorersIn(lock))
        return true;
    if (!lock.owns_lock() || lock.mutex()->Depth() != 1)
        return false;
    lock.unlock();
    lock.lock();
    return true;
}

void CV7Stream::ReportUnlockedRead() const
{
    // Reported once per process: a forgotten lock in a drawing loop would otherwise flood the error log.
    if (g_unlockedReads.fetch_add(1, std::memory_order_relaxed) == 0)
        KVX_INTERNAL_ERROR();
}

int CV7Stream::UnlockedReads() { return g_unlockedReads.load(std::memory_order_relaxed); }

// Null when the page doesn't exist; a slot that is found may still be empty. The test against
// m_nFirstPage comes first because the unsigned subtraction would wrap around for a lower page.
std::unique_ptr<CStreamElement>* CV7Stream::FindSlot(std::uint32_t id) const
{
    const std::uint32_t page = id >> kPageBits;
    if (page < m_nFirstPage || page - m_nFirstPage >= m_pages.size())
        return nullptr;
    Page* p = m_pages[page - m_nFirstPage].get();
    return p ? &p->elements[id & (kPageSize - 1)] : nullptr;
}

std::unique_ptr<CStreamElement>& CV7Stream::MakeSlot(std::uint32_t id)
{
    const std::uint32_t page = id >> kPageBits;
    if (m_pages.empty())
        m_nFirstPage = page;
    // The vector grows at the front with null pages: with first page 5 and an ID on page 3, two
    // nulls go before the old pages and the first page becomes 3. Only page pointers move, so the
    // elements stay where they are.
    if (page < m_nFirstPage)
    {
        std::vector<std::unique_ptr<Page>> pages(m_nFirstPage - page);
        std::move(m_pages.begin(), m_pages.end(), std::back_inserter(pages));
        m_pages = std::move(pages);
        m_nFirstPage = page;
    }
    if (page - m_nFirstPage >= m_pages.size())
        m_pages.resize(page - m_nFirstPage + 1);
    std::unique_ptr<Page>& p = m_pages[page - m_nFirstPage];
    if (!p)
        p = std::make_unique<Page>();
    return p->elements[id & (kPageSize - 1)];
}

// The element stays the store's own; a later replacement or removal can end the pointer's life.
CStreamElement* CV7Stream::GetElement(std::uint32_t id) const
{
    CheckReader();
    const std::unique_ptr<CStreamElement>* slot = FindSlot(id);
    return slot ? slot->get() : nullptr;
}

bool CV7Stream::Insert(std::unique_ptr<CStreamElement> element)
{
    std::unique_ptr<CStreamElement>& slot = MakeSlot(element->GetID());
    if (slot)
    {
        KVX_INTERNAL_ERROR(); // the stored element keeps the ID; the newcomer is dropped
        return false;
    }
    slot = std::move(element);
    // The ID is read through the slot, as element is null after the move. The page's count must
    // match its filled slots, or ReleaseEmptyPages would delete a page in use.
    ++m_pages[(slot->GetID() >> kPageBits) - m_nFirstPage]->used;
    ++m_nCount;
    if (m_pSnapshot)
        m_pSnapshot->stored.insert(slot->GetID());
    return true;
}

// Passing guarantees a filled slot and two waveforms, which StoreInto's dereference and casts rely
// on.
bool CV7Stream::CheckMergeTarget(const CStreamElement* target, const CStreamElement& element) const
{
    const int waveform = static_cast<int>(ElementType::Waveform);
    if (target && target->GetType() == waveform && element.GetType() == waveform)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

bool CV7Stream::AddElement(std::unique_ptr<CStreamElement> element, std::uint32_t targetID)
{
    return StoreInto(std::move(element), targetID, false);
}

bool CV7Stream::ReplaceElement(std::unique_ptr<CStreamElement> element, std::uint32_t targetID)
{
    return StoreInto(std::move(element), targetID, true);
}

bool CV7Stream::StoreInto(std::unique_ptr<CStreamElement> element, std::uint32_t targetID, bool replace)
{
    if (!element)
        return false;
    auto lock = Lock(__LINE__, kStreamUnit);
    if (!lock.owns_lock())
        return false;
    m_bChanged = true;
    if (targetID == 0 || targetID == element->GetID())
    {
        // An element made after the IDs ran out has none: nothing takes its place, and the document says so.
        if (element->GetID() == 0 && CStreamElement::AreIDsUsedUp())
        {
            m_bRefusedForLackOfIDs = true;
            return false;
        }
        return Insert(std::move(element));
    }
    std::unique_ptr<CStreamElement>* slot = FindSlot(targetID);
    if (!CheckMergeTarget(slot ? slot->get() : nullptr, *element))
        return false;
    // Must run before the change. For a replacement it may move the old element out, leaving the
    // slot empty until it is refilled below; the page's used count therefore stays right.
    KeepForSnapshot(*slot, replace);
    if (replace)
    {
        // An element's ID must agree with its slot, since removal works out IDs from slot
        // positions.
        element->SetID(targetID);
        *slot = std::move(element);
    }
    else
        static_cast<CWaveformElement&>(**slot).AppendFrom(static_cast<const CWaveformElement&>(*element), false);
    return true;
}

// Only the first change counts: an element of 100 samples grown to 150 and then to 180 keeps the
// noted count 100. If it is replaced after that, the snapshot holds the 180-sample element and
// still reports 100. Elements stored since the snapshot began are no part of it and need nothing.
void CV7Stream::KeepForSnapshot(std::unique_ptr<CStreamElement>& slot, bool replace)
{
    const std::uint32_t id = slot->GetID();
    if (!m_pSnapshot || m_pSnapshot->stored.contains(id) || m_pSnapshot->replaced.contains(id))
        return;
    // Growing only appends: the snapshot's samples stay where they are, and their count is all it needs.
    // Once replaced, the element as it was is kept whole; a count noted before still applies to it.
    if (replace)
        m_pSnapshot->replaced.emplace(id, std::move(slot));
    else
        m_pSnapshot->sampleCounts.try_emplace(id, slot->GetCount());
}

void CV7Stream::BeginSnapshot()
{
    if (m_pSnapshot || !m_mutex.HeldByThisThread())
        KVX_INTERNAL_ERROR();
    m_pSnapshot = std::make_unique<Snapshot>();
}

void CV7Stream::EndSnapshot()
{
    if (!m_mutex.HeldByThisThread())
        KVX_INTERNAL_ERROR();
    m_pSnapshot.reset();
}

// Leaves sampleCount untouched when it returns null. Callers must read no more than sampleCount
// samples, as the element itself may have grown since.
CStreamElement* CV7Stream::GetSnapshotElement(std::uint32_t id, int& sampleCount) const
{
    CheckReader();
    if (!m_pSnapshot || m_pSnapshot->stored.contains(id))
        return nullptr;
    CStreamElement* element = nullptr;
    if (auto kept = m_pSnapshot->replaced.find(id); kept != m_pSnapshot->replaced.end())
        element = kept->second.get();
    else if (const std::unique_ptr<CStreamElement>* slot = FindSlot(id))
        element = slot->get();
    if (!element)
        return nullptr;
    const auto count = m_pSnapshot->sampleCounts.find(id);
    sampleCount = count != m_pSnapshot->sampleCounts.end() ? count->second : element->GetCount();
    return element;
}

bool CV7Stream::SnapshotHolds(std::uint32_t id) const
{
    CheckReader();
    if (!m_pSnapshot || m_pSnapshot->stored.contains(id))
        return false;
    const std::unique_ptr<CStreamElement>* slot = FindSlot(id);
    return (slot && *slot) || m_pSnapshot->replaced.contains(id);
}

void CV7Stream::NoteListed(std::uint32_t id)
{
    if (m_pSnapshot)
        m_pSnapshot->listed.insert(id);
}

// True at most once, on the first call after a refusal; the order of the tests keeps that one
// answer from being used up earlier.
bool CV7Stream::TakeIDShortage() { return m_bRefusedForLackOfIDs.load() && !m_bShortageTold.exchange(true); }

std::uint32_t CV7Stream::GetMaxElementID() const
{
    CheckReader();
    for (auto page = m_pages.rbegin(); page != m_pages.rend(); ++page)
        if (*page)
            for (auto slot = (*page)->elements.rbegin(); slot != (*page)->elements.rend(); ++slot)
                if (*slot)
                    return (*slot)->GetID();
    return 0;
}

// Calls drop in ascending ID order and only for filled slots. An emptied page stays in place, so
// callers can go on indexing m_pages and release the pages at the end.
template <class Drop>
int CV7Stream::RemoveFromPage(Page& page, std::uint32_t first, Drop&& drop)
{
    // A slot's place gives its element's ID: the elements themselves (all over the memory) are not touched.
    int removed = 0;
    for (std::uint32_t k = 0; k < kPageSize; ++k)
        if (std::unique_ptr<CStreamElement>& slot = page.elements[k]; slot && drop(first + k))
        {
            slot.reset();
            --page.used;
            ++removed;
        }
    m_nCount -= removed;
    m_bChanged = m_bChanged || removed > 0;
    return removed;
}

// The list must be sorted ascending for the binary search; repeated IDs do no harm.
int CV7Stream::RemoveElementsNotIn(const std::vector<std::uint32_t>& keep)
{
    auto lock = Lock(__LINE__, kStreamUnit);
    if (!lock.owns_lock())
        return 0;
    int removed = 0;
    for (std::size_t k = 0; k < m_pages.size(); ++k)
        if (m_pages[k])
            removed +=
                RemoveFromPage(*m_pages[k], static_cast<std::uint32_t>((m_nFirstPage + k) << kPageBits),
                               [&keep](std::uint32_t id) { return !std::binary_search(keep.begin(), keep.end(), id); });
    m_bChanged = true;
    ReleaseEmptyPages();
    return removed;
}

// Handles up to the given number of existing pages and returns the ID to go on from, or 0 at the
// end. That is an ID rather than an index because ReleaseEmptyPages may shift the vector. Elements
// stored or listed since the snapshot began are spared, as keep may not name them.
std::uint32_t CV7Stream::RemoveSnapshotElementsNotIn(const std::vector<std::uint32_t>& keep, std::uint32_t from,
                                                     int pages)
{
    if (!m_pSnapshot || !m_mutex.HeldByThisThread())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    const Snapshot& snapshot = *m_pSnapshot;
    std::uint64_t page = std::max<std::uint64_t>(from >> kPageBits, m_nFirstPage);
    // A page's IDs ascend: one search per page, then keep is walked alongside.
    auto kept = std::lower_bound(keep.begin(), keep.end(), static_cast<std::uint32_t>(page << kPageBits));
    // With keep holding 5 and 9 and stored IDs 5, 6 and 9, the cursor moves on to 9 at ID 6, so 6
    // may go and 9 stays.
    const auto drop = [&](std::uint32_t id) {
        while (kept != keep.end() && *kept < id)
            ++kept;
        return (kept == keep.end() || *kept != id) && !snapshot.stored.contains(id) && !snapshot.listed.contains(id);
    };
    for (; page - m_nFirstPage < m_pages.size() && pages > 0; ++page)
        if (Page* p = m_pages[page - m_nFirstPage].get())
        {
            RemoveFromPage(*p, static_cast<std::uint32_t>(page << kPageBits), drop);
            --pages;
        }
    const bool more = page - m_nFirstPage < m_pages.size();
    ReleaseEmptyPages();
    return more ? static_cast<std::uint32_t>(page << kPageBits) : 0;
}

// Gaps in the middle remain as null pages. Dropping leading ones must advance m_nFirstPage by as
// many: two nulls before a page, with first page 4, leave that page alone with first page 6.
void CV7Stream::ReleaseEmptyPages()
{
    for (auto& page : m_pages)
        if (page && page->used == 0)
            page.reset();
    while (!m_pages.empty() && !m_pages.back())
        m_pages.pop_back();
    std::size_t leading = 0;
    while (leading < m_pages.size() && !m_pages[leading])
        ++leading;
    m_pages.erase(m_pages.begin(), m_pages.begin() + leading);
    m_nFirstPage += static_cast<std::uint32_t>(leading);
}

std::int64_t CV7Stream::GetTotalSize()
{
    auto lock = Lock(__LINE__, kStreamUnit);
    // Without a change, or without the lock, the last computed total is the answer.
    if (!m_bChanged || !lock.owns_lock())
        return m_nTotalSize;
    // Summed in pieces that let storing threads in: what they store meanwhile marks the store changed again,
    // and the next call counts it.
    constexpr std::uint32_t kIDsPerPiece = 65536;
    m_bChanged = false;
    std::int64_t total = 0;
    for (std::uint32_t from = 0;;)
    {
        // Goes on by ID, so pages added or moved while storing threads were let in don't upset the
        // walk.
        from = ForEachElementFrom(from, kIDsPerPiece, [&](const CStreamElement& element) {
            total += element.GetStorageSize();
        });
        if (from == 0)
            break;
        LetStorersIn(lock);
    }
    m_nTotalSize = total;
    return m_nTotalSize;
}
