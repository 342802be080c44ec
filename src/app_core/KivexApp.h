// The application object: the one object that lives for the whole process. This header is Qt-free: model code
// calls its services (settings helpers, the internal-error report, time bases, folders) from any thread.
// The windows side of the program plugs in through IKivexAppUi.
#pragma once

#include "platform/RegistryStore.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CSettingsFile;
class IDeviceWindow;
class IExperimentDocument;
class IKivexHostDevice;

// What the windows side provides to the services below. Absent in programs without windows (tests of the
// model), where the services do without.
class IKivexAppUi
{
public:
    virtual ~IKivexAppUi() = default;
    // UI thread only.
    virtual void ShowStatusBox(const std::string& text, int x, int y) = 0;
    virtual void HideStatusBox() = 0;
    // False when the clipboard cannot be opened.
    virtual bool CopyTextToClipboard(const std::string& text) = 0;
    virtual bool GetClipboardText(std::string& text) = 0;
    // Shows the folder in the desktop's file manager.
    virtual void OpenFolder(const std::string& folder) = 0;
    // A note for the experimenter in the main window's status line.
    virtual void ShowStatusLineText(const std::string& text) {}
};

// What the About box shows of the DAP board. Provided by the device layer while its DAP host device runs;
// called on the UI thread.
class IDapBoardStatus
{
public:
    virtual ~IDapBoardStatus() = default;
    // The board's memory use in percent.
    virtual double GetMemoryUsedPercent() = 0;
    // Model, serial number, operating system and version, input count, sampling increment.
    virtual std::string GetBoardInformation() = 0;
};

class CKivexApp
{
public:
    // The registry store lives in the given file (default: the user's config folder). The newest application
    // object is the one KivexApp() returns.
    explicit CKivexApp(std::filesystem::path registryFile = platform::RegistryStore::DefaultFile());
    virtual ~CKivexApp();
    CKivexApp(const CKivexApp&) = delete;
    CKivexApp& operator=(const CKivexApp&) = delete;

    // Settings helpers. With a settings file the value lives there; when the section names a folder (it ends
    // with '\' or '/') in the one-line file section+key; otherwise in the registry store. Any thread.
    int GetSettingInt(const std::string& section, const std::string& key, int def, CSettingsFile* file = nullptr);
    bool WriteSettingInt(const std::string& section, const std::string& key, int value, CSettingsFile* file = nullptr);
    double GetSettingDouble(const std::string& section, const std::string& key, double def,
                            CSettingsFile* file = nullptr);
    bool WriteSettingDouble(const std::string& section, const std::string& key, double value,
                            CSettingsFile* file = nullptr);
    std::string GetSettingString(const std::string& section, const std::string& key, const std::string& def,
                                 CSettingsFile* file = nullptr);
    bool WriteSettingString(const std::string& section, const std::string& key, const std::string& value,
                            CSettingsFile* file = nullptr);
    // A count of entries stored after it (0 when missing). A value outside 0..maximum (a damaged setting) is
    // reported in the error log and read as 0, so that it never sizes a loop or an allocation.
    int GetSettingCount(const std::string& section, const std::string& key, int maximum, CSettingsFile* file = nullptr);
    // A number the user sets in a dialog, read with the dialog's range: a value outside it or not a number (a
    // damaged or hand-edited setting) is reported in the error log and read as def.
    struct SettingRange
    {
        double minimum;
        double maximum;
    };
    // Where a window stood on the desktop: any place on a desktop of several large monitors, and nowhere the
    // arithmetic of a rectangle overflows.
    static constexpr SettingRange kDesktopCoordinate{-32768, 32767};
    // A sound's volume, hundredths of a decibel: from silent to full.
    static constexpr SettingRange kVolume{-10000, 0};
    int GetSettingInt(const std::string& section, const std::string& key, int def, SettingRange range,
                      CSettingsFile* file = nullptr);
    double GetSettingDouble(const std::string& section, const std::string& key, double def, SettingRange range,
                            CSettingsFile* file = nullptr);
    bool ReadLineFile(const std::string& section, const std::string& key, std::string& value);
    int WriteLineFile(const std::string& section, const std::string& key, const std::string& text);
    static bool IsLineFileSection(const std::string& section);

