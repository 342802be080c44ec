#include "devices/StimulatorCtrl.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace
{
constexpr double kNever = std::numeric_limits<double>::max();
const char* const kRefusedText = "Profile stopped. A stimulus value was not a finite number: the output was set to "
                                 "stimoff.";

bool IsOutputModule(std::int16_t type)
{
    switch (static_cast<ModuleType>(type))
    {
    case ModuleType::Plateau:
    case ModuleType::Dramp:
    case ModuleType::SRamp:
    case ModuleType::Sine: return true;
    default: return false;
    }
}

std::uint16_t LineMask(double line)
{
    const int n = static_cast<int>(line);
    return n >= 0 && n < 16 ? static_cast<std::uint16_t>(1u << n) : 0;
}

bool Is(const TRIAL_TAG* record, ModuleType type)
{
    return record && record->moduleType == static_cast<std::int16_t>(type);
}
} // namespace

CStimulatorCtrl::CStimulatorCtrl(CKivexHostDevice& device, CRoutineCommChannel& channel, const double* inputValues,
                                 int inputCount, RoutineServices services)
    : m_device(device), m_channel(channel), m_pInputValues(inputValues), m_nInputCount(inputCount),
      m_services(std::move(services))
{
}

CStimulatorCtrl::~CStimulatorCtrl() = default;

// ---- Messages ----------------------------------------------------------------------------------------------

void CStimulatorCtrl::HandleMessages()
{
    MessageHeader header;
    while (m_channel.RoutineReceive(header, m_receive, static_cast<int>(sizeof m_receive)))
        HandleMessage(header);
}

void CStimulatorCtrl::HandleMessage(const MessageHeader& header)
{
    namespace msg = routine_msg;
    switch (header.type)
    {
    case msg::StimConfig: TakeConfiguration(header); break;
    case msg::TrialRecord: StoreTrialRecord(header); break;
    case msg::StartRun:
        if (IsRunning())
            ShowStatus("Error: Unable to start a run while another one is in progress");
        else if (m_slots[0].records.empty())
            ShowStatus("Error: No trials have been loaded to run.");
        else
            m_bStartRequested = true;
        break;
    case msg::NextModule:
    case msg::DontRepeatBlock:
        if (!IsRunning())
            ShowStatus("Error: Cannot go to the next module when a run is not in progress.");
        else if (header.type == msg::NextModule)
            m_bNextRequested = true;
        else
            m_bSkipBlock = true;
        break;
    case msg::Pause: this->Pause(0); break;
    case msg::Resume:
        if (Is(CurrentRecord(), ModuleType::Idle))
            Advance();
        else
            this->Resume();
        break;
    case msg::SuspendAcquisition: break;
    case msg::TriggerAction:
        m_actionMask = LineMask(header.GetInt(16));
        m_nActionCode = header.GetInt(24);
        m_firedMask = 0;
        m_listenedMask = m_actionMask | m_pauseMask | m_threshMask;
        break;
    case msg::StopRun:
    case msg::StopRunAlt: StopRun(EndCause::Lost); break;
    case msg::StimulusOff:
        if (IsRunning())
            m_bStimOffRequested = true;
        break;
    case msg::OpenClose:
    {
        MessageHeader reply = header;
        reply.type = header.GetInt(16) != 0 ? msg::OpenConfirmed : msg::CloseConfirmed;
        reply.length = 0;
        m_channel.RoutineSend(reply, nullptr, true);
        m_dNextControlTime = 0.0;
        // A channel closed mid-run leaves no one in charge of the output.
        if (header.GetInt(16) == 0 && IsRunning())
            StopRun(EndCause::Lost);
        break;
    }
    case msg::SoftTrigger: TakeSoftTrigger(header.GetInt(16), header.time); break;
    case msg::WindowConnected:
        // A window that goes away mid-run leaves no one in charge of the output.
        if (header.GetInt(16) == 0 && IsRunning())
            StopRun(EndCause::Lost);
        m_bConnected = header.GetInt(16) != 0;
        m_bConfigLoaded = false;
        m_nCommState = 1;
        break;
    case msg::CommCheck: m_nCommState = 3; break;
    default: ShowStatus("Error: Invalid message received by CStimulatorCtrl"); break;
    }
}

