#include "run_data/RunDataImage.h"

#include "app_core/KivexApp.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/V7RunData.h"

#include <algorithm>
#include <ctime>

namespace
{
constexpr const char* kImageUnit = "run_data\\RunDataImage";
// What one piece of a hold does at most, each well within a millisecond, whatever the document's size: pages
// of the store's table searched for elements to drop, elements looked at, bytes of element records copied (a
// larger element is copied over several pieces).
constexpr int kPagesPerHold = 2;
constexpr int kLookupsPerHold = 2048;
constexpr std::int64_t kBytesPerHold = 64 * 1024;
constexpr std::int64_t kRoomForIDs = 4096;

std::int64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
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
    if (!BuildElementSet() || !TakeSnapshot() || !DropUnreferenced() || !ListWritten() || !WriteElements())
    {
        error = "The run data is busy; it was not saved.";
        return false;
    }
    m_Archive.AppendStored(m_Tree);
    return true;
}

CRunDataImage::Hold::Hold(CRunDataImage& image)
    : m_Image(image), m_Lock(image.m_RunData.GetStore().Lock(__LINE__, kImageUnit))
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
    m_nPieceStartCpuNs = ThreadCpuNs();
}

void CRunDataImage::EndPiece()
{
    if (!m_bInPiece)
        return;
    m_bInPiece = false;
    const auto took = std::chrono::steady_clock::now() - m_tPieceStart;
    ++m_Holds.pieces;
    const std::int64_t wallNs = std::chrono::nanoseconds(took).count();
    m_Holds.longestNs = std::max(m_Holds.longestNs, wallNs);
    // A busy virtual machine's processor clock may run ahead of the wall clock: no more than the wall time counts.
    m_Holds.longestCpuNs = std::max(m_Holds.longestCpuNs, std::min(wallNs, ThreadCpuNs() - m_nPieceStartCpuNs));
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
        BetweenHolds();
        hold.Lock() = m_RunData.GetStore().Lock(__LINE__, kImageUnit);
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

bool CRunDataImage::InPieces(const std::function<bool()>& step, const std::function<void()>& meanwhile)
{
    Hold hold(*this);
    if (!hold.owns_lock())
        return false;
    while (!step())
        if (!Pause(hold, meanwhile))
            return false;
    return true;
}

bool CRunDataImage::BuildElementSet()
{
    CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    if (filter.IsEmpty())
        return true;
    std::int64_t elements = 0;
    {
        const Hold hold(*this);
        if (!hold.owns_lock())
            return false;
        elements = m_RunData.GetStore().GetCount();
    }
    filter.StartElementSet(static_cast<std::size_t>(elements + kRoomForIDs));
    const bool built = InPieces([&] {
        CountElements(kLookupsPerHold);
        return filter.BuildElementSetStep(m_RunData, kLookupsPerHold);
    });
    filter.FinishElementSet();
    return built;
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
    // The tree is small but for its substreams' ID lists, which are copied at memory speed; a subset's lists
    // keep what its element set holds.
    CExperimentRecords(m_Tree, m_RunData).StoreTree();
    m_RunData.CollectReferencedElementIDs(m_Referenced);
    m_Holds.snapshotBytes = m_Tree.GetLength() + static_cast<std::int64_t>(m_Referenced.size() * sizeof(std::uint32_t));
    m_Holds.snapshotNs = std::chrono::nanoseconds(std::chrono::steady_clock::now() - m_tPieceStart).count();
    return true;
}

bool CRunDataImage::DropUnreferenced()
{
    std::sort(m_Referenced.begin(), m_Referenced.end());
    m_Referenced.erase(std::unique(m_Referenced.begin(), m_Referenced.end()), m_Referenced.end());
    BetweenHolds();
    std::uint32_t from = 0;
    return InPieces([&] {
        CountElements(kPagesPerHold * static_cast<std::int64_t>(CV7Stream::kPageSize));
        from = m_RunData.GetStore().RemoveSnapshotElementsNotIn(m_Referenced, from, kPagesPerHold);
        return from == 0;
    });
}

bool CRunDataImage::ListWritten()
{
    const CKVXSubsetFilter& filter = m_Tree.m_SubsetFilter;
    const CV7Stream& store = m_RunData.GetStore();
    m_Written.reserve(m_Referenced.size());
    BetweenHolds();
    std::size_t i = 0;
    return InPieces([&] {
        const std::size_t end = std::min(i + kLookupsPerHold, m_Referenced.size());
        CountElements(static_cast<std::int64_t>(end - i));
        for (; i < end; ++i)
        {
            // The clipboard and the undo history may name elements gone from the store.
            const std::uint32_t id = m_Referenced[i];
            if ((filter.IsEmpty() || filter.ContainsElement(id)) && store.SnapshotHolds(id))
                m_Written.push_back(id);
        }
        return i == m_Referenced.size();
    });
}

bool CRunDataImage::WriteElements()
{
    std::int32_t count = static_cast<std::int32_t>(m_Written.size());
    m_Archive.TransferInt(count);
    // The blocks the first pieces fill are made before the lock is taken; later ones reuse those sent out.
    m_Archive.Reserve(CKVXArchive::CHUNK_SIZE + kBytesPerHold);
    BetweenHolds();
    m_nNextWritten = 0;
    m_nWrittenBytes = 0;
    m_bFailed = false;
    // Under the lock the records go to memory only; the file gets them with the lock let go.
    const auto sendToFile = [this] { m_Archive.SendHeldBlocks(); };
    CExperimentRecords records(m_Archive, m_RunData);
    const bool written = InPieces(
        [&] {
            m_Archive.HoldBlocks(true);
            WritePiece(records);
            m_Archive.HoldBlocks(false);
            return m_bFailed || m_nNextWritten == m_Written.size();
        },
        sendToFile);
    sendToFile();
    return written && !m_bFailed;
}

void CRunDataImage::WritePiece(CExperimentRecords& records)
{
    const CV7Stream& store = m_RunData.GetStore();
    for (const std::int64_t start = m_Archive.GetLength(); m_nNextWritten < m_Written.size();)
    {
        const std::int64_t room = kBytesPerHold - (m_Archive.GetLength() - start);
        if (room <= 0)
            return;
        // Found again by ID in every piece: a waveform that grew meanwhile may have moved.
        int samples = 0;
        CStreamElement* element = store.GetSnapshotElement(m_Written[m_nNextWritten], samples);
        // Nothing removes an element of the snapshot but this save, nor changes its first samples: a file
        // short of one is never written.
        if (!element || (m_nWrittenBytes > 0 && samples != m_nWrittenSamples))
        {
            KVX_INTERNAL_ERROR();
            m_bFailed = true;
            return;
        }
        m_nWrittenSamples = samples;
        CountElements(1);
        if (!records.StoreElementPart(*element, samples, m_nWrittenBytes, room))
            return;
        m_nWrittenBytes = 0;
        ++m_nNextWritten;
    }
}
