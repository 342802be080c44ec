// CStimulatorCtrl's message handling: run commands, the configuration and trial blocks from its channel.
#include "devices/StimulatorCtrl.h"

#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrlRecords.h"

#include <algorithm>
#include <cstring>

using stimulator_ctrl::Is;
using stimulator_ctrl::LineMask;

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
    case msg::StopRunAlt:
        // A stop that crossed the run's own end finds nothing to stop: a second report of an end would end the
        // window's next run in its eyes, and leave that run's Stop unsent. The output goes to rest all the same.
        if (IsRunning() || m_bStartRequested)
            StopRun(EndCause::Lost);
        else
            RestBetweenRuns();
        break;
    case msg::StimulusOff:
        if (IsRunning())
            RequestStimulusOff();
        else
            RestBetweenRuns();
        break;
    case msg::OpenClose:
    {
        MessageHeader reply = header;
        reply.type = header.GetInt(16) != 0 ? msg::OpenConfirmed : msg::CloseConfirmed;
        reply.length = 0;
        m_channel.RoutineSend(reply, nullptr, true);
        m_dNextControlTime = 0.0;
        // A channel closed mid-run leaves no one in charge of the output.
        if (header.GetInt(16) == 0)
            EndForClosedWindow();
        break;
    }
    case msg::SoftTrigger: TakeSoftTrigger(header.GetInt(16), header.time); break;
    case msg::WindowConnected:
        // A window that goes away mid-run leaves no one in charge of the output.
        if (header.GetInt(16) == 0)
            EndForClosedWindow();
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
    // Buffered output plays on the device's own 10 kHz clock (two values per sample on the NI box). The buffer is
    // kept from one configuration to the next and never cleared: every value is written before it is read, and
    // setting 2.4 MB took the control step that met a configuration tens of milliseconds on a busy computer.
    std::size_t capacity = 0;
    if (m_config.bufferedOut && HasBufferedOutput())
        capacity =
            static_cast<std::size_t>(kBufferSeconds * kBufferedRate + 0.5) * (m_config.hostDeviceType == 2 ? 2 : 1);
    if (capacity != m_nBufferCapacity)
    {
        m_buffer = capacity > 0 ? std::make_unique_for_overwrite<double[]>(capacity) : nullptr;
        m_nBufferCapacity = capacity;
        m_nBufferValues = 0;
    }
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
    if (!(record.duration >= 0.0 && record.duration <= kMaxModuleDuration))
    {
        // Every time and sample count of a module is computed from its duration. A run reaching the dropped
        // block ends there.
        static_assert(kMaxModuleDuration == 86400.0, "the message states the longest module");
        ShowStatus("Error: Trial block refused: a module's duration is outside 0 to 86400 seconds");
        if (!IsRunning() || m_nWriteSlot != m_pos.slot)
            m_slots[m_nWriteSlot].Empty();
        m_bRefusingBlock = true;
        return;
    }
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
