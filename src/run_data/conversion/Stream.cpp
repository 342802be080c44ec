#include "run_data/conversion/Stream.h"

#include "run_data/StreamElement.h"
#include "run_data/conversion/ForsterBin.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/SONBin.h"

#include <cmath>

namespace
{
constexpr int kTimeCacheCapacity = 15;
// The smallest element entry of a root stream (type code, ID and one more field), for checking counts.
constexpr std::int64_t kMinEntryBytes = 12;
constexpr const char* kDiscriminatorPrefix = "Discriminator";
// Factory type flags, tested in this order.
constexpr std::int32_t kForsterBit = 0x10;
constexpr std::int32_t kSONBit = 0x20;
} // namespace

CStream::CStream(CStream* parent, const std::string& name, COLORREF colour)
    : CKivexBaseClass(name), m_pParentStream(parent ? parent : this), m_TimeCache(kTimeCacheCapacity), m_crColor(colour)
{
    const std::string parentName = parent ? parent->GetName() : name;
    m_bPointElements = parentName.rfind(kDiscriminatorPrefix, 0) == 0;
}

CStream::~CStream() = default;

bool CStream::IsChildStream() const
{
    OLDER_ASSERT(m_pParentStream);
    return m_pParentStream != this;
}

void CStream::SetModified() { m_bStorageSizeStale = true; }

void CStream::Serialize(COlderArchive& ar, bool ownElements)
{
    CKivexBaseClass::Serialize(ar);
    CKVXArchive& archive = ar.Archive();
    std::uint32_t colour = m_crColor;
    archive.TransferULong(colour);
    archive.TransferBool(m_bPointElements);
    m_crColor = colour;
    if (ar.IsLoading())
        LoadElements(ar, ownElements);
    else
        StoreElements(ar, ownElements);
}

void CStream::LoadElements(COlderArchive& ar, bool ownElements)
{
    CKVXArchive& archive = ar.Archive();
    std::uint32_t count = 0;
    archive.TransferULong(count);
    const bool root = ownElements || !IsChildStream();
    if (!archive.CheckCount(count, root ? kMinEntryBytes : 4, "element count"))
        return;
    if (root)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::unique_ptr<CStreamElement> element = ar.TransferElement(nullptr);
            if (!element)
                return;
            // The file's order stands: no sorting, no index, no notification.
            m_Elements.push_back(element.release());
        }
        return;
    }
    // IDs come in the parent's order, so one forward walk over the parent's list resolves them all.
    Position position = m_pParentStream->m_Elements.begin();
    const Position end = m_pParentStream->m_Elements.end();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t id = 0;
        archive.TransferULong(id);
        if (archive.IsDamaged())
            return;
        while (position != end && (*position)->GetID() != id)
            ++position;
        if (position == end)
        {
            archive.MarkDamaged("an element ID " + std::to_string(id) + " that its parent stream does not hold");
            return;
        }
        InsertElement(*position, true);
    }
}

void CStream::StoreElements(COlderArchive& ar, bool ownElements)
{
    CKVXArchive& archive = ar.Archive();
    std::uint32_t count = static_cast<std::uint32_t>(m_Elements.size());
    archive.TransferULong(count);
    const bool root = ownElements || !IsChildStream();
    for (CStreamElement* element : m_Elements)
    {
        if (root)
        {
            ar.TransferElement(element);
            continue;
        }
        std::uint32_t id = element->GetID();
        archive.TransferULong(id);
    }
}

void CStream::SerializeNew(COlderArchive& ar, CStream*& stream, CStream* parent)
{
    CKVXArchive& archive = ar.Archive();
    if (!ar.IsLoading())
    {
        std::int32_t flags = stream->GetType();
        archive.TransferInt(flags);
        stream->Serialize(ar, false);
        return;
    }
    stream = nullptr;
    std::int32_t flags = 0;
    archive.TransferInt(flags);
    if (archive.IsDamaged())
        return;
    if (flags & kForsterBit)
    {
        OLDER_ASSERT(parent);
        stream = new CForsterBin(parent, "", 0.0, -1, -1, 2);
    }
    else if (flags & kSONBit)
    {
        OLDER_ASSERT(parent);
        stream = new CSONBin(parent, "", -1, -1);
    }
    else if (flags & WAVEFORM_STREAM)
        stream = new CWaveformStream(parent, "", kOlderStreamColour, "");
    else if (flags & TEXT_STREAM)
        stream = new CTextStream(parent, "", kOlderStreamColour);
    else
    {
        archive.MarkDamaged("an unknown stream type " + std::to_string(flags));
        return;
    }
    stream->Serialize(ar, false);
}