void CStimulatorCtrl::TakeConfiguration(const MessageHeader& header)
{
    if (header.length < kStimConfigTagSize)
    {
        ShowStatus("Error: Invalid stimulator configuration: the record is too short");
        m_bConfigLoaded = false;
        return;
    }
    STIM_CONFIG_TAG config;
    std::memcpy(&config, m_receive, sizeof config);
    // The routine divides by the rates and compares with the limits: an unsound record configures nothing.
    if (const std::string field = CheckStimConfig(config); !field.empty())
    {
        ShowStatus("Error: Invalid stimulator configuration: " + field);
        m_bConfigLoaded = false;
        return;
    }
    m_config = config;
    m_config.active = 1;
    m_pos.currentValue = m_config.autoStimoff ? m_config.stimoff : 0.0;
    m_dNextControlTime = 0.0;
    m_dOutputBase = 0.0;
    m_firedMask = m_listenedMask = m_actionMask = m_pauseMask = m_threshMask = 0;
    m_nActionCode = 0;
    m_dPidOutput = 0.0;
    m_dPidMaxSince = -1.0;
    m_dLargestInput = EvaluateCubic(m_config.inputPoly, 9.9);
    // Buffered output plays on the device's own 10 kHz clock (two values per sample on the NI box).
    m_nBufferCapacity = static_cast<std::size_t>(kBufferSeconds * kBufferedRate + 0.5);
    if (m_config.hostDeviceType == 2)
        m_nBufferCapacity *= 2;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    if (m_config.bufferedOut && HasBufferedOutput())
        m_buffer.resize(m_nBufferCapacity);
    m_bConfigLoaded = true;
    m_lastValid = m_config;
    m_bHaveLastValid = true;
}

void CStimulatorCtrl::StoreTrialRecord(const MessageHeader& header)
{
    if (header.length != kTrialTagSize)
    {
        ShowStatus("Error: Invalid message received by CStimulatorCtrl");
        return;
    }
    TRIAL_TAG record;
    std::memcpy(&record, m_receive, sizeof record);
    m_bSkipBlock = false;
    if (record.firstRecord)
    {
        if (!IsRunning())
        {
            for (Slot& slot : m_slots)
                slot.Empty();
            m_nWriteSlot = 0;
        }
        else if (header.GetInt(24) != 0)
        {
            for (int i = 0; i < kSlotCount; ++i)
                if (i != m_pos.slot)
                    m_slots[i].Empty();
            m_nWriteSlot = (m_pos.slot + 1) % kSlotCount;
        }
        else
        {
            const int next = (m_nWriteSlot + 1) % kSlotCount;
            // Ten blocks ahead the ring would overwrite the block being played.
            if (next == m_pos.slot)
            {
                ShowStatus("Error: Trial block refused: it would replace the block being played");
                m_bRefusingBlock = true;
                return;
            }
            m_nWriteSlot = next;
        }
        m_bRefusingBlock = false;
        m_slots[m_nWriteSlot].Empty();
        m_slots[m_nWriteSlot].repeat = header.GetInt(16) != 0;
    }
    else if (m_bRefusingBlock)
        return;
    std::vector<TRIAL_TAG>& records = m_slots[m_nWriteSlot].records;
    if (records.size() == records.capacity())
        records.reserve(std::max<std::size_t>(10, records.capacity() * 2));
    records.push_back(record);
}

void CStimulatorCtrl::TakeSoftTrigger(int line, double time)
{
    if (!IsActive() || line < 0 || line > 15)
        return;
    const auto bit = static_cast<std::uint16_t>(1u << line);
    if (m_listenedMask & bit)
    {
        m_firedMask |= bit;
        m_dLastFiring = time;
    }
}

// ---- Stepping ----------------------------------------------------------------------------------------------

void CStimulatorCtrl::Step()
{
    HandleMessages();
    const double now = m_services.Now();
    FireDueTriggerOuts(now);
    if (!IsActive())
        return;
    CheckCommunication(now);
    CheckSafety(now);
    if (m_bStartRequested)
    {
        m_bStartRequested = false;
        Advance();
        m_dNextControlTime = 0.0;
    }
    else if (IsRunning())
    {
        if (m_bNextRequested)
        {
            m_bNextRequested = false;
            for (TRIAL_TAG& record : m_slots[m_pos.slot].records)
                record.generated = 0;
            Advance();
            m_dNextControlTime = 0.0;
        }
        else if (m_bPaused)
            m_dPauseDuration = now - m_dPauseStart;
        else
        {
            m_pos.elapsed = now - m_pos.moduleStart;
            if (IsModuleDone(now))
            {
                Advance();
                m_dNextControlTime = 0.0;
            }
        }
    }
    // A firing acts before the output is written: a Shutdown or a pause reaches it in this step.
    HandleFiredTriggers();
    ControlStep(m_services.Now());
}

