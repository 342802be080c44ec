// CPulseTrainStimDlg: the device window of a pulse-stimulator tool. It drives the host device's control
// routine with fourteen stimulus definitions and listens to its analog-input routine for the nerve's answers;
// the work is done by CPulseTrainController, and this window holds the user's settings, the response graph
// with its cursors and axes, the definition buttons, the history report and the definitions dialog.
//
// UI thread. The routines reach it through message 1058 only.
#pragma once

#include "devices/KivexDevice.h"
#include "stimulators/PulseTrainController.h"

#include <QTimer>

#include <array>
#include <memory>
#include <vector>

class CCWButton;
class CCWGraph;
class CCWNumEdit;
class CCWSlide;
class CGenericStimConfig;
class CGenericStimConfigDlg;
class CPulseTrainDefDlg;
class CSound;
class CSoundGenerator;
class QCheckBox;
class QLabel;
class QRadioButton;
class QTextEdit;

struct PulseTrainContext
{
    ShortcutSource shortcuts;
    CSoundGenerator* sounds = nullptr;
};

class CPulseTrainStimDlg : public CKivexDevice, private IPulseTrainView
{
    Q_OBJECT

public:
    // The sweep stored for the window of this settings section, ms, within the sweep edit's range.
    static double StoredSweepMs(const std::string& section);
    // Colours of the definition and stop buttons (0x00BBGGRR).
    static constexpr COLORREF kCurrentColor = 0x00FF00;
    static constexpr COLORREF kUpcomingColor = 0x00FFFF;
    static constexpr COLORREF kStopColor = 0x0000FF;

    CPulseTrainStimDlg(const CToolIdentity& identity, PulseTrainContext context, QWidget* parent = nullptr);
    ~CPulseTrainStimDlg() override;

    // CKivexDevice
    bool Shutdown(int how) override;
    void SaveSettings() override;
    void LoadSettings() override;
    void Connect(bool send) override;
    void Disconnect(bool send) override;
    std::string GetTypeName() const override { return "PulseStim"; }
    void SendConfiguration() override;
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The tool's name and the window's own title, marked as every device window is when the box is simulated.
    void UpdateTitle() override;

    // What the definitions dialog calls.
    StimDefArray& Definitions() { return m_controller->Definitions(); }
    void ResetDefinitions();
    void OnDefinitionsChanged();
    void RenameDefinitionStreams() { m_controller->RenameDefinitionStreams(); }
    void RequeueCurrentDefinition();
    void SaveDefinitions(const std::string& section, CSettingsFile* file);
    void LoadDefinitions(const std::string& section, CSettingsFile* file);
    void SetShownDefinition(int number);
    CGenericStimConfig& GetStimConfig();

    // Commands (buttons and menu).
    void RequestDefinition(int i);
    void OnStopClicked();
    void OnStimDefSettings();
    void OnClearHistory();
    void OnIOSettings();

    // Axes and cursors.
    int GetSweepStartMs() const;
    int GetSweepEndMs() const;
    void ValidateCursorPositions();
    void ShowDefinitionCursors(int i);
    void UpdateCursorVisibility();
    void OnGraphCursorChange(int cursor, double x);
    void PlotHistory(int i);
    void DrawMeasurementMarks(int i);
    void UpdateDefinitionButtons();
    // "Pulse Stimulator", and the definitions file's name while its dialog is open.
    std::string GetWindowTitleText() const;

    CPulseTrainController& Controller() { return *m_controller; }
    CCWGraph* Graph() const { return m_pGraph; }
    CPulseTrainDefDlg* GetDefinitionsDialog() const { return m_pDefDlg; }
    CCWButton* DefinitionButton(int i) const { return m_DefButtons[i]; }
    CCWButton* StopButton() const { return m_pStop; }
    COLORREF GetButtonColor() const { return m_crButtonColor; }

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // IPulseTrainView
    void OnRunStateChanged() override;
    void OnResponseAdded(int definition) override;
    void OnEvaluated(int definition) override;
    void OnAmplitudeChanged(int definition) override;
    void PlayClick() override;
    void ShowStatusMessage(const std::string& text) override;
    void OnStopTimedOut() override;
    void OnRoutineStopped() override;

    void MakeControls();
    QWidget* MakeLeftColumn();
    QWidget* MakeStartGroup();
    QWidget* MakeMeasurementGroup();
    void ConnectEdits();
    void SyncSettings();
    void LoadClickSound();
    int ShownDefinition() const;
    void OnYMaxChanged(double value);
    void OnYMinChanged(double value);
    void OnSweepChanged(double value, double previous);
    void OnShownDefinitionChanged(double value);
    void OnHistoryLengthChanged(double value);
    void OnTimer();
    void OnDefinitionsDialogClosed(CPulseTrainDefDlg* dialog);
    void DrainRoutineChannels();
    void CloseChannel(CRoutineCommChannel* channel);
    // Opens a free routine of each kind the window does not hold; the routines it opened. One that does not
    // answer the opening is let go.
    std::vector<CRoutineCommChannel*> TakeFreeRoutines(bool send);
    void ReleaseUnopened(CRoutineCommChannel* channel);
    // Why a start finds no control routine: the window that holds it, else the missing output port.
    std::string NoControlRoutineText() const;
    void SetButtonColor(CCWButton* button, COLORREF color);

    PulseTrainContext m_context;
    std::unique_ptr<CPulseTrainController> m_controller;
    CGenericStimConfigDlg* m_pConfig = nullptr;
    std::unique_ptr<CSound> m_ClickSound;
    CPulseTrainDefDlg* m_pDefDlg = nullptr;
    bool m_bSuppressCursorEvents = false;
    bool m_bInitialized = true;
    bool m_bShutDown = false;
    COLORREF m_crButtonColor = RGB(200, 200, 200);
    std::array<CCWButton*, CStimDef::kCount> m_DefButtons{};
    CCWButton* m_pStop = nullptr;
    CCWGraph* m_pGraph = nullptr;
    QTextEdit* m_pReport = nullptr;
    CCWNumEdit* m_pYMax = nullptr;
    CCWNumEdit* m_pYMin = nullptr;
    CCWNumEdit* m_pSweep = nullptr;
    CCWNumEdit* m_pShownDef = nullptr;
    CCWNumEdit* m_pHistoryLength = nullptr;
    CCWNumEdit* m_pLatencyPercent = nullptr;
    QCheckBox* m_pShowAll = nullptr;
    QCheckBox* m_pMeasure = nullptr;
    QCheckBox* m_pManualZero = nullptr;
    QCheckBox* m_pContinuous = nullptr;
    QRadioButton* m_pOneShot = nullptr;
    QRadioButton* m_pProgress = nullptr;
    CCWSlide* m_pVolume = nullptr;
    QLabel* m_pProgressLine = nullptr;
    QTimer m_timer;
};

// Opens the window of a pulse-stimulator tool: built, initialised, connected and shown.
IDeviceWindow* OpenPulseTrainWindow(const CToolIdentity& identity, PulseTrainContext context, QWidget* parent);
