/*
 * Runs the editor's profile on a device's control routine and follows the run through the messages
 * the routine sends back. Run locks the lines, sends the first batch of modules and then the start
 * message; each reported segment start sends the next batch, and each reported module start starts
 * the matching module here. A run ends in two steps: StopProfile or a message clears the run
 * flags, and the next OnTimer tick then unlocks the lines and restores the selection. Waiting
 * loops handle messages themselves, so several methods can be entered again from within their own
 * calls.
 */
#include "profile/ProfileRunner.h"

#include "app_core/KivexApp.h"
#include "devices/KivexHostDevice.h"
#include "devices/MessagePair.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
#include "modules/MessageBoxDlg.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kTextElement = 3;
constexpr int kWaveformElement = 2;
constexpr int kProfileSynchLine = 7;
} // namespace

// The clock in the services must be set, as it is used without a test; the callbacks are optional
// and are tested before each call.
CProfileRunner::CProfileRunner(CProfileEditor& editor, IProfilePaneHost& host, const CToolIdentity& identity,
                               ProfileRunServices services)
    : m_editor(editor), m_host(host), m_identity(identity), m_services(std::move(services))
{
}

// m_pStarted points into the editor's profile, so the editor must outlive the runner while a
// module is started.
CProfileRunner::~CProfileRunner() { StopStartedModule(); }

// Only chooses the channel; Connect opens it. A null stimulator takes a control channel by kind,
// other tools need a name, and an empty name leaves the window without a channel. A channel
// already held must be available again before another is chosen.
bool CProfileRunner::ConnectControlRoutine(CKivexHostDevice* device, const std::string& channelName)
{
    if (m_pChannel && !m_pChannel->IsAvailable())
        KVX_INTERNAL_ERROR();
    if (!device)
        return false;
    if (m_identity.m_nToolType == static_cast<int>(ToolType::NullStimulator))
        m_pChannel = device->FindRoutineChannelByKind(RoutineKind::Control);
    else if (!channelName.empty())
        m_pChannel = device->FindRoutineChannelByName(RoutineKind::Control, channelName);
    else
        m_pChannel = nullptr;
    return m_pChannel != nullptr;
}

void CProfileRunner::Connect(bool notify)
{
    if (!m_pChannel)
        return;
    // A routine that does not answer the opening (the user was told) is not this window's: it is given back,
    // closed, for another window or a later connection, and the window runs no profile on it.
    CRoutineCommChannel* channel = m_pChannel;
    if (!channel->Open(m_hOwner, true))
    {
        channel->Close();
        // The member is cleared only if it still names the channel that failed, so a channel set
        // during the opening is kept.
        if (m_pChannel == channel)
            m_pChannel = nullptr;
        return;
    }
    channel->SetHolder(m_identity.GetName());
    if (notify)
    {
        MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
        header.SetInt(16, 1);
        m_pChannel->SendHeader(header);
    }
}

// The order matters: stopping the run and sending the notice need the open channel, so both come
// before Close. The messages still queued are then handled until a pass finds none.
void CProfileRunner::Disconnect(bool notify)
{
    StopProfile();
    if (!m_pChannel)
        return;
    if (notify)
    {
        MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
        header.SetInt(16, 0);
        m_pChannel->SendHeader(header);
    }
    m_pChannel->Close();
    IRunClock& clock = *m_services.clock;
    double deadline = clock.Now() + kDrainFirstWait;
    while (ProcessRoutineMessages() > 0)
    {
        // The deadline counts only while messages keep arriving; an empty queue ends the loop at
        // once.
        if (clock.Now() <= deadline)
            continue;
        if (KivexMessageBox("Device messages are still being processed. Continue waiting?", MB_YESNO) != IDYES)
            break;
        deadline = clock.Now() + kDrainNextWait;
    }
    if (m_pThreshShortcut)
        m_pThreshShortcut->Reset();
}

void CProfileRunner::SendConfiguration(const std::function<void(CRoutineCommChannel&)>& send)
{
    if (m_pChannel)
        send(*m_pChannel);
}

void CProfileRunner::RunAll() { Run(0, m_editor.GetProfile().GetSize() - 1); }

void CProfileRunner::RunSelection()
{
    if (!m_editor.IsAfterLastSelected())
        Run(m_editor.GetFirstLine(), m_editor.GetLastLine());
}

void CProfileRunner::RunFromCursor()
{
    if (!m_editor.IsAfterLastSelected())
        Run(m_editor.GetFirstLine(), m_editor.GetProfile().GetSize() - 1);
}

