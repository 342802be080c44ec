// CStimulatorCtrl's run control: the module sequence, pauses, the end of a run and the trigger actions.
#include "devices/StimulatorCtrl.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrlRecords.h"

#include <algorithm>
#include <utility>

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
    bool roundBegun = false; // in this call
    while (true)
    {
        // A module that failed on the device (a TTL's lines) is the last one put out: the run ends as a stop
        // ends it, before the next module plays.
        if (m_device.HasPendingFault())
        {
            StopRun(EndCause::Lost);
            return;
        }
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
            else if (HoldsEmptyRound(now, roundBegun))
                return;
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
        roundBegun = roundBegun || m_pos.record == 0;
        const TRIAL_TAG& record = *CurrentRecord();
        switch (static_cast<ModuleType>(record.moduleType))
        {
        case ModuleType::TTL:
            ReportModuleStart(-1.0);
            WriteTtlLines(record);
            continue;
        case ModuleType::TriggerOut:
            ReportModuleStart(-1.0);
            RunTriggerOut();
            // The module lasts until its last firing; one without later firings takes no time.
            if (record.duration > 0.0)
                return;
            continue;
        case ModuleType::Idle: Pause(record.params[0] < 0 ? 0 : LineMask(record.params[0])); return;
        case ModuleType::ThreshTrack:
            if (!DrivesAnOutput())
                return;
            m_threshMask = LineMask(record.params[0]);
            m_listenedMask = m_actionMask | m_threshMask;
            return;
        case ModuleType::Contact:
            if (!DrivesAnOutput())
                return;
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

bool CStimulatorCtrl::DrivesAnOutput()
{
    if (m_config.analogOutput >= 0)
        return true;
    // No control step computes the module: it would idle without a word.
    StopWithError("Profile stopped. Contact and ThreshTrack modules drive a stimulator output, and this stimulator "
                  "has none (a Null Stimulator).");
    return false;
}

bool CStimulatorCtrl::HoldsEmptyRound(double now, bool begunHere)
{
    const Slot& slot = m_slots[m_pos.slot];
    const bool endsRound =
        slot.repeat && !m_bSkipBlock && static_cast<std::size_t>(m_pos.record + 1) == slot.records.size();
    if (!endsRound || m_pos.moduleEnd > m_dRoundStart)
        return false;
    // The next round begins a period after this one, or now when that has passed, but never twice in one call:
    // the block's time line does not move on by itself while its rounds take no time.
    const double period = 1.0 / m_config.controlRate;
    const double due = std::max(m_dRoundStart + period, begunHere ? now + period : now);
    m_pos.moduleEnd = due;
    return now < due;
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
    // A new round (or run) of a block is buffered anew unless the device repeats the whole round by itself.
    if (m_pos.record == 0 && !IsRoundRepeating())
        for (TRIAL_TAG& r : m_slots[m_pos.slot].records)
            r.generated = 0;
    const TRIAL_TAG& record = *CurrentRecord();
    m_pos.moduleStart = m_pos.moduleEnd >= 0.0 ? m_pos.moduleEnd : m_services.Now();
    m_pos.moduleEnd = m_pos.moduleStart + record.duration;
    if (m_pos.record == 0)
        m_dRoundStart = m_pos.moduleStart;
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
    // The pulse window's lines are all the run's. A profile that ends by itself leaves its lines as its TTL
    // modules set them; any other end lowers those they raised.
    if (config && config->toolType == 5)
    {
        m_device.SetDigitalLines(255, 0);
        m_raisedLines = 0;
    }
    if (cause == EndCause::Lost)
        LowerRaisedLines();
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

void CStimulatorCtrl::RequestStimulusOff()
{
    m_bStimOffRequested = true;
    LowerRaisedLines();
}

void CStimulatorCtrl::WriteTtlLines(const TRIAL_TAG& record)
{
    const int mask = static_cast<int>(record.params[0]) & 0xFFFF;
    const int values = m_bStimOffRequested ? 0 : static_cast<int>(record.params[1]) & mask;
    m_device.SetDigitalLines(mask, values);
    m_raisedLines = (m_raisedLines & ~mask) | values;
}

void CStimulatorCtrl::LowerRaisedLines()
{
    if (m_raisedLines != 0)
        m_device.SetDigitalLines(std::exchange(m_raisedLines, 0), 0);
}

void CStimulatorCtrl::RestBetweenRuns()
{
    WriteStimoff();
    LowerRaisedLines();
}

void CStimulatorCtrl::EndForClosedWindow()
{
    if (IsRunning())
        StopRun(EndCause::Lost);
    else
        LowerRaisedLines();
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

std::optional<double> CStimulatorCtrl::GetStimoffVolts() const
{
    const STIM_CONFIG_TAG* config = m_bConfigLoaded ? &m_config : (m_bHaveLastValid ? &m_lastValid : nullptr);
    if (!config || config->analogOutput < 0)
        return std::nullopt;
    return std::clamp(EvaluateCubic(config->outputPoly, config->stimoff), config->minVolts, config->maxVolts);
}

void CStimulatorCtrl::WriteStimoff()
{
    if (const std::optional<double> volts = GetStimoffVolts())
        m_device.SetOutputValue(*volts, true);
}

void CStimulatorCtrl::HandleFiredTriggers()
{
    // Between runs a Shutdown line puts the output to rest as a stop does then; no firing waits for the next run.
    if (!IsRunning())
    {
        if ((m_firedMask & m_actionMask) && m_nActionCode == 7)
            RestBetweenRuns();
        m_firedMask = 0;
        return;
    }
    // The user set the action line to stop or hold the stimulus: a firing on it acts first, even when a module
    // waits for the same line (an Idle's end, a ThreshTrack's response), so that neither the next module plays
    // nor the tracking takes the firing for a response.
    // Run all and Run selection (0, 1) start runs in the window and do nothing during one: a module may still
    // wait for their line. Stop profile (3) is the window's too, but ends this run: no module takes its firing.
    if ((m_firedMask & m_actionMask) && m_nActionCode > 1)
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
        case 7: RequestStimulusOff(); break;
        default: break;
        }
    }
    if (m_firedMask & m_threshMask)
    {
        m_firedMask &= static_cast<std::uint16_t>(~m_threshMask);
        if (Is(CurrentRecord(), ModuleType::ThreshTrack))
            ++m_nThreshEvents;
    }
    if (IsRunning() && Is(CurrentRecord(), ModuleType::Idle) && (m_firedMask & m_pauseMask))
    {
        m_firedMask &= static_cast<std::uint16_t>(~m_pauseMask);
        Advance();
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
    m_services.fireLine(line);
    // The later firings count from the module's start, on the profile's time line, so that the last one comes
    // as the module ends. They are due from later steps: stops and acquisition go on meanwhile. Only a negative
    // time (the module writes -1) ends the list; a time of 0 ms is the module's start, the firing just made.
    for (int i = 1; i < TRIAL_TAG::kParamCount && record->params[i] >= 0.0; ++i)
        if (record->params[i] > 0.0)
            m_triggerOuts.emplace_back(m_pos.moduleStart + record->params[i] / 1000.0, line);
    std::sort(m_triggerOuts.begin(), m_triggerOuts.end());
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
