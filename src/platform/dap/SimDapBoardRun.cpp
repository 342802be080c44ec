// The board's own thread: console lines, the hub, the routines and the signal, pass by pass.
#include "platform/dap/SimDapBoard.h"

#include "platform/dap/SimDiscriminator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <thread>

namespace dapsim
{

namespace
{
// Seconds between passes when following the real-time clock. Running routines send their records as the
// signal comes, as the board's own routines do: a pass holds the board, so records made in one pass reach
// the pipe at once, and 10 ms of 2 ms snippets at 1,000 per second would not fit into a 10,000-byte pipe.
constexpr double kIdlePass = 0.01;
constexpr double kStreamingPass = 0.001;
constexpr double kMaxChunk = 0.01; // seconds of signal generated at a time
constexpr int kSampleChunk = 4096;

std::string UpperWord(const std::string& line)
{
    std::string word = line.substr(0, line.find_first_of(" \t"));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    return word;
}
} // namespace

void CSimDapBoard::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop)
    {
        if (m_clock->IsRealTime())
        {
            const double pass = m_started && !m_routines.empty() ? kStreamingPass : kIdlePass;
            m_boardWake.wait_for(lock, std::chrono::duration<double>(pass), [&] { return m_stop || m_wake; });
        }
        else
            m_boardWake.wait(lock, [&] { return m_stop || m_wake; });
        m_wake = false;
        const std::uint64_t ticket = m_syncRequested;
        const double target = m_clock->Now();
        HandleSysIn();
        HandleCp2In();
        if (m_clock->IsRealTime() && m_started && !m_routines.empty())
            CatchUpTo(target, lock);
        else
            StepTo(target);
        AdvanceRoutines();
        AnswerTimeRequests();
        m_syncDone = ticket;
        m_idle.notify_all();
    }
}

