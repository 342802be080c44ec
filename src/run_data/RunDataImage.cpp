#include "run_data/RunDataImage.h"

#include "app_core/KivexApp.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/V7RunData.h"

#include <algorithm>

namespace
{
constexpr const char* kUnit = "run_data\\RunDataImage";
// What one hold does at most, each well within a millisecond: pages of the store's table searched for
// elements to drop, elements looked up, bytes of element records written (an element larger than this is
// written in one hold of its own).
constexpr int kPagesPerHold = 8;
constexpr std::size_t kLookupsPerHold = 8192;
constexpr std::int64_t kBytesPerHold = 256 * 1024;
} // namespace

CRunDataImage::CRunDataImage(CKVXArchive& archive, CV7RunData& runData) : m_Archive(archive), m_RunData(runData)
{
    m_Tree.m_SubsetFilter = archive.m_SubsetFilter;
}

CRunDataImage::~CRunDataImage()
{
    if (!m_bSnapshot)
        return;
    const CStoreLock lock = m_RunData.GetStore().Lock(__LINE__, kUnit);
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

CStoreLock CRunDataImage::Hold(int line)
{
    if (m_BetweenHolds && m_bSnapshot)
        m_BetweenHolds();
    return m_RunData.GetStore().Lock(line, kUnit);
}

bool CRunDataImage::TakeSnapshot()
{
    const CStoreLock lock = Hold(__LINE__);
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
    std::uint32_t from = 0;
    do
    {
        const CStoreLock lock = Hold(__LINE__);
        if (!lock.owns_lock())
            return false;
        from = m_RunData.GetStore().RemoveSnapshotElementsNotIn(m_Referenced, from, kPagesPerHold);
    } while (from != 0);
    return true;
}

bool CRunDataImage::ListWritten()
{
    const CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    const CV7Stream& store = m_RunData.GetStore();
    for (std::size_t i = 0; i < m_Referenced.size();)
    {
        const CStoreLock lock = Hold(__LINE__);
        if (!lock.owns_lock())
            return false;
        for (const std::size_t end = std::min(i + kLookupsPerHold, m_Referenced.size()); i < end; ++i)
        {
            // The clipboard and the undo history may name elements gone from the store.
            const std::uint32_t id = m_Referenced[i];
            int samples = 0;
            if ((filter.IsEmpty() || filter.ContainsElement(id)) && store.GetSnapshotElement(id, samples))
                m_Written.push_back(id);
        }
    }
    return true;
}

bool CRunDataImage::WriteElements()
{
    std::int32_t count = static_cast<std::int32_t>(m_Written.size());
    m_Archive.TransferInt(count);
    const CV7Stream& store = m_RunData.GetStore();
    for (std::size_t i = 0; i < m_Written.size();)
    {
        // Each hold writes to memory only; the file gets the bytes with the lock let go.
        CKVXArchive piece(true);
        {
            const CStoreLock lock = Hold(__LINE__);
            if (!lock.owns_lock())
                return false;
            CExperimentRecords records(piece, m_RunData);
            for (; i < m_Written.size() && piece.GetLength() < kBytesPerHold; ++i)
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
        }
        m_Archive.AppendStored(piece);
    }
    return true;
}