double CStimulatorCtrl::GetNextDueTime() const
{
    double due = m_triggerOuts.empty() ? kNever : m_triggerOuts.front().first;
    if (!IsActive())
        return due;
    if (m_config.errorTolerance > 0.0 && (m_nCommState == 2 || m_nCommState == 3))
        due = std::min(due, m_dCommDeadline);
    else if (m_config.errorTolerance > 0.0 && m_nCommState == 1)
        return 0.0;
    if (m_bStartRequested || m_bNextRequested)
        return 0.0;
    if (!IsRunning())
        return due;
    if (!m_bPaused && m_pos.moduleEnd >= 0.0)
        due = std::min(due, m_pos.moduleEnd);
    if (m_config.analogOutput >= 0)
        due = std::min(due, m_dNextControlTime);
    return due;
}

void CStimulatorCtrl::Shutdown()
{
    HandleMessages();
    if (IsRunning())
        StopRun(EndCause::Lost);
}

bool CStimulatorCtrl::IsModuleDone(double now) const
{
    return IsRunning() && !m_bPaused && m_pos.moduleStart >= 0.0 && now >= m_pos.moduleEnd;
}

void CStimulatorCtrl::CheckCommunication(double now)
{
    if (m_config.errorTolerance <= 0.0 || m_nCommState == 4)
        return;
    if (m_nCommState == 1)
    {
        m_dCommDeadline = now + m_config.errorTolerance;
        m_nCommState = 2;
        Send(routine_msg::CommCheck, now);
    }
    else if (m_nCommState == 2 && now > m_dCommDeadline)
    {
        ShowStatus("Communication check fault");
        m_nCommState = 4;
        // No one answers for the run any more: it must not go on driving the subject's stimulus.
        if (IsRunning())
            StopRun(EndCause::Lost);
    }
    else if (m_nCommState == 3 && now > m_dCommDeadline)
        m_nCommState = 1;
}

void CStimulatorCtrl::CheckSafety(double now)
{
    if (!IsRunning() || m_config.pidRefInput < 0)
        return;
    if (ReferenceInput() >= m_dLargestInput)
    {
        StopRun(EndCause::Lost);
        ShowStatus("Stimulator safety shutdown: Maximal measurable input value exceeded");
        return;
    }
    if (m_dPidOutput >= m_config.maxVolts)
    {
        if (m_dPidMaxSince < 0.0)
            m_dPidMaxSince = now;
        if (now - m_dPidMaxSince >= m_config.errorTolerance)
        {
            StopRun(EndCause::Lost);
            ShowStatus("Stimulator safety shutdown: The time limit for PID maximum output was reached");
        }
    }
    else
        m_dPidMaxSince = -1.0;
}

// ---- Run control -------------------------------------------------------------------------------------------

const TRIAL_TAG* CStimulatorCtrl::CurrentRecord() const
{
    if (!IsRunning())
        return nullptr;
    const auto& records = m_slots[m_pos.slot].records;
    return static_cast<std::size_t>(m_pos.record) < records.size() ? &records[m_pos.record] : nullptr;
}

TRIAL_TAG* CStimulatorCtrl::CurrentRecord()
{
    return const_cast<TRIAL_TAG*>(static_cast<const CStimulatorCtrl*>(this)->CurrentRecord());
}

bool CStimulatorCtrl::MoveToNextRecord()
{
    const Slot& slot = m_slots[m_pos.slot];
    if (static_cast<std::size_t>(m_pos.record + 1) < slot.records.size())
    {
        ++m_pos.record;
        return true;
    }
    if (!slot.repeat || m_bSkipBlock)
    {
        m_bSkipBlock = false;
        const int next = (m_pos.slot + 1) % kSlotCount;
        if (m_slots[next].records.empty())
            return false;
        m_pos.slot = next;
    }
    m_pos.record = 0;
    return true;
}

