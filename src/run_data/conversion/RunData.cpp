#include "run_data/conversion/RunData.h"

#include "run_data/conversion/Conversion.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/PreVer12Stream.h"

#include <ctime>

namespace
{
// The smallest stream entry: type word, name, colour, flag, element count, classification count.
constexpr std::int64_t kMinStreamEntryBytes = 4 + 4 + 4 + 1 + 2 + 4;
constexpr int kRawRunType = 2;
constexpr int kConvertedRawRunType = 3;
} // namespace

CRunData::CRunData() = default;

CRunData::~CRunData()
{
    if (!m_bOwnsElements)
        return;
    for (auto& stream : m_Streams)
        stream->DeleteElements();
}

void CRunData::SetStartTime(std::int32_t seconds)
{
    m_StartTime = seconds;
    m_StartTimeKnown = true;
}

PreVer12::CStream* CRunData::FindStream(const std::string& name) const
{
    for (const auto& stream : m_Streams)
        if (stream->GetName(true) == name)
            return stream.get();
    return nullptr;
}

PreVer12::CStream* CRunData::AppendStream(std::unique_ptr<PreVer12::CStream> stream)
{
    m_Streams.push_back(std::move(stream));
    return m_Streams.back().get();
}

std::string CRunData::GetStartTimeText() const
{
    if (!m_StartTimeKnown)
        return "Unknown";
    const std::time_t time = m_StartTime;
    std::tm local{};
    char text[64] = {};
    // asctime's fixed form holds four-digit years only.
    if (!localtime_r(&time, &local) || local.tm_year + 1900 < 1000 || local.tm_year + 1900 > 9999 ||
        !asctime_r(&local, text))
        return "Unknown";
    return text;
}

void CRunData::Load(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    if (!ar.IsLoading())
        return;
    m_Message.clear();
    m_RawData = false;
    std::string fault;
    switch (archive.GetVersion())
    {
    case 1:
    case 2: fault = ConvertRunFileV1(archive, *this); break;
    case 3:
    case 4: fault = ConvertRunFileV3(archive, *this); break;
    case 5: fault = ConvertRunFileV5(archive, *this); break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: LoadRunRecord(ar); break;
    case 11: m_Message = "Unsupported version: 11"; break;
    default: m_Message = "Unknown file version"; break;
    }
    if (!fault.empty())
        m_Message = "Unable to open file: " + archive.GetFileName() + "\n" + fault + ". Nothing of it was opened.";
    else if (archive.IsDamaged())
        m_Message = archive.GetErrorText();
    archive.SetError(m_Message);
}

void CRunData::LoadRunRecord(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    const int version = archive.GetVersion();
    std::string dropped;
    if (version >= 7)
        archive.TransferString(dropped); // the run summary
    if (version == 10)
        archive.TransferString(dropped);
    archive.TransferInt(m_RunType);
    if (version <= 7 && m_RunType == kRawRunType)
        m_RunType = kConvertedRawRunType;
    archive.TransferInt(m_StartTime);
    archive.TransferBool(m_StartTimeKnown);
    archive.TransferString(dropped); // the Run ID
    if (version <= 8)
    {
        double originalVersion = 0;
        archive.TransferDouble(originalVersion);
    }
    archive.TransferString(m_Notes);
    LoadStreamList(ar, m_Streams, nullptr);
}

void LoadStreamList(COlderArchive& ar, CRunData::StreamList& streams, PreVer12::CStream* parent)
{
    CKVXArchive& archive = ar.Archive();
    std::int32_t count = 0;
    archive.TransferInt(count);
    if (!archive.CheckCount(count, kMinStreamEntryBytes, "stream count"))
        return;
    for (std::int32_t i = 0; i < count; ++i)
    {
        PreVer12::CStream* stream = PreVer12::LoadStream(ar, parent);
        if (!stream)
            return;
        streams.emplace_back(stream);
    }
}
