/*
 * Builds the main window with its menus, tool bar, status panes and document area, and keeps them
 * current. Commands go out to the document manager, the application object or the hooks given at
 * construction, and a hook or manager that is absent makes its command do nothing. A one-second
 * timer refreshes the status line and the title, and a second timer drives autosave. The Tools
 * menu is rebuilt from the settings and running devices whenever it opens, with m_tools as the
 * table that turns a command number back into a tool. Closing runs through CloseFrame, where
 * devices or documents can still refuse.
 */
#include "shell/MainFrame.h"

#include "app_core/AppInterfaces.h"
#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "devices/DeviceBackends.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "shell/KivexAppUi.h"
#include "shell/LockKeyPanes.h"
#include "shell/StatusPane.h"
#include "shell/StorageShortcuts.h"
#include "shell/prefs/ToolNames.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace
{
constexpr UINT WM_TRIGGERS_FIRED = WM_USER + 34; // 1058
constexpr int kStatusTickMs = 1000;
constexpr int kMinAutosaveMs = 60'000;
constexpr double kSizeRefreshSeconds = 15.0;
// Sizes three things together: the shortcuts looped over, the bits of m_nFiredLines and the digits
// in the trigger pane.
constexpr int kTriggerLines = 8;
const QString kTitle = "Kivex - Microneurography";
} // namespace

CMainFrame::CMainFrame(IDocumentManager* documents, FrameHooks hooks, QWidget* parent)
    : QMainWindow(parent), m_pDocuments(documents), m_hooks(std::move(hooks)), m_pMdiArea(new QMdiArea(this))
{
    UpdateTitle();
    setObjectName("128");
    setCentralWidget(m_pMdiArea);
    MakeMenus();
    MakeStatusBar();
    setAcceptDrops(true);
    MakeTriggerShortcuts();
    // The handle is how the application object reaches this window with messages; they arrive in
    // OnWindowMessage.
    m_hWnd = platform::RegisterWindow(this);
    KivexApp().SetMainWindowHandle(m_hWnd);

    m_pStatusTimer = new QTimer(this);
    connect(m_pStatusTimer, &QTimer::timeout, this, &CMainFrame::OnStatusTick);
    m_pStatusTimer->start(kStatusTickMs);
    m_pAutosaveTimer = new QTimer(this);
    connect(m_pAutosaveTimer, &QTimer::timeout, this, &CMainFrame::OnAutosaveTimer);
    UpdateAutosaveTimer();
    // The status timer serves two handlers, so the check for a first save also runs once a second.
    connect(m_pStatusTimer, &QTimer::timeout, this, &CMainFrame::OnFirstSaveTick);
    // Switching windows updates the size and title at once instead of at the next tick.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] {
        OnUpdateFileSize();
        UpdateTitle();
    });
    // Fills the panes now rather than leaving them with their placeholder text for the first
    // second.
    OnStatusTick();
}

CMainFrame::~CMainFrame()
{
    // The area's windows go with it below, which activates others: nothing of this frame may answer then.
    disconnect(m_pMdiArea, &QMdiArea::subWindowActivated, nullptr, nullptr);
    // Cleared only while it is still this frame's handle, so a handle set since by another window
    // is left alone.
    if (KivexApp().GetMainWindowHandle() == m_hWnd)
        KivexApp().SetMainWindowHandle(0);
    platform::UnregisterWindow(m_hWnd);
}

// The command's number becomes the action's object name, by which the action can be looked up
// later.
QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, FrameCommand command, std::function<void()> handler)
{
    QAction* action = menu->addAction(text, this, std::move(handler));
    action->setObjectName(QString::number(static_cast<int>(command)));
    return action;
}

