#include "stimulators/PulseTrainController.h"

#include "app_core/KivexApp.h"
#include "devices/MessagePair.h"
#include "platform/Text.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int kTextType = 3;

const char* const kSetCategories[] = {"Responses\\Individual",  "Responses\\Average", "Latency",
                                      "Stimulus Amplitude (%)", "Stimulus Amplitude", "Peak-to-Peak"};

CStorageShortcut* FixedShortcut(const PulseTrainEnvironment& env, const std::string& folder, const std::string& stream,
                                int type)
{
    return env.shortcuts ? env.shortcuts(folder, stream, type, env.toolKey + stream) : nullptr;
}

PulseTrainEnvironment WithDefaults(PulseTrainEnvironment env)
{
    if (!env.experimentTime)
        env.experimentTime = [] { return KivexApp().GetExperimentTime(); };
    if (!env.absoluteTime)
        env.absoluteTime = [] { return KivexApp().GetAbsoluteTime(); };
    if (!env.waitStep)
        env.waitStep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    if (!env.countEvents)
        env.countEvents = CountEventsInLiveData;
    return env;
}
} // namespace

int CountEventsInLiveData(const std::string& path, double from)
{
    CV7RunData* live = CV7RunData::GetLive();
    if (!live || path.empty())
        return -1;
    // Storing threads add nodes and elements meanwhile: the search and the count are one short read under the
    // store's lock.
    const CStoreLock lock = live->GetStore().Lock(__LINE__, "PulseTrainController");
    if (!lock.owns_lock())
        return -1;
    auto* substream = dynamic_cast<CV7Substream*>(live->GetRootFolder().FindNode(path));
    return substream ? substream->CountFrom(from) : -1;
}

CPulseTrainController::CPulseTrainController(PulseTrainEnvironment environment, IPulseTrainView& view)
    : m_env(WithDefaults(std::move(environment))), m_view(view),
      m_pAllResponses(FixedShortcut(m_env, m_env.toolName + "\\Responses", "All Responses", kWaveformKind)),
      m_pContinuous(FixedShortcut(m_env, m_env.toolName + "\\", "Continuous Recording", kWaveformKind)),
      m_pPulses(FixedShortcut(m_env, m_env.toolName + "\\", "Pulses", kTextType)),
      m_pStimDefStarts(FixedShortcut(m_env, m_env.toolName + "\\", "Stim Def Starts", kTextType)),
      m_recorder(CResponseRecorder::Hooks{[this](int d) { return GetStreamSet(ResultSet::Individual).GetShortcut(d); },
                                          [this](int d, std::unique_ptr<CWaveformElement> copy, double start) {
                                              OnResponse(d, std::move(copy), start);
                                          }},
                 m_pAllResponses, m_pContinuous)
{
    for (int k = 0; k < static_cast<int>(ResultSet::Count); ++k)
        m_sets[k] =
            std::make_unique<CDefinitionStreamSet>(kSetCategories[k], m_env.toolName, m_env.toolKey, m_env.shortcuts);
    for (int i = 0; i < CStimDef::kCount; ++i)
        m_StimDefs[i].Reset(i);
}

CPulseTrainController::~CPulseTrainController() = default;

void CPulseTrainController::SetChannels(CRoutineCommChannel* control, CRoutineCommChannel* analogInput)
{
    m_pCtrlChannel = control;
    m_pAninChannel = analogInput;
}

double CPulseTrainController::Now() const { return m_env.experimentTime(); }

double CPulseTrainController::GetLeadInMs() const { return std::max(std::fabs(m_settings.sweepStartMs), 50.0); }

void CPulseTrainController::SendToControl(std::uint16_t type)
{
    if (m_pCtrlChannel)
        m_pCtrlChannel->Send(type);
}

void CPulseTrainController::StoreText(CStorageShortcut* shortcut, const std::string& text, double time)
{
    if (shortcut)
        shortcut->AddElement(std::make_unique<CTextElement>(time, text), 1);
}

void CPulseTrainController::SendBlocks(const std::vector<CTrialBlock>& blocks)
{
    if (!m_pCtrlChannel)
        return;
    for (const CTrialBlock& block : blocks)
        for (const TRIAL_TAG& record : block.records)
        {
            MessageHeader header = MessageHeader::Make(routine_msg::TrialRecord);
            header.length = static_cast<std::uint16_t>(kTrialTagSize);
            header.SetInt(16, block.repeat ? 1 : 0);
            header.SetInt(24, block.replace ? 1 : 0);
            m_pCtrlChannel->SendHeader(header, &record);
        }
}

