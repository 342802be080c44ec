// CStimulatorCtrl's run control: the module sequence, pauses, the end of a run and the trigger actions.
#include "devices/StimulatorCtrl.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrlRecords.h"

#include <algorithm>

using stimulator_ctrl::Is;
using stimulator_ctrl::LineMask;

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
    // Stimulus off lasts until the next block starts: a repeating block's next round is the same block.
    if (m_pos.record == 0 && (!wasRunning || previousSlot != m_pos.slot))
    {
        m_bStimOffRequested = false;
        if (wasRunning)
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
    m_bHoldingHalt = false;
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

void CStimulatorCtrl::StopOnRefusedValue()
{
    if (m_device.TellsOwnFaults())
        StopRun(EndCause::Lost);
    else
        StopWithError("Profile stopped. The stimulator did not accept a new value.");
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
    // The later firings are due from later steps, so stops and acquisition go on meanwhile. A time of 0 ms is a
    // firing too: only a negative time (the module writes -1) ends the list.
    for (int i = 1; i < TRIAL_TAG::kParamCount && record->params[i] >= 0.0; ++i)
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
