// The DAP worker thread: carries records between the board's pipes and the routine channels, turns board time
// into experiment time, fires trigger lines the board reports, collects the board's text lines and pauses
// discrimination while the board's memory runs full. Idle, it waits on the board's pipes instead of polling.
#include "app_core/KivexApp.h"
#include "devices/DapBoard.h"
#include "devices/DeviceServices.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTrigger.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <set>
#include <thread>

namespace
{
// Records read from one routine pipe per pass; the rest wait until the hub and the other routines were served.
constexpr int kMaxRecordsPerRoutine = 49;
constexpr int kMaxLineLength = 497;
// A routine's pipe holds only 10,000 bytes on the board, so the thread never sleeps while a pipe holds data: a
// pass that found records is followed at once by the next, and with nothing to do it waits for board input,
// which wakes it as soon as a record arrives, polling the host's channels every 20 ms (every 100 ms after 5 s
// without traffic).
constexpr int kShortWaitMs = 20;
constexpr int kLongWaitMs = 100;
constexpr double kIdleAfter = 5.0;
// While a routine waits to be resumed after reporting too much data, the board's memory is asked this often.
constexpr double kResumeCheckSeconds = 0.02;
// How often the board is asked whether its routines still run while it writes no text line.
constexpr double kRoutineCheckSeconds = 1.0;
constexpr double kMemoryHigh = 80.0;
constexpr double kMemoryRecovered = 40.0;

class DapWorker
{
public:
    DapWorker(CDapBoard& board, std::atomic<bool>& stopRequest) : m_board(board), m_stop(stopRequest) {}

    void SendStartRecords();
    void Run();

private:
    int PassTextLines();
    int PassHub();
    int PassRoutines();
    int ForwardHostRecords(CDAPRoutineInfo& routine);
    int ReadRoutinePipe(CDAPRoutineInfo& routine);
    void HandleHubRecord(std::unique_ptr<CMessagePair> record);
    void HandleDigitalIoRecord(const CMessagePair& record);
    void Deliver(CDAPRoutineInfo* routine, std::unique_ptr<CMessagePair> record);
    void WatchMemory();
    void ResumeOverflowedRoutines();
    void SendResume();
    void WatchRoutines(bool boardSpoke);
    void ReportRoutinesLost(int running);
    void WaitForInput(int timeoutMs);
    // Board time to experiment time; counts the record's bytes.
    void Received(CMessagePair& record);

