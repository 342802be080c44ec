// CStimulatorCtrl's buffered output: filling and halting the buffer that plays on the device's own clock.
#include "devices/StimulatorCtrl.h"

#include "devices/KivexHostDevice.h"
#include "devices/StimulatorCtrlRecords.h"

#include <algorithm>
#include <cmath>

using stimulator_ctrl::Is;

namespace
{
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
} // namespace

bool CStimulatorCtrl::HasBufferedOutput() const
{
    // Buffered output plays on the device's own 10 kHz clock: the DAP board and the NI box have one.
    return m_config.hostDeviceType == 1 || m_config.hostDeviceType == 2;
}

void CStimulatorCtrl::HaltBufferedOutput(double now)
{
    // Stimulus-off goes to the stimoff value; a pause holds the value playing now, as single values hold it,
    // but for a pulse.
    const double volts = m_bStimOffRequested || RestsDuringPause() ? ToVolts(m_config.stimoff) : BufferedVoltsAt(now);
    m_device.StopBufferedOutput();
    m_bHoldingHalt = !m_bStimOffRequested;
    // The rest of the current module is put out a value at a time; later modules are buffered anew.
    for (TRIAL_TAG& record : m_slots[m_pos.slot].records)
        record.generated = 0;
    m_dNextControlTime = now + 1.0 / m_config.controlRate;
    // Forced: the device remembers the buffer's last value, not the one it stopped at.
    if (m_device.SetOutputValue(volts, true) < 0.0)
        StopOnRefusedValue();
}

std::size_t CStimulatorCtrl::BufferedSampleCount(double duration)
{
    const double dt = 1.0 / kBufferedRate;
    // Beyond the longest module a record may carry the count would not fit the buffer anyway.
    duration = std::min(duration, kMaxModuleDuration);
    if (!(duration > 0.0))
        return 0;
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
    // A repeating block goes on with its own first record.
    if (slot.repeat && !m_bSkipBlock)
        return !slot.records.empty() && Is(&slot.records.front(), ModuleType::StimOff);
    // The last block ends the run, which puts out stimoff when the configuration says so.
    return m_config.autoStimoff && m_slots[(m_pos.slot + 1) % kSlotCount].records.empty();
}

bool CStimulatorCtrl::IsBufferPlaying() const { return m_device.IsBufferedOutputPlaying(); }

bool CStimulatorCtrl::IsRoundRepeating() const
{
    return m_bBufferRepeat && m_nBufferSlot == m_pos.slot && IsBufferPlaying();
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
        // Counted in floating point: a long module's count must not wrap around and pass the check.
        const double count = std::floor(record.duration / dt + 1.0) * static_cast<double>(perSample);
        if (count >= static_cast<double>(m_nBufferCapacity - n))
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
    // Only a whole round repeats on the device's clock. A buffer that leaves out a module of the round that takes
    // time (a Wait, a StimOff, a TriggerOut with later firings, ...) plays once: the routine puts out the rest and
    // buffers the next round anew.
    const auto& records = slot.records;
    const bool repeat =
        slot.repeat && std::all_of(records.begin(), records.begin() + m_pos.record, stimulator_ctrl::IsInstant) &&
        std::all_of(records.begin() + static_cast<std::ptrdiff_t>(i), records.end(), stimulator_ctrl::IsInstant);
    // A finite buffer leaves its last sample on the output until a later step writes another value: one that
    // ends the stimulus ends on the stimoff value, on the device's clock. (The capacity check above leaves room.)
    if (!repeat && EndsOnStimoff(slot, i))
    {
        const double volts = ToVolts(m_config.stimoff);
        for (std::size_t c = 0; c < perSample; ++c)
            m_buffer[n++] = volts;
    }
    startTime = m_device.WriteBufferedOutput(m_buffer.get(), static_cast<int>(n), repeat);
    m_dBufferStart = startTime > 0.0 ? startTime : m_services.Now();
    m_nBufferValues = n;
    m_nBufferSlot = m_pos.slot;
    m_nBufferRecord = m_pos.record;
    m_bBufferRepeat = repeat;
    return BufferFill::Written;
}
