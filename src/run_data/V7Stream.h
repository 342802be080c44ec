// The element store of one run data: owns every element of the document and maps each element ID to it.
#pragma once

#include "run_data/StreamElement.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Additions and replacements may come from any thread and take the store's lock, which nests inside a storage
// shortcut's lock and outside the change logs' locks. Lookups and the other operations belong to the UI
// thread; code on another thread that reads the document while acquisition stores into it holds Lock()
// meanwhile.
//
// IDs come from one ascending process-wide counter, so the store keeps its elements in pages of a table
// indexed by ID: lookups are constant time, additions in ID order never move an element, and the index costs
// one pointer per ID.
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
    int GetCount() const { return m_nCount; }
    // Deletes every element whose ID is not in keep; returns how many were deleted.
    int RemoveElementsNotIn(const std::set<std::uint32_t>& keep);
    int GetTotalSize();

    // Visits the elements in ascending ID order.
    template <class Visitor>
    void ForEachElement(Visitor&& visit) const
    {
        for (const auto& page : m_pages)
            if (page)
                for (const auto& slot : page->elements)
                    if (slot)
                        visit(*slot);
    }

    // The store's lock, for readers on other threads and for storing through a shortcut. Waits at most
    // 10,000 ms and reports a time-out; check owns_lock().
    std::unique_lock<std::recursive_timed_mutex> Lock(int line, const char* unit) const;

private:
    static constexpr int kPageBits = 12;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    struct Page
    {
        std::array<std::unique_ptr<CStreamElement>, kPageSize> elements;
        std::uint32_t used = 0;
    };

    std::unique_ptr<CStreamElement>* FindSlot(std::uint32_t id) const;
    std::unique_ptr<CStreamElement>& MakeSlot(std::uint32_t id);
    bool Insert(std::unique_ptr<CStreamElement> element);
    // Inserts a new element, or appends it to (replace: puts it in place of) the waveform targetID.
    bool StoreInto(std::unique_ptr<CStreamElement> element, std::uint32_t targetID, bool replace);
    bool CheckMergeTarget(const CStreamElement* target, const CStreamElement& element) const;
    void ReleaseEmptyPages();

    mutable std::recursive_timed_mutex m_mutex;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::uint32_t m_nFirstPage = 0;
    int m_nCount = 0;
    int m_nTotalSize = 0;
    bool m_bChanged = true;
    std::atomic<bool> m_bRefusedForLackOfIDs{false};
    std::atomic<bool> m_bShortageTold{false};
};
