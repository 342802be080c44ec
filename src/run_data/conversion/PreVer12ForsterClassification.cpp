/*
 * Reads the automatic classification's record, then four parameters and, in files before version
 * 8, a list of streams that either become further bins or are dropped.
 */
#include "run_data/conversion/PreVer12ForsterClassification.h"

#include "run_data/conversion/OlderArchive.h"

namespace PreVer12
{

namespace
{
// Before this version the parameters are followed by a list of streams.
constexpr int kFirstVersionWithoutExtraList = 8;
constexpr std::int64_t kMinForsterEntryBytes = 4 + 4 + 4 + 1 + 4;
} // namespace

void CForsterClassification::LoadAll(COlderArchive& ar, bool flag, bool loadBins)
{
    CAutomaticClassification::Load(ar, flag);
    CKVXArchive& archive = ar.Archive();
    for (double& parameter : m_Parameters)
        archive.TransferDouble(parameter);
    if (ar.GetVersion() >= kFirstVersionWithoutExtraList)
        return;
    std::int32_t count = 0;
    archive.TransferInt(count);
    if (!archive.CheckCount(count, kMinForsterEntryBytes, "stream count"))
        return;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Each stream is read even when it is not kept, because the data after it can only be
        // reached by reading past it. Dropping it leaves the elements alone: they belong to the
        // parent stream.
        std::unique_ptr<CStream> stream(LoadStream(ar, m_pParentStream));
        if (!stream)
            return;
        if (loadBins)
            m_Bins.push_back(std::move(stream));
    }
}

} // namespace PreVer12
