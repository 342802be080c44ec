// CDapBoard: what the DAP board's host device shares with its worker thread: the board's client, its pipes,
// the routine list, the DAP mutex, the board time and time base, the memory watch's cache and the counters.
// The host device makes a fresh one at every start; the worker thread holds it for as long as it runs, so a
// worker that failed to stop never uses freed pipes, routines or channels.
#pragma once

#include "app_core/TransferList.h"
#include "devices/DapClient.h"
#include "devices/DapPipe.h"
#include "devices/DapRoutineInfo.h"
#include "devices/DeviceThread.h"
#include "devices/RequestCount.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CDapBoard
{
public:
    using TextLines = CTransferList<std::string>;

    CDapBoard(std::shared_ptr<IDapClient> client, std::shared_ptr<TextLines> textLines);
    CDapBoard(const CDapBoard&) = delete;
    CDapBoard& operator=(const CDapBoard&) = delete;

    // Percentage of the board's memory in use since start-up; asks the board only when the last answer is
    // older than maxAge seconds.
    double GetMemoryUsePercent(double maxAge = 5.0);
    // One line of $SysOut (at most maxLength characters); false when the worker does not run or none waits.
    bool ReadSystemLine(std::string& line, int maxLength);
    // Writes a record to the hub's input pipe Cp2In.
    bool WriteToHub(const CMessagePair& record) { return m_cp2In.WriteMessage(record); }
    CDAPRoutineInfo* FindRoutine(int id) const;
    // The board answers every time request, in order, also one whose waiter gave up. The UI thread sends a
    // request and gets its number; the worker hands each reply in; the reply to a given-up request comes late
    // and is dropped by the next request's wait. False for a reply to no request.
    std::int64_t SendTimeRequest();
    bool TakeTimeReply(double time);
    // The reply to the given request, if it has come.
    std::optional<double> GetTimeReply(std::int64_t request) const;
    // The number of routines the board says it runs; -1 when it does not answer.
    int QueryRunningRoutines();
    // Why the board's routines stopped, for the status line; empty while they run.
    std::string GetRoutinesLostText() const;
    void SetRoutinesLostText(const std::string& text);
    // Milliseconds of a monotonic clock, for the data rate.
    static std::uint32_t TickCount();
    // Bytes per millisecond received since the previous call. Counter and tick are each read and reset in one
    // step, so that no byte the worker counts meanwhile is lost.
    double TakeDataRate();
    std::int64_t TakeByteCount() { return m_nByteCount.exchange(0); }

    std::shared_ptr<IDapClient> m_client;
    CDapPipe m_sysIn;
    CDapPipe m_sysOut;
    CDapPipe m_cp2Out;
    CDapPipe m_cp2In;
    std::vector<std::unique_ptr<CDAPRoutineInfo>> m_routines;
    std::recursive_timed_mutex m_mutex; // the DAP mutex
    std::int32_t m_nQueryHandle = 0;
    std::shared_ptr<TextLines> m_textLines;
    bool m_bPipesOpen = false;
    std::int64_t m_nFreeMemoryBaseline = 0;

    std::atomic<bool> m_bWorkerRunning{false};
    std::atomic<std::int64_t> m_nByteCount{0};
    std::atomic<std::uint32_t> m_nLastRateTick{0};
    std::atomic<double> m_dTimeBase{0.0};

private:
    mutable std::mutex m_lostMutex;
    std::string m_strRoutinesLost;
    double m_dMemoryQueriedAt = -1e300;
    // Also read without the DAP mutex, after a cancelled lock prompt.
    std::atomic<double> m_dMemoryPercent{0.0};
    CRequestCount m_timeRequests;
    std::atomic<double> m_dTimeReply{0.0}; // the latest reply
};

// The DAP worker thread's function.
void RunDapWorker(const std::shared_ptr<CDapBoard>& board, CDeviceThread::Control& control);
