#include "run_data/ExperimentFile.h"

#include "platform/Text.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/RunDataImage.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/conversion/OlderDocument.h"

#include <set>

namespace
{

// Files from this version on hold the run-data tree; older ones hold an older model.
constexpr int kFirstTreeVersion = 16;
constexpr int kFirstDocumentTextsVersion = 12;
constexpr int kLastDroppedTextVersion = 15;
constexpr int kFirstLegacyTimeVersion = 15;
constexpr int kLastLegacyTimeVersion = 18;
constexpr int kFirstLegacyTextVersion = 14;
constexpr int kFirstBuildInformationVersion = 18;
constexpr int kFirstCreationTimeVersion = 21;
constexpr int kCreationTimeOldVersion = 15;
constexpr int kAmbiguousVersion = 20;
// The oldest files begin with a double instead of an int32.
constexpr std::int64_t kVersionFieldBytes = 8;
// Up to this version the creation time ends the run-data record; the next two versions store none.
constexpr int kLastRunDataTimeVersion = 18;

// The older folder model's record. Since the run-data tree holds the data, files carry it as an empty root
// folder, which is all this reader accepts.
void SerializeLegacyFolder(CKVXArchive& archive)
{
    const int version = archive.GetVersion();
    const bool loading = archive.IsLoading();
    std::string name;
    archive.TransferString(name);
    if (loading && version >= kFirstLegacyTimeVersion && version <= kLastLegacyTimeVersion)
    {
        double dropped = 0;
        archive.TransferDouble(dropped);
    }
    std::int32_t noStream = 1;
    std::int32_t subfolders = 0;
    archive.TransferInt(noStream);
    archive.TransferInt(subfolders);
    // Any flag but 0 means no stream, as older writers may have set it.
    if (loading && !archive.IsDamaged() && (noStream == 0 || subfolders != 0))
        archive.MarkDamaged("data in the place of the empty older folder record");
    std::string text;
    if (!loading || version >= kFirstLegacyTextVersion)
        archive.TransferString(text);
}

void SerializeDocumentTexts(CKVXArchive& archive, ExperimentTexts& texts)
{
    const int version = archive.GetVersion();
    if (archive.IsLoading() && version >= kFirstDocumentTextsVersion && version <= kLastDroppedTextVersion)
    {
        std::string dropped;
        archive.TransferString(dropped);
    }
    archive.TransferString(texts.m_strNotes);
    archive.TransferString(texts.m_strRecordingStart);
    archive.TransferBool(texts.m_bRawData);
    archive.TransferString(texts.m_strSecondNotes);
    SerializeLegacyFolder(archive);
}

// Files marked 20 exist in two forms: the later one stores a creation time after the older folder record and
// the element store before the tree, like version 21. A plausible time (or 0) there tells it apart.
void ResolveAmbiguousVersion(CKVXArchive& archive)
{
    std::int64_t start = archive.GetPosition();
    ExperimentTexts scratch;
    SerializeDocumentTexts(archive, scratch);
    double time = -1;
    archive.TransferDouble(time);
    if (archive.IsDamaged())
        return;
    if ((time > 1 && time <= 1e12) || time == 0)
        archive.SetVersion(kFirstCreationTimeVersion);
    archive.SetPosition(start);
}

// Failures are left in the archive (its error text, and IsDamaged for a damaged file); the caller opens nothing
// then. Nodes renamed on loading are noted in the notes.
void LoadDocument(CKVXArchive& archive, CV7RunData& runData, ExperimentTexts& texts)
{
    archive.ReadVersion();
    if (archive.GetVersion() == CKVXArchive::UNKNOWN_VERSION)
    {
        // Too short to hold any version field (an empty file, say) is a cut-off file, not another type.
        if (archive.GetLength() < kVersionFieldBytes)
            archive.SetError("Unable to open file: " + archive.GetFileName() +
                             "\nThe file is empty or cut off before its version.");
        else
            archive.SetError("Unknown file type: " + archive.GetFileName() +
                             "\nIt is not an experiment file, or one of a newer version of this program.");
        return;
    }
    if (archive.GetVersion() < kFirstTreeVersion)
    {
        LoadOlderDocument(archive, runData, texts);
        return;
    }
    if (archive.GetVersion() == kAmbiguousVersion)
        ResolveAmbiguousVersion(archive);
    const int version = archive.GetVersion();
    texts.m_nFileVersion = version;
    SerializeDocumentTexts(archive, texts);
    if (version >= kFirstCreationTimeVersion || version == kCreationTimeOldVersion)
        texts.m_CreationInfo.Serialize(archive);
    else if (version > kLastRunDataTimeVersion)
    {
        texts.m_strRecordingStart = kCreationTimeNotStored;
        texts.m_CreationInfo.Set(0);
    }
    CExperimentRecords records(archive, runData);
    records.LoadRunData(texts.m_CreationInfo);
    texts.m_CreationInfo.CheckLoaded(archive);
    if (version >= kFirstBuildInformationVersion)
        archive.TransferString(texts.m_strBuildInformation);
    if (archive.IsDamaged())
        return;
    if (archive.GetRemaining() != 0)
    {
        archive.MarkDamaged("bytes after the end of the document");
        return;
    }
    for (const std::string& renamed : records.DescribeRenamedNodes())
        texts.m_strNotes += "  " + renamed;
    texts.m_strLeftOut = records.DescribeLeftOutElements();
    runData.CheckDuplicateIDs();
}

bool FinishLoad(CKVXArchive& archive, CV7RunData& runData, ExperimentTexts& texts, std::string& error)
{
    ExperimentTexts loaded;
    LoadDocument(archive, runData, loaded);
    if (!archive.IsDamaged() && archive.GetErrorText().empty())
    {
        texts = std::move(loaded);
        return true;
    }
    error = archive.GetErrorText();
    // Nothing of a file that could not be read stays open.
    runData.GetRootFolder().DeleteAllChildren();
    runData.GetStore().RemoveElementsNotIn({});
    return false;
}

// The document record of a file just written, read back as an open reads it: the fault, or "" when it reads.
std::string ReadBackDocumentRecord(const std::filesystem::path& written)
{
    CKVXArchive archive(false);
    ExperimentTexts texts;
    if (archive.OpenForLoad(written))
    {
        archive.ReadVersion();
        SerializeDocumentTexts(archive, texts);
        texts.m_CreationInfo.Serialize(archive);
    }
    if (archive.GetVersion() != CKVXArchive::CURRENT_VERSION || archive.IsDamaged())
        return "the file written does not read back";
    if (!texts.m_CreationInfo.IsPossible())
        return std::string("the file written would not open: it holds ") + kImpossibleCreationTime;
    return std::string();
}

} // namespace