// A pass that came late (the computer was busy) moves on a millisecond at a time, stepping the routines at each
// as the board's own clock would, and lets the host read the pipes in between. The host's records are taken as
// they come, as on the board, and a time request is answered at once: a busy computer can keep the board catching
// up for seconds, and the host gives up on the time after one.
void CSimDapBoard::CatchUpTo(double target, std::unique_lock<std::mutex>& lock)
{
    while (!m_stop)
    {
        StepTo(std::min(target, m_now + kStreamingPass));
        if (m_now >= target)
            return;
        AdvanceRoutines();
        HandleCp2In();
        AnswerTimeRequests();
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

void CSimDapBoard::AdvanceRoutines()
{
    for (auto& [id, routine] : m_routines)
        routine->Advance(m_now);
}

void CSimDapBoard::AnswerTimeRequests()
{
    for (; m_nTimeRequests > 0; --m_nTimeRequests)
    {
        DapRecord reply(kHubRoutineId, DapMsg::TimeRequest, m_now);
        reply.SetDouble(16, m_now);
        SendRecord(reply, "Cp2Out");
    }
}

void CSimDapBoard::HandleSysIn()
{
    Pipe* sysIn = FindPipe("$SysIn");
    while (sysIn != nullptr && !m_stop)
    {
        const auto bytes = sysIn->bytes.Bytes();
        const auto end = std::find(bytes.begin(), bytes.end(), '\n');
        if (end == bytes.end())
            return;
        std::string line(bytes.begin(), end);
        m_pipeBytes -= static_cast<std::int64_t>(line.size() + 1);
        sysIn->bytes.Drop(line.size() + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        HandleConsoleLine(line);
    }
}

void CSimDapBoard::WriteSysOut(const std::string& line)
{
    Pipe* sysOut = FindPipe("$SysOut");
    const auto size = static_cast<std::int64_t>(line.size() + 2);
    if (sysOut == nullptr || FreeMemory() < size)
        return;
    const std::string text = line + "\r\n";
    sysOut->bytes.Append(text.data(), text.size());
    m_pipeBytes += size;
    m_input.notify_all();
}

void CSimDapBoard::HandleConsoleLine(const std::string& line)
{
    const std::string word = UpperWord(line.substr(std::min(line.find_first_not_of(" \t"), line.size())));
    char text[160];
    if (word.empty())
        return;
    if (word == "START")
    {
        if (!m_configured)
            WriteSysOut("Error: START without a configuration; send the configuration script first");
        else
            m_started = true;
    }
    else if (word == "STOP")
    {
        StopRoutines();
        WriteSysOut("Processing stopped");
    }
    else if (word == "TIME")
    {
        std::snprintf(text, sizeof text, "DAPTIME = %.6f s", m_now);
        WriteSysOut(text);
    }
    else if (word == "MEMORY")
    {
        std::snprintf(text, sizeof text, "Free memory: %lld bytes", static_cast<long long>(FreeMemory()));
        WriteSysOut(text);
    }
    else if (word == "ROUTINES")
    {
        std::snprintf(text, sizeof text, "%zu routines running%s", m_routines.size(),
                      m_started ? "" : " (not started)");
        WriteSysOut(text);
    }
    else if (word == "HELP")
        WriteSysOut("Commands: START, STOP, TIME, MEMORY, ROUTINES, HELP");
    else
        WriteSysOut("Error: unknown command " + word);
}

void CSimDapBoard::HandleCp2In()
{
    Pipe* cp2In = FindPipe("Cp2In");
    while (m_started && cp2In != nullptr && cp2In->bytes.Size() >= DapRecord::kHeaderSize)
    {
        const auto bytes = cp2In->bytes.Bytes();
        DapRecord record;
        std::copy_n(bytes.begin(), DapRecord::kHeaderSize, record.header.begin());
        const std::size_t size = DapRecord::kHeaderSize + record.PayloadLength();
        if (bytes.size() < size)
            return; // the rest of the record is still on its way
        record.payload.assign(bytes.begin() + DapRecord::kHeaderSize,
                              bytes.begin() + static_cast<std::ptrdiff_t>(size));
        cp2In->bytes.Drop(size);
        m_pipeBytes -= static_cast<std::int64_t>(size);
        if (record.PayloadLength() > DapRecord::kMaxPayload)
            WriteSysOut("Error: message of type " + std::to_string(record.Type()) + " dropped: payload of " +
                        std::to_string(record.PayloadLength()) + " bytes is too long");
        else
            HandleRecord(record);
    }
}

void CSimDapBoard::HandleRecord(const DapRecord& record)
{
    // A routine's description carries the id of the routine it creates; the hub takes it.
    if (record.RoutineId() == kHubRoutineId || record.Is(DapMsg::RoutineInfo))
    {
        HandleHubRecord(record);
        return;
    }
    const auto it = m_routines.find(record.RoutineId());
    if (it == m_routines.end())
    {
        WriteSysOut("Error: message of type " + std::to_string(record.Type()) + " for routine " +
                    std::to_string(record.RoutineId()) + ", which does not run");
        return;
    }
    it->second->Receive(record, m_now);
}

void CSimDapBoard::HandleHubRecord(const DapRecord& record)
{
    switch (static_cast<DapMsg>(record.Type()))
    {
    case DapMsg::Start:
        m_routines.clear();
        m_expectedRoutines = std::clamp(record.Int(16), 0, static_cast<int>(kHubRoutineId));
        break;
    case DapMsg::RoutineInfo: AddRoutine(record); break;
    case DapMsg::Suspend:
        for (auto& [id, routine] : m_routines)
            routine->SetSuspended(record.Int(16) != 0);
        break;
    case DapMsg::FireTrigger: FireLine(record.Int(16), m_now); break;
    // Answered at the end of the pass, with the time the board has reached by then: a pass that came late (the
    // computer was busy) would otherwise answer with the time of the pass before.
    case DapMsg::TimeRequest: ++m_nTimeRequests; break;
    case DapMsg::OpenClose:
    {
        DapRecord reply;
        reply.header = record.header;
        reply.SetType(record.Int(16) != 0 ? DapMsg::Opened : DapMsg::Closed);
        reply.SetU16(4, 0);
        SendRecord(reply, "Cp2Out");
        break;
    }
    case DapMsg::TriggerFired: break; // the board knows its own firings
    default: WriteSysOut("Error: the hub does not take messages of type " + std::to_string(record.Type()));
    }
}

void CSimDapBoard::AddRoutine(const DapRecord& record)
{
    SimRoutineInfo info = SimRoutineInfo::FromPayload(record.payload);
    info.id = record.RoutineId();
    if (static_cast<int>(m_routines.size()) >= m_expectedRoutines || info.id >= static_cast<int>(kHubRoutineId))
    {
        WriteSysOut("Error: routine " + std::to_string(info.id) + " was not announced to the hub");
        return;
    }
    ISimBoardBus& bus = *this;
    std::unique_ptr<CSimRoutine> routine;
    switch (static_cast<SimRoutineType>(info.type))
    {
    case SimRoutineType::DigitalIo: routine = std::make_unique<CSimDigitalIoRoutine>(bus, info); break;
    case SimRoutineType::Discriminator: routine = std::make_unique<CSimDiscriminator>(bus, info); break;
    case SimRoutineType::AnalogInput: routine = std::make_unique<CSimAnalogInputRoutine>(bus, info); break;
    case SimRoutineType::Control:
        routine = m_options.controlRoutine ? m_options.controlRoutine(bus, info) : nullptr;
        if (!routine)
            routine = std::make_unique<CSimControlRoutine>(bus, info);
        break;
    default:
        WriteSysOut("Error: routine " + std::to_string(info.id) + " has the unknown type " + std::to_string(info.type));
        return;
    }
    if (info.IsInput())
        ModelFor(info.inputChannel, info.sampleTime);
    m_routines[info.id] = std::move(routine);
}

CNerveModel& CSimDapBoard::ModelFor(int inputChannel, double samplePeriod)
{
    auto& model = m_models[inputChannel];
    if (!model)
    {
        // Each input has its own stream of spikes and noise, the same for the same board seed.
        const std::uint64_t seed = m_options.seed * 1000003ull + static_cast<std::uint64_t>(inputChannel);
        model = std::make_unique<CNerveModel>(seed, samplePeriod, m_now, m_options.nerve);
        const auto [first, last] = m_scriptedSpikes.equal_range(inputChannel);
        for (auto it = first; it != last; ++it)
            model->ScriptSpike(it->second.first, it->second.second);
        m_scriptedSpikes.erase(first, last);
    }
    return *model;
}

void CSimDapBoard::StepTo(double target)
{
    for (;;)
    {
        while (!m_events.empty() && m_events.front().time <= m_now)
        {
            const ScriptedEvent event = m_events.front();
            m_events.erase(m_events.begin());
            RunEvent(event);
        }
        if (m_now >= target || m_stop)
            return;
        double until = std::min(target, m_now + kMaxChunk);
        if (!m_events.empty())
            until = std::min(until, m_events.front().time);
        if (m_started)
            AdvanceInputs(until);
        m_now = until;
    }
}

void CSimDapBoard::RunEvent(const ScriptedEvent& event)
{
    if (event.line < 0)
    {
        for (auto& [input, model] : m_models)
            model->Stimulate(event.time);
        return;
    }
    const auto digital = m_routines.find(0);
    const auto* digitalIo =
        digital == m_routines.end() ? nullptr : dynamic_cast<const CSimDigitalIoRoutine*>(digital->second.get());
    if (m_started && digitalIo != nullptr && digitalIo->LineMode(event.line) != 0)
        FireLine(event.line, event.time);
}

// Runs every input up to (not including) the board time `until`, handing the samples to the routines on it.
void CSimDapBoard::AdvanceInputs(double until)
{
    float samples[kSampleChunk];
    for (auto& [input, model] : m_models)
    {
        const double period = model->SamplePeriod();
        const auto end = static_cast<std::int64_t>(std::ceil((until - model->SampleTime(0)) / period - 1e-9));
        while (model->SamplesGenerated() < end)
        {
            const std::int64_t first = model->SamplesGenerated();
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kSampleChunk, end - first));
            model->Generate({samples, n});
            for (auto& [id, routine] : m_routines)
                if (routine->Info().IsInput() && routine->Info().inputChannel == input)
                    routine->TakeSamples({samples, n}, first, model->SampleTime(first));
        }
    }
}

} // namespace dapsim
