/*
 * Reduces a classification to lists of element IDs in a fixed order, so that two of them can be
 * compared whatever order their streams and elements had. Build sorts the IDs within each bin and
 * then the bins themselves; FindBin relies on the first order and Compare on both. An instance
 * counts as initialized only after Build or a complete load.
 */
#include "run_data/conversion/OrderingInfo.h"

#include "run_data/StreamElement.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/Stream.h"

#include <algorithm>
#include <cstdio>

void COrderingInfo::Clear()
{
    m_Bins.clear();
    m_Unclassified.clear();
    m_Initialized = false;
}

void COrderingInfo::Serialize(CKVXArchive& archive)
{
    if (!archive.IsLoading())
    {
        std::int32_t count = static_cast<std::int32_t>(m_Bins.size());
        archive.TransferInt(count);
        // Only the bins are written. The unclassified IDs are not, so they are empty after
        // loading.
        for (auto& bin : m_Bins)
            archive.TransferIntVector(*bin, false);
        return;
    }
    Clear();
    std::int32_t count = 0;
    archive.TransferInt(count);
    // A refused count leaves the object cleared and not initialized.
    if (!archive.CheckCount(count, 4, "bin count"))
        return;
    for (std::int32_t i = 0; i < count && !archive.IsDamaged(); ++i)
    {
        m_Bins.push_back(std::make_unique<std::vector<int>>());
        archive.TransferIntVector(*m_Bins.back(), false);
    }
    // When the archive proves damaged partway, the bins read so far stay, but the object does not
    // count as initialized.
    m_Initialized = !archive.IsDamaged();
}

// Size decides first, so {9} comes before {1, 2}. With equal sizes the first differing ID decides:
// {1, 5} against {1, 7} gives 5 - 7 = -2.
int COrderingInfo::CompareBins(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size())
        return static_cast<int>(a.size()) - static_cast<int>(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] - b[i];
    return 0;
}

void COrderingInfo::Build(const std::vector<CStream*>& streams, CStream* parentStream)
{
    Clear();
    for (CStream* stream : streams)
    {
        auto bin = std::make_unique<std::vector<int>>();
        for (const CStreamElement* element : stream->GetElements())
            bin->push_back(static_cast<int>(element->GetID()));
        // FindBin needs ascending IDs for its range test and its binary search.
        std::sort(bin->begin(), bin->end());
        m_Bins.push_back(std::move(bin));
    }
    std::sort(m_Bins.begin(), m_Bins.end(), [](const auto& a, const auto& b) { return CompareBins(*a, *b) < 0; });
    // Set before the search for unclassified elements, because FindBin checks it.
    m_Initialized = true;
    if (parentStream)
        for (const CStreamElement* element : parentStream->GetElements())
            if (FindBin(static_cast<int>(element->GetID())) < 0)
                m_Unclassified.push_back(static_cast<int>(element->GetID()));
}

int COrderingInfo::FindBin(int elementID) const
{
    OLDER_ASSERT(m_Initialized);
    for (std::size_t i = 0; i < m_Bins.size(); ++i)
    {
        const std::vector<int>& bin = *m_Bins[i];
        // Most of the work is saved by the range test: a bin {3, 8} is skipped for ID 9 without a
        // search. The test for an empty bin must come first, since front and back need an element.
        if (bin.empty() || elementID < bin.front() || elementID > bin.back())
            continue;
        if (std::binary_search(bin.begin(), bin.end(), elementID))
            return static_cast<int>(i);
    }
    return -1;
}

int COrderingInfo::Compare(const COrderingInfo& other) const
{
    OLDER_ASSERT(IsInitialized() && other.IsInitialized());
    if (m_Bins.size() != other.m_Bins.size())
        return static_cast<int>(m_Bins.size()) - static_cast<int>(other.m_Bins.size());
    for (std::size_t i = 0; i < m_Bins.size(); ++i)
        if (int difference = CompareBins(*m_Bins[i], *other.m_Bins[i]))
            return difference;
    return 0;
}

void COrderingInfo::Dump() const
{
    for (std::size_t i = 0; i < m_Bins.size(); ++i)
    {
        // Bins are numbered from 1 here, while FindBin counts from 0.
        std::fprintf(stderr, "Bin %d: ", static_cast<int>(i + 1));
        for (int id : *m_Bins[i])
            std::fprintf(stderr, " %d", id);
        std::fprintf(stderr, "\n");
    }
}
