#include "shell/KivexProgram.h"

#include "app_core/KivexApp.h"
#include "devices/DapInterfaceDlg.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "shell/KivexAppUi.h"
#include "shell/KivexDeviceServices.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexFileDialogV2.h"
#include "shell/KivexRunDataHost.h"
#include "shell/MainFrame.h"
#include "shell/ManualEventDlg.h"
#include "shell/ProgressDlg.h"
#include "shell/RunDataContent.h"
#include "shell/SoundCues.h"
#include "shell/StorageShortcuts.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <sstream>

namespace
{
constexpr int kHandOverTimeoutMs = 5000;

// A file name from the command line, made absolute against the folder the program was started in (the running
// program, and this one after its start, work in another folder).
std::string AbsoluteFileName(const std::string& file)
{
    if (file.empty())
        return file;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return ec ? file : absolute.lexically_normal().string();
}

std::optional<std::string> ChooseFile(bool open, const std::string& proposed)
{
    CKivexFileDialogV2 dialog(open, QApplication::activeWindow());
    if (!proposed.empty())
        dialog.Propose(proposed);
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.GetFileName();
}
} // namespace

namespace
{
// A trace-file import shows its progress in a box that closes when the import ends.
std::function<void(int, const std::string&)> ShowImportProgress(const std::string& title)
{
    auto box = std::make_shared<CProgressDlg>(title);
    return [box](int position, const std::string& status) {
        box->SetStatus(status);
        box->SetPos(position);
    };
}
} // namespace

namespace
{
// The recordings of runs that did not end cleanly, not yet answered: one path a line.
constexpr const char* kUnansweredRecordings = "Unanswered Recordings";

std::vector<std::string> UnansweredRecordings()
{
    std::vector<std::string> paths;
    std::istringstream lines(KivexApp().GetSettingString("GENERAL", kUnansweredRecordings, ""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            paths.push_back(line);
    return paths;
}

// On the disk at once: a crash while a recording is offered offers it again.
void SetUnansweredRecordings(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + "\n";
    KivexApp().WriteSettingString("GENERAL", kUnansweredRecordings, text);
    KivexApp().GetRegistry().Flush();
}

void ForgetUnansweredRecording(const std::string& path)
{
    std::vector<std::string> paths = UnansweredRecordings();
    std::erase(paths, path);
    SetUnansweredRecordings(paths);
}
} // namespace

namespace
{
// The settings folder the program writes: one program per settings folder.
std::filesystem::path SettingsFolder() { return KivexApp().GetRegistry().GetFile().parent_path(); }
} // namespace

std::string CKivexProgram::ServerName()
{
    return platform::SingleInstanceLock("KiveAppMutex", SettingsFolder()).GetSocketPath().string();
}

CKivexProgram::CKivexProgram()
    : m_instanceLock("KiveAppMutex", SettingsFolder()), m_contentFactory(CRunDataContent::Factory(ShowImportProgress)),
      m_pHooks(std::make_unique<FrameHooks>())
{
}

CKivexProgram::~CKivexProgram() { ExitInstance(); }

void CKivexProgram::SetFrameHooks(const FrameHooks& hooks) { *m_pHooks = hooks; }

void CKivexProgram::HandOverToRunningProgram(const std::string& file)
{
    if (file.empty())
        return;
    std::string problem = platform::SingleInstanceLock::CheckRuntimeFolder();
    if (problem.empty())
    {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(ServerName()));
        if (socket.waitForConnected(kHandOverTimeoutMs))
        {
            socket.write(QByteArray::fromStdString(file) + '\n');
            socket.waitForBytesWritten(kHandOverTimeoutMs);
            if (socket.bytesToWrite() == 0)
            {
                socket.disconnectFromServer();
                return;
            }
        }
        problem = platform::FromQString(socket.errorString());
    }
    KivexMessageBox("Kivex is already running with the settings folder " +
                        platform::PathToText(m_instanceLock.GetFolder().string()) +
                        ".\nIt could not be given the file " + platform::PathToText(file) + ":\n" + problem,
                    MB_OK | MB_ICONWARNING);
}

void CKivexProgram::StartServer()
{
    m_pServer = new QLocalServer(this);
    QLocalServer::removeServer(QString::fromStdString(ServerName()));
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    m_pServer->listen(QString::fromStdString(ServerName()));
    connect(m_pServer, &QLocalServer::newConnection, this, &CKivexProgram::OnHandOver);
}

void CKivexProgram::OnHandOver()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The names are only collected here: opening one may show a box, whose event loop can delete the socket.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine())
            {
                // The name's bytes as the other start was given them, without its line end.
                QByteArray path = socket->readLine();
                path.chop(1);
                if (!path.isEmpty())
                    m_handedOver.push_back(path.toStdString());
            }
            QMetaObject::invokeMethod(this, &CKivexProgram::OpenHandedOverFiles, Qt::QueuedConnection);
        });
    }
}