void CMainFrame::MakeFileMenu()
{
    QMenu* file = menuBar()->addMenu("&File");
    QAction* newFile = file->addAction("&New", QKeySequence::New, [this] {
        if (m_pDocuments)
            m_pDocuments->OnFileNew();
    });
    newFile->setObjectName("57600");
    QAction* open = file->addAction("&Open...", QKeySequence::Open, [this] {
        if (m_pDocuments)
            m_pDocuments->OnFileOpen();
    });
    open->setObjectName("57601");
    // Makes a menu entry that calls one member function of the document manager. The manager is
    // tested when the entry is used, not when it is made.
    auto documentCommand = [this, file](const char* text, const char* id, QKeySequence keys,
                                        void (IDocumentManager::*command)()) {
        QAction* action = file->addAction(text, keys, [this, command] {
            if (m_pDocuments)
                (m_pDocuments->*command)();
        });
        action->setObjectName(id);
        return action;
    };
    documentCommand("&Close", "57602", QKeySequence(), &IDocumentManager::OnFileClose);
    QAction* save = documentCommand("&Save", "57603", QKeySequence::Save, &IDocumentManager::OnFileSave);
    documentCommand("Save &As...", "57604", QKeySequence(), &IDocumentManager::OnFileSaveAs);
    documentCommand("Save Subset...", "33016", QKeySequence(), &IDocumentManager::OnFileSaveSubset);
    // Runs each time the menu is about to open: the four commands that need a document follow
    // whether one is active, and the recent files are listed afresh.
    connect(file, &QMenu::aboutToShow, this, [this, file] {
        const bool active = m_pDocuments && m_pDocuments->GetActiveDocument();
        for (const char* id : {"57602", "57603", "57604", "33016"})
            if (QAction* action = file->findChild<QAction*>(id, Qt::FindDirectChildrenOnly))
                action->setEnabled(active);
        FillRecentFiles(file);
    });
    file->addSeparator();
    // The recent files are inserted in front of this separator, which puts them between it and the
    // one above.
    m_pRecentSeparator = file->addSeparator();
    QAction* exit = file->addAction("E&xit", this, &QWidget::close);
    exit->setObjectName("57665");
    QToolBar* toolbar = addToolBar("Standard");
    toolbar->setObjectName("ToolBar");
    toolbar->addAction(newFile);
    toolbar->addAction(open);
    toolbar->addAction(save);
}

void CMainFrame::FillRecentFiles(QMenu* file)
{
    // Deleting an action also takes it out of the menu, so the list can be filled again without
    // duplicates.
    for (QAction* old : m_recentActions)
        delete old;
    m_recentActions.clear();
    const std::vector<std::string> paths = m_pDocuments ? m_pDocuments->GetRecentFiles() : std::vector<std::string>();
    if (paths.empty())
    {
        // A greyed entry holds the place while there are no recent files.
        QAction* none = new QAction("Recent File", file);
        none->setObjectName("57616");
        none->setEnabled(false);
        m_recentActions.push_back(none);
    }
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
    {
        // The first path becomes "&1 path" with the object name 57616, the second "&2 path" with
        // 57617, and so on.
        const QString text = QString("&%1 %2").arg(i + 1).arg(platform::ToQPath(paths[static_cast<std::size_t>(i)]));
        QAction* action = new QAction(text, file);
        action->setObjectName(QString::number(57616 + i));
        // The manager needs no test here: without one the list of paths is empty and no such
        // action is made.
        connect(action, &QAction::triggered, this, [this, i] { m_pDocuments->OpenRecentFile(i); });
        m_recentActions.push_back(action);
    }
    file->insertActions(m_pRecentSeparator, QList<QAction*>(m_recentActions.begin(), m_recentActions.end()));
}

void CMainFrame::MakeMenus()
{
    // Must come first, since it makes the tool bar that the View menu looks up by name below.
    MakeFileMenu();
    QMenu* view = menuBar()->addMenu("&View");
    QAction* sync = view->addAction("Synchronize &Views");
    sync->setObjectName(QString::number(static_cast<int>(FrameCommand::SynchronizeViews)));
    sync->setCheckable(true);
    sync->setStatusTip("Synchronize the offset and sweep of multiple views on the same data");
    connect(sync, &QAction::toggled, this, [this](bool on) { m_bSynchronizeViews = on; });
    auto toggle = [view](const char* text, const char* id, QWidget* bar) {
        QAction* action = view->addAction(text);
        action->setObjectName(id);
        action->setCheckable(true);
        // Checked before the signal is connected, so setting the starting state does not touch the
        // bar's visibility.
        action->setChecked(true);
        connect(action, &QAction::toggled, bar, &QWidget::setVisible);
    };
    toggle("&Toolbar", "59392", findChild<QToolBar*>("ToolBar"));
    toggle("&Status Bar", "59393", statusBar());
    MakeWindowMenu();
    MakeToolsMenu();
    QAction* about = menuBar()->addMenu("&Help")->addAction("&About Kivex...", this, [] {
        // The About box belongs to the concrete user interface class; with any other
        // implementation, or none, the command does nothing.
        if (auto* ui = dynamic_cast<CKivexAppUi*>(KivexApp().GetUi()))
            ui->OnAppAbout();
    });
    about->setObjectName("57664");
}