double CStream::GetStartTime() const { return m_Elements.empty() ? 0.0 : m_Elements.front()->GetStartTime(); }

double CStream::GetEndTime() const { return m_Elements.empty() ? 0.0 : m_Elements.back()->GetEndTime(nullptr); }

int CStream::GetStorageSize()
{
    if (m_bStorageSizeStale)
    {
        int size = 0;
        if (IsChildStream())
            size = 4 * GetCount();
        else
            for (CStreamElement* element : m_Elements)
                size += element->GetStorageSize();
        m_nStorageSize = size + static_cast<int>(GetOwnName().size()) + 5;
        m_bStorageSizeStale = false;
    }
    return m_nStorageSize;
}

CStream::Position CStream::InsertElement(CStreamElement* element, bool sorted)
{
    return InsertIntoList(element, sorted);
}

CStream::Position CStream::InsertIntoList(CStreamElement* element, bool sorted)
{
    Position position = m_Elements.end();
    if (sorted && !m_Elements.empty())
    {
        const double start = element->GetStartTime();
        Position walk = m_Elements.end();
        position = m_Elements.begin();
        while (walk != m_Elements.begin())
        {
            --walk;
            if ((*walk)->GetStartTime() <= start)
            {
                position = std::next(walk);
                break;
            }
        }
    }
    Position inserted = m_Elements.insert(position, element);
    m_IDIndex[element->GetID()] = inserted;
    m_bStorageSizeStale = true;
    NotifyObservers(OLDER_CHANGE_ELEMENT_INSERTED, static_cast<LPARAM>(element->GetID()));
    return inserted;
}

void CStream::RemoveAt(Position position) { RemoveFromList(position); }

void CStream::RemoveFromList(Position position)
{
    CStreamElement* element = *position;
    const std::uint32_t id = element->GetID();
    if (m_bIndexValid)
        m_IDIndex.erase(id);
    m_Elements.erase(position);
    if (!IsChildStream())
        delete element;
    m_TimeCache.Reset();
    m_bStorageSizeStale = true;
    NotifyObservers(OLDER_CHANGE_ELEMENT_REMOVED, static_cast<LPARAM>(id));
}

void CStream::RemoveAll()
{
    if (!IsChildStream())
        for (CStreamElement* element : m_Elements)
            delete element;
    m_Elements.clear();
    m_TimeCache.Reset();
    m_IDIndex.clear();
    m_bIndexValid = false;
    // A waveform stream's statistics no longer describe the list either.
    SetModified();
    NotifyObservers(OLDER_CHANGE_ELEMENT_REMOVED, 0);
}

void CStream::RemoveElement(std::uint32_t elementID)
{
    Position position = FindByID(elementID);
    if (position != m_Elements.end())
        RemoveAt(position);
}

CStream::Position CStream::GetTailPosition()
{
    return m_Elements.empty() ? m_Elements.end() : std::prev(m_Elements.end());
}

CStreamElement* CStream::GetNext(Position& position)
{
    OLDER_ASSERT(position != m_Elements.end());
    if (position == m_Elements.end())
        return nullptr;
    return *position++;
}

CStreamElement* CStream::GetPrev(Position& position)
{
    OLDER_ASSERT(position != m_Elements.end());
    if (position == m_Elements.end())
        return nullptr;
    CStreamElement* element = *position;
    position = position == m_Elements.begin() ? m_Elements.end() : std::prev(position);
    return element;
}

void CStream::RebuildIndex()
{
    m_IDIndex.clear();
    for (Position position = m_Elements.begin(); position != m_Elements.end(); ++position)
        m_IDIndex[(*position)->GetID()] = position;
    m_bIndexValid = true;
}

CStream::Position CStream::FindByID(std::uint32_t elementID)
{
    if (m_Elements.empty())
        return m_Elements.end();
    if (!m_bIndexValid)
        RebuildIndex();
    auto found = m_IDIndex.find(elementID);
    return found == m_IDIndex.end() ? m_Elements.end() : found->second;
}

