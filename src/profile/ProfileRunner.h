// CProfileRunner: the run side of the profile runner pane. It chooses the stimulator's control-routine channel,
// starts runs over a range of the profile, feeds the routine the trial records one segment ahead, follows the
// routine's reports (module starts, pauses, errors, end of run), stores "Start of ..." text elements and the
// threshold-tracking points in the live document, and stops runs.
//
// A run is in progress from Run (with a channel) until the routine reports its end (63); the running flag is set
// only from the first module report on. Qt-free; UI thread. Time comes from an injected clock so that the waits
// of a stop and a disconnect run faster than real time in tests.
#pragma once

#include "app_core/ToolIdentity.h"
#include "app_core/TransferList.h"
#include "platform/WinTypes.h"
#include "profile/OutputLimits.h"
#include "profile/ProfileEditor.h"

#include <functional>
#include <memory>
#include <string>

class CKivexHostDevice;
class CRoutineCommChannel;
class CMessagePair;
class CStorageShortcut;

// The application's absolute time and a short sleep in which the routine's side may answer.
class IRunClock
{
public:
    virtual ~IRunClock() = default;
    virtual double Now() = 0;
    virtual void Sleep(double seconds) = 0;
};

// The application's services a run uses; the program fills them, tests fake them.
struct ProfileRunServices
{
    IRunClock* clock = nullptr;
    // The application's storage shortcut of that name, made from the arguments when missing.
    std::function<CStorageShortcut*(const std::string& folder, const std::string& stream, int type,
                                    const std::string& name)>
        getShortcut;
    // Fires the eighth software trigger line ("Profile synch") now.
    std::function<void()> fireProfileSynch;
    std::function<void()> hideBlankScreen;
    // The module error text for the status box.
    std::function<void(const std::string&)> showStatus;
    // Connects the window to its control routine when the runner has none (another window held it when this one
    // connected); the reason when it still cannot, empty when it did or has none to give.
    std::function<std::string()> takeControlRoutine;
    // The stimulator output's limits (its configuration's conversion, Min and Max); none allows everything.
    std::function<OutputLimits()> outputLimits;
};

// What the run shows on control 1284: idle look ("Save"), running ("Idle"), or paused ("Continue", green).
enum class IdleButtonLook
{
    Save,
    Idle,
    Continue,
};

class CProfileRunner
{
public:
    CProfileRunner(CProfileEditor& editor, IProfilePaneHost& host, const CToolIdentity& identity,
                   ProfileRunServices services);
    ~CProfileRunner();

    OutputLimits GetOutputLimits() const
    {
        return m_services.outputLimits ? m_services.outputLimits() : OutputLimits{};
    }
    // The pane's window handle, given to modules as their owner.
    void SetOwner(HWND owner) { m_hOwner = owner; }
    void SetSegmentTimeList(CTransferList<double>* list) { m_pSegmentTimes = list; }
    void SetRestart(bool restart) { m_bRestart = restart; }
    bool GetRestart() const { return m_bRestart; }
    void SetSynchronize(bool synchronize) { m_bSynchronize = synchronize; }
    void SetVolume(int volume) { m_nVolume = volume; }

    // Chooses the control-routine channel of the device: for a Null Stimulator the first available one, else
    // the one bound to the named hardware channel. False without a device or a channel.
    bool ConnectControlRoutine(CKivexHostDevice* device, const std::string& channelName);
    CRoutineCommChannel* GetChannel() const { return m_pChannel; }
    void Connect(bool notify);
    void Disconnect(bool notify);
    // Has the configuration sent on the chosen channel.
    void SendConfiguration(const std::function<void(CRoutineCommChannel&)>& send);

    // The run buttons.
    void RunAll();
    void RunSelection();
    void RunFromCursor();
    void Run(int first, int last);
    // 1434 and 1435 during a run.
    void OnStopButton();
    // For a second after a Stop has ended a run: a second click from a user unsure the first took must do
    // nothing else (the button shows "Save As..." by then).
    bool IsJustStopped() const;
    void OnNextButton() { GoNextModule(true, 0.0); }
    // Control 1284 during a run: pause, end the pause, or fire "Profile synch" for a synchronising Idle.
    void OnIdleButton();
    // Message 1046: an untimed MessageBox's box was closed.
    void OnMessageBoxClosed();