void CMainFrame::MakeWindowMenu()
{
    QMenu* window = menuBar()->addMenu("&Window");
    window
        ->addAction("&New Window", this,
                    [this] {
                        if (m_pDocuments)
                            m_pDocuments->OnWindowNew();
                    })
        ->setObjectName("57648");
    window->addAction("&Cascade", m_pMdiArea, &QMdiArea::cascadeSubWindows)->setObjectName("57650");
    window->addAction("Tile Horizontal", this, [this] { TileWindows(true); })->setObjectName("57651");
    window->addAction("Tile Vertical", this, [this] { TileWindows(false); })->setObjectName("57652");
    window->addAction("&Arrange Icons", m_pMdiArea, &QMdiArea::tileSubWindows)->setObjectName("57649");
    // The window menu belongs to documents: shown while one is open.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, window,
            [this, window] { window->menuAction()->setVisible(!m_pMdiArea->subWindowList().isEmpty()); });
    // The list of open windows is made anew at each opening, so it shows current titles and the
    // active window.
    connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowList(window); });
}

void CMainFrame::FillWindowList(QMenu* menu)
{
    // The member is emptied before the actions are deleted, so it holds no dangling pointers while
    // they go.
    for (QAction* old : std::exchange(m_windowActions, {}))
        delete old;
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    m_windowActions.push_back(menu->addSeparator());
    for (int i = 0; i < static_cast<int>(windows.size()); ++i)
    {
        // A window may close after the menu was filled; the guarded pointer then becomes null and
        // the entry does nothing.
        const QPointer<QMdiSubWindow> target = windows[i];
        // Just the first nine entries get a digit as shortcut key: the ninth reads "&9 " and the
        // tenth "10 ".
        const QString number = i < 9 ? QString("&%1 ").arg(i + 1) : QString("%1 ").arg(i + 1);
        QAction* action = menu->addAction(number + target->windowTitle(), this, [this, target] {
            if (!target)
                return;
            // Activating alone would leave a minimised window as an icon.
            if (target->isMinimized())
                target->showNormal();
            m_pMdiArea->setActiveSubWindow(target);
        });
        action->setCheckable(true);
        action->setChecked(target == m_pMdiArea->activeSubWindow());
        m_windowActions.push_back(action);
    }
}

void CMainFrame::TileWindows(bool horizontal)
{
    // Horizontal tiles lie one above the other across the whole width; vertical ones side by side.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    const QRect area = m_pMdiArea->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i)
    {
        QMdiSubWindow* window = windows[i];
        // A minimised or maximised window returns to its normal state first, so that the geometry
        // set below takes effect.
        window->showNormal();
        // Multiplying before dividing keeps rounding from adding up. For a height of 100 and three
        // windows the tops are 0, 33 and 66 and each is 33 high, leaving one pixel row at the
        // bottom.
        if (horizontal)
            window->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
        else
            window->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
    }
}

void CMainFrame::MakeToolsMenu()
{
    m_pToolsMenu = menuBar()->addMenu("&Tools");
    // Divides the menu in two: tool entries are put above it at each rebuild, and the fixed
    // commands added below it stay.
    m_pToolsSeparator = m_pToolsMenu->addSeparator();
    // Wraps a hook so that an empty one is ignored. The result refers to the function inside
    // m_hooks rather than copying it, so it must be given members of m_hooks and not temporaries.
    auto hook = [](const std::function<void()>& f) {
        return [&f] {
            if (f)
                f();
        };
    };
    AddCommand(m_pToolsMenu, "New Latency Measurement...", FrameCommand::NewLatencyMeasurement,
               hook(m_hooks.openLatencyMeasurement));
    AddCommand(m_pToolsMenu, "Manual Events...", FrameCommand::ManualEvents, hook(m_hooks.openManualEvents))
        ->setStatusTip("Enter manual events into the run data");
    // Kept in a member because BuildToolsMenu shows or hides this entry.
    m_pDapInterface =
        AddCommand(m_pToolsMenu, "&DAP Interface...", FrameCommand::DapInterface, [this] { OnDapInterface(); });
    AddCommand(m_pToolsMenu, "Show &Comm Channels...", FrameCommand::ShowCommChannels,
               [this] { OnShowCommChannels(); });
    AddCommand(m_pToolsMenu, "&Preferences...", FrameCommand::Preferences, [this] {
        OnPreferences();
    })->setStatusTip("Set preferences for various Kivex components");
    connect(m_pToolsMenu, &QMenu::aboutToShow, this, &CMainFrame::BuildToolsMenu);
}