void CStimulatorCtrl::Advance()
{
    while (true)
    {
        const bool wasRunning = IsRunning();
        const int previousSlot = m_pos.slot;
        const double now = m_services.Now();
        if (wasRunning)
        {
            this->Resume();
            if (Is(CurrentRecord(), ModuleType::Contact) && m_nContactState != 2)
            {
                StopWithError("Profile stopped. Contact not found.");
                return;
            }
            if (!IsModuleDone(now))
                m_pos.moduleStart = m_pos.moduleEnd = -1.0;
            if (!MoveToNextRecord())
            {
                StopRun(EndCause::LastBlock);
                return;
            }
        }
        else
        {
            m_pos.slot = 0;
            m_pos.record = 0;
        }
        StartModule(wasRunning, previousSlot);
        const TRIAL_TAG& record = *CurrentRecord();
        switch (static_cast<ModuleType>(record.moduleType))
        {
        case ModuleType::TTL:
            ReportModuleStart(-1.0);
            m_device.SetDigitalLines(static_cast<std::uint16_t>(static_cast<int>(record.params[0])),
                                     static_cast<std::uint16_t>(static_cast<int>(record.params[1])));
            continue;
        case ModuleType::TriggerOut:
            ReportModuleStart(-1.0);
            RunTriggerOut();
            continue;
        case ModuleType::Idle: Pause(record.params[0] < 0 ? 0 : LineMask(record.params[0])); return;
        case ModuleType::ThreshTrack:
            m_threshMask = LineMask(record.params[0]);
            m_listenedMask = m_actionMask | m_threshMask;
            return;
        case ModuleType::Contact:
            if (m_config.pidRefInput < 0)
            {
                ShowStatus("Measuring contact requires a valid analog reference (use PID Reference)");
                m_fLowestForce = m_fHighestForce = 0.0f;
            }
            else
                m_fLowestForce = m_fHighestForce = static_cast<float>(ReferenceInput());
            m_nContactState = 0;
            m_dOutputBase = 0.0;
            Pause(0);
            return;
        case ModuleType::MessageBox:
            if (record.duration == 0.0)
                Pause(0);
            return;
        default: return;
        }
    }
}

void CStimulatorCtrl::StartModule(bool wasRunning, int previousSlot)
{
    if (!wasRunning)
    {
        m_pos.moduleEnd = -1.0;
        m_bHaveValue = false;
    }
    if (m_pos.record == 0)
    {
        m_bStimOffRequested = false;
        if (wasRunning && previousSlot != m_pos.slot)
            m_slots[previousSlot].Empty();
    }
    const TRIAL_TAG& record = *CurrentRecord();
    m_pos.moduleStart = m_pos.moduleEnd >= 0.0 ? m_pos.moduleEnd : m_services.Now();
    m_pos.moduleEnd = m_pos.moduleStart + record.duration;
    if (m_bHaveValue)
        m_pos.startValue = m_pos.currentValue;
    m_pos.elapsed = 0.0;
    m_dPauseStart = 0.0;
    m_dPauseDuration = 0.0;
    m_bStartReported = false;
}

void CStimulatorCtrl::ReportModuleStart(double startTime)
{
    if (m_bStartReported)
        return;
    const TRIAL_TAG& record = *CurrentRecord();
    if (startTime >= 0.0)
    {
        m_pos.moduleStart = startTime;
        m_pos.moduleEnd = startTime + record.duration;
    }
    MessageHeader header;
    header.SetInt(16, record.moduleIndex);
    header.SetInt(24, record.moduleType);
    header.SetInt(32, record.firstRecord);
    header.SetInt(40, record.channelTag);
    header.SetInt(48, m_slots[m_pos.slot].repeat ? 1 : 0);
    Send(routine_msg::ModuleStarted, m_pos.moduleStart, nullptr, 0, header);
    m_bStartReported = true;
}

void CStimulatorCtrl::Pause(std::uint16_t mask)
{
    if (!IsRunning() || m_bPaused)
        return;
    m_bPaused = true;
    m_dPauseDuration = 0.0;
    m_dPauseStart = m_services.Now();
    m_pauseMask = mask;
    m_listenedMask = m_pauseMask | m_actionMask;
    Send(routine_msg::PauseBegan, m_dPauseStart);
}

void CStimulatorCtrl::Resume()
{
    if (!m_bPaused)
        return;
    const double now = m_services.Now();
    m_bPaused = false;
    // The whole pause, up to this moment, moves the module's end.
    m_dPauseDuration = now - m_dPauseStart;
    m_pos.moduleEnd += m_dPauseDuration;
    m_pos.moduleStart += m_dPauseDuration;
    Send(routine_msg::PauseEnded, now);
}

