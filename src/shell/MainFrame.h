// The main window: the MDI frame with the program's menus, toolbar and status line. It owns the commands that
// belong to no document (the Tools menu of device windows, the tool windows, the preferences), stores fired
// trigger lines into the live document, runs the autosave timer and decides how the program closes.
#pragma once

#include "app_core/ToolIdentity.h"
#include "platform/WindowMessages.h"
#include "run_data/KVXSubsetFilter.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CKVXDoc;
class CStorageShortcut;
class IDeviceWindow;
class IDocumentManager;
class IExperimentDocument;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

// Menu commands of the frame.
enum class FrameCommand : int
{
    DapInterface = 32797,
    Preferences = 32798,
    SynchronizeViews = 32811,
    ManualEvents = 32823,
    NewLatencyMeasurement = 32915,
    ShowCommChannels = 33088,
};

// What the frame opens that other parts of the program build. Each may be left empty.
struct FrameHooks
{
    std::function<IDeviceWindow*(const CToolIdentity&, QWidget* owner)> openTool;
    std::function<std::vector<std::array<int, 4>>()> dapRoutines;
    std::function<bool()> runPreferences; // true when the sheet ended with OK
    std::function<void()> openDapInterface;
    std::function<void()> openLatencyMeasurement;
    std::function<void()> openManualEvents;
    std::function<void()> closeToolWindows; // manual-event, latency and DAP console windows
    // The streams and times of a partial save of the document; none when cancelled.
    std::function<std::optional<CKVXSubsetFilter>(CKVXDoc&)> chooseSubset;
    // The application's element pop-up: a line of text by the pointer for the seconds given (< 0: until the
    // next text).
    std::function<void(const std::string& text, double seconds)> showElementInfo;
};

class CMainFrame : public QMainWindow, private platform::IMessageTarget
{
    Q_OBJECT

public:
    explicit CMainFrame(IDocumentManager* documents, FrameHooks hooks = FrameHooks(), QWidget* parent = nullptr);
    ~CMainFrame() override;

    QMdiArea* GetMdiArea() const { return m_pMdiArea; }
    HWND GetHandle() const { return m_hWnd; }

    // Tools menu: rebuilt from the settings and the running devices every time it opens.
    QMenu* GetToolsMenu();
    void BuildToolsMenu();
    const std::vector<CToolIdentity>& GetToolList() const { return m_tools; }
    void OnToolCommand(int command);
    void OpenToolByName(const std::string& name);

    void UpdateAutosaveTimer();
    // The autosave period in ms, 0 when autosave is off.
    int GetAutosavePeriod() const;
    void OnStatusTick();
    void OnAutosaveTimer();
    // Every second: the live document's first save soon after its first change.
    void OnFirstSaveTick();
    void OnTriggersFired();
    void OnUpdateFileSize();
    void OnPreferences();
    void UpdateTitle();
    bool IsSynchronizeViews() const { return m_bSynchronizeViews; }

    QString GetTimePaneText() const;
    QString GetTriggerPaneText() const;
    QString GetSizePaneText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void MakeMenus();
    void MakeFileMenu();
    // The recent-file entries, rebuilt each time the File menu opens.
    void FillRecentFiles(QMenu* file);
    void MakeToolsMenu();
    void MakeWindowMenu();
    // The document windows at the end of the Window menu, rebuilt each time it opens.
    void FillWindowList(QMenu* menu);
    void TileWindows(bool horizontal);
    void MakeStatusBar();
    void MakeTriggerShortcuts();
    QAction* AddCommand(QMenu* menu, const QString& text, FrameCommand command, std::function<void()> handler);
    void ShowTriggerPane();
    bool CloseFrame();
    void CloseOtherWindows();
    void OnDapInterface();
    void OnShowCommChannels();

    IDocumentManager* m_pDocuments;
    FrameHooks m_hooks;
    HWND m_hWnd = 0;
    std::vector<CToolIdentity> m_tools;
    QMdiArea* m_pMdiArea = nullptr;
    QMenu* m_pToolsMenu = nullptr;
    QAction* m_pToolsSeparator = nullptr;
    QAction* m_pDapInterface = nullptr;
    QAction* m_pRecentSeparator = nullptr;
    std::vector<QAction*> m_recentActions;
    std::vector<QAction*> m_windowActions;
    QLabel* m_pDevicesPane = nullptr;
    QLabel* m_pSizePane = nullptr;
    QLabel* m_pTimePane = nullptr;
    QLabel* m_pTriggerPane = nullptr;
    QTimer* m_pStatusTimer = nullptr;
    QTimer* m_pAutosaveTimer = nullptr;
    bool m_bSynchronizeViews = false;
    unsigned m_nFiredLines = 0;
    const IExperimentDocument* m_pLastMeasuredDoc = nullptr;
    // One per trigger line; the application's registry owns them.
    std::array<CStorageShortcut*, 8> m_triggerShortcuts{};
    double m_dLastMeasureTime = 0.0;
};