    platform::RegistryStore& GetRegistry() { return m_registry; }

    // Internal-error report: logs file and line and goes on. Any thread. Always returns true.
    bool LogAssertion(const char* file, int line);
    void WriteErrorLog(const std::string& text);
    std::string GetErrorLogPath();
    // True once a report opened the error log in this run.
    bool HasErrorLog() const;
    // Closes the error log at exit; returns its path when one was written this run, else empty.
    std::string CloseErrorLog();
    // At exit: when reports were logged this run, closes the log, tells the user where it is and opens its
    // folder.
    void ReportErrorLogAtExit();
    static std::string GetExitReportText(const std::string& logPath);
    void ViewErrorRing();
    void ClearErrorRing();

    // Status box: any thread; shown and hidden by the UI thread.
    void ShowStatusMessage(const std::string& text, int x = -1, int y = -1);
    void HideStatusMessage();
    void OnStatusMessage(WPARAM wParam, LPARAM lParam);

    // Time bases, seconds. Any thread.
    double GetAbsoluteTime() const;
    double GetExperimentTime() const;
    // The absolute time origin of the current experiment document; cleared when there is none.
    void SetTimeOrigin(double origin);
    void ClearTimeOrigin();
    static std::string GetLocalTimeString();

    // Event marks: the document layer stores a mark as a text element at the experiment time and returns
    // false when there is no live document. A stored mark sounds the "niceding.wav" cue.
    using EventMarkStore = std::function<bool(const std::string& markText, double experimentTime)>;
    void SetEventMarkStore(EventMarkStore store);
    bool AddEventMark(const std::string& markText);
    // Short sound cues ("niceding.wav", "click.wav") played without waiting; silent until sound output is
    // set.
    using SoundCuePlayer = std::function<void(const std::string& fileName)>;
    void SetSoundCuePlayer(SoundCuePlayer player);
    void PlaySoundCue(const std::string& fileName);

    // Folders. The install folder has no trailing separator.
    std::string GetInstallFolder() const;
    // The installed product's code; empty when the program is not installed.
    static std::string GetInstalledProductCode();
    std::string GetExeFolder() const;
    std::string GetFormFolder() const;
    void SetFormFolder(const std::string& folder);
    std::string GetLastDataFolder();
    void SetLastDataFolder(const std::string& folder);
    void SetDataFolder(const std::string& folder) { SetLastDataFolder(folder); }
    static std::string GetDocumentExtension() { return ".kvx"; }

    // ---- Registries of the running program (KivexAppRegistries.cpp) ----
    // Host devices, one per type (1 DAP board, 2 NI box, 4 PeakTech). Find and IsRunning from any thread; the
    // map changes on the UI thread only, while no device thread runs.
    using HostDeviceFactory = std::function<IKivexHostDevice*(int type)>;
    void SetHostDeviceFactory(HostDeviceFactory factory);
    bool HasHostDeviceFactory() const;
    IKivexHostDevice* FindHostDevice(int type) const;
    IKivexHostDevice* GetHostDevice(int type);
    bool IsHostDeviceRunning(int type) const;
    bool IsDapRunning() const { return IsHostDeviceRunning(1); }
    void DeleteHostDevices();
    // Any thread: a trigger-line firing reaches every host device (SendSoftTrigger).
    void BroadcastToHostDevices(int line, double time);
    std::string GetCommChannelsText() const;
    // Starts the enabled host devices in the order NI box, PeakTech supply, DAP board, each with a retry prompt.
    void StartHostDevices();