    CDapBoard& m_board;
    std::atomic<bool>& m_stop;
    bool m_bPaused = false;
    // Routines (0-based numbers) that paused their own sampling for too much data and wait for the resume.
    std::set<int> m_overflowed;
    std::vector<std::int32_t> m_inputHandles;
    // Whether the board has taken the routine descriptions that the worker sent at its start.
    bool m_bBoardTookRoutines = false;
    double m_dRoutinesCheckedAt = -1e300;
    bool m_bRoutinesLost = false;
};

void DapWorker::SendStartRecords()
{
    MessageHeader start = MessageHeader::Make(routine_msg::HubStart, kHubRoutineId);
    start.SetInt(16, static_cast<int>(m_board.m_routines.size()));
    m_board.WriteToHub(CMessagePair(start, nullptr));
    for (const auto& routine : m_board.m_routines)
    {
        MessageHeader header =
            MessageHeader::Make(routine_msg::RoutineDescription, static_cast<std::uint16_t>(routine->GetId()));
        header.length = sizeof(DapRoutineRecord);
        m_board.WriteToHub(CMessagePair(header, &routine->m_record));
    }
}

void DapWorker::Received(CMessagePair& record)
{
    m_board.m_nByteCount += record.GetSize();
    // The board handles its input in order: anything it sends comes after the routines it was described.
    m_bBoardTookRoutines = true;
    record.Header().time -= m_board.m_dTimeBase.load();
}

int DapWorker::PassTextLines()
{
    int count = 0;
    std::string line;
    IDeviceServices* services = DeviceServices();
    while (!m_stop && m_board.ReadSystemLine(line, kMaxLineLength))
    {
        const bool consoleOpen = services && services->IsDapConsoleOpen();
        if (line.size() > 1 && line.find("START UP") == std::string::npos && !consoleOpen)
            KivexApp().ShowStatusMessage(line);
        m_board.m_nByteCount += static_cast<std::int64_t>(line.size());
        m_board.m_textLines->AddTail(line);
        ++count;
    }
    return count;
}

int DapWorker::PassHub()
{
    int count = 0;
    while (!m_stop && m_board.m_cp2Out.Available() > 0)
    {
        auto record = std::make_unique<CMessagePair>();
        if (m_board.m_cp2Out.ReadMessage(*record) == 0)
            break;
        ++count;
        Received(*record);
        HandleHubRecord(std::move(record));
    }
    return count;
}

void DapWorker::HandleDigitalIoRecord(const CMessagePair& record)
{
    CDAPRoutineInfo* routine = m_board.FindRoutine(kDigitalIoRoutineId);
    CRoutineCommChannel* channel = routine ? routine->m_channel.get() : nullptr;
    // The routine sends nothing but its confirmations; one that comes after its request was given up on is
    // expected, one that no request asked for is not.
    if (!channel || !channel->TakeConfirmation(record.Header()))
        KVX_INTERNAL_ERROR();
}

void DapWorker::HandleHubRecord(std::unique_ptr<CMessagePair> record)
{
    const MessageHeader& header = record->Header();
    if (header.routineId == kDigitalIoRoutineId)
        return HandleDigitalIoRecord(*record);
    switch (header.type)
    {
    case routine_msg::TooMuchData:
    {
        const std::string text = platform::FormatC(
            "Warning: Too much data was received by DAP Routine %d. Sampling paused.", header.GetInt(16) + 1);
        KivexApp().ShowStatusMessage(text);
        if (IDeviceServices* services = DeviceServices())
            services->AddSystemLogEntry(text, -1.0);
        m_overflowed.insert(header.GetInt(16));
        return;
    }
    case routine_msg::SoftTrigger:
    {
        IDeviceServices* services = DeviceServices();
        CSoftTrigger* line = services ? services->GetSoftTrigger(header.GetInt(16)) : nullptr;
        // A firing from before the time base would read as "now" and go back to the board.
        if (line)
            line->Fire(std::max(header.time, 0.0));
        else if (services)
            KVX_INTERNAL_ERROR();
        return;
    }
    case routine_msg::TimeRequest:
        // A reply to a request given up on comes late and is expected; one to no request at all is not.
        if (!m_board.TakeTimeReply(header.GetDouble(16)))
            KVX_INTERNAL_ERROR();
        return;
    default: Deliver(m_board.FindRoutine(header.routineId), std::move(record));
    }
}

void DapWorker::Deliver(CDAPRoutineInfo* routine, std::unique_ptr<CMessagePair> record)
{
    // A record for a routine the board was not given, or one without a channel, has nowhere to go.
    if (!routine || !routine->m_channel)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    routine->m_channel->DeliverToHost(std::move(record), true);
}

int DapWorker::ForwardHostRecords(CDAPRoutineInfo& routine)
{
    int count = 0;
    if (!routine.m_channel)
        return count;
    while (!m_stop)
    {
        std::unique_ptr<CMessagePair> record = routine.m_channel->TakeToHandOn();
        if (!record)
            break;
        record->Header().routineId = static_cast<std::uint16_t>(routine.GetId());
        m_board.WriteToHub(*record);
        routine.m_channel->HandedOn();
        ++count;
    }
    return count;
}

int DapWorker::ReadRoutinePipe(CDAPRoutineInfo& routine)
{
    int count = 0;
    while (!m_stop && count < kMaxRecordsPerRoutine && routine.m_pipe->Available() > 0)
    {
        auto record = std::make_unique<CMessagePair>();
        if (routine.m_pipe->ReadMessage(*record) == 0)
            break;
        ++count;
        Received(*record);
        Deliver(&routine, std::move(record));
    }
    return count;
}

int DapWorker::PassRoutines()
{
    int count = 0;
    for (const auto& routine : m_board.m_routines)
    {
        if (m_stop)
            break;
        count += ForwardHostRecords(*routine);
        count += ReadRoutinePipe(*routine);
    }
    return count;
}

void DapWorker::WatchMemory()
{
    const double percent = m_board.GetMemoryUsePercent();
    const bool pause = percent > kMemoryHigh && !m_bPaused;
    const bool resume = percent < kMemoryRecovered && m_bPaused;
    if (!pause && !resume)
        return;
    if (!pause)
    {
        KivexApp().HideStatusMessage();
        SendResume();
        if (IDeviceServices* services = DeviceServices())
            services->AddSystemLogEntry("Discrimination restarted.", KivexApp().GetExperimentTime());
        return;
    }
    KivexApp().ShowStatusMessage("DAP memory use exceeded 80%. Discriminator\nacquisition will be temporarily "
                                 "suspended");
    MessageHeader header = MessageHeader::Make(routine_msg::SuspendAcquisition, kHubRoutineId);
    header.SetInt(16, 1);
    m_board.WriteToHub(CMessagePair(header, nullptr));
    m_bPaused = true;
    if (IDeviceServices* services = DeviceServices())
        services->AddSystemLogEntry("DAP Memory Warning. Discrimination paused.", KivexApp().GetExperimentTime());
}

// A routine that reported too much data stays paused until told to resume: once the worker has emptied its
// pipe and the board's memory has recovered, the resume is sent at once, so that a burst costs only its own
// spikes. A pause for memory in force ends with its own resume, which also ends these.
void DapWorker::ResumeOverflowedRoutines()
{
    if (m_overflowed.empty() || m_bPaused)
        return;
    for (int number : m_overflowed)
        if (CDAPRoutineInfo* routine = m_board.FindRoutine(number); routine && routine->m_pipe->Available() > 0)
            return;
    if (m_board.GetMemoryUsePercent(kResumeCheckSeconds) >= kMemoryRecovered)
        return;
    KivexApp().HideStatusMessage();
    SendResume();
}

// Resumes every routine on the board and logs the end of each routine's own pause.
void DapWorker::SendResume()
{
    MessageHeader header = MessageHeader::Make(routine_msg::SuspendAcquisition, kHubRoutineId);
    header.SetInt(16, 0);
    m_board.WriteToHub(CMessagePair(header, nullptr));
    m_bPaused = false;
    IDeviceServices* services = DeviceServices();
    for (int number : m_overflowed)
        if (services)
            services->AddSystemLogEntry(
                platform::FormatC("DAP Routine %d resumed sampling after too much data.", number + 1),
                KivexApp().GetExperimentTime());
    m_overflowed.clear();
}

// The board's routines can stop behind the program's back: a console line, a failing routine, the board's
// processing failing. The board is asked how many run whenever it wrote a line (it may be saying so) and
// otherwise once a second; fewer than it ran before means that acquisition ended, which the user learns once.
void DapWorker::WatchRoutines(bool boardSpoke)
{
    const double now = KivexApp().GetAbsoluteTime();
    if (m_bRoutinesLost || (!boardSpoke && now - m_dRoutinesCheckedAt < kRoutineCheckSeconds))
        return;
    m_dRoutinesCheckedAt = now;
    const int running = m_board.QueryRunningRoutines();
    const int described = static_cast<int>(m_board.m_routines.size());
    // The board has taken the routines once it runs them all or answered after their descriptions.
    m_bBoardTookRoutines = m_bBoardTookRoutines || running >= described;
    if (m_bBoardTookRoutines && running < described)
        ReportRoutinesLost(running);
}

// In the status line (through the board's text), the system log and every window on a routine.
void DapWorker::ReportRoutinesLost(int running)
{
    m_bRoutinesLost = true;
    const std::string text =
        running < 0 ? std::string("DAP board routines stopped: the board does not answer")
                    : platform::FormatC("DAP board routines stopped (%d of %d run): no data comes from the board",
                                        running, static_cast<int>(m_board.m_routines.size()));
    m_board.SetRoutinesLostText(text);
    if (IDeviceServices* services = DeviceServices())
        services->AddSystemLogEntry(text, KivexApp().GetExperimentTime());
    for (const auto& routine : m_board.m_routines)
        if (routine->m_channel)
            routine->m_channel->MarkRoutineStopped();
}

void DapWorker::WaitForInput(int timeoutMs)
{
    if (m_inputHandles.empty())
    {
        for (CDapPipe* pipe : {&m_board.m_sysOut, &m_board.m_cp2Out})
            if (pipe->IsOpen())
                m_inputHandles.push_back(pipe->GetHandle());
        for (const auto& routine : m_board.m_routines)
            if (routine->m_pipe->IsOpen())
                m_inputHandles.push_back(routine->m_pipe->GetHandle());
    }
    if (m_inputHandles.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    else
        m_board.m_client->InputWait(m_inputHandles.data(), static_cast<int>(m_inputHandles.size()), timeoutMs);
}

void DapWorker::Run()
{
    double lastActivity = 0.0;
    while (!m_stop)
    {
        const int lines = PassTextLines();
        const int handled = lines + PassHub() + PassRoutines();
        if (!m_stop)
        {
            WatchMemory();
            ResumeOverflowedRoutines();
            WatchRoutines(lines > 0);
        }
        const double now = KivexApp().GetAbsoluteTime();
        if (handled > 0)
            lastActivity = now;
        if (m_stop || handled > 0)
            std::this_thread::yield();
        else
            WaitForInput(now - lastActivity > kIdleAfter ? kLongWaitMs : kShortWaitMs);
    }
}
} // namespace

void RunDapWorker(const std::shared_ptr<CDapBoard>& board, CDeviceThread::Control& control)
{
    // Named so that the thread can be told apart in the system's tools.
    pthread_setname_np(pthread_self(), "kivex-dap");
    DapWorker worker(*board, control.stopRequest);
    worker.SendStartRecords();
    board->m_bWorkerRunning = true;
    control.ReportRunning();
    board->m_nByteCount = 0;
    board->m_nLastRateTick = CDapBoard::TickCount();
    worker.Run();
    board->m_bWorkerRunning = false;
    control.running = false;
}
