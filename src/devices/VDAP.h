// CVDAP: the host device of the DAP board. Start brings the board up in eleven steps (routine list, board
// reset, command modules, pipes, configuration script, "START", worker thread); the worker thread then carries
// message records between the board's pipes and the routine channels. It also answers the main frame's status
// questions (memory use, data rate, board identity) and passes the digital-input line settings to the board.
//
// Threads: Start, Stop, SendCommand, SendLineSettings, InitTimeBase and the status queries run on the UI thread;
// RequestSoftTrigger on any thread that fires a trigger line.
#pragma once

#include "app_core/KivexApp.h"
#include "devices/DapBoard.h"
#include "devices/DapClient.h"
#include "devices/DapRoutineParams.h"
#include "devices/KivexHostDevice.h"

#include <memory>
#include <string>

class CVDAP : public CKivexHostDevice, public IDapBoardStatus
{
public:
    // The hub's table has twenty entries and id 20 is the hub itself, so at most 20 routines, routine 0
    // included.
    static constexpr int kMaxRoutines = 20;

    // Uses the board's client library; a test may give its own client.
    explicit CVDAP(std::shared_ptr<IDapClient> client = nullptr);
    ~CVDAP() override;

    HostDeviceType GetDeviceType() const override { return HostDeviceType::DapBoard; }
    std::string GetDeviceName() const override { return "DAP"; }
    // The board's client library runs the simulated board: there is no client for a real one.
    std::string GetBackendText() const override { return "Simulated DAP board"; }
    bool IsSimulated() const override { return true; }
    bool Start() override;
    bool Stop() override;

    void SendLineSettings();
    bool SendCommand(const std::string& text);
    bool ReadSystemLine(std::string& line, int maxLength) { return m_board->ReadSystemLine(line, maxLength); }
    void RequestSoftTrigger(int line);
    // Board time in seconds; the host's absolute time while the worker does not run; 0 when the board does
    // not answer within 1 s ("Unable to get current DAP time").
    double GetDapTime();
    // Board time from here on counts on the experiment's clock: from the live document's start, or from now
    // without one. Called when a live document starts, and by a start while one exists.
    void InitTimeBase();
    double GetTimeBase() const { return m_board->m_dTimeBase; }
    bool OpenHubChannel();
    bool CloseHubChannel();
    double GetMemoryUsePercent() { return m_board->GetMemoryUsePercent(); }
    // Why the board's routines stopped while the worker ran; empty while they run.
    std::string GetRoutinesLostText() const { return m_board->GetRoutinesLostText(); }
    // Bytes per millisecond since the previous call.
    double GetDataRate();
    std::string GetBoardInfo();
    // What the About box shows.
    double GetMemoryUsedPercent() override { return GetMemoryUsePercent(); }
    std::string GetBoardInformation() override { return GetBoardInfo(); }
    // The board's text output, oldest first, until the DAP console takes it.
    CTransferList<std::string>& GetTextLines() { return *m_textLines; }

    // The routine list of the last start, and the helpers the configuration script uses.
    bool BuildRoutineList();
    bool WriteConfigScript();
    const std::vector<std::unique_ptr<CDAPRoutineInfo>>& GetRoutines() const { return m_board->m_routines; }
    int CountInputRoutines() const;
    int CountOutputRoutines() const;
    double GetInputSampleTime() const { return CountInputRoutines() * 6.0 / 1000000.0; }
    double GetOutputUpdateTime() const;
    bool CreatePipes();
    bool OpenPipes();
    bool FlushPipes();

private:
    bool RunStartSteps(std::string& failedStep);
    bool OpenBoard();
    bool ReinitializeBoard();
    bool LoadCommandModules();
    bool OpenQueryHandle();
    bool SendStart();
    bool StartWorker();
    void AddRoutine(const CDapRoutineParams& params);
    void FinishRoutineRecords();
    CRoutineCommChannel* GetHubChannel() const;

    std::shared_ptr<IDapClient> m_client;
    std::shared_ptr<CDapBoard::TextLines> m_textLines;
    std::shared_ptr<CDapBoard> m_board;
    std::int32_t m_nBoardHandle = 0; // the write handle between start-up steps 2 and 3
};
