/*
 * Turns device samples into timed data blocks. Messages configure, open and close the routine;
 * each step then reads the device into the ring, picks every m_nThinning-th sample, converts it
 * and appends it to m_block, which is sent in pieces. Sample times are never stored: they follow
 * from m_dFirstTime, m_nSent and the sample rate, so pending samples must go out before any of
 * these three changes.
 */
#include "devices/AnalogInputRoutine.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr double kBlockSeconds = 0.1;
} // namespace

CAnalogInputRoutine::CAnalogInputRoutine(CKivexHostDevice& device, CRoutineCommChannel& channel, double rawPeriod,
                                         int ringSize, RoutineServices services)
    : m_device(device), m_channel(channel), m_services(std::move(services)), m_dRawPeriod(rawPeriod),
      m_ring(static_cast<std::size_t>(std::max(1, ringSize)))
{
}

// Each message overwrites m_receive, so it is handled completely before the next is fetched.
void CAnalogInputRoutine::ProcessMessages()
{
    while (m_channel.RoutineReceive(m_header, m_receive, static_cast<int>(sizeof m_receive)))
        HandleMessage(m_header);
}

void CAnalogInputRoutine::HandleMessage(const MessageHeader& header)
{
    namespace msg = routine_msg;
    switch (header.type)
    {
    case msg::StimConfig: TakeConfiguration(); break;
    case msg::OpenClose:
    {
        // Samples still pending at an open or close are dropped, not delivered.
        m_block.clear();
        m_bOpen = header.GetInt(16) != 0;
        // The reply is the request's own header with a new type and no payload.
        MessageHeader reply = header;
        reply.type = m_bOpen ? msg::OpenConfirmed : msg::CloseConfirmed;
        reply.length = 0;
        m_channel.RoutineSend(reply, nullptr, true);
        break;
    }
    // Acquisition stops here until a valid configuration arrives.
    case msg::WindowConnected: m_config.active = 0; break;
    // Accepted without effect, so that they do not reach the error message below.
    case msg::TrialRecord:
    case msg::NextModule:
    case 30:
    case msg::Pause:
    case msg::Resume:
    case msg::SuspendAcquisition:
    case msg::TriggerAction:
    case msg::StopRun:
    case msg::StimulusOff:
    case msg::SoftTrigger: break;
    default:
        if (m_services.showStatus)
            m_services.showStatus("ANIN_ROUTINE ERROR Invalid message received.");
        break;
    }
}

void CAnalogInputRoutine::TakeConfiguration()
{
    // The pending samples were taken at the old rate, from which SendBlock computes their times,
    // so they leave before m_config is replaced.
    if (m_config.active)
        SendBlock();
    STIM_CONFIG_TAG config{};
    // The length is checked before the copy, because a short message would leave bytes of an
    // earlier one in m_receive. An empty field name means the configuration is valid.
    const std::string field = m_header.length < kStimConfigTagSize
                                  ? std::string("length")
                                  : (std::memcpy(&config, m_receive, sizeof config), CheckStimConfig(config));
    if (!field.empty())
    {
        // A rate of 0 or an absurd filter would divide by zero or allocate without bound.
        if (m_services.showStatus)
            m_services.showStatus("Error: Invalid stimulator configuration: " + field);
        m_config.active = 0;
        return;
    }
    m_config = config;
    m_nThinning = 1;
    if (m_dRawPeriod > 0.0)
    {
        // The factor is cut to a whole number, so the real rate is the requested one or higher,
        // except that it cannot exceed the raw rate. With a raw period of 0.0001 s and 3000 Hz
        // requested, 3.33 becomes 3 and the rate 3333.3 Hz.
        m_nThinning = std::max(1, static_cast<int>(1.0 / (m_config.sampleRate * m_dRawPeriod)));
        m_config.sampleRate = 1.0 / (m_nThinning * m_dRawPeriod);
    }
    m_average.assign(m_config.averagePoints > 1 ? static_cast<std::size_t>(m_config.averagePoints) : 0, 0.0);
    // Room for one second of samples, or for a full ring if that is more.
    m_nBlockCapacity = std::max(static_cast<std::size_t>(m_config.sampleRate * kBlockSeconds * 10.0), m_ring.size());
    m_block.clear();
    m_block.reserve(m_nBlockCapacity);
    m_config.active = 1;
    m_channel.MarkInputHalted(false);
    RestartCounts();
}

void CAnalogInputRoutine::Halt()
{
    // A repeated halt, or one without a valid configuration, changes nothing and does not mark the
    // channel.
    if (!m_config.active)
        return;
    SendBlock();
    m_config.active = 0;
    m_channel.MarkInputHalted(true);
}