void CKivexProgram::OpenHandedOverFiles()
{
    // A file handed over while the program is still starting waits for the end of the start.
    if (!m_bStarted || !m_pDocuments)
        return;
    const std::vector<std::string> files = std::exchange(m_handedOver, {});
    for (const std::string& file : files)
        m_pDocuments->OpenDocumentFile(file);
}

void CKivexProgram::AskForResetAfterAbnormalStart()
{
    CKivexApp& app = KivexApp();
    const int normal = app.GetSettingInt("GENERAL", "NormalStartup", 1);
    // On the disk before anything else can go wrong: a crash during the start offers the reset next time.
    app.WriteSettingInt("GENERAL", "NormalStartup", 0);
    app.GetRegistry().Flush();
    bool reset = app.GetSettingInt("GENERAL", "Reset Registry", 0) != 0;
    // Deleting every setting is never the answer a hurried Enter gives.
    if (!reset && normal == 0)
        reset = KivexMessageBox("Kivex did not start normally last time.\nDo you wish to reset to Kivex default "
                                "settings?",
                                MB_YESNO | MB_DEFBUTTON2) == IDYES;
    if (reset)
    {
        app.GetRegistry().DeleteAll();
        // The start is still under way: a crash from here on offers the reset again.
        app.WriteSettingInt("GENERAL", "NormalStartup", 0);
        app.GetRegistry().Flush();
        m_bReset = true;
    }
}

void CKivexProgram::OfferLastAutosavedCopy(const std::string& path)
{
    // An autosave killed after it had written the whole recording left it only in its hidden temporary file:
    // when that copy is newer than the file of the name, it is the one offered, and Yes finishes its save.
    std::error_code ec;
    const bool named = std::filesystem::is_regular_file(path, ec);
    const std::vector<std::filesystem::path> hidden = platform::FindWholeLeftovers(path);
    const bool hiddenIsNewer = !hidden.empty() && (!named || std::filesystem::last_write_time(hidden.front(), ec) >
                                                                 std::filesystem::last_write_time(path, ec));
    const std::string text = platform::PathToText(path);
    if (!named && !hiddenIsNewer)
    {
        KivexMessageBox("Kivex did not end normally last time.\nIts last recording\n" + text +
                            "\nended before anything of it was saved.",
                        MB_OK | MB_ICONWARNING);
        ForgetUnansweredRecording(path);
        return;
    }
    const std::string kept = hiddenIsNewer ? platform::PathToText(hidden.front().filename().string()) : "";
    const std::string hiddenNote =
        hiddenIsNewer ? "(kept as " + kept + " by an autosave that was stopped before it could take this name)\n" : "";
    if (KivexMessageBox("Kivex did not end normally last time.\nThe last autosaved copy of its recording is\n" + text +
                            "\n" + hiddenNote + "Do you wish to open it?",
                        MB_YESNO | MB_ICONWARNING) != IDYES)
    {
        // Dropped only on an answer that says so; a hidden copy then takes its name, where File > Open finds it.
        if (KivexMessageBox("Do you wish to be offered this recording again at the next start?\n" + text + "\n" +
                                (hiddenIsNewer ? "If not, its copy " + kept + " takes this name.\n" : "") +
                                "Nothing of it is removed.",
                            MB_YESNO | MB_ICONQUESTION) == IDNO &&
            PutInPlace(path, hiddenIsNewer ? hidden.front() : std::filesystem::path()))
            ForgetUnansweredRecording(path);
        return;
    }
    if (!m_pDocuments || !PutInPlace(path, hiddenIsNewer ? hidden.front() : std::filesystem::path()))
        return;
    ForgetUnansweredRecording(path);
    m_pDocuments->OpenDocumentFile(path);
}