// m_bTimer stays set until ReturnToIdle has tidied up, so no new run can start between the end of
// a run and that tick. It is set before the idle statement is inserted, because an error box there
// could let a second call in.
void CProfileRunner::Run(int first, int last)
{
    if (m_bTimer || m_bRunActive || m_bRunning || m_editor.GetProfile().GetSize() == 0)
        return;
    m_bTimer = true;
    m_look = IdleButtonLook::Idle;
    m_nSavedFirst = m_editor.GetFirstLine();
    m_nSavedLast = m_editor.GetLastLine();
    m_nSynchIdleLine = -1;
    if (m_bSynchronize)
    {
        CIdleDlg idle;
        idle.SetTriggerLine(kProfileSynchLine);
        // The idle statement goes before the current line, so the first line is selected, after
        // the user's selection has been saved. The run then begins at the idle module and its end
        // moves by one: 2 to 4 becomes 2 to 5. This must happen before the lock, which would
        // refuse the insertion.
        m_editor.SelectLines(first, first);
        if (m_editor.InsertStatements(idle.GetText()))
        {
            m_nSynchIdleLine = first;
            ++last;
        }
    }
    // From here until the run has ended its modules are in use.
    m_editor.LockLines(true);
    m_bRunActive = StartRun(first, last);
    // The timer is started even if StartRun failed, because its next tick unlocks the lines and
    // removes the idle statement.
    m_host.SetRunTimer(true);
    m_host.DisplayChanged();
}

