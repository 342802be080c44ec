/*
 * Reads the streams of the older run files. LoadStream picks the class from the type word and
 * calls its Load, which reads the elements, then the classifications, whose bins come through
 * LoadStream again, and then the find filters. A stream without a parent reads whole elements and
 * owns them; a bin reads only IDs and looks them up in its parent, whose elements must therefore
 * be loaded first. Failures mark the archive damaged, and LoadStream then returns null.
 */
#include "run_data/conversion/PreVer12Stream.h"

#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/PreVer12Classification.h"
#include "run_data/conversion/PreVer12ForsterClassification.h"

namespace PreVer12
{

namespace
{
constexpr const char* kDiscriminatorPrefix = "Discriminator";
// From this version on a count is an int32; before it the older 16-bit count.
constexpr int kFirstIntCountVersion = 8;
// The smallest entries, for checking counts against the bytes that remain.
constexpr std::int64_t kMinElementEntryBytes = 12;
constexpr std::int64_t kMinClassificationBytes = 8;
constexpr std::int64_t kMinFilterBytes = 2 + 4 + 8 + 8 + 4;

std::int64_t ReadOldCount(CKVXArchive& archive)
{
    if (archive.GetVersion() < kFirstIntCountVersion)
        return archive.ReadCount();
    std::int32_t count = 0;
    archive.TransferInt(count);
    return count;
}

// The order of the tests matters when several bits are set: type 0x06 has the Forster and the
// waveform bit and gives a Forster classification. The caller owns the result; null means that no
// known bit is set.
CClassification* NewClassification(std::int32_t type, CStream* classified)
{
    if (type & CLASSIFICATION_FORSTER)
        return new CForsterClassification(classified, "");
    if (type & CLASSIFICATION_SON)
        return new CSONClassification(classified, "");
    if (type & CLASSIFICATION_WAVEFORM)
        return new CWaveformClassification(classified, "");
    if (type & CLASSIFICATION_TEXT)
        return new CTextClassification(classified, "");
    return nullptr;
}
} // namespace

// The flag starts as true for a name that begins with the prefix; Load replaces it with the stored
// one.
CStream::CStream(CStream* parent, const std::string& name, COLORREF colour)
    : m_pParentStream(parent), m_crColor(colour), m_bPointElements(name.rfind(kDiscriminatorPrefix, 0) == 0),
      m_strName(name)
{
}

// The elements are not deleted here. Whoever drops a root stream has to call DeleteElements or
// hand the elements on first.
CStream::~CStream() = default;

// Takes ownership of the classification; null is logged and ignored.
void CStream::AddClassification(CClassification* classification)
{
    OLDER_ASSERT(classification != nullptr);
    if (classification)
        m_Classifications.emplace_back(classification);
}

// The sorted insert walks back from the end, so elements that arrive in order of time need only
// one step. Equal times keep the order of arrival: adding start 3 to 1, 3, 5 passes 5, stops at
// the 3 and goes in behind it. An element earlier than the rest goes to the front.
CStream::Position CStream::AddElement(CStreamElement* element, bool sorted)
{
    Position position = m_Elements.end();
    if (sorted)
    {
        const double start = element->GetStartTime();
        Position walk = m_Elements.end();
        while (walk != m_Elements.begin())
        {
            --walk;
            if ((*walk)->GetStartTime() <= start)
            {
                position = std::next(walk);
                break;
            }
            position = walk;
        }
    }
    return m_Elements.insert(position, element);
}

void CStream::DeleteElements()
{
    // A bin only shares its parent's elements, so deleting them here would leave the parent with
    // dangling pointers.
    if (m_pParentStream)
        return;
    for (CStreamElement* element : m_Elements)
        delete element;
    m_Elements.clear();
    // The index holds the same pointers as the list and has to be emptied with it.
    m_IDIndex.clear();
    m_nIndexedCount = 0;
}

// Returns the element at the position and moves the position on; at the end of the list it returns
// null and stays there.
CStreamElement* CStream::GetNext(Position& position)
{
    OLDER_ASSERT(position != m_Elements.end());
    if (position == m_Elements.end())
        return nullptr;
    return *position++;
}

// Leaves the position on the element found, not behind it, so a repeated ID matches again. A
// position at the end starts over from the head, and after a failed search the position is at the
// end.
CStreamElement* CStream::FindNext(Position& position, const CFindFilter* filter)
{
    OLDER_ASSERT(filter != nullptr);
    if (!filter)
        return nullptr;
    if (position == m_Elements.end())
        position = m_Elements.begin();
    for (; position != m_Elements.end(); ++position)
        if (filter->Matches(*this, position))
            return *position;
    return nullptr;
}

CStreamElement* CStream::FindByID(std::uint32_t id)
{
    // Elements are only ever added, so the index catches up with the list when it has grown.
    if (m_nIndexedCount != m_Elements.size())
    {
        m_IDIndex.clear();
        // emplace keeps the first entry, so of several elements with one ID the earliest in the
        // list is found.
        for (CStreamElement* element : m_Elements)
            m_IDIndex.emplace(element->GetID(), element);
        m_nIndexedCount = m_Elements.size();
    }
    auto found = m_IDIndex.find(id);
    return found == m_IDIndex.end() ? nullptr : found->second;
}

// Reads the record in file order. The elements must be in the list before the classifications are
// read, since the bins look up their IDs there.
void CStream::Load(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    OLDER_ASSERT(ar.IsLoading());
    archive.TransferString(m_strName);
    std::uint32_t colour = m_crColor;
    archive.TransferULong(colour);
    archive.TransferBool(m_bPointElements);
    m_crColor = colour;
    // A bin's stored colour and flag are read to get past them, and the parent's values then take
    // their place.
    if (m_pParentStream)
    {
        m_crColor = m_pParentStream->m_crColor;
        m_bPointElements = m_pParentStream->m_bPointElements;
        LoadBinElements(ar);
    }
    else
        LoadElements(ar);
    LoadClassifications(ar);
    LoadFindFilters(ar);
}

void CStream::LoadElements(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    const std::int64_t count = ReadOldCount(archive);
    if (!archive.CheckCount(count, kMinElementEntryBytes, "element count"))
        return;
    for (std::int64_t i = 0; i < count; ++i)
    {
        // Null means that the archive proved damaged. Elements read before that stay in the list
        // until LoadStream deletes them.
        std::unique_ptr<CStreamElement> element = ar.TransferElement(nullptr);
        if (!element)
            return;
        m_Elements.push_back(element.release());
    }
}

// Reads a bin's list of IDs and turns each into a pointer to the parent's element.
void CStream::LoadBinElements(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    std::uint32_t count = 0;
    // A bin's count is 32 bits wide in each version, unlike the counts that go through
    // ReadOldCount.
    archive.TransferULong(count);
    if (!archive.CheckCount(count, 4, "element count"))
        return;
    OLDER_ASSERT(m_CurrentFilterIndex == -1);
    CFindFilter filter;
    filter.SetMode(0);
    Position position = m_pParentStream->GetHeadPosition();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t id = 0;
        archive.TransferULong(id);
        // Checked before the lookup, so that an ID that could not be read is not searched for.
        if (archive.IsDamaged())
            return;
        filter.SetID(id);
        // IDs in the parent's order resolve in one pass; one out of that order is looked up in the whole
        // parent rather than lost.
        CStreamElement* element = m_pParentStream->FindNext(position, &filter);
        // With parent IDs 1, 2, 3, 4 and bin IDs 2, 4, 3, the walk finds 2 and 4 but meets no 3
        // after them; the index then finds it, and the walk for the next ID starts at the head
        // again.
        if (!element)
        {
            element = m_pParentStream->FindByID(id);
            position = m_pParentStream->GetHeadPosition();
        }
        if (!element)
        {
            // An ID unknown to the parent makes the whole file unreadable instead of leaving a gap
            // in the bin.
            archive.MarkDamaged("an element ID " + std::to_string(id) + " that its parent stream does not hold");
            return;
        }
        // Sorted by start time, so the order of the IDs in the file does not decide the order in
        // the bin.
        AddElement(element, true);
    }
}