bool CStream::Contains(std::uint32_t elementID)
{
    return !m_Elements.empty() && FindByID(elementID) != m_Elements.end();
}

double CStream::LookupEndTime(const CStreamElement& element) const
{
    if ((GetType() & WAVEFORM_STREAM) && m_bPointElements)
        return element.GetStartTime();
    return element.GetEndTime(nullptr);
}

CStream::Position CStream::FindElementByTime(double time, FindMode mode)
{
    OLDER_ASSERT(mode == GET_TIME_BEFORE || mode == GET_TIME_AFTER || mode == GET_TIME_NEAREST);
    const Position end = m_Elements.end();
    if (m_Elements.empty())
        return end;
    Position current = m_Elements.begin();
    m_TimeCache.FindNearest(time, current);
    Position left = end;
    Position right = end;
    Position result = end;
    while (result == end)
    {
        const CStreamElement& element = **current;
        if (element.GetStartTime() <= time && time <= LookupEndTime(element))
        {
            result = current;
            break;
        }
        if (time < element.GetStartTime())
        {
            Position previous = current == m_Elements.begin() ? end : std::prev(current);
            if (previous != end && (time < (*previous)->GetStartTime() || time <= LookupEndTime(**previous)))
            {
                // Further left, or the element stepped onto holds the time.
                current = previous;
                continue;
            }
            left = previous;
            right = current;
        }
        else
        {
            Position next = std::next(current);
            if (next != end && (time > LookupEndTime(**next) || time >= (*next)->GetStartTime()))
            {
                // Further right, or the element stepped onto holds the time.
                current = next;
                continue;
            }
            left = current;
            right = next;
        }
        if (left != end && time == (*left)->GetStartTime())
            result = left;
        else if (right != end && time == LookupEndTime(**right))
            result = right;
        else if (mode == GET_TIME_BEFORE)
            result = left;
        else if (mode == GET_TIME_AFTER)
            result = right;
        else if (left == end || right == end)
            result = left == end ? right : left;
        else
            result =
                std::fabs(LookupEndTime(**right) - time) < std::fabs((*left)->GetStartTime() - time) ? right : left;
        break;
    }
    if (result != end)
        m_TimeCache.Add((*result)->GetStartTime(), result);
    return result;
}

double CStream::GetRateAt(Position position)
{
    Position next = std::next(position);
    if (next == m_Elements.end())
        return 0.0;
    const double time1 = (*position)->GetStartTime();
    const double time2 = (*next)->GetStartTime();
    OLDER_ASSERT(time2 > time1);
    return time2 > time1 ? 1.0 / (time2 - time1) : 0.0;
}

int CStream::GetIndexOf(std::uint32_t elementID) const
{
    int index = 0;
    for (const CStreamElement* element : m_Elements)
    {
        if (element->GetID() >= elementID)
            break;
        ++index;
    }
    return index;
}

CStream::Position CStream::GetPositionAt(int n)
{
    Position position = m_Elements.begin();
    for (int i = 0; i < n && position != m_Elements.end(); ++i)
        ++position;
    return position;
}

int CStream::MergeFrom(CStream& other)
{
    if (&other == this)
        return 0;
    int added = 0;
    Position mine = m_Elements.begin();
    for (CStreamElement* element : other.m_Elements)
    {
        while (mine != m_Elements.end() && (*mine)->GetID() < element->GetID())
            ++mine;
        if (mine != m_Elements.end() && (*mine)->GetID() == element->GetID())
            continue;
        m_Elements.insert(mine, element);
        ++added;
    }
    const bool indexed = m_bIndexValid;
    SetModified();
    if (indexed)
        RebuildIndex();
    return added;
}

int CStream::RemoveCommon(CStream& other)
{
    int removed = 0;
    for (Position position = m_Elements.begin(); position != m_Elements.end();)
    {
        if (other.Contains((*position)->GetID()))
        {
            position = m_Elements.erase(position);
            ++removed;
        }
        else
            ++position;
    }
    m_TimeCache.Reset();
    const bool indexed = m_bIndexValid;
    SetModified();
    if (indexed)
        RebuildIndex();
    return removed;
}

CStream* CTextStream::NewChildStream(const std::string& name)
{
    return new CTextStream(this, name, kOlderStreamColour);
}