bool CProfileRunner::StartRun(int first, int last)
{
    // A routine that another window held when this one connected may be free by now.
    std::string refusal;
    if (!m_pChannel && m_services.takeControlRoutine)
        refusal = m_services.takeControlRoutine();
    // Tested again because takeControlRoutine may have connected a channel; if not, its refusal
    // text is shown.
    if (!m_pChannel)
    {
        KivexMessageBox(!refusal.empty() ? refusal
                                         : "The profile cannot run: this stimulator has no control routine. Choose an "
                                           "output port other than \"No Output Control\" in the stimulator's "
                                           "settings, and check that its device is started.",
                        MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (m_pChannel->IsRoutineStopped())
    {
        TellRoutineStopped();
        return false;
    }
    PrepareRun(first, last);
    // The first batch is sent ahead of the start message, so that the routine has modules when it
    // begins.
    SendNextModules();
    m_pChannel->Send(routine_msg::StartRun);
    return true;
}

void CProfileRunner::PrepareRun(int first, int last)
{
    const CV6Profile& profile = m_editor.GetProfile();
    if (profile.GetSize() == 0 || first < 0 || first > last || last > profile.GetSize())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A selection may include the empty last line. With 3 modules, Select All gives 0 to 3, which
    // runs as 0 to 2.
    if (last == profile.GetSize())
        last = profile.GetSize() - 1;
    m_nNextToSend = m_nRunFirst = first;
    m_editor.SetCurrentModule(first);
    m_nRunLast = last;
    if (m_services.getShortcut)
    {
        const std::string title = profile.GetTitle();
        m_pRunShortcut = m_services.getShortcut(m_identity.m_strName, title, kTextElement, m_identity.GetKey() + title);
    }
}

// Sends one batch, up to the next DTI module or the end of the range, and then steps over the DTI
// modules that follow. With A, B, DTI, C the first call sends A and B and leaves the next position
// at C; the second sends C. Returns false when nothing was left to send.
bool CProfileRunner::SendNextModules()
{
    const CV6Profile& profile = m_editor.GetProfile();
    bool sent = false;
    bool firstOfBatch = true;
    while (m_nNextToSend <= m_nRunLast && m_nNextToSend < profile.GetSize())
    {
        TRIAL_TAG tag;
        // The whole struct goes out as bytes, so fields that GetTrialInfo does not set must be
        // zero.
        std::memset(&tag, 0, sizeof tag);
        CModuleBase* module = profile.GetAt(m_nNextToSend);
        module->GetTrialInfo(tag);
        // Set after GetTrialInfo so that the module cannot overwrite them.
        tag.moduleIndex = m_nNextToSend;
        tag.generated = tag.outputOrder = tag.channelTag = tag.marker = 0;
        tag.firstRecord = firstOfBatch ? 1 : 0;
        MessageHeader header = MessageHeader::Make(routine_msg::TrialRecord);
        header.length = sizeof tag;
        m_pChannel->SendHeader(header, &tag);
        sent = true;
        firstOfBatch = false;
        ++m_nNextToSend;
        if (m_nNextToSend > m_nRunLast || profile.GetAt(m_nNextToSend)->GetModuleType() == ModuleType::DTI)
            break;
    }
    while (m_nNextToSend <= m_nRunLast && profile.GetAt(m_nNextToSend)->GetModuleType() == ModuleType::DTI)
        ++m_nNextToSend;
    // With restart on, the next call begins again at the first module, so the run repeats until it
    // is stopped.
    if (m_nNextToSend > m_nRunLast && m_bRestart)
        m_nNextToSend = m_nRunFirst;
    return sent;
}

int CProfileRunner::ProcessRoutineMessages()
{
    if (!m_pChannel)
        return 0;
    int count = 0;
    while (auto message = m_pChannel->GetMessage())
    {
        HandleMessage(*message);
        ++count;
    }
    // Checked after the queue is empty, so that reports sent before the routine stopped are still
    // handled. The run flags are then already clear, and StopProfile only tidies up without
    // waiting for an answer.
    if (EndIfRoutineStopped())
        StopProfile();
    return count;
}

void CProfileRunner::HandleMessage(CMessagePair& message)
{
    const MessageHeader& header = message.Header();
    switch (message.GetType())
    {
    case routine_msg::ModuleStarted: OnModuleStarted(message); break;
    case routine_msg::PauseBegan:
        m_look = IdleButtonLook::Continue;
        // Kept for StartModule, since the pause can be reported before the start of the module it
        // belongs to.
        m_dPauseBegan = header.time;
        if (CModuleBase* module = CurrentModule())
            module->Pause(header.time);
        m_host.PauseChanged(true, static_cast<int>(header.time * 1000.0));
        m_host.DisplayChanged();
        break;
    case routine_msg::PauseEnded:
        m_look = IdleButtonLook::Idle;
        if (CModuleBase* module = CurrentModule())
            module->Resume(header.time);
        m_host.PauseChanged(false, static_cast<int>(header.time * 1000.0));
        m_host.DisplayChanged();
        break;
    case routine_msg::OpenConfirmed:
    case routine_msg::CloseConfirmed: m_pChannel->TakeHostConfirmation(header); break;
    case routine_msg::RunStopped:
        // A stop that timed out may still be answered later. Such an answer is counted off here,
        // or it would end a run started in the meantime.
        if (m_nStopsUnanswered > 0)
        {
            --m_nStopsUnanswered;
            break;
        }
        // Cleared first, so that StopProfile does not send a stop for a run that has already
        // ended.
        m_bRunning = false;
        m_bRunActive = false;
        StopProfile();
        break;
    case routine_msg::ThresholdChanged: OnThresholdStimulus(header.time, header.GetDouble(16)); break;
    case routine_msg::ModuleError:
    {
        // Built with its length, as the payload need not end in a null character.
        const std::string text(reinterpret_cast<const char*>(message.GetPayload()), message.GetLength());
        if (m_services.showStatus)
            m_services.showStatus(platform::FormatC("Module Error: %s", text.c_str()));
        StopProfile();
        break;
    }
    case routine_msg::CommCheck: m_pChannel->SendHeader(MessageHeader(header)); break;
    default: KVX_INTERNAL_ERROR(); break;
    }
}

void CProfileRunner::OnModuleStarted(const CMessagePair& message)
{
    const MessageHeader& header = message.Header();
    const int index = header.GetInt(16);
    const CV6Profile& profile = m_editor.GetProfile();
    if (index < 0 || index >= profile.GetSize())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A new segment has begun, so the batch after it is sent now and the routine has it before
    // this segment ends.
    if (header.GetInt(32) != 0)
    {
        m_dSegmentStart = header.time;
        if (m_pSegmentTimes)
            m_pSegmentTimes->AddTail(header.time);
        SendNextModules();
    }
    m_bRunning = true;
    m_editor.SetCurrentModule(index);
    StartModule(index, header.time);
    if (header.GetInt(24) == static_cast<int>(ModuleType::FileStorage))
    {
        const auto* storage = dynamic_cast<const CFileStorageDlg*>(profile.GetAt(index));
        m_host.FileStorageSwitched(storage && storage->GetState() > 0);
    }
    m_host.TitleChanged();
}

void CProfileRunner::StartModule(int index, double time)
{
    const CV6Profile& profile = m_editor.GetProfile();
    if (index < 0 || index >= profile.GetSize())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // The module that ran before closes its subject windows.
    StopStartedModule();
    CModuleBase* module = profile.GetAt(index);
    module->Start(time, m_hOwner);
    // An idling module (an untimed rating) pauses the routine before the routine reports its start: the module
    // is paused from its start, so that the routine's resume finds it paused.
    if (m_look == IdleButtonLook::Continue && !module->IsPaused())
        module->Pause(std::max(m_dPauseBegan, time));
    m_pStarted = module;
    module->PlaySound(m_nVolume);
    if (m_pRunShortcut)
        m_pRunShortcut->AddElement(std::make_unique<CTextElement>(time, "Start of " + module->GetText()), 1);
}

void CProfileRunner::OnThresholdStimulus(double time, double value)
{
    // The shortcut is fetched at the first stimulus and kept for later ones; without the service,
    // stimuli are not recorded.
    if (!m_pThreshShortcut && m_services.getShortcut)
        m_pThreshShortcut = m_services.getShortcut(m_identity.m_strName, "Threshold Tracking Stimuli", kWaveformElement,
                                                   m_identity.GetKey() + "ThreshTrack");
    if (!m_pThreshShortcut)
        return;
    auto element = std::make_unique<CWaveformElement>();
    element->BeginPoints(static_cast<float>(value), time, -1.0, -1);
    m_pThreshShortcut->AddElement(std::move(element), 1);
}

void CProfileRunner::StopStartedModule()
{
    // The member is cleared before Stop is called, so a nested call finds nothing left to stop.
    CModuleBase* module = std::exchange(m_pStarted, nullptr);
    if (!module)
        return;
    // The box that closes here reports its closing like one the subject closed; that report must not move the
    // run on past the module that follows.
    if (const auto* box = dynamic_cast<const CMessageBoxDlg*>(module); box && box->HasOpenBox())
        ++m_nOwnBoxClosings;
    module->Stop();
}

// Stops the started module, then asks the routine to stop and handles messages until it answers or
// kStopTimeout has passed. The answer's handler calls this method again; by then m_bRunActive is
// false, and m_bInStop keeps any other nested call from sending a second stop. The lines stay
// locked until the next timer tick.
void CProfileRunner::StopProfile()
{
    if (!m_pChannel)
        return;
    StopStartedModule();
    if (m_bRunActive && !m_bInStop && !EndIfRoutineStopped())
    {
        m_bInStop = true;
        m_pChannel->Send(routine_msg::StopRun);
        IRunClock& clock = *m_services.clock;
        const double deadline = clock.Now() + kStopTimeout;
        while (m_bRunActive && clock.Now() < deadline)
        {
            ProcessRoutineMessages();
            if (m_bRunActive)
                clock.Sleep(0.01);
        }
        m_bInStop = false;
        if (m_bRunActive)
        {
            // The pane is free to run again.
            ++m_nStopsUnanswered;
            m_bRunActive = m_bRunning = false;
            KivexMessageBox("Error stopping profile", MB_OK);
        }
    }
    ResetRunRange();
    if (m_services.hideBlankScreen)
        m_services.hideBlankScreen();
    m_host.DisplayChanged();
    m_host.TitleChanged();
}

bool CProfileRunner::EndIfRoutineStopped()
{
    if ((!m_bRunActive && !m_bRunning) || !m_pChannel || !m_pChannel->IsRoutineStopped())
        return false;
    // Clearing the flags before the message means that the user is told once per run, as later
    // calls return false.
    m_bRunActive = m_bRunning = false;
    TellRoutineStopped();
    return true;
}

void CProfileRunner::TellRoutineStopped()
{
    // Not waited for: the end is found while draining, which a close or a stop may be doing.
    KivexMessageBoxNoWait("The DAP board's control routine stopped: the profile run ended. Restart the board to run "
                          "profiles again.",
                          MB_OK);
}

void CProfileRunner::ResetRunRange()
{
    m_nRunFirst = 0;
    // An empty profile gives the range 0 to 0 instead of an end of -1.
    m_nRunLast = std::max(m_editor.GetProfile().GetSize() - 1, 0);
}

void CProfileRunner::OnStopButton()
{
    StopProfile();
    // Taken after StopProfile has returned, since that may wait for the routine; the guard time in
    // IsJustStopped counts from here.
    m_dStopped = m_services.clock->Now();
    m_host.DisplayChanged();
    m_host.TitleChanged();
}

bool CProfileRunner::IsJustStopped() const
{
    return m_dStopped >= 0.0 && m_services.clock->Now() - m_dStopped < kStopClickGuard;
}

void CProfileRunner::OnIdleButton()
{
    if (m_look != IdleButtonLook::Continue)
        StartIdle(true);
    else if (m_nSynchIdleLine < 0)
        StopIdle(true);
    else if (m_services.fireProfileSynch)
        m_services.fireProfileSynch();
    m_host.TitleChanged();
}

void CProfileRunner::OnMessageBoxClosed()
{
    // Closings caused by StopStartedModule are counted off first, so that only a box the subject
    // closed can move the run on. Of those, only a box with duration 0 does so.
    if (m_nOwnBoxClosings > 0)
    {
        --m_nOwnBoxClosings;
        return;
    }
    const CModuleBase* module = CurrentModule();
    if (m_bRunning && module && module->GetModuleType() == ModuleType::MessageBox && module->GetDuration() == 0.0)
        GoNextModule(true, 0.0);
}

void CProfileRunner::GoNextModule(bool send, double value)
{
    if (!send || !m_pChannel)
        return;
    MessageHeader header = MessageHeader::Make(routine_msg::NextModule);
    header.SetDouble(16, value);
    m_pChannel->SendHeader(header);
}

// Only sends the request; the button's look changes when the routine reports PauseBegan.
void CProfileRunner::StartIdle(bool send)
{
    if (send && m_pChannel)
        m_pChannel->Send(routine_msg::Pause);
}

void CProfileRunner::StopIdle(bool send)
{
    if (send && m_pChannel)
        m_pChannel->Send(routine_msg::Resume);
}

void CProfileRunner::SendTriggerSetting(int line, int actionCode)
{
    if (!m_pChannel)
        return;
    MessageHeader header = MessageHeader::Make(routine_msg::TriggerAction);
    header.SetInt(16, line);
    header.SetInt(24, actionCode);
    m_pChannel->SendHeader(header);
}

// While a run is on, the selection follows the current module. The first tick with both run flags
// clear does the cleanup.
void CProfileRunner::OnTimer()
{
    if (!m_bRunActive && !m_bRunning && m_bTimer)
        ReturnToIdle();
    else if (m_bRunning || m_bRunActive)
        m_editor.SelectLines(m_editor.GetCurrentModule(), m_editor.GetCurrentModule());
    m_host.DisplayChanged();
}

void CProfileRunner::ReturnToIdle()
{
    m_bTimer = false;
    // The lock has to go first, or DeleteLines would refuse to remove the idle line.
    m_editor.LockLines(false);
    m_host.SetRunTimer(false);
    if (m_nSynchIdleLine >= 0)
    {
        const int line = std::exchange(m_nSynchIdleLine, -1);
        m_editor.SelectLines(line, line);
        m_editor.DeleteLines(line, line);
    }
    // The saved lines were numbered before the idle line went in, so they fit again only once it
    // has been removed.
    m_editor.SelectLines(m_nSavedFirst, m_nSavedLast);
    m_look = IdleButtonLook::Save;
}

// Null for an index outside the profile, such as the -1 that SelectLines sets in an empty one.
CModuleBase* CProfileRunner::CurrentModule() const
{
    const int index = m_editor.GetCurrentModule();
    const CV6Profile& profile = m_editor.GetProfile();
    return index >= 0 && index < profile.GetSize() ? profile.GetAt(index) : nullptr;
}

double CProfileRunner::GetCurrentSegmentDuration() const
{
    const int index = m_editor.GetCurrentModule();
    const CV6Profile& profile = m_editor.GetProfile();
    return index >= 0 && index < profile.GetSize() ? profile.GetSegmentDuration(index) : 0.0;
}

int CProfileRunner::GetCurrentSegmentStart() const
{
    const int index = m_editor.GetCurrentModule();
    if (index < 0 || index >= m_editor.GetProfile().GetSize())
        return 0;
    return m_editor.GetProfile().GetSegmentStart(index);
}

void CProfileRunner::ResetThreshTrackShortcut(bool reset)
{
    if (reset && m_pThreshShortcut)
        m_pThreshShortcut->ClearCurrentElement();
}

void CProfileRunner::GetModuleTimes(int& remaining, int& elapsed, int& paused) const
{
    // All three stay at -1 unless a module is running. Otherwise adding 0.5 before the cut rounds
    // to whole numbers: 12.4 gives 12 and 12.6 gives 13.
    remaining = elapsed = paused = -1;
    const CModuleBase* module = CurrentModule();
    if (!m_bRunning || !module)
        return;
    const double now = KivexApp().GetExperimentTime();
    remaining = static_cast<int>(module->GetTimeRemaining(now) + 0.5);
    elapsed = static_cast<int>(module->GetTimeElapsed(now) + 0.5);
    paused = static_cast<int>(module->GetPausedTime(now) + 0.5);
}
