/*
 * Keeps a tree of folders that own their sub-folders and at most one stream each, and moves it to
 * and from an archive. Serialize and SerializeChild call each other down the tree, handing along
 * the parent stream, while the archive carries the damage state and the nesting depth. The parent
 * pointers set by AddChild decide what a folder is called and which stream counts as its top or
 * nearest one. The classification methods compare streams by element ID; BuildOrdering has to fill
 * the ordering of both folders, unless it was read from the archive, before CompareClassification
 * can use it.
 */
#include "run_data/conversion/KVXFolder.h"

#include "run_data/StreamElement.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/Stream.h"
#include "run_data/conversion/WaveformStream.h"

#include <algorithm>

namespace
{
constexpr int kFirstFolderTextVersion = 14;
constexpr std::int32_t kNoStream = 1;
// The smallest sub-folder entry: type, empty name, no-stream flag, sub-folder count.
constexpr std::int64_t kMinChildBytes = 16;
// Deeper trees are not made by any writer; refusing them keeps a damaged file from exhausting the stack.
constexpr int kMaxDepth = 1000;
constexpr const char* kRootFolderName = "Root folder";
constexpr const char* kUnclassified = "Unclassified";

std::vector<int> Sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

CKVXFolder::~CKVXFolder()
{
    // Streams further down are created with a stream above as their parent, so the sub-folders go
    // first and the parent stream outlives them.
    for (CKVXFolder* child : m_Children)
        delete child;
    delete m_pStream;
}

std::string CKVXFolder::GetName() const
{
    if (m_pStream)
        return m_pStream->GetName();
    // Having no parent is what makes a root, so a folder without stream also answers this name
    // until AddChild has adopted it.
    if (!m_pParentFolder)
        return kRootFolderName;
    return GetOwnName();
}

void CKVXFolder::SetName(const std::string& name)
{
    // The name is kept in both places, so that the folder still has it after DeleteEmptyStream has
    // removed the stream.
    if (m_pStream)
        m_pStream->SetName(name);
    CKivexBaseClass::SetName(name);
}

void CKVXFolder::RemoveObserver(HWND window, bool recursive)
{
    if (m_pStream)
        m_pStream->RemoveObserver(window, recursive);
    if (recursive)
        for (CKVXFolder* child : m_Children)
            child->RemoveObserver(window, recursive);
    CKivexBaseClass::RemoveObserver(window, recursive);
}

void CKVXFolder::Serialize(COlderArchive& ar, bool ordering, CStream* parentStream)
{
    CKVXArchive& archive = ar.Archive();
    CKivexBaseClass::Serialize(ar);
    std::int32_t noStream = m_pStream ? 0 : kNoStream;
    archive.TransferInt(noStream);
    if (noStream == 0)
    {
        CStream::SerializeNew(ar, m_pStream, parentStream);
        // Only the first stream on the way down is handed on. Once a parent stream is set, all
        // deeper levels receive that same one, not the stream of the folder directly above them.
        if (!parentStream)
            parentStream = m_pStream;
    }
    std::int32_t count = GetChildCount();
    archive.TransferInt(count);
    if (!archive.CheckCount(count, kMinChildBytes, "sub-folder count"))
        return;
    // The counter lives in the archive and is shared by the whole recursion: the folder where
    // reading starts counts as 1, so with sub-folders nested below it the 1001st level is refused.
    if (ar.IsLoading() && ++ar.Depth() > kMaxDepth)
    {
        archive.MarkDamaged("folders nested too deeply");
        return;
    }
    for (std::int32_t i = 0; i < count && !archive.IsDamaged(); ++i)
    {
        CKVXFolder* child = ar.IsLoading() ? nullptr : m_Children[static_cast<std::size_t>(i)];
        SerializeChild(ar, child, this, ordering, parentStream);
    }
    if (ar.IsLoading())
        --ar.Depth();
    // Saving writes the text in every case, while loading expects it from version 14 on; in
    // versions 12 and 13 reading it would swallow the bytes of whatever follows.
    if (!ar.IsLoading() || ar.GetVersion() >= kFirstFolderTextVersion)
        archive.TransferString(m_strText);
    if (ordering)
        m_Ordering.Serialize(archive);
}

void CKVXFolder::SerializeChild(COlderArchive& ar, CKVXFolder*& child, CKVXFolder* parent, bool ordering,
                                CStream* parentStream)
{
    CKVXArchive& archive = ar.Archive();
    if (!ar.IsLoading())
    {
        std::int32_t type = child->GetType();
        archive.TransferInt(type);
        child->Serialize(ar, ordering, parentStream);
        return;
    }
    std::int32_t type = 0;
    archive.TransferInt(type);
    // Has to come before the type is looked at, or a failed read would be reported as the unknown
    // type 0.
    if (archive.IsDamaged())
        return;
    if (type == TEXT_FOLDER)
        child = new CTextFolder("");
    else if (type == WAVEFORM_FOLDER)
        child = new CWaveformFolder("");
    else
    {
        archive.MarkDamaged("an unknown folder type " + std::to_string(type));
        child = nullptr;
        return;
    }
    // Once adopted, a sub-folder whose record breaks off halfway is still deleted with the tree.
    // Its name is empty until Serialize reads it.
    parent->AddChild(child);
    child->Serialize(ar, ordering, parentStream);
}

CKVXFolder* CKVXFolder::NewTextFolder(CStream* parentStream, const std::string& name, COLORREF colour)
{
    // The folder's own name stays empty; GetName answers with the stream's name as long as the
    // stream exists.
    auto* folder = new CTextFolder("");
    folder->SetStream(new CTextStream(parentStream, name, colour));
    return folder;
}

CKVXFolder* CKVXFolder::NewWaveformFolder(CStream* parentStream, const std::string& name, COLORREF colour,
                                          const std::string& units)
{
    auto* folder = new CWaveformFolder("");
    folder->SetStream(new CWaveformStream(parentStream, name, colour, units));
    return folder;
}

void CKVXFolder::SetStream(CStream* stream)
{
    OLDER_ASSERT(m_pStream == nullptr);
    delete m_pStream;
    m_pStream = stream;
}

int CKVXFolder::AddChild(CKVXFolder* folder)
{
    OLDER_ASSERT(folder);
    if (!folder)
        return -1;
    CStream* thisStream = GetTopStream();
    CStream* thatStream = folder->GetTopStream();
    // A folder that has no parent yet has no top stream, so this only bites when the folder
    // already hangs in another tree. Such a folder must leave its old parent through RemoveChild
    // first, since each parent deletes its children.
    OLDER_ASSERT(thisStream == nullptr || thatStream == nullptr || thisStream == thatStream);
    folder->m_pParentFolder = this;
    m_Children.push_back(folder);
    // The value sent is the parent that grew, not the folder added.
    NotifyObservers(OLDER_CHANGE_FOLDER_ADDED, reinterpret_cast<LPARAM>(this));
    return GetChildCount() - 1;
}

CKVXFolder* CKVXFolder::GetTopLevelFolder()
{
    if (!m_pParentFolder)
        return nullptr;
    CKVXFolder* folder = this;
    // Looks two levels up, so the walk stops one step below the root.
    while (folder->m_pParentFolder->m_pParentFolder)
        folder = folder->m_pParentFolder;
    return folder;
}

CStream* CKVXFolder::GetTopStream()
{
    CKVXFolder* top = GetTopLevelFolder();
    return top ? top->m_pStream : nullptr;
}

// ---- classification support

void CKVXFolder::RemoveChild(CKVXFolder* folder)
{
    auto found = std::find(m_Children.begin(), m_Children.end(), folder);
    OLDER_ASSERT(found != m_Children.end());
    if (found == m_Children.end())
        return;
    m_Children.erase(found);
    // From here on the caller owns the folder; it is detached, not deleted.
    folder->m_pParentFolder = nullptr;
    NotifyObservers(OLDER_CHANGE_FOLDER_REMOVED, reinterpret_cast<LPARAM>(this));
}

void CKVXFolder::SortChildren()
{
    std::stable_sort(m_Children.begin(), m_Children.end(), [](const CKVXFolder* a, const CKVXFolder* b) {
        const bool aStream = a->m_pStream != nullptr;
        const bool bStream = b->m_pStream != nullptr;
        // When just one of the two has a stream, a comes first exactly if it is the one without.
        // Equal names keep their present order because the sort is stable.
        if (aStream != bStream)
            return !aStream;
        return a->GetName() < b->GetName();
    });
    NotifyObservers(OLDER_CHANGE_FOLDERS_SORTED, reinterpret_cast<LPARAM>(this));
}

void CKVXFolder::DeleteEmptyStream()
{
    if (!m_pStream || !m_pStream->IsEmpty())
        return;
    delete m_pStream;
    m_pStream = nullptr;
    NotifyObservers(OLDER_CHANGE_STREAM_DELETED, reinterpret_cast<LPARAM>(this));
}

CStream* CKVXFolder::FindNearestStream()
{
    for (CKVXFolder* folder = this; folder; folder = folder->m_pParentFolder)
        if (folder->m_pStream)
            return folder->m_pStream;
    return nullptr;
}

CKVXFolder* CKVXFolder::CreateUnclassifiedFolder()
{
    CStream* stream = FindNearestStream();
    if (!stream)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    // Only the text bit is tested, so a plain KVX_FOLDER also gets a waveform folder.
    CKVXFolder* folder = (GetType() & TEXT_FOLDER) ? static_cast<CKVXFolder*>(new CTextFolder(kUnclassified))
                                                   : new CWaveformFolder(kUnclassified);
    folder->SetStream(stream->NewChildStream(kUnclassified));
    // Copied before the new folder joins the children, so that the search covers only the
    // sub-folders that were there before.
    std::vector<CKVXFolder*> siblings = m_Children;
    AddChild(folder);
    for (CStreamElement* element : stream->GetElements())
    {
        const bool held = std::any_of(siblings.begin(), siblings.end(), [&](CKVXFolder* sibling) {
            return sibling->m_pStream && sibling->m_pStream->Contains(element->GetID());
        });
        // The element object itself is passed on and then belongs to both streams' lists; folders
        // never delete elements.
        if (!held)
            folder->m_pStream->InsertElement(element, true);
    }
    return folder;
}

bool CKVXFolder::IsPartition()
{
    // Only a folder without stream directly below one with a stream can be a classification.
    if (m_pStream || !m_pParentFolder || !m_pParentFolder->m_pStream)
        return false;
    for (CStreamElement* element : m_pParentFolder->m_pStream->GetElements())
    {
        int holders = 0;
        for (CKVXFolder* child : m_Children)
            if (child->m_pStream && child->m_pStream->Contains(element->GetID()))
                ++holders;
        // An element in no bin or in two bins both break the partition. A parent stream without
        // elements passes.
        if (holders != 1)
            return false;
    }
    return true;
}

void CKVXFolder::BuildOrdering()
{
    // Sub-folders without a stream are left out, and the rest go in child order.
    std::vector<CStream*> streams;
    for (CKVXFolder* child : m_Children)
        if (child->m_pStream)
            streams.push_back(child->m_pStream);
    m_Ordering.Build(streams, m_pParentFolder ? m_pParentFolder->m_pStream : nullptr);
}

double CKVXFolder::CompareClassification(CKVXFolder& other)
{
    CStream* parentStream = other.m_pParentFolder ? other.m_pParentFolder->m_pStream : nullptr;
    // Fewer than two elements form no pair, and n * (n - 1) would be 0 below.
    if (!parentStream || parentStream->GetCount() < 2)
        return 0.0;
    const COrderingInfo& mine = m_Ordering;
    const COrderingInfo& theirs = other.m_Ordering;
    // std::set_symmetric_difference needs sorted input. The unclassified lists are sorted here
    // once; the bins are used as they are, so COrderingInfo has to keep them sorted.
    const std::vector<int> mineUnclassified = Sorted(mine.GetUnclassified());
    const std::vector<int> theirUnclassified = Sorted(theirs.GetUnclassified());
    double sum = 0.0;
    for (const CStreamElement* element : parentStream->GetElements())
    {
        const int id = static_cast<int>(element->GetID());
        const int class1 = mine.FindBin(id);
        const int class2 = theirs.FindBin(id);
        OLDER_ASSERT(class1 >= 0 || class2 >= 0);
        // An element that neither side has classified adds nothing to the sum.
        if (class1 < 0 && class2 < 0)
            continue;
        const std::vector<int>& set1 = class1 >= 0 ? mine.GetBin(class1) : mineUnclassified;
        const std::vector<int>& set2 = class2 >= 0 ? theirs.GetBin(class2) : theirUnclassified;
        std::vector<int> difference;
        std::set_symmetric_difference(set1.begin(), set1.end(), set2.begin(), set2.end(),
                                      std::back_inserter(difference));
        sum += static_cast<double>(difference.size());
    }
    const double n = parentStream->GetCount();
    // Each disagreeing pair is counted from both its elements, hence n * (n - 1). With bins
    // {1,2},{3} against {1},{2,3}, the elements add 1, 2 and 1, giving 4 / 6: two of the three
    // pairs differ.
    return sum / (n * (n - 1));
}

CKVXFolder* CKVXFolder::FindChildByName(const std::string& name) const
{
    for (CKVXFolder* child : m_Children)
        if (child->GetName() == name)
            return child;
    return nullptr;
}

int CKVXFolder::GetChildElementCount() const
{
    // Direct sub-folders only; an element held by two of them counts twice.
    int count = 0;
    for (const CKVXFolder* child : m_Children)
        count += child->m_pStream ? child->m_pStream->GetCount() : 0;
    return count;
}

int CKVXFolder::GetStorageSize()
{
    int size = static_cast<int>(GetOwnName().size()) + static_cast<int>(m_strText.size());
    if (m_pStream)
        size += m_pStream->GetStorageSize();
    for (CKVXFolder* child : m_Children)
        size += child->GetStorageSize();
    return size;
}

void CKVXFolder::CollectStreams(std::vector<CStream*>& streams)
{
    // A folder's stream comes before those of its sub-folders, which follow in child order.
    if (m_pStream)
        streams.push_back(m_pStream);
    for (CKVXFolder* child : m_Children)
        child->CollectStreams(streams);
}

CKVXFolder* CKVXFolder::GetRootFolder()
{
    CKVXFolder* folder = this;
    while (folder->m_pParentFolder)
        folder = folder->m_pParentFolder;
    return folder;
}

CKVXFolder* CKVXFolder::FindFolderWithStreamChild()
{
    // All direct sub-folders are tried before going deeper, and the result is the folder above the
    // stream, not the one holding it.
    for (CKVXFolder* child : m_Children)
        if (child->m_pStream)
            return this;
    for (CKVXFolder* child : m_Children)
        if (CKVXFolder* found = child->FindFolderWithStreamChild())
            return found;
    return nullptr;
}

double CKVXFolder::GetLatestEndTime()
{
    std::vector<CStream*> streams;
    CollectStreams(streams);
    double latest = -1.0;
    for (std::size_t i = 0; i < streams.size(); ++i)
        latest = i == 0 ? streams[i]->GetEndTime() : std::max(latest, streams[i]->GetEndTime());
    return latest;
}

double CKVXFolder::GetEarliestStartTime()
{
    std::vector<CStream*> streams;
    CollectStreams(streams);
    double earliest = -1.0;
    // The first stream replaces the -1, which would otherwise win every minimum; -1 is returned
    // only as the answer for a tree without streams, or if a stream reports it itself.
    for (std::size_t i = 0; i < streams.size(); ++i)
        earliest = i == 0 ? streams[i]->GetStartTime() : std::min(earliest, streams[i]->GetStartTime());
    return earliest;
}

double CKVXFolder::GetWeightedMeanSD()
{
    double weighted = 0.0;
    int total = 0;
    for (CKVXFolder* child : m_Children)
    {
        auto* stream = dynamic_cast<CWaveformStream*>(child->m_pStream);
        // The cast also gives null for a sub-folder without stream. A single waveform has no
        // spread to contribute.
        if (!stream || stream->GetCount() <= 1)
            continue;
        weighted += stream->GetCount() * stream->GetMeanSD();
        total += stream->GetCount();
    }
    // Bins of 2 and 6 waveforms with mean deviations 1.0 and 2.0 give (2 + 12) / 8 = 1.75.
    return total > 0 ? weighted / total : 0.0;
}

bool LessMeanSD(CStream* a, CStream* b)
{
    auto* first = dynamic_cast<CWaveformStream*>(a);
    auto* second = dynamic_cast<CWaveformStream*>(b);
    // Anything but a waveform stream, null included, counts as 0. The strict comparison makes
    // equal streams equivalent, as the standard sorts require.
    return (first ? first->GetMeanSD() : 0.0) < (second ? second->GetMeanSD() : 0.0);
}
