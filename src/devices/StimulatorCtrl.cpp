#include "devices/StimulatorCtrl.h"

#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
constexpr double kNever = std::numeric_limits<double>::max();
} // namespace

CStimulatorCtrl::CStimulatorCtrl(CKivexHostDevice& device, CRoutineCommChannel& channel, const double* inputValues,
                                 int inputCount, RoutineServices services)
    : m_device(device), m_channel(channel), m_pInputValues(inputValues), m_nInputCount(inputCount),
      m_services(std::move(services))
{
}

CStimulatorCtrl::~CStimulatorCtrl() = default;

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
    EndForClosedWindow();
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
