// CProfileChild: the profile runner pane of a stimulator status window. It shows the window's profile, one
// statement per line, takes every edit through the context menu, the keys and the mouse (the text is never typed),
// chooses the trigger input and action, and runs the profile on the stimulator's control routine. The rules
// live in CProfileEditor and CProfileRunner; this class is their view and their window. UI thread.
#pragma once

#include "app_core/ToolIdentity.h"
#include "platform/WindowMessages.h"
#include "profile/ProfileEditor.h"
#include "profile/ProfileRunner.h"

#include <QWidget>

#include <memory>

class CCWButton;
class CCWSlide;
class CPulseTrainBuilderDlg;
class CSoftTriggerCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;

// The application's clock, as runs use it.
class CApplicationRunClock : public IRunClock
{
public:
    double Now() override;
    // Sleeps, then delivers posted window messages so that the routine's answers reach their windows.
    void Sleep(double seconds) override;
};

class CProfileChild : public QWidget, public IProfilePaneHost, public platform::IMessageTarget
{
    Q_OBJECT

public:
    // parentWindow receives the pane's messages (1043, 1094, 1100, 1082, 1076).
    CProfileChild(const CToolIdentity& identity, HWND parentWindow, ProfileRunServices services,
                  QWidget* parent = nullptr);
    ~CProfileChild() override;

    CProfileEditor& GetEditor() { return m_editor; }
    CProfileRunner& GetRunner() { return m_runner; }
    HWND GetHandle() const { return m_hWnd; }
    void SetAllowedKeywords(const std::vector<int>& allowed) { m_editor.SetAllowedKeywords(allowed); }

    void LoadSettings(const std::string& section);
    void SaveSettings(const std::string& section);
    // Writes the model into the controls.
    void UpdateDisplay();
    // Translates the builder's text and puts it in place of the profile; a modified profile is offered for saving
    // first and nothing happens when the user cancels.
    bool InsertBuiltText(const std::string& text);

    // Sends the trigger input and action the pane shows to the control routine (51). A configuration (14) clears
    // the routine's action: send it after each.
    void SendTriggerSetting();

    // The commands of the context menu, by command number; false for an unknown number.
    bool OnCommand(int command);
    // The context menu; its eighth item is the "Insert new module" pop-up of the allowed statements.
    std::unique_ptr<QMenu> MakeContextMenu();

    // IProfilePaneHost
    void ModulesChanged() override;
    void TitleChanged() override;
    void SelectionChanged() override;
    void DisplayChanged() override { UpdateDisplay(); }
    void FileStorageSwitched(bool on) override;
    void PauseChanged(bool begins, int timeMs) override;
    void SetRunTimer(bool on) override;
    int EditModule(CModuleBase& module) override;
    bool AskProfilePath(bool save, const std::string& folder, std::string& path) override;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeControls();
    void OnTriggerFired(int line);
    void OnStopSaveAs();
    void OnNextLoad();
    void OnIdleSave();
    void OnRestartClicked();
    void ShowContextMenu(const QPoint& global);
    int LineAt(const QPoint& viewportPos) const;
    bool FilterKey(QEvent* event);
    bool FilterMouse(QEvent* event);
    void ApplyIdleButtonLook();

    CToolIdentity m_identity;
    HWND m_hParent;
    HWND m_hWnd;
    CApplicationRunClock m_clock;
    CProfileEditor m_editor;
    CProfileRunner m_runner;
    int m_nDragAnchor = -1;
    bool m_bCtrl = false;
    std::unique_ptr<CPulseTrainBuilderDlg> m_pBuilder;

    QTextEdit* m_text = nullptr;
    QPushButton* m_runAll = nullptr;
    QPushButton* m_runSelection = nullptr;
    QPushButton* m_runFromCursor = nullptr;
    QPushButton* m_stopSaveAs = nullptr;
    QPushButton* m_nextLoad = nullptr;
    CCWButton* m_idleSave = nullptr;
    CSoftTriggerCtrl* m_triggerInput = nullptr;
    QComboBox* m_triggerAction = nullptr;
    QCheckBox* m_synchronize = nullptr;
    QCheckBox* m_restart = nullptr;
    CCWSlide* m_volume = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_idle = nullptr;
    QTimer* m_timer = nullptr;
    COLORREF m_idleColor = 0;
};

// Context-menu commands of the pane.
namespace profile_cmd
{
inline constexpr int Copy = 32907;
inline constexpr int Paste = 32908;
inline constexpr int Cut = 32909;
inline constexpr int Modify = 32910;
inline constexpr int SelectAll = 32911;
inline constexpr int Delete = 32914;
inline constexpr int InsertFromFile = 32906;
inline constexpr int BuildPulseTrain = 33085;
} // namespace profile_cmd

// The "Insert new module" command of a keyword, and back; 0 / -1 when there is none.
int InsertCommandOf(Kivex::Keyword keyword);
int KeywordOfInsertCommand(int command);