    bool StartRun(int first, int last);
    void PrepareRun(int first, int last);
    bool SendNextModules();
    int ProcessRoutineMessages();
    void StartModule(int index, double time);
    // Ends the run: waits up to 10 s for the routine to confirm (the run counts as ended after that too), except
    // for a routine that stopped and answers nothing.
    void StopProfile();
    void GoNextModule(bool send, double value);
    void StartIdle(bool send);
    void StopIdle(bool send);
    void SendTriggerSetting(int line, int actionCode);
    // The 200 ms tick; returns the idle state to the controls once no run is in progress.
    void OnTimer();

    const CProfileEditor& GetEditor() const { return m_editor; }
    bool IsRunning() const { return m_bRunning; }
    // From Run until the controls are back in their idle state.
    bool IsRunInProgress() const { return m_bTimer; }
    double GetSegmentStartTime() const { return m_dSegmentStart; }
    double GetCurrentSegmentDuration() const;
    int GetCurrentSegmentStart() const;
    void ResetThreshTrackShortcut(bool reset);
    IdleButtonLook GetIdleButtonLook() const { return m_look; }
    int GetRunFirst() const { return m_nRunFirst; }
    int GetRunLast() const { return m_nRunLast; }
    int GetNextToSend() const { return m_nNextToSend; }
    // The current module's remaining, elapsed and paused seconds, rounded; all -1 outside a run.
    void GetModuleTimes(int& remaining, int& elapsed, int& paused) const;

private:
    void HandleMessage(CMessagePair& message);
    void OnModuleStarted(const CMessagePair& message);
    void OnThresholdStimulus(double time, double value);
    void StopStartedModule();
    void ResetRunRange();
    // Ends the run without the routine when the board's routine stopped, and says so; true when it did.
    bool EndIfRoutineStopped();
    static void TellRoutineStopped();
    void ReturnToIdle();
    CModuleBase* CurrentModule() const;

    CProfileEditor& m_editor;
    IProfilePaneHost& m_host;
    CToolIdentity m_identity;
    ProfileRunServices m_services;
    HWND m_hOwner = 0;
    CRoutineCommChannel* m_pChannel = nullptr;
    CTransferList<double>* m_pSegmentTimes = nullptr;

    bool m_bRunning = false;
    // Run sent a run to the routine and its end has not been reported.
    bool m_bRunActive = false;
    bool m_bTimer = false;
    bool m_bRestart = false;
    bool m_bSynchronize = false;
    int m_nVolume = -1000;
    double m_dSegmentStart = -1.0;
    int m_nRunFirst = 0;
    int m_nRunLast = 0;
    int m_nNextToSend = 0;
    int m_nSavedFirst = 0;
    int m_nSavedLast = 0;
    int m_nSynchIdleLine = -1;
    IdleButtonLook m_look = IdleButtonLook::Save;
    double m_dPauseBegan = 0.0; // the routine's time of its last PauseBegan
    CStorageShortcut* m_pRunShortcut = nullptr;
    CStorageShortcut* m_pThreshShortcut = nullptr;
    // The module started last and not yet stopped.
    CModuleBase* m_pStarted = nullptr;
    bool m_bInStop = false;
    // Stops given up on after 10 s: the routine's late end of the run answers one of them, not a run started
    // since, which it reports after it.
    int m_nStopsUnanswered = 0;
    double m_dStopped = -1.0; // the clock's time at which the Stop button's stop ended
    // Closings of subject boxes that the runner caused itself, still to be reported (message 1046).
    int m_nOwnBoxClosings = 0;
};

// The control routine's reply types the runner handles, and the module kinds it treats specially.
inline constexpr double kStopTimeout = 10.0;
inline constexpr double kStopClickGuard = 1.0;
inline constexpr double kDrainFirstWait = 5.0;
inline constexpr double kDrainNextWait = 10.0;
