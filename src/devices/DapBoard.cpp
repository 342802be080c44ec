/*
 * Implements the board state used by both the host device and its worker. Board queries and system
 * lines are guarded by the DAP mutex, taken through a prompting lock that can fail, so each such
 * method has a result for that case. Counters, time replies and the lost-routines text do without
 * that mutex.
 */
#include "devices/DapBoard.h"

#include "app_core/KivexApp.h"
#include "devices/PromptLock.h"
#include "devices/RoutineMessages.h"

#include <algorithm>
#include <chrono>

CDapBoard::CDapBoard(std::shared_ptr<IDapClient> client, std::shared_ptr<TextLines> textLines)
    : m_client(client), m_sysIn(client), m_sysOut(client), m_cp2Out(client), m_cp2In(client),
      m_textLines(std::move(textLines))
{
}

std::uint32_t CDapBoard::TickCount()
{
    // Cut to 32 bits, the count wraps after about 49.7 days, so only differences between ticks
    // mean anything.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

double CDapBoard::TakeDataRate()
{
    const std::uint32_t now = TickCount();
    // Unsigned subtraction stays right across the wrap: from 4294967290 to 10 gives 16 ms.
    const std::uint32_t elapsed = now - m_nLastRateTick.exchange(now);
    // Two calls within one millisecond would otherwise divide by zero.
    return static_cast<double>(TakeByteCount()) / std::max<std::uint32_t>(elapsed, 1);
}

double CDapBoard::GetMemoryUsePercent(double maxAge)
{
    const double now = KivexApp().GetAbsoluteTime();
    CPromptLock lock(m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return m_dMemoryPercent;
    if (now - m_dMemoryQueriedAt < maxAge)
        return m_dMemoryPercent;
    // Noted before the query, so a failed one is also not repeated until maxAge has passed.
    m_dMemoryQueriedAt = now;
    if (!m_bWorkerRunning)
    {
        m_dMemoryPercent = 0.0;
        return m_dMemoryPercent;
    }
    std::int64_t free = 0;
    if (!m_client->QueryInt(m_nQueryHandle, "DaplMemFree", free) || m_nFreeMemoryBaseline <= 0)
        return m_dMemoryPercent;
    if (free > m_nFreeMemoryBaseline)
        return 0.0;
    // A baseline of 2,000,000 with 1,500,000 free gives 25 percent.
    m_dMemoryPercent = static_cast<double>(m_nFreeMemoryBaseline - free) / m_nFreeMemoryBaseline * 100.0;
    return m_dMemoryPercent;
}

bool CDapBoard::ReadSystemLine(std::string& line, int maxLength)
{
    CPromptLock lock(m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked() || !m_bWorkerRunning || m_sysOut.Available() <= 0)
        return false;
    // A line that has not fully arrived yet waits for the next pass.
    return m_sysOut.GetLine(maxLength, line) >= 1;
}

CDAPRoutineInfo* CDapBoard::FindRoutine(int id) const
{
    // An id is the routine's index in the list.
    if (id < 0 || id >= static_cast<int>(m_routines.size()))
        return nullptr;
    return m_routines[id].get();
}

std::int64_t CDapBoard::SendTimeRequest()
{
    // Counted before the write, so that a quick reply already finds its request; a failed write
    // takes the request back, as no reply will come.
    const std::int64_t request = m_timeRequests.Add();
    if (!WriteToHub(CMessagePair(MessageHeader::Make(routine_msg::TimeRequest, kHubRoutineId), nullptr)))
        m_timeRequests.Withdraw();
    return request;
}

bool CDapBoard::TakeTimeReply(double time)
{
    return m_timeRequests.TakeReply([&](std::int64_t) { m_dTimeReply = time; });
}

std::optional<double> CDapBoard::GetTimeReply(std::int64_t request) const
{
    if (!m_timeRequests.IsAnswered(request))
        return std::nullopt;
    return m_dTimeReply.load();
}

int CDapBoard::QueryRunningRoutines()
{
    CPromptLock lock(m_mutex, __LINE__, "VDAP");
    std::int64_t count = 0;
    if (!lock.IsLocked() || !m_client->QueryInt(m_nQueryHandle, "DaplRoutines", count))
        return -1;
    return static_cast<int>(count);
}

std::string CDapBoard::GetRoutinesLostText() const
{
    // A mutex of its own, so reading the text does not wait for a thread that holds the DAP mutex.
    std::lock_guard lock(m_lostMutex);
    return m_strRoutinesLost;
}

void CDapBoard::SetRoutinesLostText(const std::string& text)
{
    std::lock_guard lock(m_lostMutex);
    m_strRoutinesLost = text;
}
