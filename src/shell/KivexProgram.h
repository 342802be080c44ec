// The running program: start-up and shut-down of the application, its main frame and documents, the
// single-instance hand-over, event marks and sound. Lives on the UI thread for the whole run.
#pragma once

#include "platform/SingleInstance.h"
#include "shell/KVXDoc.h"
#include "shell/SoundGenerator.h"

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CKivexAppUi;
class CDapInterfaceDlg;
class CKivexDeviceServices;
class CKivexDocManager;
class CKivexRunDataHost;
class CMainFrame;
class CManualEventDlg;
class QLocalServer;
struct FrameHooks;

class CKivexProgram : public QObject
{
    Q_OBJECT

public:
    // The local-socket name through which a second start hands its file to the running program of the same
    // settings folder.
    static std::string ServerName();

    CKivexProgram();
    ~CKivexProgram() override;

    // The start-up sequence; false ends the program (a second start hands its file over and ends here).
    // A relative file name counts from the current folder at the call.
    bool InitInstance(const std::string& commandLine);
    void ExitInstance();

    // Set before InitInstance by the parts of the program that build them.
    void SetContentFactory(CKVXDoc::ContentFactory factory) { m_contentFactory = std::move(factory); }
    void SetFrameHooks(const FrameHooks& hooks);

    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }
    CKivexDocManager* GetDocuments() const { return m_pDocuments.get(); }
    CSoundGenerator& GetSoundGenerator() { return m_sound; }
    bool WasReset() const { return m_bReset; }

    // The manual-event windows: any number may be open; closing one saves its settings and deletes it.
    CManualEventDlg* OpenManualEvents();
    void CloseManualEventDlg(CManualEventDlg* window);
    void CloseAllManualEventDlgs();
    const std::vector<CManualEventDlg*>& GetManualEventDlgs() const { return m_manualEvents; }

    // The DAP console: activated when open, else made.
    void OpenDapInterface();
    void CloseDapInterface();
    CDapInterfaceDlg* GetDapConsole() const { return m_pDapConsole; }
    CKivexDeviceServices* GetDeviceServices() const { return m_pDeviceServices.get(); }

    // Stores an event mark in the live document; false when there is none.
    bool StoreEventMark(const std::string& mark, double time);

private:
    // Gives the file to the program that holds the settings folder; says why when it cannot.
    void HandOverToRunningProgram(const std::string& file);
    void StartServer();
    void OnHandOver();
    void OpenHandedOverFiles();
    void AskForResetAfterAbnormalStart();
    // After an unclean end: names the file the live document of that run was last autosaved into, and opens it
    // on Yes; says so when that run ended before its first save. The recording stays in the settings, offered at
    // every start, until the user opens it or answers that it need not be offered again.
    void OfferLastAutosavedCopy(const std::string& path);
    // Finishes the save that left the hidden whole copy (none: nothing to do); says why when it cannot.
    bool PutInPlace(const std::string& path, const std::filesystem::path& hidden);

    platform::SingleInstanceLock m_instanceLock;
    CSoundGenerator m_sound;
    CKVXDoc::ContentFactory m_contentFactory;
    std::unique_ptr<FrameHooks> m_pHooks;
    std::unique_ptr<CKivexAppUi> m_pAppUi;
    std::unique_ptr<CKivexRunDataHost> m_pRunDataHost;
    std::unique_ptr<CKivexDeviceServices> m_pDeviceServices;
    CDapInterfaceDlg* m_pDapConsole = nullptr;
    std::unique_ptr<CKivexDocManager> m_pDocuments;
    std::unique_ptr<CMainFrame> m_pFrame;
    QLocalServer* m_pServer = nullptr;
    std::vector<CManualEventDlg*> m_manualEvents;
    bool m_bReset = false;
    bool m_bRunning = false; // from InitInstance on, unless it handed over
    bool m_bStarted = false; // once InitInstance is done
    // Files handed over by later starts, not yet opened.
    std::vector<std::string> m_handedOver;
};
