// CStimulatorCtrl's values and output: the current module's stimulus and the control step that puts it out.
#include "devices/StimulatorCtrl.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrlRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
const char* const kRefusedText = "Profile stopped. A stimulus value was not a finite number: the output was set to "
                                 "stimoff.";
} // namespace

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

bool CStimulatorCtrl::RestsDuringPause() const
{
    return m_bPaused && (m_config.toolType == 5 || stimulator_ctrl::Is(CurrentRecord(), ModuleType::ThreshTrack));
}

double CStimulatorCtrl::ModuleValue(Position& position, double now)
{
    if (!IsActive() || m_bStimOffRequested || RestsDuringPause())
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
    // Whole microseconds, counted in floating point so that no pulse length or frequency overflows them.
    const double on = std::trunc(p[3] * 1000.0 + 0.5) + std::trunc(p[5] * 1000.0 + 0.5);
    const double period = std::max(1.0, std::trunc(1.0 / p[6] * 1000000.0 + 0.5));
    const double phase = std::fmod(std::trunc(position.elapsed * 1000000.0), period);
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
    if (!IsRunning() || !IsActive())
        return;
    // Without an output to write the modules still start: their reports store the texts, show the boxes, take
    // the ratings and switch storage.
    if (m_config.analogOutput < 0)
    {
        ReportModuleStart(-1.0);
        return;
    }
    // A buffer plays for up to 15 s on its own: stimulus-off and a pause cannot wait for it to end.
    if (IsBufferPlaying() && (m_bStimOffRequested || m_bPaused))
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
    // The routine's own position lags the buffer by up to a step: writing its value would move the output.
    if (m_bHoldingHalt && !m_bStimOffRequested)
        return;
    const double value = ModuleValue(m_pos, now);
    if (!IsRunning())
        return; // the module's value ended the run
    m_pos.currentValue = value;
    if (!m_bHaveValue)
    {
        m_pos.startValue = value;
        m_bHaveValue = true;
    }
    // The stimulator follows its reference input itself: the routine writes nothing, but its modules start.
    if (m_config.pidRefInput >= 0)
    {
        ReportModuleStart(-1.0);
        return;
    }
    // A fault the device met since the last step (a TTL's lines, a read) ends the run before anything more is
    // put out: the device puts its outputs to rest and tells the user.
    if (m_device.HasPendingFault())
    {
        StopRun(EndCause::Lost);
        return;
    }
    if (PutOutBuffered())
        return;
    // One value at a time (also for the modules a buffer cannot hold: Idle, StimOff, ThreshTrack, ...).
    const double volts = ToVolts(value);
    if (!std::isfinite(volts))
    {
        StopWithError(kRefusedText);
        return;
    }
    // Forced while a buffer plays: the device remembers the buffer's last value, which a repeating buffer
    // leaves behind again and again, and the write must end the buffer whatever its value.
    if (m_device.SetOutputValue(volts, IsBufferPlaying()) < 0.0)
    {
        StopOnRefusedValue();
        return;
    }
    ReportModuleStart(-1.0);
}

bool CStimulatorCtrl::PutOutBuffered()
{
    if (!m_config.bufferedOut || !HasBufferedOutput())
        return false;
    // Stimulus off is put out a value at a time whatever the buffer held, whether it still plays or not.
    if (m_bStimOffRequested)
        return false;
    const TRIAL_TAG* record = CurrentRecord();
    if (record && (record->generated || (stimulator_ctrl::IsInstant(*record) && IsRoundRepeating())))
    {
        // Its samples are already playing; the module has begun when its first one plays.
        ReportModuleStart(-1.0);
        return true;
    }
    if (m_bStartReported || m_bPaused)
        return false;
    double start = 0.0;
    const BufferFill fill = FillBufferedOutput(start);
    if (fill == BufferFill::None)
        return false;
    if (fill == BufferFill::Refused)
        StopWithError(kRefusedText);
    else if (start < 0.0)
        StopOnRefusedValue();
    else
        ReportModuleStart(start > 0.0 ? start : -1.0); // 0: the start was not confirmed in time; it starts now
    return true;
}
