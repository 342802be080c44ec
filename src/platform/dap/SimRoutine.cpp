#include "platform/dap/SimRoutine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace dapsim
{

namespace
{
constexpr std::size_t kRoutineInfoSize = 48;
constexpr std::size_t kMaxBlockSamples = DapRecord::kMaxPayload / sizeof(float);
constexpr double kBlockSeconds = 0.1;

template <typename T>
T Field(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    T v{};
    if (offset + sizeof v <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}
} // namespace

SimRoutineInfo SimRoutineInfo::FromPayload(std::span<const std::uint8_t> payload)
{
    SimRoutineInfo info;
    if (payload.size() < kRoutineInfoSize)
        return info;
    info.id = Field<std::int16_t>(payload, 0);
    info.bufferedOutput = Field<std::int16_t>(payload, 2) != 0;
    info.type = Field<std::int32_t>(payload, 4);
    info.inputChannel = Field<std::int32_t>(payload, 8);
    info.sampleTime = Field<double>(payload, 16);
    info.differential = Field<std::int16_t>(payload, 24) != 0;
    info.outputChannel = Field<std::int32_t>(payload, 28);
    return info;
}

CSimRoutine::CSimRoutine(ISimBoardBus& bus, const SimRoutineInfo& info) : m_bus(bus), m_info(info) {}

std::string CSimRoutine::PipeName() const
{
    return m_info.IsInput() ? "Cp" + std::to_string(m_info.id + 3) + "Out" : "Cp2Out";
}

void CSimRoutine::Receive(const DapRecord& record, double now)
{
    if (!record.Is(DapMsg::OpenClose))
    {
        HandleMessage(record, now);
        return;
    }
    m_open = record.Int(16) != 0;
    DapRecord reply;
    reply.header = record.header;
    reply.SetType(m_open ? DapMsg::Opened : DapMsg::Closed);
    reply.SetU16(4, 0);
    if (m_open)
    {
        m_overflow = false;
        OnOpened();
    }
    else
        OnClosed();
    // The handshake must get through even to a routine paused for lack of memory.
    const bool overflow = std::exchange(m_overflow, false);
    Send(reply);
    m_overflow = overflow;
}

void CSimRoutine::SetSuspended(bool suspended)
{
    if (!suspended)
        m_overflow = false;
    OnSuspended(suspended);
}

bool CSimRoutine::Send(DapRecord record)
{
    if (m_overflow)
        return false;
    record.SetRoutineId(static_cast<std::uint16_t>(m_info.id));
    if (m_bus.SendRecord(record, PipeName()))
        return true;
    m_overflow = true;
    DapRecord tooMuch(static_cast<std::uint16_t>(m_info.id), DapMsg::TooMuchData, record.Time());
    tooMuch.SetInt(16, m_info.id);
    m_bus.SendRecord(tooMuch, "Cp2Out");
    return false;
}

void CSimDigitalIoRoutine::HandleMessage(const DapRecord& record, double)
{
    if (record.Is(DapMsg::LineSettings) && record.payload.size() >= sizeof m_lineModes)
        std::memcpy(m_lineModes, record.payload.data(), sizeof m_lineModes);
}

void CSimAnalogInputRoutine::HandleMessage(const DapRecord& record, double)
{
    if (record.Is(DapMsg::StimConfig))
    {
        Flush();
        const std::span<const std::uint8_t> config(record.payload);
        const double period = Info().sampleTime;
        const double rate = Field<double>(config, 64);
        m_thinning = rate > 0 && period > 0 ? std::max(1, static_cast<int>(1.0 / (rate * period))) : 1;
        m_rate = period > 0 ? 1.0 / (m_thinning * period) : rate;
        for (int k = 0; k < 4; ++k)
            m_poly[k] = Field<double>(config, 128 + 8 * k);
        m_active = true;
        m_continuing = false;
        m_nextIndex = -1;
    }
    else if (record.Is(DapMsg::WindowConnected))
    {
        m_active = false;
        m_block.clear();
    }
}

void CSimAnalogInputRoutine::TakeSamples(std::span<const float> samples, std::int64_t firstIndex, double firstTime)
{
    if (!IsOpen() || !m_active || m_rate <= 0)
        return;
    const double period = Info().sampleTime;
    if (m_nextIndex < firstIndex)
        m_nextIndex = firstIndex;
    for (; m_nextIndex < firstIndex + static_cast<std::int64_t>(samples.size()); m_nextIndex += m_thinning)
    {
        if (m_block.empty())
            m_blockStart = firstTime + static_cast<double>(m_nextIndex - firstIndex) * period;
        const double v = samples[static_cast<std::size_t>(m_nextIndex - firstIndex)];
        m_block.push_back(static_cast<float>(m_poly[0] + v * (m_poly[1] + v * (m_poly[2] + v * m_poly[3]))));
        if (static_cast<double>(m_block.size()) / m_rate > kBlockSeconds)
            Flush();
    }
}

void CSimAnalogInputRoutine::Flush()
{
    std::size_t sent = 0;
    while (sent < m_block.size())
    {
        const std::size_t n = std::min(kMaxBlockSamples, m_block.size() - sent);
        DapRecord block(0, DapMsg::DataBlock, m_blockStart + static_cast<double>(sent) / m_rate);
        block.SetDouble(16, m_rate);
        block.SetInt(24, m_continuing ? 0 : 1);
        block.SetPayload(m_block.data() + sent, n * sizeof(float));
        Send(block);
        m_continuing = true;
        sent += n;
    }
    m_block.clear();
}

} // namespace dapsim