void CStream::LoadClassifications(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    std::int32_t count = 0;
    archive.TransferInt(count);
    if (!archive.CheckCount(count, kMinClassificationBytes, "classification count"))
        return;
    for (std::int32_t i = 0; i < count && !archive.IsDamaged(); ++i)
    {
        std::int32_t type = 0;
        archive.TransferInt(type);
        if (archive.IsDamaged())
            return;
        // This stream becomes the parent of the bins, which is how they reach its elements.
        std::unique_ptr<CClassification> classification(NewClassification(type, this));
        if (!classification)
        {
            archive.MarkDamaged("an unknown classification type " + std::to_string(type));
            return;
        }
        classification->Load(ar, false);
        // Added even when its Load failed; the loop condition then ends the loop, and the
        // classification goes with the stream.
        AddClassification(classification.release());
    }
}

void CStream::LoadFindFilters(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    const std::int64_t count = ReadOldCount(archive);
    if (!archive.CheckCount(count, kMinFilterBytes, "find-filter count"))
        return;
    // The count is checked before the resize, so a damaged count does not lead to a huge
    // allocation.
    m_FindFilters.resize(static_cast<std::size_t>(count));
    for (CFindFilter& filter : m_FindFilters)
    {
        if (archive.IsDamaged())
            return;
        filter.Load(ar);
    }
}