bool CKivexProgram::PutInPlace(const std::string& path, const std::filesystem::path& hidden)
{
    std::string reason;
    if (hidden.empty() || platform::PutLeftoverInPlace(hidden, path, &reason))
        return true;
    KivexMessageBox("Unable to rename\n" + platform::PathToText(hidden.string()) + "\nto\n" +
                    platform::PathToText(path) + "\n" + reason + ".\nIt is offered again at the next start.");
    return false;
}

bool CKivexProgram::InitInstance(const std::string& commandLine)
{
    const std::string commandLineFile = AbsoluteFileName(commandLine);
    if (!m_instanceLock.Acquire())
    {
        if (m_instanceLock.GetProblem().empty())
        {
            HandOverToRunningProgram(commandLineFile);
            return false;
        }
        KivexMessageBox(m_instanceLock.GetProblem() +
                            "\nKivex runs on, but another start of Kivex could use the same settings.",
                        MB_OK | MB_ICONWARNING);
    }
    // A runtime folder that others could write to could give them the socket: the program then receives no files.
    if (const std::string problem = platform::SingleInstanceLock::CheckRuntimeFolder(); !problem.empty())
        KivexMessageBox(problem + "\nKivex runs on, but cannot receive files from a second start of Kivex.",
                        MB_OK | MB_ICONWARNING);
    else
        StartServer();
    m_bRunning = true;
    CKivexApp& app = KivexApp();
    m_pAppUi = std::make_unique<CKivexAppUi>(app);
    m_pRunDataHost = std::make_unique<CKivexRunDataHost>();
    m_pRunDataHost->SetElementInfoShower(m_pHooks->showElementInfo);
    m_pDeviceServices = std::make_unique<CKivexDeviceServices>();
    if (!app.HasHostDeviceFactory())
        app.SetHostDeviceFactory(&CKivexDeviceServices::CreateHostDevice);
    // Still set: the last run did not end through ExitInstance. Read before a reset and before the new live
    // document takes the setting, and kept through a reset with the recordings not yet answered.
    std::vector<std::string> unanswered = UnansweredRecordings();
    const std::string lastRecording = app.GetSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, "");
    if (!lastRecording.empty() && std::find(unanswered.begin(), unanswered.end(), lastRecording) == unanswered.end())
        unanswered.push_back(lastRecording);
    AskForResetAfterAbnormalStart();
    SetUnansweredRecordings(unanswered);
    app.StartHostDevices();

    if (!m_pHooks->openManualEvents)
        m_pHooks->openManualEvents = [this] { OpenManualEvents(); };
    if (!m_pHooks->openDapInterface)
        m_pHooks->openDapInterface = [this] { OpenDapInterface(); };
    auto closeOthers = m_pHooks->closeToolWindows;
    m_pHooks->closeToolWindows = [this, closeOthers] {
        CloseAllManualEventDlgs();
        CloseDapInterface();
        if (closeOthers)
            closeOthers();
    };
    m_pDocuments = std::make_unique<CKivexDocManager>(
        m_contentFactory, [](const std::string& proposed) { return ChooseFile(false, proposed); });
    m_pDocuments->m_openChooser = [] { return ChooseFile(true, std::string()); };
    m_pDocuments->m_onNewLiveDocument = [this] { m_pDeviceServices->ResetSoftTriggers(); };
    m_pDocuments->m_subsetChooser = m_pHooks->chooseSubset;
    m_pFrame = std::make_unique<CMainFrame>(m_pDocuments.get(), *m_pHooks);
    m_pDocuments->SetMdiArea(m_pFrame->GetMdiArea());
    m_pFrame->showMaximized();
    if (const std::string problem = platform::InstallFolderProblem(); !problem.empty())
        KivexMessageBox(problem, MB_OK | MB_ICONWARNING);
    if (const std::string problem = app.GetRegistry().GetLoadProblem(); !problem.empty())
        KivexMessageBox(problem, MB_OK | MB_ICONWARNING);
    if (m_bReset)
    {
        KivexMessageBox("Kivex has been reset to its default settings.\nPless OK to set your preferences.",
                        MB_OK | MB_ICONINFORMATION);
        m_pFrame->OnPreferences();
    }
    QDir::setCurrent(platform::ToQPath(app.GetInstallFolder()));
    InstallSoundCues(app.GetInstallFolder());
    m_sound.Initialize();
    app.SetSoundCuePlayer([this](const std::string& name) { m_sound.PlayCue(name); });
    app.SetEventMarkStore([this](const std::string& mark, double time) { return StoreEventMark(mark, time); });

    m_pDocuments->OnFileNew();
    for (const std::string& name : app.GetSavedReaderNames())
        m_pFrame->OpenToolByName(name);
    m_pFrame->activateWindow();
    // The start ends here. Opening a file, which may convert an older one for minutes, is not part of it: a kill
    // during a conversion is no reason to offer a reset of every setting.
    app.WriteSettingInt("GENERAL", "NormalStartup", 1);
    app.GetRegistry().Flush();
    for (const std::string& path : unanswered)
        OfferLastAutosavedCopy(path);
    if (!commandLineFile.empty())
        m_pDocuments->OpenDocumentFile(commandLineFile);
    m_bStarted = true;
    OpenHandedOverFiles();
    return true;
}

