#include "shell/KVXDoc.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceBackends.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/conversion/EstImport.h"
#include "shell/LabFileName.h"
#include "shell/StorageShortcuts.h"

#include <filesystem>
#include <strings.h>
#include <system_error>

namespace
{
constexpr UINT WM_LIVE_DOCUMENT_CLOSING = WM_USER + 84; // 1108
constexpr UINT WM_LIVE_DOCUMENT_NEW = WM_USER + 83;     // 1107
constexpr const char* kRawFileMessage =
    "You cannot overwrite a raw experimental data file.\nUse Save As to save this file with another name.";
constexpr const char* kReadOnlyMessage = "This file is read-only. Please use another file name.";
constexpr int kTempNames = 100;
// Well within a minute of the live document's first change, and late enough to hold what its first seconds stored.
constexpr double kFirstSaveSeconds = 30.0;
// Files up to this version are written at once in the current version when they are opened.
constexpr int kLastConvertedVersion = 5;

std::time_t LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return now + local.tm_gmtoff;
}

std::string FileStamp(std::time_t creation)
{
    std::tm t{};
    gmtime_r(&creation, &t);
    return platform::FormatC("%d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                             t.tm_min, t.tm_sec);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Paths compare as the file system compares them: the same file under two spellings is one path, and names that
// differ only in case are two files.
bool SamePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
        return std::filesystem::equivalent(a, b, ec);
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// A file the program (or the user) made read-only. The permission bits are read rather than tried, because
// they do not stop a program that runs as root.
bool IsProtected(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

void MakeReadOnly(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, ec);
}
} // namespace

CKVXDoc::CKVXDoc(ContentFactory factory, NameChooser chooser)
    : m_creationTime(static_cast<double>(LocalNow())), m_factory(std::move(factory)), m_chooser(std::move(chooser)),
      m_dTimeOrigin(KivexApp().GetAbsoluteTime())
{
}

CKVXDoc::~CKVXDoc()
{
    if (KivexApp().GetCurrentExperimentDoc() == this)
        KivexApp().SetCurrentExperimentDoc(nullptr);
}

bool CKVXDoc::OnNewDocument()
{
    CKivexApp& app = KivexApp();
    m_bLive = true;
    if (m_pContent)
        KVX_INTERNAL_ERROR();
    m_pContent = m_factory ? m_factory("Live Data") : nullptr;
    if (m_pContent)
    {
        m_pContent->SetDocument(this);
        m_pContent->MakeLive(true);
    }
    app.SetCurrentExperimentDoc(this);
    // A recording from simulated devices must never pass for one from the rig.
    if (const std::string simulated = GetSimulatedDevicesText(); !simulated.empty())
        m_strNotes += (m_strNotes.empty() ? "" : "\n") + std::string("Simulated devices: ") + simulated;
    if (IKivexHostDevice* dap = app.FindHostDevice(1); dap && dap->IsRunning())
        dap->InitTimeBase();
    m_strPath = GetTemporaryPath();
    RememberLivePath();
    SetModifiedFlag(false);
    // The shortcuts were held from the closing of the previous live document until now.
    StorageShortcuts().UnlockStorageShortcuts();
    app.SendToReaders(WM_LIVE_DOCUMENT_NEW);
    if (IKivexHostDevice* dap = app.FindHostDevice(1); dap && dap->IsRunning())
        dap->OpenHubChannel();
    return true;
}

std::string CKVXDoc::GetTemporaryFileName()
{
    if (m_bTempNameMade)
        return m_strTempName;
    m_bTempNameMade = true;
    const std::string folder = KivexApp().GetInstallFolder() + "/Data/Temp/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string stamp = FileStamp(static_cast<std::time_t>(m_creationTime));
    for (int i = 0; i < kTempNames; ++i)
    {
        const std::string name = stamp + platform::FormatC("_%02d.kvx", i);
        if (!Exists(folder + name))
            return m_strTempName = name;
    }
    // Every name is taken: the live document gets no file of its own rather than one over a recording.
    KivexMessageBox("Unable to create temporary run file name");
    return m_strTempName;
}

std::string CKVXDoc::GetTemporaryPath()
{
    const std::string name = GetTemporaryFileName();
    return name.empty() ? std::string() : KivexApp().GetInstallFolder() + "/Data/Temp/" + name;
}

bool CKVXDoc::OnOpenDocument(const std::string& path)
{
    m_bLive = false;
    if (m_pContent)
        KVX_INTERNAL_ERROR();
    m_pContent = m_factory ? m_factory("Root Folder") : nullptr;
    if (m_pContent)
        m_pContent->SetDocument(this);
    std::string error;
    if (!m_pContent || !m_pContent->Read(path, *this, error))
    {
        KivexMessageBox(error.empty() ? "Unable to open file: " + platform::PathToText(path) : error);
        return false;
    }
    m_strPath = path;
    SetModifiedFlag(false);
    if (IsConvertedOnOpen(path))
        return SaveConverted(path);
    return true;
}

bool CKVXDoc::IsConvertedOnOpen(const std::string& path) const
{
    return IsEstFile(path) || m_nFileVersion <= kLastConvertedVersion;
}

std::string CKVXDoc::ConvertedName(const std::string& path)
{
    std::filesystem::path name(path);
    const std::string extension = name.extension().string();
    if (!extension.empty() && strcasecmp(extension.c_str(), CKivexApp::GetDocumentExtension().c_str()) != 0)
        name.replace_filename(name.stem().string() + "_" + extension.substr(1));
    name.replace_extension(CKivexApp::GetDocumentExtension());
    return name.string();
}

bool CKVXDoc::SaveConverted(const std::string& path)
{
    std::string name = ConvertedName(path);
    if (!Exists(name))
        Save(name);
    else if (KivexMessageBox(platform::FormatC("The converted file \"%s\" already exists. Overwrite?",
                                               platform::PathToText(name).c_str()),
                             MB_YESNO) == IDNO)
    {
        if (!DoSave(std::string()))
        {
            KivexMessageBox("File conversion canceled.");
            return false;
        }
        name = m_strPath;
    }
    m_strPath = name;
    // A converted document is offered for saving.
    SetModifiedFlag(true);
    return true;
}

void CKVXDoc::AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                             double time)
{
    if (!m_pContent)
        return;
    m_pContent->AddTextElement(folderPath, stream, text, time);
    SetModifiedFlag(true);
}