bool CPulseTrainController::QueueDefinition(int i, bool replace)
{
    if (i < 0 || i >= CStimDef::kCount)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    // Every value that shapes the output is checked before a block is built from it: a definition changed
    // outside the dialog (a file, the settings, a test) never reaches the routine with a value nobody could set.
    for (const int d : {m_nCurrentDef, i})
    {
        const std::string problem =
            d < 0 ? std::string() : CheckDefinition(m_StimDefs[d], d, m_settings.minVolts, m_settings.maxVolts, true);
        if (problem.empty())
            continue;
        m_view.ShowStatusMessage(platform::FormatC("Stim Def %d was not started: ", i + 1) + problem + ".");
        if (IsRunning())
            StopRun();
        return false;
    }
    QueueRequest request;
    request.definition = i;
    request.replace = replace;
    request.current = m_nCurrentDef;
    request.leadInMs = GetLeadInMs();
    request.repeat = m_settings.progression;
    request.niBox = m_settings.niBox;
    SendBlocks(BuildQueuedBlocks(m_StimDefs, request));
    return true;
}

void CPulseTrainController::RequestDefinition(int i)
{
    if (i < 0 || i >= CStimDef::kCount)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (i == m_nCurrentDef)
        return;
    if (m_pCtrlChannel && m_pCtrlChannel->IsRoutineStopped())
    {
        m_view.OnRoutineStopped();
        return;
    }
    if (!QueueDefinition(i, true))
        return;
    StoreText(m_pStimDefStarts, platform::FormatC("Stim Def %d Requested", i + 1), Now());
    m_nNextDef = i;
    if (IsRunning())
        SendToControl(routine_msg::DontRepeatBlock);
    else
    {
        for (auto& set : m_sets)
            set->EndElements();
        for (CStimDefResult& r : m_Results)
            r.m_bMeasured = 0;
        SendToControl(routine_msg::StartRun);
        // The routine may stimulate from now on, so from now on a stop must reach it.
        m_bRunStarted = m_pCtrlChannel != nullptr;
    }
    m_view.OnRunStateChanged();
}

void CPulseTrainController::RequeueCurrentDefinition()
{
    if (m_nCurrentDef >= 0 && QueueDefinition(m_nCurrentDef, true))
        SendToControl(routine_msg::DontRepeatBlock);
}

void CPulseTrainController::StopRun()
{
    if (!m_pCtrlChannel || !IsRunning())
        return;
    m_view.OnRunStateChanged();
    if (EndIfRoutineStopped())
        return;
    SendToControl(routine_msg::StopRun);
    const double deadline = m_env.absoluteTime() + kStopTimeout;
    while (true)
    {
        ProcessDeviceMessages();
        if (!IsRunning())
            return;
        if (m_env.absoluteTime() > deadline)
            break;
        m_env.waitStep();
    }
    // The window is free to start again.
    ++m_nStopsUnanswered;
    OnRunStopped(-1.0);
    m_view.OnStopTimedOut();
}

bool CPulseTrainController::EndIfRoutineStopped()
{
    if (!IsRunning() || !m_pCtrlChannel || !m_pCtrlChannel->IsRoutineStopped())
        return false;
    // Its end will never be reported: the blocks the window has are all it gets.
    OnRunStopped(-1.0);
    m_view.OnRoutineStopped();
    return true;
}

int CPulseTrainController::GetUpcomingDefinition() const
{
    if (m_nCurrentDef < 0 || !m_settings.progression)
        return -1;
    return m_nNextDef >= 0 ? m_nNextDef : m_StimDefs[m_nCurrentDef].NextStimDef;
}

std::string CPulseTrainController::GetProgressText() const
{
    if (m_nCurrentDef < 0)
        return {};
    return platform::FormatC("%d / %d    %d seconds remaining", m_nRepetition, m_StimDefs[m_nCurrentDef].Repetitions,
                             static_cast<int>(m_dCycleEnd - Now() + 0.5));
}

bool CPulseTrainController::Admit(CRoutineCommChannel& channel, CMessagePair& message)
{
    const std::uint16_t type = message.GetType();
    if (type != routine_msg::OpenConfirmed && type != routine_msg::CloseConfirmed)
        return channel.IsInUse();
    // Every confirmation is counted, also a late one that reaches a channel in use.
    const bool opening = channel.IsOpening();
    channel.TakeHostConfirmation(message.Header());
    if (opening && channel.IsInUse())
        channel.ClearIncoming();
    return false;
}

