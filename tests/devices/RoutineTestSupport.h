// What tests of the host-run routines share: a manual experiment clock, a host device that records what the
// routines do to it, and a window's side of a routine channel (configuration, trial records, commands, and the
// records that come back).
#pragma once

#include "devices/KivexHostDevice.h"
#include "devices/RoutineClock.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/StimConfigTag.h"
#include "devices/TrialTag.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ManualRoutineClock : public IRoutineClock
{
public:
    double Now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void Set(double now)
    {
        std::lock_guard lock(m_mutex);
        m_now = now;
    }

private:
    mutable std::mutex m_mutex;
    double m_now = 0.0;
};

struct OutputWrite
{
    double time;
    double volts;
    bool force;
};

// A stimulator whose outputs are recorded at the clock's time.
class RecordingDevice : public CKivexHostDevice
{
public:
    explicit RecordingDevice(std::shared_ptr<ManualRoutineClock> clock, HostDeviceType type = HostDeviceType::PeakTech)
        : m_clock(std::move(clock)), m_type(type)
    {
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, true, false));
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, false, false));
        AddChannelInfo(CHostDeviceIOChannelInfo(2, false, false, false));
    }
    HostDeviceType GetDeviceType() const override { return m_type; }
    std::string GetDeviceName() const override { return "Recording"; }
    bool Stop() override { return true; }
    double SetOutputValue(double volts, bool force) override
    {
        if (refuseOutput)
            return -1.0;
        writes.push_back({m_clock->Now(), volts, force});
        m_bBufferedOutputRunning = false;
        return m_clock->Now();
    }
    double WriteBufferedOutput(const double* values, int count, bool repeat) override
    {
        buffers.emplace_back(values, values + count);
        m_bBufferedOutputRunning = true;
        return m_clock->Now();
    }
    void StopBufferedIO() override
    {
        ++bufferStops;
        m_bBufferedOutputRunning = false;
    }
    void SetDigitalLines(int mask, int values) override { lineWrites.emplace_back(mask, values); }
    bool HasPendingFault() const override { return pendingFault; }

    // The volts the output holds: the last single value, or the last buffer's final stimulus value.
    double LastVolts() const { return writes.empty() ? -999.0 : writes.back().volts; }

    std::vector<OutputWrite> writes;
    std::vector<std::vector<double>> buffers;
    std::vector<std::pair<int, int>> lineWrites;
    int bufferStops = 0;
    bool refuseOutput = false;
    bool pendingFault = false;

private:
    std::shared_ptr<ManualRoutineClock> m_clock;
    HostDeviceType m_type;
};

// A configuration that drives analog output 0 with the identity conversion, limits +-10 V, stimoff 0.5.
inline STIM_CONFIG_TAG TestConfig(int hostType = 4)
{
    STIM_CONFIG_TAG c = MakeEmptyStimConfig();
    c.toolType = 2;
    c.hostDeviceType = static_cast<std::int16_t>(hostType);
    c.controlType = 1;
    c.pidRefInput = -1;
    c.analogInput = -1;
    c.analogOutput = 0;
    c.digitalOutput = -1;
    c.bufferedIn = 1;
    c.stimActiveLine = -1;
    c.maxVolts = 10.0;
    c.minVolts = -10.0;
    c.sampleRate = 100.0;
    c.stimoff = 0.5;
    c.autoStimoff = 1;
    c.outputPoly[1] = 1.0;
    c.inputPoly[1] = 1.0;
    c.controlRate = 100.0;
    c.averagePoints = 1;
    return c;
}

inline TRIAL_TAG Trial(ModuleType type, double duration, std::vector<double> params = {}, bool first = false)
{
    TRIAL_TAG t{};
    t.moduleIndex = 0;
    t.moduleType = static_cast<std::int16_t>(type);
    t.duration = duration;
    t.firstRecord = first ? 1 : 0;
    for (std::size_t i = 0; i < params.size() && i < 8; ++i)
        t.params[i] = params[i];
    return t;
}

// The window's side of a routine channel.
class WindowSide
{
public:
    explicit WindowSide(CRoutineCommChannel& channel) : m_channel(channel) {}

    void Command(std::uint16_t type, int slot16 = 0, int slot24 = 0, double time = 0.0)
    {
        MessageHeader header = MessageHeader::Make(type);
        header.time = time;
        header.SetInt(16, slot16);
        header.SetInt(24, slot24);
        m_channel.SendHeader(header);
    }
    void Configure(const STIM_CONFIG_TAG& config)
    {
        m_channel.Send(routine_msg::StimConfig, &config, static_cast<int>(sizeof config));
    }
    // Connect (73 with 1) and configure, as a window does.
    void Connect(const STIM_CONFIG_TAG& config)
    {
        Command(routine_msg::WindowConnected, 1);
        Configure(config);
    }
    // One trial block: the first record gets the first-record flag; the records are numbered from firstIndex.
    void SendBlock(std::vector<TRIAL_TAG> records, bool repeat = false, bool replace = false, int firstIndex = 0)
    {
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            records[i].firstRecord = i == 0 ? 1 : 0;
            records[i].moduleIndex = firstIndex + static_cast<std::int32_t>(i);
            MessageHeader header = MessageHeader::Make(routine_msg::TrialRecord);
            header.length = sizeof(TRIAL_TAG);
            header.SetInt(16, repeat ? 1 : 0);
            header.SetInt(24, replace ? 1 : 0);
            m_channel.SendHeader(header, &records[i]);
        }
    }
    // Takes every record the routine sent; answers communication checks as a window does when asked.
    std::vector<std::unique_ptr<CMessagePair>> Drain()
    {
        std::vector<std::unique_ptr<CMessagePair>> records;
        while (auto record = m_channel.GetMessage())
        {
            if (answerChecks && record->GetType() == routine_msg::CommCheck)
                m_channel.SendHeader(record->Header());
            records.push_back(std::move(record));
        }
        for (auto& record : records)
            received.push_back({record->GetType(), record->Header().time, record->Header().GetInt(16),
                                record->GetLength() ? std::string(reinterpret_cast<const char*>(record->GetPayload()),
                                                                  static_cast<std::size_t>(record->GetLength()))
                                                    : std::string()});
        return records;
    }
    struct Received
    {
        int type;
        double time;
        int slot16;
        std::string text;
    };
    int Count(int type) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.type == type;
        return n;
    }
    const Received* Last(int type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }

    bool answerChecks = true;
    std::vector<Received> received;

private:
    CRoutineCommChannel& m_channel;
};