    // Device windows by the Tools command that opened them. UI thread.
    void RegisterDeviceWindow(int command, IDeviceWindow* window);
    int GetDeviceWindowCount() const;
    IDeviceWindow* FindDeviceWindow(int command) const;
    // The command of the open window whose tool has this key; 0 when none.
    int FindDeviceWindowByKey(const std::string& toolKey) const;
    void SetDeviceWindowKey(int command, const std::string& toolKey);
    void ShowDeviceWindow(int command);
    // False when the window refused to close (it stays open and registered).
    bool CloseReader(IDeviceWindow* window, int how);
    // False when a window refused: the close ends there.
    bool CloseAllDeviceWindows();
    void SendToReaders(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SaveReaders();
    // The device windows open at the last exit; each is a tool, so there are at most kMaxTools.
    std::vector<std::string> GetSavedReaderNames();

    // The live experiment document (UI thread).
    void SetCurrentExperimentDoc(IExperimentDocument* document);
    IExperimentDocument* GetCurrentExperimentDoc() const;
    // Any thread: the entry is time-stamped now (time < 0) and stored in "System Log" by the UI thread.
    void AddSystemLogEntry(const std::string& text, double time = -1.0);
    bool IsMainFrameClosing() const;
    void SetMainFrameClosing(bool closing);

    // Fired software trigger lines, any thread: queued for the main window, which is posted message 1058.
    void QueueTriggerFiring(double time, int line);
    std::vector<std::pair<double, int>> TakeTriggerFirings();
    void SetMainWindowHandle(HWND window);
    HWND GetMainWindowHandle() const;

    void SetUi(IKivexAppUi* ui) { m_pUi = ui; }
    IKivexAppUi* GetUi() const { return m_pUi; }
    // Null while no DAP host device runs.
    void SetDapBoardStatus(IDapBoardStatus* status) { m_pDapBoardStatus = status; }
    IDapBoardStatus* GetDapBoardStatus() const { return m_pDapBoardStatus; }
    HWND GetAppWindow() const { return m_hAppWindow; }

private:
    // The value when within the range, else def with the error log's line.
    double WithinRange(const std::string& section, const std::string& key, double value, double def,
                       SettingRange range);
    class MessageTarget;

    platform::RegistryStore m_registry;
    IKivexAppUi* m_pUi = nullptr;
    IDapBoardStatus* m_pDapBoardStatus = nullptr;

    // Error log and ring, under one lock so that reports from several threads never interleave.
    mutable std::recursive_mutex m_errorMutex;
    std::FILE* m_pErrorLog = nullptr;
    std::string m_strErrorLogPath;

    std::mutex m_statusMutex;
    std::string m_strStatusText;
    int m_nStatusX = -1;
    int m_nStatusY = -1;

    mutable std::mutex m_folderMutex;
    std::string m_strFormFolder;

    // NaN while there is no current experiment document.
    std::atomic<double> m_dTimeOrigin;

    std::mutex m_hookMutex;
    EventMarkStore m_fnEventMarkStore;
    SoundCuePlayer m_fnSoundCuePlayer;

    std::unique_ptr<MessageTarget> m_pMessageTarget;
    HWND m_hAppWindow = 0;

    struct Registries;
    static Registries* MakeRegistries();
    static void DeleteRegistries(Registries* registries);
    std::unique_ptr<Registries, void (*)(Registries*)> m_pRegistries{MakeRegistries(), &DeleteRegistries};
};

// The current application object; a default one (settings in the user's config folder) is made on first use
// when the program made none, so that model code and tests can always reach the services.
CKivexApp& KivexApp();

// Thread message to the application: status box requests (wParam 5 show, 9 hide, 2 nothing).
constexpr UINT WM_KIVEX_STATUS = WM_USER + 2; // 1026

// The internal-error report with the caller's file and line.
#define KVX_INTERNAL_ERROR() KivexApp().LogAssertion(__FILE__, __LINE__)