int CPulseTrainController::ProcessDeviceMessages()
{
    int count = 0;
    double lastTime = -1.0;
    if (m_pAninChannel)
        while (std::unique_ptr<CMessagePair> message = m_pAninChannel->GetMessage())
        {
            lastTime = message->Header().time;
            if (!Admit(*m_pAninChannel, *message))
                continue;
            ++count;
            HandleAnalogMessage(*message);
        }
    if (m_pCtrlChannel)
        while (std::unique_ptr<CMessagePair> message = m_pCtrlChannel->GetMessage())
        {
            lastTime = message->Header().time;
            if (!Admit(*m_pCtrlChannel, *message))
                continue;
            ++count;
            HandleControlMessage(*message);
        }
    EvaluateIfDue(lastTime);
    EndIfRoutineStopped();
    return count;
}

void CPulseTrainController::HandleAnalogMessage(CMessagePair& message)
{
    if (message.GetType() != routine_msg::DataBlock)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    const MessageHeader& h = message.Header();
    const int n = message.GetLength() / 4;
    std::vector<float> samples(static_cast<std::size_t>(n));
    if (n > 0)
        std::memcpy(samples.data(), message.GetPayload(), static_cast<std::size_t>(n) * 4);
    m_recorder.SetSweep(std::floor(m_settings.sweepStartMs + 0.5) / 1000.0,
                        std::floor(m_settings.sweepEndMs + 0.5) / 1000.0);
    m_recorder.SetContinuousWanted(m_settings.storeContinuous);
    m_recorder.OnDataBlock(h.time, h.GetDouble(16), h.GetInt(24) != 0, samples.data(), n);
}

void CPulseTrainController::HandleControlMessage(CMessagePair& message)
{
    switch (message.GetType())
    {
    case routine_msg::ModuleStarted: OnBlockStarted(message); return;
    case routine_msg::RunStopped:
        if (m_nStopsUnanswered > 0)
            --m_nStopsUnanswered;
        else
            OnRunStopped(message.Header().time);
        return;
    case routine_msg::ModuleError:
    {
        const std::string text(reinterpret_cast<const char*>(message.GetPayload()),
                               static_cast<std::size_t>(message.GetLength()));
        m_view.ShowStatusMessage("Module Error: " + text);
        StopRun();
        return;
    }
    case routine_msg::CommCheck:
        if (m_pCtrlChannel)
            m_pCtrlChannel->SendHeader(message.Header(), message.GetLength() > 0 ? message.GetPayload() : nullptr);
        return;
    default: KVX_INTERNAL_ERROR();
    }
}

void CPulseTrainController::OnBlockStarted(const CMessagePair& message)
{
    const MessageHeader& h = message.Header();
    const double time = h.time;
    const int b = h.GetInt(16);
    if (b >= 0)
        OnBlockIndex(b, time, h.GetInt(48) != 0);
    if (m_nCurrentDef < 0)
        return;
    const int kind = h.GetInt(40);
    if (kind == kMainPulseKind)
    {
        m_view.PlayClick();
        m_recorder.AddPendingPulse(m_nCurrentDef, time);
        StoreText(m_pPulses, "Main Pulse", time);
        m_dMainPulseTime = time;
    }
    else if (kind == kConditioningPulseKind)
    {
        m_view.PlayClick();
        StoreText(m_pPulses, "Conditioning Pulse", time);
    }
}

void CPulseTrainController::OnBlockIndex(int b, double time, bool repeating)
{
    const bool transition = b >= kTransitionBlockOffset;
    if (transition)
        b -= kTransitionBlockOffset;
    if (b >= CStimDef::kCount || (transition && m_nCurrentDef < 0))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A block whose evaluation fell due in the same drain as the next start is evaluated first, so that no
    // block goes unmeasured.
    EvaluateIfDue(time);
    if (!transition && b != m_nCurrentDef)
    {
        m_nCurrentDef = b;
        m_nRepetition = 0;
        StoreText(m_pStimDefStarts, "Starting " + DescribeDefinition(m_StimDefs[b], b), time);
    }
    const CStimDef& cur = m_StimDefs[m_nCurrentDef];
    // A definition that is its own next starts its repetitions again once they are done.
    if (!transition && m_nRepetition >= cur.Repetitions)
        m_nRepetition = 0;
    m_Results[m_nCurrentDef].m_dBlockStart = time;
    m_nEvaluatedDef = m_nCurrentDef;
    m_dEvaluateTime = time + 0.75 * cur.TotDur;
    // The block's time comes from the routine's clock, which need not be ours: the countdown runs on ours,
    // from when the start reached us.
    m_dCycleEnd = Now() + cur.TotDur;
    ++m_nRepetition;
    if (transition)
    {
        // The requested block already waits behind the transition: queueing the current definition again
        // would give a stimulus nobody asked for.
        m_view.OnRunStateChanged();
        return;
    }
    int next = -1;
    if (m_settings.progression)
        next = m_nRepetition < cur.Repetitions ? m_nCurrentDef : cur.NextStimDef;
    if (next >= CStimDef::kCount)
        next = -1;
    m_nNextDef = next;
    m_view.OnRunStateChanged();
    if (next < 0)
        SendToControl(routine_msg::DontRepeatBlock);
    else if (!repeating || next != m_nCurrentDef)
    {
        QueueDefinition(next, false);
        SendToControl(routine_msg::DontRepeatBlock);
    }
}

