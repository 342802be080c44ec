#include "run_data/RunDataImage.h"

#include "app_core/KivexApp.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/V7RunData.h"

#include <algorithm>

namespace
{
constexpr const char* kImageUnit = "run_data\\RunDataImage";
// What one hold does at most, each well within a millisecond: pages of the store's table searched for
// elements to drop, elements looked up, bytes of element records copied (an element larger than this is
// copied in one hold of its own).
constexpr int kPagesPerHold = 8;
constexpr std::size_t kLookupsPerHold = 2048;
constexpr std::int64_t kBytesPerHold = 256 * 1024;
constexpr std::int64_t kRoomForIDs = 4096;
} // namespace

CRunDataImage::CRunDataImage(CKVXArchive& archive, CV7RunData& runData) : m_Archive(archive), m_RunData(runData)
{
    m_Tree.m_SubsetFilter = archive.m_SubsetFilter;
}

CRunDataImage::~CRunDataImage()
{
    if (!m_bSnapshot)
        return;
    const CStoreLock lock = m_RunData.GetStore().Lock(__LINE__, kImageUnit);
    if (lock.owns_lock())
        m_RunData.GetStore().EndSnapshot();
    else
        KVX_INTERNAL_ERROR();
}

bool CRunDataImage::Write(std::string& error)
{
    if (!TakeSnapshot() || !DropUnreferenced() || !ListWritten() || !WriteElements())
    {
        error = "The run data is busy; it was not saved.";
        return false;
    }
    m_Archive.AppendStored(m_Tree);
    return true;
}

bool CRunDataImage::Pause(CStoreLock& lock, const std::function<void()>& meanwhile)
{
    CV7Stream::LetStorersIn(lock);
    if (!meanwhile && !m_BetweenHolds)
        return true;
    lock.unlock();
    if (meanwhile)
        meanwhile();
    lock = Retake();
    return lock.owns_lock();
}

CStoreLock CRunDataImage::Retake()
{
    if (m_BetweenHolds)
        m_BetweenHolds();
    return m_RunData.GetStore().Lock(__LINE__, kImageUnit);
}

bool CRunDataImage::TakeSnapshot()
{
    // Memory first touched under the lock would be paged in while storing threads wait: the room the IDs
    // will take (about as many as there are elements, a few listed twice) is made first.
    std::int64_t elements = 0;
    {
        const CStoreLock lock = m_RunData.GetStore().Lock(__LINE__, kImageUnit);
        if (!lock.owns_lock())
            return false;
        elements = m_RunData.GetStore().GetCount();
    }
    m_Referenced.resize(static_cast<std::size_t>(2 * elements + kRoomForIDs));
    m_Referenced.clear();
    m_Tree.Reserve(static_cast<std::int64_t>(sizeof(std::uint32_t)) * (2 * elements + kRoomForIDs));
    const CStoreLock lock = m_RunData.GetStore().Lock(__LINE__, kImageUnit);
    if (!lock.owns_lock())
        return false;
    m_RunData.GetStore().BeginSnapshot();
    m_bSnapshot = true;
    CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    if (!filter.IsEmpty())
        filter.BuildElementSet(m_RunData);
    // The tree is small but for its substreams' ID lists, which are copied at memory speed.
    CExperimentRecords(m_Tree, m_RunData).StoreTree();
    m_RunData.CollectReferencedElementIDs(m_Referenced);
    return true;
}

bool CRunDataImage::DropUnreferenced()
{
    std::sort(m_Referenced.begin(), m_Referenced.end());
    m_Referenced.erase(std::unique(m_Referenced.begin(), m_Referenced.end()), m_Referenced.end());
    CStoreLock lock = Retake();
    if (!lock.owns_lock())
        return false;
    for (std::uint32_t from = 0;;)
    {
        from = m_RunData.GetStore().RemoveSnapshotElementsNotIn(m_Referenced, from, kPagesPerHold);
        if (from == 0)
            return true;
        if (!Pause(lock))
            return false;
    }
}

bool CRunDataImage::ListWritten()
{
    const CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    const CV7Stream& store = m_RunData.GetStore();
    CStoreLock lock = Retake();
    if (!lock.owns_lock())
        return false;
    for (std::size_t i = 0;;)
    {
        for (const std::size_t end = std::min(i + kLookupsPerHold, m_Referenced.size()); i < end; ++i)
        {
            // The clipboard and the undo history may name elements gone from the store.
            const std::uint32_t id = m_Referenced[i];
            if ((filter.IsEmpty() || filter.ContainsElement(id)) && store.SnapshotHolds(id))
                m_Written.push_back(id);
        }
        if (i == m_Referenced.size())
            return true;
        if (!Pause(lock))
            return false;
    }
}

bool CRunDataImage::WriteElements()
{
    std::int32_t count = static_cast<std::int32_t>(m_Written.size());
    m_Archive.TransferInt(count);
    const CV7Stream& store = m_RunData.GetStore();
    CExperimentRecords records(m_Archive, m_RunData);
    CStoreLock lock = Retake();
    if (!lock.owns_lock())
        return false;
    // Under the lock the records go to memory only; the file gets them with the lock let go.
    const auto sendToFile = [this] { m_Archive.SendHeldBlocks(); };
    for (std::size_t i = 0;;)
    {
        m_Archive.HoldBlocks(true);
        for (const std::int64_t start = m_Archive.GetLength();
             i < m_Written.size() && m_Archive.GetLength() - start < kBytesPerHold; ++i)
        {
            int samples = 0;
            CStreamElement* element = store.GetSnapshotElement(m_Written[i], samples);
            // Nothing removes an element of the snapshot but this save: a file short of one is never written.
            if (!element)
            {
                KVX_INTERNAL_ERROR();
                return false;
            }
            records.StoreElement(*element, samples);
        }
        m_Archive.HoldBlocks(false);
        if (i == m_Written.size())
        {
            lock.unlock();
            sendToFile();
            return true;
        }
        if (!Pause(lock, sendToFile))
            return false;
    }
}