void CWaveformStream::Load(COlderArchive& ar)
{
    // The point style and units lie behind the whole common record, bins included.
    CStream::Load(ar);
    CKVXArchive& archive = ar.Archive();
    archive.TransferInt(m_nPointStyle);
    archive.TransferString(m_strUnits);
    // For a bin, the stored values are only read past. The parent is still in its own
    // CStream::Load at this point, so what is taken over here is later replaced by the loop in the
    // parent's Load.
    if (auto* parent = dynamic_cast<CWaveformStream*>(m_pParentStream))
    {
        m_nPointStyle = parent->m_nPointStyle;
        m_strUnits = parent->m_strUnits;
    }
    // The bins were read before this stream's own point style and units: they end with the final ones.
    for (const auto& classification : m_Classifications)
        for (int i = 0; i < classification->GetBinCount(); ++i)
            if (auto* bin = dynamic_cast<CWaveformStream*>(classification->GetBin(i)))
            {
                bin->m_nPointStyle = m_nPointStyle;
                bin->m_strUnits = m_strUnits;
            }
}

namespace
{
// Without a parent the colour is green, as in the classifications' CreateBin.
COLORREF ColourOf(CStream* parent) { return parent ? parent->GetColor() : kGreen; }

std::string UnitsOf(CStream* parent)
{
    auto* waveform = dynamic_cast<CWaveformStream*>(parent);
    return waveform ? waveform->GetUnits() : std::string();
}
} // namespace

CForsterBin::CForsterBin(CStream* parent) : CWaveformStream(parent, "", ColourOf(parent), UnitsOf(parent)) {}

void CForsterBin::Load(COlderArchive& ar)
{
    CWaveformStream::Load(ar);
    ar.Archive().TransferInt(m_nValue1);
    ar.Archive().TransferInt(m_nValue2);
}

CSONBin::CSONBin(CStream* parent) : CWaveformStream(parent, "", ColourOf(parent), UnitsOf(parent)) {}

CSONBin::~CSONBin() = default;

void CSONBin::Load(COlderArchive& ar)
{
    CWaveformStream::Load(ar);
    // Stops before the weights are made, so a bin from a damaged archive has none.
    if (ar.IsDamaged())
        return;
    // The weights belong to the bin alone: they are not in its element list, and the parent does
    // not know them.
    m_pWeights = std::make_unique<CWaveformElement>();
    ar.TransferWaveformRecord(*m_pWeights);
    ar.Archive().TransferInt(m_nFirstSample);
    ar.Archive().TransferInt(m_nLastSample);
}

// Reads one stream entry, the type word and then the record of that type. The caller owns the
// stream returned; null comes only with the archive marked damaged. The parent is null for a root
// stream and the classified stream for a bin.
CStream* LoadStream(COlderArchive& ar, CStream* parent)
{
    CKVXArchive& archive = ar.Archive();
    std::int32_t type = 0;
    archive.TransferInt(type);
    if (archive.IsDamaged())
        return nullptr;
    std::unique_ptr<CStream> stream;
    // The special bins are tested before the plain kinds, so their bits win when a waveform or
    // text bit is set as well.
    if (type & STREAM_SON_BIN)
        stream = std::make_unique<CSONBin>(parent);
    else if (type & STREAM_FORSTER_BIN)
        stream = std::make_unique<CForsterBin>(parent);
    else if (type & STREAM_WAVEFORM)
        stream = std::make_unique<CWaveformStream>(parent, "None", kGreen, "");
    else if (type & STREAM_TEXT)
        stream = std::make_unique<CTextStream>(parent, "None", kGreen);
    else
    {
        archive.MarkDamaged("an unknown stream type " + std::to_string(type));
        return nullptr;
    }
    stream->Load(ar);
    if (archive.IsDamaged())
    {
        // Destroying the stream would leave the elements of a root stream behind, so they are
        // deleted first. For a bin this call does nothing.
        stream->DeleteElements();
        return nullptr;
    }
    return stream.release();
}

} // namespace PreVer12