bool LoadExperimentFile(const std::filesystem::path& path, CV7RunData& runData, ExperimentTexts& texts,
                        std::string& error)
{
    CKVXArchive archive(false);
    if (!archive.OpenForLoad(path))
    {
        error = archive.GetErrorText();
        return false;
    }
    return FinishLoad(archive, runData, texts, error);
}

bool LoadExperimentImage(std::string_view bytes, const std::string& name, CV7RunData& runData, ExperimentTexts& texts,
                         std::string& error)
{
    CKVXArchive archive(false);
    archive.OpenImage(bytes, name);
    return FinishLoad(archive, runData, texts, error);
}

bool SaveExperimentFile(const std::filesystem::path& path, CV7RunData& runData, const ExperimentTexts& texts,
                        const CKVXSubsetFilter* subset, std::string& error, SaveHolds* holds)
{
    CKVXArchive archive(true);
    if (!archive.OpenForStore(path))
    {
        error = archive.GetErrorText();
        return false;
    }
    if (subset)
        archive.m_SubsetFilter = *subset;
    ExperimentTexts stored = texts;
    archive.ReadVersion();
    SerializeDocumentTexts(archive, stored);
    stored.m_CreationInfo.Serialize(archive);
    {
        // The live document grows from device threads: its run data is written as it was at one moment, in
        // short holds of the store's lock.
        CRunDataImage image(archive, runData);
        const bool written = image.Write(error);
        if (holds)
            *holds = image.GetHolds();
        if (!written)
            return false;
    }
    archive.TransferString(stored.m_strBuildInformation);
    // A file that would not open again never replaces the one of that name.
    if (!archive.WriteToFile(path, ReadBackDocumentRecord))
    {
        error = archive.GetErrorText();
        return false;
    }
    return true;
}