void CMainFrame::MakeStatusBar()
{
    // Makes a permanent pane of the given width; the object name is what identifies it from
    // outside.
    auto pane = [this](const char* name, int width, const QString& text) {
        auto* label = new CStatusPane(this, width);
        label->setText(text);
        label->setObjectName(name);
        statusBar()->addPermanentWidget(label);
        return label;
    };
    // What drives the running devices: a simulated one is never mistaken for the rig.
    m_pDevicesPane = pane("Devices", 0, "");
    m_pSizePane = pane("105", 140, "   ");
    m_pTimePane = pane("106", 300, "      ");
    m_pTriggerPane = pane("111", 100, "Digital inputs");
    // No pointer is kept: the object is a child of the status bar and goes with it.
    new CLockKeyPanes(statusBar());
}

void CMainFrame::MakeTriggerShortcuts()
{
    CKivexApp& app = KivexApp();
    for (int n = 0; n < kTriggerLines; ++n)
    {
        const std::string folder = "Digital Triggers";
        const std::string stream = platform::FormatC("Digital Input %d", n + 1);
        CStorageShortcut* shortcut =
            StorageShortcuts().GetStorageShortcut(folder, stream, kTextKind, folder + stream);
        // Each trigger stream gets its colour once; a colour the user gives it later is kept.
        if (app.GetSettingInt(shortcut->GetName(), "FirstTime", 1) != 0)
        {
            shortcut->SetColor(GetPlotColor(n + 8));
            app.WriteSettingInt(shortcut->GetName(), "FirstTime", 0);
        }
        m_triggerShortcuts[static_cast<std::size_t>(n)] = shortcut;
    }
}

// ---- Tools menu -------------------------------------------------------------------------------------------

QMenu* CMainFrame::GetToolsMenu()
{
    // Rebuilt here too, because aboutToShow comes only when the menu is really opened, and a
    // caller would otherwise get old entries.
    BuildToolsMenu();
    return m_pToolsMenu;
}

void CMainFrame::BuildToolsMenu()
{
    CKivexApp& app = KivexApp();
    // The loop runs over a copy of the action list, so taking entries out does not disturb it. It
    // ends at the separator, which keeps the fixed commands.
    for (QAction* action : m_pToolsMenu->actions())
    {
        if (action == m_pToolsSeparator)
            break;
        m_pToolsMenu->removeAction(action);
        // Deletion waits for the event loop, so an action whose own handler led to this rebuild
        // outlives its signal.
        action->deleteLater();
    }
    const bool dapRunning = app.IsDapRunning();
    m_pDapInterface->setVisible(dapRunning);

    ToolMenuInput input;
    input.dapRunning = dapRunning;
    // The board's routines are asked for only when the DAP is running, switched on in the settings
    // and has a hook to answer; otherwise the list stays empty.
    if (dapRunning && app.GetSettingInt("GENERAL", "UseDap", 0) != 0 && m_hooks.dapRoutines)
        input.dapRoutines = m_hooks.dapRoutines();
    LoadToolList(input.configured);
    input.hasNiDevice = app.FindHostDevice(2) != nullptr;
    input.isRunning = [&app](int hostDevice) { return app.IsHostDeviceRunning(hostDevice); };
    // Replaced together with the menu entries. Both must stay in step, since a command number is
    // only an index into this list.
    m_tools = BuildToolList(input);

    // There is no limit to the number of entries: each answers its own command above the first.
    for (std::size_t k = 0; k < m_tools.size(); ++k)
    {
        // The third entry answers kFirstToolCommand + 2, from which OnToolCommand gets index 2
        // again.
        const int command = kFirstToolCommand + static_cast<int>(k);
        auto* action = new QAction(platform::ToQString(m_tools[k].m_strName), m_pToolsMenu);
        action->setObjectName(QString::number(command));
        connect(action, &QAction::triggered, this, [this, command] { OnToolCommand(command); });
        // Inserting each entry just before the separator keeps the order of m_tools.
        m_pToolsMenu->insertAction(m_pToolsSeparator, action);
    }
}