void CStimulatorCtrl::StopRun(EndCause cause)
{
    const STIM_CONFIG_TAG* config = m_bConfigLoaded ? &m_config : (m_bHaveLastValid ? &m_lastValid : nullptr);
    if (config && config->bufferedOut)
        m_device.StopBufferedOutput();
    m_bBufferPlaying = false;
    if (config && config->toolType == 5)
        m_device.SetDigitalLines(255, 0);
    if (cause == EndCause::Lost || (config && config->autoStimoff))
        WriteStimoff();
    m_dOutputBase = 0.0;
    this->Resume();
    m_pos.record = -1;
    m_bStartRequested = false;
    m_pos.currentValue = config && config->autoStimoff ? config->stimoff : 0.0;
    m_bPaused = false;
    m_pauseMask = 0;
    m_triggerOuts.clear();
    Send(routine_msg::RunStopped, m_services.Now());
}

void CStimulatorCtrl::StopWithError(const std::string& text)
{
    SendModuleError(text);
    StopRun(EndCause::Lost);
}

void CStimulatorCtrl::WriteStimoff()
{
    const STIM_CONFIG_TAG* config = m_bConfigLoaded ? &m_config : (m_bHaveLastValid ? &m_lastValid : nullptr);
    if (!config || config->analogOutput < 0)
        return;
    const double volts =
        std::clamp(EvaluateCubic(config->outputPoly, config->stimoff), config->minVolts, config->maxVolts);
    m_device.SetOutputValue(volts, true);
}

void CStimulatorCtrl::HandleFiredTriggers()
{
    if (!IsRunning())
        return;
    if (Is(CurrentRecord(), ModuleType::Idle) && (m_firedMask & m_pauseMask))
    {
        m_firedMask &= static_cast<std::uint16_t>(~m_pauseMask);
        Advance();
    }
    if (m_firedMask & m_threshMask)
    {
        m_firedMask &= static_cast<std::uint16_t>(~m_threshMask);
        if (Is(CurrentRecord(), ModuleType::ThreshTrack))
            ++m_nThreshEvents;
    }
    if (IsRunning() && (m_firedMask & m_actionMask))
    {
        m_firedMask &= static_cast<std::uint16_t>(~m_actionMask);
        switch (m_nActionCode)
        {
        case 2: Advance(); break;
        case 4: Pause(0); break;
        case 5:
            if (Is(CurrentRecord(), ModuleType::Idle))
                Advance();
            else
                this->Resume();
            break;
        case 7: m_bStimOffRequested = true; break;
        default: break;
        }
    }
}

void CStimulatorCtrl::RunTriggerOut()
{
    const TRIAL_TAG* record = CurrentRecord();
    if (!Is(record, ModuleType::TriggerOut))
    {
        ShowStatus("Error in Run_MODULE_DIGITALOUT() call");
        return;
    }
    const int line = static_cast<int>(record->params[0]);
    const double noted = m_services.Now();
    m_services.fireLine(line);
    // The later firings are due from later steps, so stops and acquisition go on meanwhile.
    for (int i = 1; i < TRIAL_TAG::kParamCount && record->params[i] > 0.0; ++i)
        m_triggerOuts.emplace_back(noted + record->params[i] / 1000.0, line);
    std::sort(m_triggerOuts.begin(), m_triggerOuts.end());
    m_pos.elapsed = record->duration;
}

void CStimulatorCtrl::FireDueTriggerOuts(double now)
{
    while (!m_triggerOuts.empty() && m_triggerOuts.front().first <= now)
    {
        const int line = m_triggerOuts.front().second;
        m_triggerOuts.pop_front();
        m_services.fireLine(line);
    }
}

// ---- Values and output -------------------------------------------------------------------------------------

double CStimulatorCtrl::ReferenceInput() const
{
    const int input = m_config.pidRefInput;
    if (!m_pInputValues || input < 0 || input >= m_nInputCount)
        return 0.0;
    return m_pInputValues[input];
}

double CStimulatorCtrl::ToVolts(double value) const
{
    const double volts = EvaluateCubic(m_config.outputPoly, value);
    // Clamping would turn an infinite value into the limit and let NaN through: neither is what the user set.
    if (!std::isfinite(value) || !std::isfinite(volts))
        return std::numeric_limits<double>::quiet_NaN();
    return std::clamp(volts, m_config.minVolts, m_config.maxVolts);
}