void CPulseTrainController::OnRunStopped(double time)
{
    // A drain takes the input's blocks before the control routine's messages: a window held up during the last
    // block learns of its pulses together with the end of the run, when their samples came already. Their
    // responses are cut and the block is evaluated as a window that kept up would have done; no block follows,
    // so there is no next definition to track.
    // The samples of the last pulses may also come after the end: the input routine sends a tenth of a second or
    // more at a time, and a busy computer delays them further. Those pulses stay pending, their responses are cut
    // as the samples come, and the block is evaluated once they are in.
    m_nNextDef = -1;
    m_recorder.CutResponses();
    // Without an input no samples will come: the pulses' responses are given up.
    if (!m_pAninChannel)
        m_recorder.Reset();
    m_bRunStarted = false;
    m_nCurrentDef = -1;
    m_dMainPulseTime = -1.0;
    EvaluateIfDue(time);
    if (m_recorder.GetPendingPulses().empty())
    {
        m_nEvaluatedDef = -1;
        m_dEvaluateTime = -1.0;
    }
    m_view.OnRunStateChanged();
}

void CPulseTrainController::OnResponse(int d, std::unique_ptr<CWaveformElement> copy, double storedStart)
{
    if (d < 0 || d >= CStimDef::kCount)
        return;
    CSpikeHistory& history = m_Histories[d];
    history.Add(std::move(copy));
    ++m_Results[d].m_nResponses;
    if (history.GetLength() > 1 && history.GetCount() > 0)
    {
        const CAverageWaveform& avg = history.GetAverage();
        auto average = std::make_unique<CWaveformElement>();
        average->SetTimebase(storedStart, avg.GetFixedPeriod(), -1.0, 0.0, -1);
        average->AppendSamples(avg.GetSamples(), avg.GetCount(), false);
        if (CStorageShortcut* shortcut = GetStreamSet(ResultSet::Average).GetShortcut(d))
        {
            shortcut->ClearCurrentElement();
            shortcut->AddElement(std::move(average), 1);
        }
    }
    if (m_StimDefs[d].GetTrackingMode() != 2)
        m_dEvaluateTime = 0.0;
    m_view.OnResponseAdded(d);
}

void CPulseTrainController::EvaluateIfDue(double time)
{
    // After the run's end the last block is evaluated once, when the responses it still waits for are in.
    if (!IsRunning() && !m_recorder.GetPendingPulses().empty())
        return;
    if (m_nEvaluatedDef >= 0 && m_dEvaluateTime >= 0.0 && m_dEvaluateTime <= time)
        EvaluateResponse();
}

void CPulseTrainController::EvaluateResponse()
{
    const int c = m_nEvaluatedDef;
    m_dEvaluateTime = -1.0;
    MeasureOptions options;
    options.measure = IsMeasuring();
    options.manualZero = m_settings.manualZero;
    options.sweepStartMs = std::floor(m_settings.sweepStartMs + 0.5);
    options.latencyPercent = m_settings.latencyPercent;
    const CSpikeHistory& history = m_Histories[c];
    MeasureResponse(history.GetAverage(), history.GetCount(), m_StimDefs[c], options, m_Results[c]);
    StoreMeasurements(c);
    m_view.OnEvaluated(c);
    const int n = m_nNextDef;
    if (n >= 0 && TrackThreshold(n) && QueueDefinition(n, true))
        SendToControl(routine_msg::DontRepeatBlock);
}

void CPulseTrainController::StoreMeasurements(int i)
{
    const CStimDefResult& r = m_Results[i];
    if (!r.m_bMeasured)
        return;
    const double t = r.m_dBlockStart;
    const double amp = m_StimDefs[i].MPAmp;
    GetStreamSet(ResultSet::Amplitude).StoreValue(i, amp, t);
    double percent = 0.0;
    // An empty output range has no percentage: nothing is stored rather than a division by zero.
    if (AmplitudePercent(amp, m_settings.minVolts, m_settings.maxVolts, percent))
        GetStreamSet(ResultSet::AmplitudePercent).StoreValue(i, percent, t);
    if (IsMeasuring())
    {
        GetStreamSet(ResultSet::Latency).StoreValue(i, r.m_dLatency, t);
        GetStreamSet(ResultSet::PeakToPeak).StoreValue(i, r.m_dPeakToPeak, t);
    }
}