void CMainFrame::OnToolCommand(int command)
{
    const std::size_t k = static_cast<std::size_t>(command - kFirstToolCommand);
    // A command below the first wraps to a huge index in the cast above; both tests turn it away
    // before m_tools is read.
    if (command < kFirstToolCommand || k >= m_tools.size())
        return;
    // The steps run from cheap to lasting: raise a window that is already open, check the name and
    // the type, and only then make and register a new one.
    CKivexApp& app = KivexApp();
    // An open window is found by its tool's identity, wherever the entry now sits in the menu.
    const std::string key = m_tools[k].GetKey();
    // Zero means that no window with this key is open.
    if (const int open = app.FindDeviceWindowByKey(key))
    {
        app.ShowDeviceWindow(open);
        return;
    }
    // A stored name that a new tool could not take opens nothing: its settings and data would go astray.
    if (const char* problem = CheckToolNameText(m_tools[k].m_strName))
    {
        KivexMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const int toolType = m_tools[k].m_nToolType;
    if (toolType != 1 && toolType != 2 && toolType != 4 && toolType != 5)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A null result ends the command with nothing registered.
    IDeviceWindow* window = m_hooks.openTool ? m_hooks.openTool(m_tools[k], this) : nullptr;
    if (!window)
        return;
    // Registered under a number no other open window has, so that windows keep their entries apart.
    int slot = command;
    // After a rebuild the entry's own number may belong to another tool's window. With the first
    // two numbers taken, the first entry's window is registered under the third.
    while (app.FindDeviceWindow(slot))
        ++slot;
    app.RegisterDeviceWindow(slot, window);
    // Without the key, the search at the top would not find this window, and choosing the tool
    // again would open a second one.
    app.SetDeviceWindowKey(slot, key);
}

void CMainFrame::OpenToolByName(const std::string& name)
{
    // Refreshes m_tools first, so a tool configured since the menu last opened is found too.
    GetToolsMenu();
    for (std::size_t k = 0; k < m_tools.size(); ++k)
    {
        if (m_tools[k].m_strName == name)
        {
            // Goes the same way as a click, so an open window is raised rather than doubled. The
            // first match wins, and an unknown name does nothing.
            OnToolCommand(kFirstToolCommand + static_cast<int>(k));
            return;
        }
    }
}

// ---- Commands ---------------------------------------------------------------------------------------------

void CMainFrame::OnDapInterface()
{
    if (m_hooks.openDapInterface)
        m_hooks.openDapInterface();
    // Asked after the hook has run, so the message reflects the board's state once the console has
    // been opened.
    if (!KivexApp().IsDapRunning())
        KivexMessageBox("The DAP board is currently listed as unavailable.\n", MB_OK | MB_ICONINFORMATION);
}

void CMainFrame::OnShowCommChannels() { KivexMessageBox(KivexApp().GetCommChannelsText(), MB_OK | MB_ICONINFORMATION); }

void CMainFrame::OnPreferences()
{
    // When the hook is absent or answers false, the running autosave countdown is left
    // undisturbed.
    if (!m_hooks.runPreferences || !m_hooks.runPreferences())
        return;
    UpdateAutosaveTimer();
}

// ---- Status line, autosave, triggers ----------------------------------------------------------------------

int CMainFrame::GetAutosavePeriod() const
{
    CKivexApp& app = KivexApp();
    // Zero stands for autosave switched off; UpdateAutosaveTimer stops the timer on it.
    if (app.GetSettingInt("GENERAL", "Enable Autosave", 1) == 0)
        return 0;
    // Worked out in 64 bits, because more than 35791 minutes would overflow an int of
    // milliseconds.
    const long long ms = static_cast<long long>(app.GetSettingInt("GENERAL", "Autosave Period", 5)) * 60 * 1000;
    // The default of 5 minutes gives 300000 ms; zero or a negative setting is raised to one
    // minute, and a huge one is cut to what the timer's int can hold.
    return static_cast<int>(std::clamp<long long>(ms, kMinAutosaveMs, INT32_MAX));
}

void CMainFrame::UpdateAutosaveTimer()
{
    const int period = GetAutosavePeriod();
    if (period == 0)
        m_pAutosaveTimer->stop();
    else
        m_pAutosaveTimer->start(period);
}

void CMainFrame::OnAutosaveTimer()
{
    if (!m_pDocuments)
        return;
    // Every open document is told, not just the active one.
    for (IExperimentDocument* document : m_pDocuments->GetDocuments())
        document->OnAutosaveTimer();
}

void CMainFrame::OnFirstSaveTick()
{
    // A stopped autosave timer means autosave is off, and then no first save is prompted either.
    if (!m_pDocuments || !m_pAutosaveTimer->isActive())
        return;
    // Counter ticks divided by ticks per second give seconds.
    const double seconds =
        static_cast<double>(platform::QueryPerformanceCounter()) / static_cast<double>(platform::kCounterFrequency);
    if (IExperimentDocument* live = KivexApp().GetCurrentExperimentDoc())
        live->OnFirstSaveTick(seconds);
}

void CMainFrame::OnStatusTick()
{
    CKivexApp& app = KivexApp();
    IKivexHostDevice* dap = app.FindHostDevice(1);
    std::string text;
    // The longer text needs the DAP switched on in the settings, present and running; in other
    // cases the pane shows the time alone.
    if (app.GetSettingInt("GENERAL", "UseDap", 0) != 0 && dap && dap->IsRunning())
    {
        const double rate = dap->GetDataRate();
        const double memory = dap->GetMemoryUsePercent();
        text = platform::FormatC("Time: %.0f   DAP Memory Usage: %.0f%%   Load: %.1f KB/s", app.GetExperimentTime(),
                                 memory, rate);
        // Lost routines stay in view for as long as the board runs without them.
        if (const std::string lost = dap->GetRoutinesLostText(); !lost.empty())
            text = platform::FormatC("Time: %.0f   ", app.GetExperimentTime()) + lost;
    }
    else
        text = platform::FormatC("Time: %.0f", app.GetExperimentTime());
    m_pTimePane->setText(platform::ToQString(text));
    QStringList backends;
    for (const std::string& backend : GetDeviceBackendTexts())
        backends << platform::ToQString(backend);
    m_pDevicesPane->setText(backends.join("   "));
    // Lines that fired show from their firing until this tick.
    m_nFiredLines = 0;
    ShowTriggerPane();
    // Called at every tick, but it measures the same document again only after
    // kSizeRefreshSeconds.
    OnUpdateFileSize();
    UpdateTitle();
}

void CMainFrame::UpdateTitle()
{
    // The program's name followed by the active document's title, and the simulated devices that run.
    QString title = kTitle;
    if (IExperimentDocument* document = m_pDocuments ? m_pDocuments->GetActiveDocument() : nullptr)
        title += " - " + platform::ToQPath(document->GetTitle());
    if (const std::string simulated = GetSimulatedDevicesText(); !simulated.empty())
        title += " [" + platform::ToQString(simulated) + "]";
    // This runs every second, so the window title is touched only when it really differs.
    if (windowTitle() != title)
        setWindowTitle(title);
}

void CMainFrame::ShowTriggerPane()
{
    // The digits start at index 10, so line n owns character 10 + n. With bits 0 and 2 set the
    // pane reads "Triggers: 1 3" followed by blanks.
    QString text = "Triggers: 12345678";
    for (int n = 0; n < kTriggerLines; ++n)
        if (!(m_nFiredLines & (1u << n)))
            text[10 + n] = ' ';
    m_pTriggerPane->setText(text);
}

void CMainFrame::OnTriggersFired()
{
    CKivexApp& app = KivexApp();
    // One message may stand for several firings, and the list may also be empty, in which case the
    // pane is left as it is.
    const std::vector<std::pair<double, int>> firings = app.TakeTriggerFirings();
    for (const auto& [time, line] : firings)
    {
        // The line number indexes the shortcut array and shifts a bit, so one outside 0 to 7 is
        // reported and skipped while the rest are still handled.
        if (line < 0 || line >= kTriggerLines)
        {
            KVX_INTERNAL_ERROR();
            continue;
        }
        // The mark is stored only while there is a live document; the pane shows the firing either
        // way.
        if (app.GetCurrentExperimentDoc())
            m_triggerShortcuts[static_cast<std::size_t>(line)]->AddElement(std::make_unique<CTextElement>(time, ""), 1);
        m_nFiredLines |= 1u << line;
    }
    if (!firings.empty())
        ShowTriggerPane();
}

void CMainFrame::OnUpdateFileSize()
{
    CKivexApp& app = KivexApp();
    const double now = app.GetAbsoluteTime();
    IExperimentDocument* document = m_pDocuments ? m_pDocuments->GetActiveDocument() : nullptr;
    if (!document)
    {
        m_pSizePane->setText("");
        // Forgetting the document makes the next active one be measured at once.
        m_pLastMeasuredDoc = nullptr;
        return;
    }
    // A change of document is measured immediately; the same one waits 15 seconds between
    // measurements.
    if (document == m_pLastMeasuredDoc && now - m_dLastMeasureTime < kSizeRefreshSeconds)
        return;
    // Whole megabytes of a million bytes, rounded down: 2,999,999 bytes show as 2 MB.
    const int megabytes = static_cast<int>(document->ComputeStorageSize() / 1'000'000);
    m_pSizePane->setText(QString("Size %1 MB").arg(megabytes));
    m_pLastMeasuredDoc = document;
    m_dLastMeasureTime = now;
    // Only a document being recorded warns about its size. The warning is counted after it is
    // shown, and the step is asked for again at the next measurement.
    if (document->IsLive() && megabytes >= document->GetSizeWarningStep())
    {
        app.ShowStatusMessage(document->GetFileSizeText(), -1, -1);
        document->CountSizeWarning();
    }
}

QString CMainFrame::GetTimePaneText() const { return m_pTimePane->text(); }
QString CMainFrame::GetTriggerPaneText() const { return m_pTriggerPane->text(); }
QString CMainFrame::GetSizePaneText() const { return m_pSizePane->text(); }

LRESULT CMainFrame::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    if (message == WM_TRIGGERS_FIRED)
        OnTriggersFired();
    return 0;
}

