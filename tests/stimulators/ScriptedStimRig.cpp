/*
 * Plays the stimulator's side of the message traffic on a simulated clock. Pump turns incoming
 * messages into queued blocks and run state, and Step plays one block record by record, reporting
 * each record to the window and noting the main pulses. EmitDataUntil computes the analog input
 * from those pulses through Signal. Step and Idle advance the same clock, so a pulse must be noted
 * before the samples that follow it are emitted.
 */
#include "ScriptedStimRig.h"

#include "devices/MessagePair.h"

#include <cmath>
#include <cstring>
#include <numbers>

CScriptedStimRig::CScriptedStimRig()
{
    control.SetStatus(ChannelStatus::InUse);
    analog.SetStatus(ChannelStatus::InUse);
}

int CScriptedStimRig::Count(std::uint16_t type) const
{
    int n = 0;
    for (std::uint16_t t : received)
        n += t == type;
    return n;
}

void CScriptedStimRig::SendToWindow(std::uint16_t type, double time, std::vector<std::pair<int, int>> ints,
                                    const std::string& text)
{
    MessageHeader h = MessageHeader::Make(type);
    h.time = time;
    for (auto [offset, value] : ints)
        h.SetInt(offset, value);
    h.length = static_cast<std::uint16_t>(text.size());
    control.RoutineSend(h, text.empty() ? nullptr : text.data(), false);
    if (drain)
        drain();
}

void CScriptedStimRig::EndRun()
{
    // The state is cleared before message 63 goes out, because SendToWindow calls drain and
    // whatever runs there must already find the rig idle.
    running = false;
    m_running.reset();
    m_queued.clear();
    output = 0.0;
    lines = 0;
    SendToWindow(63, now);
}

void CScriptedStimRig::Pump()
{
    while (std::unique_ptr<CMessagePair> m = control.GetRoutineMessage())
    {
        const std::uint16_t type = m->GetType();
        received.push_back(type);
        if (type == 25)
        {
            TRIAL_TAG tag;
            std::memcpy(&tag, m->GetPayload(), sizeof tag);
            if (tag.firstRecord)
            {
                // A nonzero value discards the blocks still waiting, but not the one being played,
                // which is held apart in m_running.
                if (m->Header().GetInt(24))
                    m_queued.clear();
                m_queued.push_back(Block{tag.moduleIndex, m->Header().GetInt(16) != 0, {}});
            }
            if (!m_queued.empty())
                m_queued.back().records.push_back(tag);
        }
        else if (type == 28)
            running = true;
        else if (type == 81)
            m_dontRepeat = true;
        else if (type == 52 && !ignoreStop && running)
            EndRun();
        else if (type == 79)
            ++commChecksAnswered;
    }
}

float CScriptedStimRig::Signal(double s) const
{
    double v = 0.0;
    for (auto [tp, amp] : m_pulses)
    {
        const double x = s - tp - latency;
        const double size = std::fabs(amp);
        // Half the size on each side of zero gives the full peak-to-peak value: amplitude -3 with
        // threshold 1 and gain 1 swings from +1 to -1, that is 2, within 2 ms.
        if (size > threshold && x >= 0.0 && x < 0.002)
            v += 0.5 * gain * (size - threshold) * std::sin(2.0 * std::numbers::pi * x / 0.002);
    }
    return static_cast<float>(v);
}

void CScriptedStimRig::EmitDataUntil(double t)
{
    const double blockSeconds = 0.05;
    // Only whole 50 ms blocks go out: on a fresh rig without delay, t = 0.12 sends the blocks at 0
    // and 0.05 and leaves the one at 0.10. The 1e-9 absorbs rounding.
    while (m_dataT + blockSeconds <= t - inputDelay + 1e-9)
    {
        if (!inputCut)
        {
            const int n = static_cast<int>(std::lround(blockSeconds * rate));
            std::vector<float> v(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k)
                v[k] = Signal(m_dataT + k / rate);
            MessageHeader h = MessageHeader::Make(19);
            h.time = m_dataT;
            h.SetDouble(16, rate);
            h.length = static_cast<std::uint16_t>(n * 4);
            analog.RoutineSend(h, v.data(), false);
        }
        // Time moves on even while the input is cut, so those samples are lost, not sent later.
        m_dataT += blockSeconds;
        if (drain && !inputCut)
            drain();
    }
}

void CScriptedStimRig::Idle(double seconds)
{
    Pump();
    now += seconds;
    EmitDataUntil(now);
}

bool CScriptedStimRig::Step()
{
    Pump();
    if (!running)
        return false;
    if (!(m_running && m_running->repeat && !m_dontRepeat))
    {
        if (m_queued.empty())
        {
            EndRun();
            return false;
        }
        m_running = m_queued.front();
        m_queued.pop_front();
    }
    m_dontRepeat = false;
    // A copy, because Pump inside the loop can end the run and reset m_running while the records
    // are still being walked.
    const Block block = *m_running;
    blocksStarted.push_back(block.index);
    bool first = true;
    for (const TRIAL_TAG& r : block.records)
    {
        EmitDataUntil(now);
        Pump();
        if (!running)
            return false;
        if (r.moduleType == 505)
            lines = static_cast<int>(r.params[1]);
        else
            output = r.params[0];
        if (r.channelTag == 1)
        {
            mainPulseAmplitudes.push_back(r.params[0]);
            m_pulses.emplace_back(now, r.params[0]);
        }
        SendToWindow(27, now,
                     {{16, first ? block.index : -1},
                      {24, r.moduleType},
                      {32, r.firstRecord},
                      {40, r.channelTag},
                      {48, block.repeat ? 1 : 0}});
        first = false;
        now += r.duration;
    }
    output = 0.0;
    EmitDataUntil(now);
    return true;
}

// A block cut short by a stop is not counted. A repeating block never runs out by itself, so count
// is what ends the loop then.
int CScriptedStimRig::Run(int count)
{
    int n = 0;
    while (n < count && Step())
        ++n;
    return n;
}
