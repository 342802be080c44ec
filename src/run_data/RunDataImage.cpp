#include "run_data/RunDataImage.h"

#include "app_core/KivexApp.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/V7RunData.h"

#include <algorithm>

namespace
{
constexpr const char* kUnit = "run_data\\RunDataImage";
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

CRunDataImage::Hold::Hold(CRunDataImage& image)
    : m_Image(image), m_Lock(image.m_RunData.GetStore().Lock(__LINE__, kUnit))
{
    if (m_Lock.owns_lock())
        m_Image.StartPiece();
}

void CRunDataImage::StartPiece()
{
    m_bInPiece = true;
    m_nPieceElements = 0;
    m_nPieceStartBytes = m_Archive.GetLength();
    m_tPieceStart = std::chrono::steady_clock::now();
}

void CRunDataImage::EndPiece()
{
    if (!m_bInPiece)
        return;
    m_bInPiece = false;
    const auto took = std::chrono::steady_clock::now() - m_tPieceStart;
    ++m_Holds.pieces;
    m_Holds.longestNs = std::max<std::int64_t>(m_Holds.longestNs, std::chrono::nanoseconds(took).count());
    m_Holds.mostElements = std::max(m_Holds.mostElements, m_nPieceElements);
    m_Holds.mostBytes = std::max(m_Holds.mostBytes, m_Archive.GetLength() - m_nPieceStartBytes);
}

bool CRunDataImage::Pause(Hold& hold, const std::function<void()>& meanwhile)
{
    EndPiece();
    CV7Stream::LetStorersIn(hold.Lock());
    if (meanwhile || m_BetweenHolds)
    {
        hold.Lock().unlock();
        if (meanwhile)
            meanwhile();
        if (m_BetweenHolds)
            m_BetweenHolds();
        hold.Lock() = m_RunData.GetStore().Lock(__LINE__, kUnit);
        if (!hold.owns_lock())
            return false;
    }
    StartPiece();
    return true;
}

void CRunDataImage::BetweenHolds()
{
    if (m_BetweenHolds)
        m_BetweenHolds();
}

bool CRunDataImage::TakeSnapshot()
{
    // Memory first touched under the lock would be paged in while storing threads wait: the room the IDs
    // will take (about as many as there are elements, a few listed twice) is made first.
    std::int64_t elements = 0;
    {
        const Hold hold(*this);
        if (!hold.owns_lock())
            return false;
        elements = m_RunData.GetStore().GetCount();
    }
    m_Referenced.resize(static_cast<std::size_t>(2 * elements + kRoomForIDs));
    m_Referenced.clear();
    m_Tree.Reserve(static_cast<std::int64_t>(sizeof(std::uint32_t)) * (2 * elements + kRoomForIDs));
    const Hold hold(*this);
    if (!hold.owns_lock())
        return false;
    m_RunData.GetStore().BeginSnapshot();
    m_bSnapshot = true;
    CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    if (!filter.IsEmpty())
    {
        filter.BuildElementSet(m_RunData);
        CountElements(static_cast<std::int64_t>(filter.m_ElementIDs.size()));
    }
    // The tree is small but for its substreams' ID lists, which are copied at memory speed.
    CExperimentRecords(m_Tree, m_RunData).StoreTree();
    m_RunData.CollectReferencedElementIDs(m_Referenced);
    m_Holds.snapshotBytes = m_Tree.GetLength() + static_cast<std::int64_t>(m_Referenced.size() * sizeof(std::uint32_t));
    return true;
}

bool CRunDataImage::DropUnreferenced()
{
    std::sort(m_Referenced.begin(), m_Referenced.end());
    m_Referenced.erase(std::unique(m_Referenced.begin(), m_Referenced.end()), m_Referenced.end());
    BetweenHolds();
    Hold hold(*this);
    if (!hold.owns_lock())
        return false;
    for (std::uint32_t from = 0;;)
    {
        from = m_RunData.GetStore().RemoveSnapshotElementsNotIn(m_Referenced, from, kPagesPerHold);
        CountElements(kPagesPerHold * static_cast<std::int64_t>(CV7Stream::kPageSize));
        if (from == 0)
            return true;
        if (!Pause(hold))
            return false;
    }
}

bool CRunDataImage::ListWritten()
{
    const CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    const CV7Stream& store = m_RunData.GetStore();
    BetweenHolds();
    Hold hold(*this);
    if (!hold.owns_lock())
        return false;
    for (std::size_t i = 0;;)
    {
        const std::size_t end = std::min(i + kLookupsPerHold, m_Referenced.size());
        CountElements(static_cast<std::int64_t>(end - i));
        for (; i < end; ++i)
        {
            // The clipboard and the undo history may name elements gone from the store.
            const std::uint32_t id = m_Referenced[i];
            if ((filter.IsEmpty() || filter.ContainsElement(id)) && store.SnapshotHolds(id))
                m_Written.push_back(id);
        }
        if (i == m_Referenced.size())
            return true;
        if (!Pause(hold))
            return false;
    }
}

bool CRunDataImage::WriteElements()
{
    std::int32_t count = static_cast<std::int32_t>(m_Written.size());
    m_Archive.TransferInt(count);
    const CV7Stream& store = m_RunData.GetStore();
    CExperimentRecords records(m_Archive, m_RunData);
    BetweenHolds();
    Hold hold(*this);
    if (!hold.owns_lock())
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
            CountElements(1);
        }
        m_Archive.HoldBlocks(false);
        if (i == m_Written.size())
        {
            EndPiece();
            hold.Lock().unlock();
            sendToFile();
            return true;
        }
        if (!Pause(hold, sendToFile))
            return false;
    }
}