double CStimulatorCtrl::ModuleValue(Position& position, double now)
{
    if (!IsActive() || m_bStimOffRequested)
        return m_config.stimoff;
    if (!IsRunning())
        return m_config.autoStimoff ? m_config.stimoff : m_dOutputBase + position.currentValue;
    const TRIAL_TAG& record = m_slots[position.slot].records[position.record];
    const double* p = record.params;
    const double t = position.elapsed;
    const double s = position.startValue;
    const double d = record.duration;
    const double fraction = d > 0.0 ? std::clamp(t / d, 0.0, 1.0) : 1.0;
    switch (static_cast<ModuleType>(record.moduleType))
    {
    case ModuleType::Plateau: return m_dOutputBase + p[0];
    case ModuleType::Dramp: return s + (p[0] - (s - m_dOutputBase)) * fraction;
    case ModuleType::SRamp: return s + p[0] * d * fraction;
    case ModuleType::StimOff: return m_config.stimoff;
    case ModuleType::Sine: return m_dOutputBase + p[2] + p[1] * std::sin(2.0 * std::numbers::pi * p[0] * t);
    case ModuleType::ThreshTrack: return ThreshTrackValue(record, position, now);
    case ModuleType::Contact: return ContactValue(record, now);
    default: return position.currentValue;
    }
}

double CStimulatorCtrl::ThreshTrackValue(const TRIAL_TAG& record, const Position& position, double now)
{
    const double* p = record.params;
    if (!(p[6] > 0.0))
    {
        StopWithError("Profile stopped. ThreshTrack needs a pulse frequency above 0 Hz.");
        return m_config.stimoff;
    }
    const auto on = static_cast<std::int64_t>(p[3] * 1000.0 + 0.5) + static_cast<std::int64_t>(p[5] * 1000.0 + 0.5);
    const auto period = std::max<std::int64_t>(1, static_cast<std::int64_t>(1.0 / p[6] * 1000000.0 + 0.5));
    const std::int64_t phase = static_cast<std::int64_t>(position.elapsed * 1000000.0) % period;
    double value = position.startValue;
    if (phase < on)
    {
        if (m_bStepPending)
        {
            m_dTrackedValue += m_nThreshEvents > 0 ? -p[2] : p[2];
            m_nThreshEvents = 0;
            m_dTrackedValue = std::clamp(m_dTrackedValue, m_config.minVolts, m_config.maxVolts);
            MessageHeader header;
            header.SetDouble(16, m_dTrackedValue);
            Send(routine_msg::ThresholdChanged, now, nullptr, 0, header);
            m_bStepPending = false;
            if (p[7] >= 0.0)
                m_services.fireLine(static_cast<int>(p[7]));
        }
        value = m_dTrackedValue;
    }
    else
        m_bStepPending = true;
    return std::clamp(value, m_config.minVolts, m_config.maxVolts);
}

double CStimulatorCtrl::ContactValue(const TRIAL_TAG& record, double now)
{
    const auto f = static_cast<float>(ReferenceInput());
    const double* p = record.params;
    if (m_nContactState == 0)
    {
        m_fLowestForce = std::min(m_fLowestForce, f);
        m_fHighestForce = std::max(m_fHighestForce, f);
        if (m_dPauseDuration >= 1.0)
        {
            if (m_fLowestForce < -3.0f || m_fHighestForce > 3.0f)
                StopWithError("Profile stopped. Check that the force sensor is reading close to 0.");
            else if (m_fHighestForce - m_fLowestForce < 0.1f)
                StopWithError("Profile stopped. Check that the force sensor is working.");
            else
                m_nContactState = 1;
        }
        return m_pos.currentValue;
    }
    if (m_nContactState != 1)
        return m_pos.currentValue;
    if (f > (m_fHighestForce + m_fLowestForce) / 2.0f + p[1])
    {
        m_nContactState = 2;
        m_dOutputBase = m_pos.currentValue;
        Advance();
        return m_pos.currentValue;
    }
    // The search runs for the nine seconds after the one-second baseline.
    const double fraction = (m_dPauseDuration - 1.0) / 9.0;
    if (fraction >= 1.0)
    {
        Advance();
        return m_pos.currentValue;
    }
    (void)now;
    return p[0] * fraction;
}