// ---- Dropped files ----------------------------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts whatever carries URLs; dropEvent then opens just those that are local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // Each dropped file opens as a document of its own.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && m_pDocuments)
            m_pDocuments->OpenDocumentFile(platform::FromQPath(url.toLocalFile()));
    event->acceptProposedAction();
}

// ---- Closing ----------------------------------------------------------------------------------------------

bool CMainFrame::CloseFrame()
{
    CKivexApp& app = KivexApp();
    // Set before anything closes, so that code running during the close can tell. Each refusal
    // below must clear it again, since the program then goes on; on success it stays set.
    app.SetMainFrameClosing(true);
    if (app.GetDeviceWindowCount() > 0 &&
        KivexMessageBox("There are still DAP devices active.\nClose Kivex anyway?", MB_YESNO) != IDYES)
    {
        app.SetMainFrameClosing(false);
        return false;
    }
    // Done while the device windows still exist, before the step that closes them.
    app.SaveReaders();
    // A device window that refuses to close ends the close, as a cancelled document question does.
    if (!app.CloseAllDeviceWindows())
    {
        app.SetMainFrameClosing(false);
        return false;
    }
    if (m_hooks.closeToolWindows)
        m_hooks.closeToolWindows();
    // Documents come last, after the devices and tool windows that may still work with them. A
    // refusal here keeps the frame, but the windows closed above stay closed.
    if (m_pDocuments && !m_pDocuments->CloseAllDocuments())
    {
        app.SetMainFrameClosing(false);
        return false;
    }
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the main window open when a device window or a document refused.
    if (!CloseFrame())
    {
        event->ignore();
        return;
    }
    event->accept();
    // The program ends with its main window, whatever other windows (of no parent) are still open.
    CloseOtherWindows();
    QCoreApplication::quit();
}

void CMainFrame::CloseOtherWindows()
{
    // Qt's quit closes the top-level windows itself, but gives up at the first that stays open, and the program
    // then runs on with no main window: a tool window that closes through its owner, or one that asks first,
    // keeps its close event. Each window is asked here as its close box would, and one that stays is hidden,
    // so that the quit ends the event loop whatever they answer.
    std::vector<QPointer<QWidget>> windows;
    // Collected first as guarded pointers, because closing one window may delete another that is
    // still in the list.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this)
            windows.emplace_back(window);
    for (const QPointer<QWidget>& window : windows)
    {
        if (window && window->isVisible())
            window->close();
        // Tested again, since the close may have deleted the window, which makes the pointer null.
        if (window && window->isVisible())
            window->hide();
    }
}
