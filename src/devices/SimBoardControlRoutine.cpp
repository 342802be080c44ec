#include "devices/SimBoardControlRoutine.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrl.h"
#include "platform/dap/SimDapBoard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

void CSimBoardOutputLog::Add(double time, double volts)
{
    std::lock_guard lock(m_mutex);
    CutAt(time);
    m_values.push_back({time, volts});
    Trim();
}

void CSimBoardOutputLog::CutAt(double time)
{
    // A later write replaces what an earlier buffer planned from then on.
    while (!m_values.empty() && m_values.back().time >= time)
        m_values.pop_back();
    while (!m_repeats.empty() && m_repeats.back().start >= time)
        m_repeats.pop_back();
    if (!m_repeats.empty())
        m_repeats.back().end = std::min(m_repeats.back().end, time);
}

void CSimBoardOutputLog::Trim()
{
    // The program runs on the simulated board for hours: the log keeps the recent values only.
    if (m_values.size() > kKept)
        m_values.erase(m_values.begin(), m_values.end() - static_cast<std::ptrdiff_t>(kKept));
    if (m_repeats.size() > kRepeatsKept)
        m_repeats.pop_front();
}

void CSimBoardOutputLog::AddBuffer(double time, const double* values, int count, bool repeat)
{
    std::lock_guard lock(m_mutex);
    CutAt(time);
    for (int k = 0; k < count; ++k)
        if (k == 0 || values[k] != values[k - 1])
            m_values.push_back({time + k * 0.0001, values[k]});
    if (repeat && count > 0)
        m_repeats.push_back({time, std::numeric_limits<double>::infinity(), {values, values + count}});
    Trim();
}

double CSimBoardOutputLog::VoltsAt(double time) const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_repeats.rbegin(); it != m_repeats.rend(); ++it)
        if (it->start <= time + 1e-9 && time + 1e-9 < it->end)
        {
            const auto index = static_cast<std::size_t>(std::floor((time - it->start) * 10000.0 + 1e-6));
            return it->values[index % it->values.size()];
        }
    const auto it = std::upper_bound(m_values.begin(), m_values.end(), time,
                                     [](double t, const Value& v) { return t < v.time - 1e-9; });
    return it == m_values.begin() ? 0.0 : std::prev(it)->volts;
}

std::vector<CSimBoardOutputLog::Value> CSimBoardOutputLog::Values() const
{
    std::lock_guard lock(m_mutex);
    return {m_values.begin(), m_values.end()};
}

void CSimBoardOutputLog::SetLines(double time, int mask, int values)
{
    std::lock_guard lock(m_mutex);
    const int before = m_lines.empty() ? 0 : m_lines.back().second;
    m_lines.emplace_back(time, (before & ~mask) | (values & mask));
    if (m_lines.size() > kKept)
        m_lines.pop_front();
}

int CSimBoardOutputLog::LinesAt(double time) const
{
    std::lock_guard lock(m_mutex);
    const auto it = std::upper_bound(m_lines.begin(), m_lines.end(), time,
                                     [](double t, const std::pair<double, int>& l) { return t < l.first - 1e-9; });
    return it == m_lines.begin() ? 0 : std::prev(it)->second;
}

namespace
{
class BoardClock : public IRoutineClock
{
public:
    double Now() const override { return m_now; }
    void Set(double now) { m_now = now; }

private:
    std::atomic<double> m_now{0.0};
};

// The board's analog output as the control routine drives it.
class BoardOutput : public CKivexHostDevice
{
public:
    BoardOutput(std::shared_ptr<CSimBoardOutputLog> log, std::shared_ptr<BoardClock> clock)
        : m_log(std::move(log)), m_clock(std::move(clock))
    {
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::DapBoard; }
    std::string GetDeviceName() const override { return "DAP"; }
    bool Stop() override { return true; }
    // Every value is written, so that it ends a buffer playing whatever its value.
    double SetOutputValue(double volts, bool) override
    {
        m_log->Add(m_clock->Now(), volts);
        m_bBufferedOutputRunning = false;
        return m_clock->Now();
    }
    double WriteBufferedOutput(const double* values, int count, bool repeat) override
    {
        m_log->AddBuffer(m_clock->Now(), values, count, repeat);
        m_bBufferedOutputRunning = true;
        return m_clock->Now();
    }
    void SetDigitalLines(int mask, int values) override { m_log->SetLines(m_clock->Now(), mask, values); }
    void StopBufferedIO() override
    {
        m_log->Add(m_clock->Now(), m_log->VoltsAt(m_clock->Now()));
        m_bBufferedOutputRunning = false;
    }

private:
    std::shared_ptr<CSimBoardOutputLog> m_log;
    std::shared_ptr<BoardClock> m_clock;
};

class CSimBoardControlRoutine : public dapsim::CSimRoutine
{
public:
    CSimBoardControlRoutine(dapsim::ISimBoardBus& bus, const dapsim::SimRoutineInfo& info,
                            std::shared_ptr<CSimBoardOutputLog> log)
        : CSimRoutine(bus, info), m_output(std::move(log), m_clock), m_ctrl(m_output, m_channel, nullptr, 0, Services())
    {
    }

    void OnLineFired(int line, double time) override
    {
        MessageHeader header = MessageHeader::Make(routine_msg::SoftTrigger);
        header.time = time;
        header.SetInt(16, line);
        m_channel.SendHeader(header);
    }

    void Advance(double now) override
    {
        m_clock->Set(now);
        m_ctrl.Step();
        ForwardReplies();
    }

protected:
    // A window that closed the routine mid-run leaves no one in charge of the output.
    void OnClosed() override
    {
        m_ctrl.Shutdown();
        ForwardReplies();
    }

    void HandleMessage(const dapsim::DapRecord& record, double now) override
    {
        m_clock->Set(now);
        MessageHeader header;
        std::memcpy(&header, record.header.data(), CMessagePair::kHeaderSize);
        header.length = static_cast<std::uint16_t>(record.payload.size());
        m_channel.SendHeader(header, record.payload.empty() ? nullptr : record.payload.data());
        Advance(now);
    }

private:
    void ForwardReplies()
    {
        while (std::unique_ptr<CMessagePair> record = m_channel.GetMessage())
        {
            dapsim::DapRecord out;
            std::memcpy(out.header.data(), &record->Header(), CMessagePair::kHeaderSize);
            if (record->GetLength() > 0)
                out.SetPayload(record->GetPayload(), static_cast<std::size_t>(record->GetLength()));
            Send(out);
        }
    }

    RoutineServices Services()
    {
        RoutineServices services;
        services.clock = m_clock;
        services.showStatus = DefaultRoutineServices().showStatus;
        services.fireLine = [this](int line) { Bus().FireLine(line, m_clock->Now()); };
        return services;
    }

    std::shared_ptr<BoardClock> m_clock = std::make_shared<BoardClock>();
    CRoutineCommChannel m_channel{RoutineKind::Control};
    BoardOutput m_output;
    CStimulatorCtrl m_ctrl;
};
} // namespace

std::shared_ptr<CSimBoardOutputLog> InstallSimBoardControlRoutine(std::shared_ptr<CSimBoardOutputLog> log)
{
    if (!log)
        log = std::make_shared<CSimBoardOutputLog>();
    dapsim::SetDefaultControlRoutineFactory(
        [log](dapsim::ISimBoardBus& bus, const dapsim::SimRoutineInfo& info) -> std::unique_ptr<dapsim::CSimRoutine> {
            return std::make_unique<CSimBoardControlRoutine>(bus, info, log);
        });
    return log;
}