void CStimulatorCtrl::ControlStep(double now)
{
    if (!IsRunning() || !IsActive() || m_config.analogOutput < 0)
        return;
    // A buffer plays for up to 15 s on its own: stimulus-off and a pause cannot wait for it to end.
    if (IsBufferPlaying(now) && (m_bStimOffRequested || m_bPaused))
    {
        HaltBufferedOutput(now);
        return;
    }
    if (now < m_dNextControlTime)
        return;
    // Steps keep to a grid of the control period, so a late wake-up neither slows the rate nor shifts the
    // later steps; steps missed altogether are skipped.
    const double period = 1.0 / m_config.controlRate;
    if (m_dNextControlTime <= 0.0)
        m_dNextControlTime = now + period;
    else
        m_dNextControlTime += period * std::max(1.0, std::ceil((now - m_dNextControlTime) / period));
    const double value = ModuleValue(m_pos, now);
    if (!IsRunning())
        return; // the module's value ended the run
    m_pos.currentValue = value;
    if (!m_bHaveValue)
    {
        m_pos.startValue = value;
        m_bHaveValue = true;
    }
    if (m_config.pidRefInput >= 0)
        return;
    const TRIAL_TAG* record = CurrentRecord();
    if (m_config.bufferedOut && HasBufferedOutput() && record && record->generated)
    {
        // Its samples are already playing; the module has begun when its first one plays.
        ReportModuleStart(-1.0);
        return;
    }
    if (m_config.bufferedOut && !m_bStartReported && HasBufferedOutput() && !m_bPaused && !m_bStimOffRequested)
    {
        double start = 0.0;
        const BufferFill fill = FillBufferedOutput(start);
        if (fill == BufferFill::Refused)
        {
            StopWithError(kRefusedText);
            return;
        }
        if (fill == BufferFill::Written)
        {
            if (start < 0.0)
            {
                StopWithError("Profile stopped. The stimulator did not accept a new value.");
                return;
            }
            // 0: the output did not confirm its start in time; the module is taken to start now.
            ReportModuleStart(start > 0.0 ? start : -1.0);
            return;
        }
    }
    // One value at a time (also for the modules a buffer cannot hold: Idle, StimOff, ThreshTrack, ...).
    m_bBufferPlaying = false;
    const double volts = ToVolts(value);
    if (!std::isfinite(volts))
    {
        StopWithError(kRefusedText);
        return;
    }
    if (m_device.SetOutputValue(volts, false) < 0.0)
    {
        StopWithError("Profile stopped. The stimulator did not accept a new value.");
        return;
    }
    ReportModuleStart(-1.0);
}

bool CStimulatorCtrl::HasBufferedOutput() const
{
    // Buffered output plays on the device's own 10 kHz clock: the DAP board and the NI box have one.
    return m_config.hostDeviceType == 1 || m_config.hostDeviceType == 2;
}

void CStimulatorCtrl::HaltBufferedOutput(double now)
{
    // Stimulus-off goes to the stimoff value; a pause holds the value playing now, as single values hold it.
    const double volts = m_bStimOffRequested ? ToVolts(m_config.stimoff) : BufferedVoltsAt(now);
    m_device.StopBufferedOutput();
    m_bBufferPlaying = false;
    // The rest of the current module is put out a value at a time; later modules are buffered anew.
    for (TRIAL_TAG& record : m_slots[m_pos.slot].records)
        record.generated = 0;
    m_dNextControlTime = now + 1.0 / m_config.controlRate;
    // Forced: the device remembers the buffer's last value, not the one it stopped at.
    if (m_device.SetOutputValue(volts, true) < 0.0)
        StopWithError("Profile stopped. The stimulator did not accept a new value.");
}

std::size_t CStimulatorCtrl::BufferedSampleCount(double duration)
{
    const double dt = 1.0 / kBufferedRate;
    auto n = static_cast<std::size_t>(std::max(0.0, std::ceil((duration - 0.00001) / dt)));
    while (n > 0 && static_cast<double>(n - 1) * dt + 0.00001 >= duration)
        --n;
    while (static_cast<double>(n) * dt + 0.00001 < duration)
        ++n;
    return n;
}

bool CStimulatorCtrl::EndsOnStimoff(const Slot& slot, std::size_t next) const
{
    if (next < slot.records.size())
        return Is(&slot.records[next], ModuleType::StimOff);
    // The last block ends the run, which puts out stimoff when the configuration says so.
    return m_config.autoStimoff && m_slots[(m_pos.slot + 1) % kSlotCount].records.empty();
}

bool CStimulatorCtrl::IsBufferPlaying(double now) const
{
    const std::size_t samples = m_config.hostDeviceType == 2 ? m_nBufferValues / 2 : m_nBufferValues;
    return m_bBufferPlaying && (m_bBufferRepeat || now < m_dBufferStart + static_cast<double>(samples) / kBufferedRate);
}

