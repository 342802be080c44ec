#include "shell/RunDataContent.h"

#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/ExperimentFile.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/conversion/EstImport.h"
#include "shell/StorageShortcuts.h"

namespace
{
ExperimentTexts TextsOf(const CKVXDoc& document)
{
    ExperimentTexts texts;
    texts.m_strNotes = document.m_strNotes;
    texts.m_strRecordingStart = document.m_strRecordingStart;
    texts.m_bRawData = document.IsStoredAsRaw();
    texts.m_strSecondNotes = document.m_strSecondNotes;
    texts.m_strBuildInformation = document.m_strBuildInformation;
    texts.m_CreationInfo.Set(document.m_creationTime);
    return texts;
}
} // namespace

CRunDataContent::CRunDataContent(const std::string& rootName, ImportProgressFactory progress)
    : m_pRunData(std::make_unique<CV7RunData>(rootName, nullptr)), m_importProgress(std::move(progress))
{
}

CRunDataContent::~CRunDataContent()
{
    // A live document that goes away without its close must not leave shortcuts pointing into its tree.
    if (CV7RunData::GetLive() == m_pRunData.get())
    {
        MakeLive(false);
        StorageShortcuts().ResetStorageShortcuts();
    }
}

void CRunDataContent::MakeLive(bool live)
{
    if (live)
        CV7RunData::SetLive(m_pRunData.get());
    else if (CV7RunData::GetLive() == m_pRunData.get())
        CV7RunData::SetLive(nullptr);
}

void CRunDataContent::SetDocument(CKVXDoc* document) { m_pRunData->SetDocument(document); }

void CRunDataContent::OnRenamed() { m_pRunData->TellDocumentRenamed(); }

void CRunDataContent::AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                                     double time)
{
    if (folderPath.empty())
    {
        m_pRunData->AddTextElement(stream, text, time, 1);
        return;
    }
    // Streams in folders are reached the way acquisition reaches them: through the shortcut of that path.
    CStorageShortcut* shortcut =
        StorageShortcuts().GetStorageShortcut(folderPath, stream, kTextKind, folderPath + stream);
    shortcut->AddElement(std::make_unique<CTextElement>(time, text), 1);
}

bool CRunDataContent::IsModified() const { return m_pRunData->IsModified(); }

void CRunDataContent::SetModified(bool modified) { m_pRunData->SetModified(modified); }

bool CRunDataContent::TakeIDShortage() { return m_pRunData->GetStore().TakeIDShortage(); }

bool CRunDataContent::HasElements() const
{
    // Storing threads add to the live document meanwhile. Without the lock the answer is yes: the caller then
    // saves rather than dropping a recording.
    const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "RunDataContent");
    return !lock.owns_lock() || !m_pRunData->GetRootFolder().IsEmpty();
}

long long CRunDataContent::GetStorageSize() const { return m_pRunData->GetTotalSize(); }

bool CRunDataContent::Write(const std::string& path, const CKVXDoc& document, const CKVXSubsetFilter* subset,
                            std::string& error)
{
    ExperimentTexts texts = TextsOf(document);
    texts.m_strBuildInformation = platform::GetProductName() + " " + platform::GetProductVersion();
    return SaveExperimentFile(path, *m_pRunData, texts, subset, error);
}

bool CRunDataContent::Read(const std::string& path, CKVXDoc& document, std::string& error)
{
    ExperimentTexts texts;
    if (IsEstFile(path))
    {
        // The progress box closes when the import ends.
        const ImportProgress progress = m_importProgress ? m_importProgress("Import in progress...") : nullptr;
        if (!ImportEstFile(path, *m_pRunData, texts, error, progress))
            return false;
    }
    else if (!LoadExperimentFile(path, *m_pRunData, texts, error))
        return false;
    // Shown before any window shows the document.
    if (!texts.m_strLeftOut.empty())
        KivexMessageBox(platform::PathToText(path) + "\n" + texts.m_strLeftOut, MB_OK | MB_ICONEXCLAMATION);
    if (texts.m_nFileVersion < CKVXArchive::CURRENT_VERSION)
        texts.m_strNotes += platform::FormatC("  Converted from version %d", texts.m_nFileVersion);
    document.m_strNotes = texts.m_strNotes;
    document.m_strRecordingStart = texts.m_strRecordingStart;
    document.SetRawData(texts.m_bRawData);
    document.m_strSecondNotes = texts.m_strSecondNotes;
    document.m_strBuildInformation = texts.m_strBuildInformation;
    document.m_creationTime = texts.m_CreationInfo.Get();
    document.m_nFileVersion = texts.m_nFileVersion;
    // Elements made from now on must not take an ID the file already uses; the counter never wraps to do so.
    const std::uint32_t largest = m_pRunData->GetStore().GetMaxElementID();
    CStreamElement::SetIDCounter(largest == CStreamElement::kLastElementID ? largest : largest + 1);
    return true;
}

CKVXDoc::ContentFactory CRunDataContent::Factory(ImportProgressFactory progress)
{
    return [progress](const std::string& rootName) { return std::make_unique<CRunDataContent>(rootName, progress); };
}