bool CPulseTrainController::IsTrackingAnyResponse() const
{
    return std::any_of(m_StimDefs.begin(), m_StimDefs.end(),
                       [](const CStimDef& d) { return d.GetTrackingMode() == 1; });
}

std::optional<double> CPulseTrainController::ClampAmplitude(const CStimDef& def, double magnitude, int sign) const
{
    const double low = std::min(m_settings.minVolts, m_settings.maxVolts);
    const double high = std::max(m_settings.minVolts, m_settings.maxVolts);
    // The output range on the polarity's side of zero, as magnitudes.
    const double nearest = std::max(0.0, sign > 0 ? low : -high);
    const double farthest = std::min(sign > 0 ? high : -low, std::fabs(def.TTMaxStim));
    if (!std::isfinite(magnitude) || !std::isfinite(nearest) || !std::isfinite(farthest) || nearest > farthest)
        return std::nullopt;
    return sign * std::clamp(magnitude, nearest, farthest);
}

bool CPulseTrainController::TrackResponse(int i, CStimDefResult& r)
{
    const int s = m_StimDefs[i].TTStimDefSource;
    // Only a response that no step has used yet may move the amplitude: an old average measured again after the
    // input stopped would otherwise push it every block.
    if (s < 0 || s >= CStimDef::kCount || !r.m_bMeasured || !m_Results[s].m_bMeasured ||
        r.m_nResponses <= r.m_nResponsesAtStep)
        return false;
    r.m_nResponsesAtStep = r.m_nResponses;
    r.m_dTarget = m_Results[s].m_dPeakToPeak * m_StimDefs[i].TTPercent * 0.01;
    r.m_dError = r.m_dPeakToPeak - r.m_dTarget;
    r.m_dStep = -r.m_dError * m_settings.propTerm;
    return true;
}

bool CPulseTrainController::TrackEvents(int i, CStimDefResult& r)
{
    const CStimDef& def = m_StimDefs[i];
    // No stream, or no main pulse since the last step: nothing to judge the stimulus by, so no step.
    if (def.TTEventSource.empty() || m_dMainPulseTime <= 0.0 || m_dMainPulseTime == r.m_dPulseAtStep)
        return false;
    const int n = m_env.countEvents(def.TTEventSource, m_dMainPulseTime);
    if (n < 0)
        return false;
    r.m_dPulseAtStep = m_dMainPulseTime;
    r.m_dStep = r.m_dError = n > 0 ? -def.TTStimDelta : def.TTStimDelta;
    return true;
}

bool CPulseTrainController::TrackThreshold(int i)
{
    CStimDefResult& r = m_Results[i];
    CStimDef& def = m_StimDefs[i];
    r.m_dError = 0.0;
    r.m_dStep = 0.0;
    const int mode = def.GetTrackingMode();
    if (mode == 1)
        TrackResponse(i, r);
    else if (mode == 2)
        TrackEvents(i, r);
    if (r.m_dStep != 0.0)
    {
        if (def.MPAmp != 0.0)
            r.m_nTrackSign = def.MPAmp < 0.0 ? -1 : 1;
        const std::optional<double> a = ClampAmplitude(def, std::fabs(def.MPAmp) + r.m_dStep, r.m_nTrackSign);
        if (a && std::fabs(*a - def.MPAmp) >= 0.01)
        {
            r.m_strHistory.insert(0, 1, std::fabs(*a) > std::fabs(def.MPAmp) ? '+' : '-');
            def.MPAmp = *a;
            m_view.OnAmplitudeChanged(i);
            return true;
        }
        r.m_dStep = 0.0;
    }
    r.m_strHistory.insert(0, 1, '=');
    return false;
}

void CPulseTrainController::SetHistoryLength(int length)
{
    for (CSpikeHistory& history : m_Histories)
        history.SetLength(length);
}

void CPulseTrainController::RenameDefinitionStreams()
{
    for (auto& set : m_sets)
        for (int i = 0; i < CStimDef::kCount; ++i)
            set->SetLabel(i, m_StimDefs[i].Label);
}

std::string CPulseTrainController::GetHistoryReport(int i) const
{
    return FormatHistoryReport(i, m_StimDefs, m_Results, m_settings.minVolts, m_settings.maxVolts, m_settings.propTerm);
}