bool CKVXDoc::Save(const std::string& path, const CKVXSubsetFilter* subset)
{
    if (m_bRawData && !m_bLive && SamePath(path, m_strPath))
    {
        KivexMessageBox(kRawFileMessage);
        return false;
    }
    if (IsProtected(path))
    {
        KivexMessageBox(platform::PathToText(path) + "\n" + kReadOnlyMessage);
        return false;
    }
    if (CLabFileName(FileNameOf(path)).IsLabFileName())
    {
        const std::string problem = platform::MakeFolder(std::filesystem::path(path).parent_path());
        if (!problem.empty())
        {
            KivexMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    if (!m_pContent)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    m_bSaving = true;
    // Cleared before writing: a change that arrives from a device thread while the file is written marks the
    // document again. A subset is a copy of part of the document: the document itself stays unsaved.
    const bool wasModified = IsModified();
    if (!subset)
        SetModifiedFlag(false);
    std::string error;
    const bool written = m_pContent->Write(path, *this, subset, error);
    m_bSaving = false;
    if (!written)
    {
        if (wasModified)
            SetModifiedFlag(true);
        KivexMessageBox(error.empty() ? "Unable to open file: " + platform::PathToText(path) : error);
        return false;
    }
    if (subset)
        return true;
    m_bFirstSaveDone = true;
    // Once the document is saved under a name of its own, its autosave copy in Data/Temp has done its work.
    const std::string temp = m_bTempNameMade ? GetTemporaryPath() : std::string();
    std::error_code ec;
    if (!temp.empty() && SamePath(m_strPath, temp) && !SamePath(path, temp))
        std::filesystem::remove(temp, ec);
    const bool renamed = !SamePath(m_strPath, path);
    m_strPath = path;
    if (renamed)
        m_pContent->OnRenamed();
    RememberLivePath();
    // Saved under a new name, the document is that copy now: the recording it was opened from stays protected
    // by the raw flag of its own file. A subset or a failed save leaves the document raw.
    if (!m_bLive)
        m_bRawData = false;
    return true;
}

bool CKVXDoc::DoSave(const std::string& path, const CKVXSubsetFilter* subset, const std::string& proposed)
{
    std::string name = path;
    if (name.empty())
    {
        const std::optional<std::string> chosen = m_chooser ? m_chooser(proposed) : std::nullopt;
        if (!chosen || chosen->empty())
            return false;
        name = *chosen;
    }
    if (FileNameOf(name).find('.') == std::string::npos)
        name += CKivexApp::GetDocumentExtension();
    return Save(name, subset);
}

void CKVXDoc::OnFileSave()
{
    if (m_bRawData && !m_bLive)
        KivexMessageBox(kRawFileMessage);
    else if (IsProtected(m_strPath))
        KivexMessageBox(platform::PathToText(m_strPath) + "\n" + kReadOnlyMessage);
    else
    {
        DoSave(m_strPath);
        return;
    }
    DoSave(std::string(), nullptr, FreeCopyPath());
}

std::string CKVXDoc::FreeCopyPath() const
{
    if (m_strPath.empty())
        return std::string();
    const std::filesystem::path path(m_strPath);
    std::error_code ec;
    auto free = [&ec](const std::filesystem::path& candidate) {
        return !std::filesystem::exists(candidate, ec) && !ec;
    };
    CLabFileName lab(path.filename().string());
    if (lab.IsLabFileName())
    {
        for (int edit = std::stoi(lab.GetEditNumber()) + 1; edit <= 9; ++edit)
        {
            lab.SetEditNumber(std::to_string(edit));
            if (const std::filesystem::path candidate = path.parent_path() / lab.GetFileName(); free(candidate))
                return candidate.string();
        }
    }
    for (int copy = 1; copy <= kTempNames; ++copy)
    {
        std::filesystem::path candidate = path;
        candidate.replace_filename(path.stem().string() + "_" + std::to_string(copy) + path.extension().string());
        if (free(candidate))
            return candidate.string();
    }
    return path.parent_path().string() + "/";
}

bool CKVXDoc::CanSaveInPlace() const { return (!m_bRawData || m_bLive) && !IsProtected(m_strPath); }

void CKVXDoc::OnAutosaveTimer()
{
    // A recorded or protected file may not be written under its own name: autosave passes over it instead of
    // asking.
    if (!IsModified() || m_strPath.empty() || !CanSaveInPlace())
        return;
    DoSave(m_strPath);
}

void CKVXDoc::OnFirstSaveTick(double seconds)
{
    // A save under way (its progress may hand out the tick) is a save already.
    if (!m_bLive || m_bFirstSaveDone || m_bSaving || !IsModified())
        return;
    if (m_firstChangeSeen < 0)
        m_firstChangeSeen = seconds;
    if (seconds - m_firstChangeSeen < kFirstSaveSeconds)
        return;
    // Set first: the save's message loop (a box on a failure) runs further ticks.
    m_bFirstSaveDone = true;
    OnAutosaveTimer();
}

void CKVXDoc::RememberLivePath() const
{
    if (m_bLive)
        KivexApp().WriteSettingString("GENERAL", kLiveDocumentSetting, m_strPath);
}

bool CKVXDoc::RenameQuestion()
{
    if (!m_pContent || !m_pContent->HasElements())
        return true;
    switch (KivexMessageBox("Do you wish to rename this run data before closing it?", MB_YESNOCANCEL))
    {
    case IDCANCEL: return false;
    case IDNO: return DoSave(GetTemporaryPath());
    default:
    {
        const std::string temp = GetTemporaryPath();
        if (!DoSave(std::string()))
            return false;
        std::error_code ec;
        if (!temp.empty() && m_strPath != temp)
            std::filesystem::remove(temp, ec);
        return true;
    }
    }
}

bool CKVXDoc::SaveModified()
{
    const bool atTemporaryPath = m_strPath == GetTemporaryPath();
    if (m_bLive && atTemporaryPath && (m_bClosingThroughFrame || KivexApp().IsMainFrameClosing()))
    {
        if (!m_pContent || !m_pContent->HasElements())
            return true;
        // Its answer saved the recording; what a device stores meanwhile is not asked about a second time.
        return RenameQuestion();
    }
    if (!IsModified())
        return true;
    const std::string name = m_strPath.empty() ? GetTitle() : platform::PathToText(m_strPath);
    switch (KivexMessageBox("Save changes to " + name + "?", MB_YESNOCANCEL))
    {
    case IDYES:
        if (!CanSaveInPlace())
        {
            OnFileSave();
            return !IsModified();
        }
        return DoSave(m_strPath);
    // The flag stays: when closing all documents is cancelled later, this one is still open with its edits.
    case IDNO: return true;
    case IDCANCEL: return false;
    default: KVX_INTERNAL_ERROR(); return true;
    }
}

bool CKVXDoc::SaveBeforeNew()
{
    if (!m_bLive || !m_pContent || !m_pContent->HasElements())
        return true;
    return DoSave(m_strPath.empty() ? GetTemporaryPath() : m_strPath);
}

void CKVXDoc::OnCloseDocument()
{
    if (!m_bLive)
        return;
    CKivexApp& app = KivexApp();
    app.SendToReaders(WM_LIVE_DOCUMENT_CLOSING);
    if (IKivexHostDevice* ni = app.FindHostDevice(2); ni && ni->IsRunning())
        ni->StopBufferedIO();
    if (IKivexHostDevice* dap = app.FindHostDevice(1); dap && dap->IsRunning())
        dap->CloseHubChannel();
    MakeReadOnly(m_strPath);
    // No thread may store through a shortcut until the next live document exists.
    CStorageShortcutRegistry& shortcuts = StorageShortcuts();
    shortcuts.LockStorageShortcuts();
    shortcuts.ResetStorageShortcuts();
    if (m_pContent)
        m_pContent->MakeLive(false);
    if (app.GetCurrentExperimentDoc() == this)
        app.SetCurrentExperimentDoc(nullptr);
}

bool CKVXDoc::IsModified() const { return m_bModified || (m_pContent && m_pContent->IsModified()); }

void CKVXDoc::SetModifiedFlag(bool modified)
{
    m_bModified = modified;
    if (!modified && m_pContent)
        m_pContent->SetModified(false);
}

std::string CKVXDoc::GetTitle() const
{
    if (m_bSaving)
        return "Saving...";
    const std::string name = GetDocumentName();
    return IsModified() ? name + " [modified]" : name;
}

std::string CKVXDoc::GetDocumentName() const
{
    return m_strPath.empty() ? std::string("Untitled") : FileNameOf(m_strPath);
}

long long CKVXDoc::ComputeStorageSize() const
{
    const long long texts =
        static_cast<long long>(m_strNotes.size() + m_strRecordingStart.size() + m_strSecondNotes.size());
    return texts + (m_pContent ? m_pContent->GetStorageSize() : 0) + 1;
}

std::string CKVXDoc::GetFileSizeText() const
{
    const int megabytes = static_cast<int>(ComputeStorageSize() / 1'000'000);
    std::string text = platform::FormatC("The current file size is %d MB", megabytes);
    if (megabytes > 99)
        text += "\nLarge file sizes may disrupt protocol\ntiming when they are being saved.";
    return text;
}
