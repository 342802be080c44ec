/*
 * Reads the classifications of the older run files and makes their bins. Bins come from the file,
 * through LoadStream with the classified stream as parent, or from CreateBin, where the derived
 * class chooses the kind of stream. The derived Load methods first let their base read its part
 * and then take their own values, which follow it in the record.
 */
#include "run_data/conversion/PreVer12Classification.h"

#include "platform/Text.h"
#include "run_data/conversion/OlderArchive.h"

namespace PreVer12
{

namespace
{
// The smallest bin entry: type word, name, colour, flag, ID count.
constexpr std::int64_t kMinBinBytes = 4 + 4 + 4 + 1 + 4;
} // namespace

void CClassification::Load(COlderArchive& ar, bool flag)
{
    CKVXArchive& archive = ar.Archive();
    OLDER_ASSERT(ar.IsLoading());
    archive.TransferString(m_strName);
    std::int32_t count = 0;
    archive.TransferInt(count);
    if (!archive.CheckCount(count, kMinBinBytes, "bin count"))
        return;
    for (std::int32_t i = 0; i < count; ++i)
    {
        CStream* bin = LoadStream(ar, m_pParentStream);
        // LoadStream has already marked the archive damaged, so it is enough to stop; the bins
        // read before stay owned here.
        if (!bin)
            return;
        m_Bins.emplace_back(bin);
    }
}

void CClassification::AddToBin(CStreamElement* element, int binNumber, bool flag)
{
    OLDER_ASSERT(m_pParentStream);
    OLDER_ASSERT(binNumber >= 0);
    // OLDER_ASSERT only logs, so this return is what keeps a negative number from being used as an
    // index.
    if (binNumber < 0)
        return;
    // With two bins and binNumber 4, EnsureBins adds "Bin 3", "Bin 4" and "Bin 5", and index 4
    // then exists.
    if (binNumber >= GetBinCount())
        EnsureBins(binNumber);
    // The bin keeps its elements in order of start time and shares them with the classified
    // stream.
    m_Bins[static_cast<std::size_t>(binNumber)]->AddElement(element, true);
}

void CClassification::EnsureBins(int n)
{
    for (int number = GetBinCount(); number <= n; ++number)
    {
        const std::string name = platform::FormatC("Bin %d", number + 1);
        CreateBin(&name);
    }
}

std::string CClassification::BinName(const std::string* name) const
{
    return name ? *name : platform::FormatC("Bin %d", GetBinCount() + 1);
}

void CTextClassification::CreateBin(const std::string* name)
{
    m_Bins.push_back(std::make_unique<CTextStream>(m_pParentStream, BinName(name), kGreen));
}

void CWaveformClassification::CreateBin(const std::string* name)
{
    // The cast gives null for a missing parent and for one that is not a waveform stream; the
    // units are then empty.
    auto* classified = dynamic_cast<CWaveformStream*>(m_pParentStream);
    const COLORREF colour = m_pParentStream ? m_pParentStream->GetColor() : kGreen;
    m_Bins.push_back(std::make_unique<CWaveformStream>(m_pParentStream, BinName(name), colour,
                                                       classified ? classified->GetUnits() : std::string()));
}

void CAutomaticClassification::Load(COlderArchive& ar, bool flag)
{
    // The bins lie before the two values in the record, so they have to be read first.
    CWaveformClassification::Load(ar, flag);
    ar.Archive().TransferInt(m_nValue1);
    ar.Archive().TransferInt(m_nValue2);
}

void CSONClassification::Load(COlderArchive& ar, bool flag)
{
    CAutomaticClassification::Load(ar, flag);
    ar.Archive().TransferDouble(m_dValue);
}

} // namespace PreVer12