void CAnalogInputRoutine::RestartCounts()
{
    m_nConsumed = m_nNextIndex = m_nSent = 0;
    m_block.clear();
    m_bContinuing = false;
    // The old values in m_average may stay: with the count at 0 each slot is overwritten before it
    // is subtracted from the sum.
    m_nAveragePos = m_nAverageCount = 0;
    m_dAverageSum = 0.0;
}

int CAnalogInputRoutine::Step()
{
    if (!m_config.active)
        return 0;
    const auto ringSize = static_cast<int>(m_ring.size());
    int n = 0;
    if (m_config.bufferedIn)
    {
        if (m_config.analogInput < 0)
            return 0;
        double first = 0.0;
        int contiguous = 1;
        n = m_device.ReadBufferedInput(m_ring.data(), ringSize, &m_config, &first, &contiguous);
        // After a gap the old samples go out on the old time base first; then counting restarts at
        // the time of the first new sample.
        if (n > 0 && !contiguous)
        {
            SendBlock();
            RestartCounts();
            m_dFirstTime = first;
        }
    }
    else
    {
        const double now = m_services.Now();
        // Each due time is computed from the first sample, so delays do not add up: at 10 Hz with
        // 3 samples taken since 5.0 s, the next is due at 5.3 s.
        if (m_nConsumed == 0 || now >= m_dFirstTime + static_cast<double>(m_nConsumed) / m_config.sampleRate)
        {
            n = m_device.ReadBufferedInput(m_ring.data(), 1, &m_config, nullptr, nullptr);
            if (n > 0 && m_nConsumed == 0)
                m_dFirstTime = now;
        }
    }
    if (n <= 0)
        return 0;
    int stored = 0;
    // m_nConsumed + n stays constant inside the loop. With thinning 3 and 7 new samples, indexes
    // 0, 3 and 6 are stored and m_nNextIndex becomes 9; m_nConsumed ends at 7, so a next read of 4
    // samples stores index 9 only.
    while (m_nConsumed + n > m_nNextIndex)
    {
        const double raw = m_ring[static_cast<std::size_t>(m_nNextIndex % ringSize)];
        StoreValue(EvaluateCubic(m_config.inputPoly, raw));
        ++stored;
        m_nNextIndex += m_nThinning;
        if (n >= m_nThinning)
        {
            n -= m_nThinning;
            m_nConsumed += m_nThinning;
        }
    }
    m_nConsumed += n;
    if (m_bOpen && static_cast<double>(m_block.size()) / m_config.sampleRate > kBlockSeconds)
        SendBlock();
    // Thinning can leave nothing to store from a successful read; 1 still tells the caller that
    // samples were acquired.
    return std::max(stored, 1);
}

void CAnalogInputRoutine::StoreValue(double value)
{
    // The latest value is kept before averaging.
    m_dLatest = value;
    m_bHaveLatest = true;
    double stored = value;
    if (!m_average.empty())
    {
        const std::size_t points = m_average.size();
        // Once the window is full, the slot about to be overwritten holds the oldest value, which
        // leaves the sum.
        if (m_nAverageCount == points)
            m_dAverageSum -= m_average[m_nAveragePos];
        else
            ++m_nAverageCount;
        m_average[m_nAveragePos] = value;
        m_dAverageSum += value;
        m_nAveragePos = (m_nAveragePos + 1) % points;
        // Counts the samples stored before this one. With 4 points the first four pass unaveraged
        // and the fifth is the mean of samples 2 to 5.
        if (m_nSent + static_cast<std::int64_t>(m_block.size()) >= static_cast<std::int64_t>(points))
            stored = m_dAverageSum / static_cast<double>(points);
    }
    m_block.push_back(static_cast<float>(stored));
    if (m_block.size() >= m_nBlockCapacity)
        SendBlock();
}

void CAnalogInputRoutine::SendBlock()
{
    std::size_t taken = 0;
    while (taken < m_block.size())
    {
        const std::size_t count = std::min<std::size_t>(kMaxBlockSamples, m_block.size() - taken);
        MessageHeader header = MessageHeader::Make(routine_msg::DataBlock);
        // With a first time of 2.0 s, 1000 Hz and 6000 pending samples, pieces of 2500, 2500 and
        // 1000 carry 2.0, 4.5 and 7.0 s.
        header.time = m_dFirstTime + static_cast<double>(m_nSent) / m_config.sampleRate;
        header.SetDouble(16, m_config.sampleRate);
        // 1 marks the first block after a restart, 0 a continuation.
        header.SetInt(24, m_bContinuing ? 0 : 1);
        header.length = static_cast<std::uint16_t>(count * sizeof(float));
        m_channel.DeliverToHost(std::make_unique<CMessagePair>(header, m_block.data() + taken), true);
        m_nSent += static_cast<std::int64_t>(count);
        taken += count;
        m_bContinuing = true;
    }
    m_block.clear();
}

bool CAnalogInputRoutine::GetLatestValue(double& value) const
{
    value = m_dLatest;
    return m_bHaveLatest;
}