void CKivexProgram::ExitInstance()
{
    if (!std::exchange(m_bRunning, false))
        return;
    m_bStarted = false;
    CloseAllManualEventDlgs();
    CloseDapInterface();
    CKivexApp& app = KivexApp();
    app.SetEventMarkStore(nullptr);
    app.SetSoundCuePlayer(nullptr);
    app.DeleteHostDevices();
    app.ReportErrorLogAtExit();
    m_pFrame.reset();
    m_pDocuments.reset();
    StorageShortcuts().DeleteStorageShortcuts();
    m_pDeviceServices.reset();
    m_pRunDataHost.reset();
    m_pAppUi.reset();
    m_sound.Release();
    // A clean end: the next start has no lost recording to point at.
    app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, "");
    if (m_pServer)
        m_pServer->close();
    m_instanceLock.Release();
}

bool CKivexProgram::StoreEventMark(const std::string& mark, double time)
{
    IExperimentDocument* live = KivexApp().GetCurrentExperimentDoc();
    if (!live)
        return false;
    // A mark goes into the stream named after it, under the root folder.
    live->AddTextElement("", mark, mark, time);
    if (m_pDocuments)
        m_pDocuments->RefreshTitles();
    return true;
}

CManualEventDlg* CKivexProgram::OpenManualEvents()
{
    auto* window = new CManualEventDlg(m_pFrame.get(), [this](CManualEventDlg* w) { CloseManualEventDlg(w); });
    m_manualEvents.push_back(window);
    platform::ShowAtStoredPosition(window);
    return window;
}

void CKivexProgram::CloseManualEventDlg(CManualEventDlg* window)
{
    const auto it = std::find(m_manualEvents.begin(), m_manualEvents.end(), window);
    if (it == m_manualEvents.end())
        return;
    m_manualEvents.erase(it);
    window->SaveSettings();
    window->deleteLater();
}

void CKivexProgram::CloseAllManualEventDlgs()
{
    for (CManualEventDlg* window : std::exchange(m_manualEvents, {}))
    {
        window->SaveSettings();
        delete window;
    }
}

void CKivexProgram::OpenDapInterface()
{
    if (m_pDapConsole)
    {
        m_pDapConsole->setWindowState(m_pDapConsole->windowState() & ~Qt::WindowMinimized);
        m_pDapConsole->show();
        m_pDapConsole->raise();
        m_pDapConsole->activateWindow();
        return;
    }
    m_pDapConsole = new CDapInterfaceDlg(m_pFrame.get());
    connect(m_pDapConsole, &CDapInterfaceDlg::closeRequested, this, [this] { CloseDapInterface(); });
    m_pDeviceServices->SetDapConsoleOpen(true);
    m_pDapConsole->show();
}

void CKivexProgram::CloseDapInterface()
{
    if (!m_pDapConsole)
        return;
    m_pDeviceServices->SetDapConsoleOpen(false);
    m_pDapConsole->deleteLater();
    m_pDapConsole = nullptr;
}