double CStimulatorCtrl::BufferedVoltsAt(double now) const
{
    const bool twoChannels = m_config.hostDeviceType == 2;
    const std::size_t samples = twoChannels ? m_nBufferValues / 2 : m_nBufferValues;
    if (samples == 0)
        return ToVolts(m_pos.currentValue);
    auto index = static_cast<std::size_t>(std::max(0.0, (now - m_dBufferStart) * kBufferedRate));
    index = m_bBufferRepeat ? index % samples : std::min(index, samples - 1);
    if (!twoChannels)
        return m_buffer[index];
    // Each record chose the order of stimulus and marker in its samples.
    std::size_t first = 0;
    const std::vector<TRIAL_TAG>& records = m_slots[m_nBufferSlot].records;
    for (std::size_t i = static_cast<std::size_t>(m_nBufferRecord); i < records.size(); ++i)
    {
        const std::size_t count = BufferedSampleCount(records[i].duration);
        if (index < first + count)
            return m_buffer[2 * index + (records[i].outputOrder ? 1 : 0)];
        first += count;
    }
    return m_buffer[2 * index];
}

CStimulatorCtrl::BufferFill CStimulatorCtrl::FillBufferedOutput(double& startTime)
{
    const double dt = 1.0 / kBufferedRate;
    const bool twoChannels = m_config.hostDeviceType == 2;
    const std::size_t perSample = twoChannels ? 2 : 1;
    Slot& slot = m_slots[m_pos.slot];
    Position copy = m_pos;
    std::size_t n = 0;
    const auto markerSamples = static_cast<std::size_t>(0.001 / dt);
    std::size_t i = static_cast<std::size_t>(m_pos.record);
    for (; i < slot.records.size(); ++i)
    {
        TRIAL_TAG& record = slot.records[i];
        if (!IsOutputModule(record.moduleType) || !(record.duration > 0.0) || !std::isfinite(record.duration))
            break;
        const std::size_t count = static_cast<std::size_t>(record.duration / dt + 1.0) * perSample;
        if (count >= m_buffer.size() - n)
        {
            slot.repeat = false;
            break;
        }
        record.generated = 1;
        if (i != static_cast<std::size_t>(m_pos.record))
            copy.startValue = copy.currentValue;
        copy.record = static_cast<int>(i);
        const std::size_t samples = BufferedSampleCount(record.duration);
        for (std::size_t k = 0; k < samples; ++k)
        {
            copy.elapsed = static_cast<double>(k) * dt;
            const double value = ModuleValue(copy, 0.0);
            const double volts = ToVolts(value);
            if (!std::isfinite(volts))
                return BufferFill::Refused;
            if (twoChannels)
            {
                const double marker = record.marker && k < markerSamples ? 5.0 : 0.0;
                m_buffer[n++] = record.outputOrder ? marker : volts;
                m_buffer[n++] = record.outputOrder ? volts : marker;
            }
            else
                m_buffer[n++] = volts;
            copy.currentValue = value;
        }
    }
    if (n == 0)
        return BufferFill::None;
    // A finite buffer leaves its last sample on the output until a later step writes another value: one that
    // ends the stimulus ends on the stimoff value, on the device's clock. (The capacity check above leaves room.)
    if (!slot.repeat && EndsOnStimoff(slot, i))
    {
        const double volts = ToVolts(m_config.stimoff);
        for (std::size_t c = 0; c < perSample; ++c)
            m_buffer[n++] = volts;
    }
    startTime = m_device.WriteBufferedOutput(m_buffer.data(), static_cast<int>(n), slot.repeat);
    m_bBufferPlaying = startTime >= 0.0;
    m_dBufferStart = startTime > 0.0 ? startTime : m_services.Now();
    m_nBufferValues = n;
    m_nBufferSlot = m_pos.slot;
    m_nBufferRecord = m_pos.record;
    m_bBufferRepeat = slot.repeat;
    return BufferFill::Written;
}

// ---- Sending -----------------------------------------------------------------------------------------------

void CStimulatorCtrl::Send(std::uint16_t type, double time, const void* payload, int length, MessageHeader header)
{
    header.type = type;
    header.time = time;
    header.length = static_cast<std::uint16_t>(payload ? length : 0);
    m_channel.RoutineSend(header, payload, true);
}

void CStimulatorCtrl::SendModuleError(const std::string& text)
{
    const TRIAL_TAG* record = CurrentRecord();
    MessageHeader header;
    header.SetInt(16, record ? record->moduleIndex : -1);
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), kMaxPayloadLength));
    Send(routine_msg::ModuleError, m_services.Now(), text.data(), length, header);
}

void CStimulatorCtrl::ShowStatus(const std::string& text) const
{
    if (m_services.showStatus)
        m_services.showStatus(text);
}
