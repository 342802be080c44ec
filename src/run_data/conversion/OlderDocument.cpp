#include "run_data/conversion/OlderDocument.h"

#include "run_data/ExperimentFile.h"
#include "run_data/CheckedTime.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/OlderTreeConversion.h"
#include "run_data/conversion/RunData.h"

namespace
{
constexpr int kLastRunFileVersion = 11;
constexpr int kFirstRecordVersion = 6;
constexpr int kCreationTimeVersion = 15;
// Up to this version the creation time is only the recording-start text.
constexpr int kLastParsedStartVersion = 14;

// The document texts of versions 12 to 15, then the older folder tree.
void ReadFolderDocument(COlderArchive& ar, CKVXFolder& root, ExperimentTexts& texts)
{
    CKVXArchive& archive = ar.Archive();
    std::string dropped;
    archive.TransferString(dropped);
    archive.TransferString(texts.m_strNotes);
    archive.TransferString(texts.m_strRecordingStart);
    archive.TransferBool(texts.m_bRawData);
    archive.TransferString(texts.m_strSecondNotes);
    root.Serialize(ar, false, nullptr);
    if (archive.GetVersion() == kCreationTimeVersion)
    {
        texts.m_CreationInfo.Serialize(archive);
        texts.m_CreationInfo.CheckLoaded(archive);
    }
}

bool ReadRunFile(COlderArchive& ar, CKVXFolder& root, ExperimentTexts& texts)
{
    CRunData run;
    run.Load(ar);
    if (!ar.Archive().GetErrorText().empty())
        return false;
    root.ImportRunData(run);
    texts.m_strNotes = run.GetNotes();
    texts.m_strRecordingStart = run.GetStartTimeText();
    texts.m_bRawData = run.IsRawData();
    texts.m_strSecondNotes.clear();
    return true;
}
} // namespace

void LoadOlderDocument(CKVXArchive& archive, CV7RunData& runData, ExperimentTexts& texts)
{
    const int version = archive.GetVersion();
    texts.m_nFileVersion = version;
    CExperimentRecords records(archive, runData);
    COlderArchive ar(archive, records);
    CKVXFolder root("");
    if (version <= kLastRunFileVersion)
    {
        if (!ReadRunFile(ar, root, texts))
            return;
    }
    else
        ReadFolderDocument(ar, root, texts);
    // The compressed run files end where their last block ends; every other form ends with its record.
    if (!archive.IsDamaged() && version >= kFirstRecordVersion && archive.GetRemaining() != 0)
        archive.MarkDamaged("bytes after the end of the document");
    if (archive.IsDamaged())
    {
        DeleteOlderElements(root);
        return;
    }
    if (version <= kLastParsedStartVersion && !texts.m_CreationInfo.Parse(texts.m_strRecordingStart))
    {
        texts.m_strRecordingStart = kCreationTimeNotStored;
        texts.m_CreationInfo.Set(0);
    }
    for (const std::string& renamed : ConvertOlderFolders(root, runData))
        texts.m_strNotes += "  " + renamed;
    // The older models list elements in several streams at once: a file with numbers out of range is refused.
    std::vector<std::uint32_t> outOfRange;
    runData.GetStore().ForEachElement([&outOfRange](const CStreamElement& element) {
        if (!IsElementInRange(element))
            outOfRange.push_back(element.GetID());
    });
    if (!outOfRange.empty())
    {
        archive.SetError("Unable to open file: " + archive.GetFileName() + "\n" + DescribeOutOfRange(outOfRange));
        return;
    }
    runData.CheckDuplicateIDs();
}
