// The simulated DAP board: what the board's client library (DapIo.h) talks to. It keeps the board's pipes,
// takes command modules by file name and the configuration script, answers queries, and after "START" runs
// the hub and the routines that the host describes (messages 67 and 45) on its own thread, feeding the input
// routines from a seeded nerve model per analog input.
//
// Threads: the client library calls the public operations from any thread; the board's thread runs the hub
// and the routines. Tests use the remaining operations (failures, scripted signal, ground truth) from their
// own thread. With a manual clock the board moves only when Sync is called, so a test decides exactly when
// each record is handled.
#pragma once

#include "platform/dap/DapRecord.h"
#include "platform/dap/NerveModel.h"
#include "platform/dap/PipeBuffer.h"
#include "platform/dap/SimClock.h"
#include "platform/dap/SimRoutine.h"

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace dapsim
{

// Makes the control routine the host describes; without one the control routine answers the handshake only.
using ControlRoutineFactory = std::function<std::unique_ptr<CSimRoutine>(ISimBoardBus& bus, const SimRoutineInfo& info)>;

struct SimBoardOptions
{
    std::uint64_t seed = 1;
    std::shared_ptr<ISimClock> clock; // real time when not given
    std::int64_t memoryBytes = 16 * 1024 * 1024;
    int maxPieceSamples = 2500; // samples per snippet piece
    NerveModelOptions nerve;
    ControlRoutineFactory controlRoutine; // the default factory when not given
};

// The control routine of boards made without a factory of their own (the device layer's host-run routine).
void SetDefaultControlRoutineFactory(ControlRoutineFactory factory);

struct BoardFiring
{
    int line = 0;
    double time = 0.0;
};

class CSimDapBoard : private ISimBoardBus
{
public:
    explicit CSimDapBoard(SimBoardOptions options = {});
    ~CSimDapBoard() override;
    CSimDapBoard(const CSimDapBoard&) = delete;
    CSimDapBoard& operator=(const CSimDapBoard&) = delete;

    // --- Failures a test can inject.
    void FailModuleLoad(const std::string& fileName);
    // The next configuration script is refused with this text as the board's error.
    void RefuseScript(const std::string& reason);
    // The board's memory in bytes; a small value makes a full board.
    void SetMemorySize(std::int64_t bytes);
    // A routine fails and stops; with a reason the board says so on $SysOut, without one it stops silently.
    void FailRoutine(int routineId, const std::string& reason);
    // The board's processing fails: every routine stops and nothing more is written.
    void Halt();

    // --- Scripted signal and inputs, at board times in seconds.
    void ScriptSpike(int inputChannel, int fibre, double time);
    // An electrical stimulus of the nerve: every model's responding fibres fire after their latency.
    void ScriptStimulus(double time);
    // A pulse on digital input line 0 to 7, which fires that trigger line unless the line is disabled.
    void ScriptInputPulse(int line, double time);

    // Handles everything written to the board so far and moves its routines to the clock's time; returns when
    // done.
    void Sync();
    double Now() const;
    bool IsStarted() const;

    // --- Ground truth: the latest CNerveModel::kTruthKept entries at least of each.
    std::vector<TrueSpike> TrueSpikes(int inputChannel) const;
    std::vector<SnippetTruth> Snippets() const;
    std::vector<BoardFiring> Firings() const;
    const NerveModelOptions& Nerve() const { return m_options.nerve; }

    // --- The client library's side. Failures return false or -1 and put the board's error text in *error.
    bool Reinitialize();
    bool LoadModule(const std::string& fileName, std::string* error);
    bool CreatePipe(const std::string& name, const std::string& options, std::string* error);
    // 1 when the pipe exists and carries data to the host, 0 when it exists and carries data to the board, -1
    // when it does not exist.
    int PipeDirection(const std::string& name) const;
    bool Configure(const std::string& scriptPath, std::string* error);
    bool Query(const std::string& key, std::string* text, std::string* error) const;
    int Read(const std::string& pipe, void* buffer, int count, std::string* error);
    int Write(const std::string& pipe, const void* data, int count, std::string* error);
    int Available(const std::string& pipe, std::string* error) const;
    int Space(const std::string& pipe, std::string* error) const;
    int Flush(const std::string& pipe, std::string* error);
    int ReadLine(const std::string& pipe, int maxLength, std::string* line, int waitMs, std::string* error);
    int WaitInput(std::span<const std::string> pipes, int timeoutMs);

private:
    struct Pipe
    {
        CPipeBuffer bytes;
        bool toHost = false;
        std::int64_t maxBytes = 0; // "[maxsize=N]"; 0: only the board's memory limits the pipe

        bool Fits(std::int64_t count) const
        {
            return maxBytes == 0 || static_cast<std::int64_t>(bytes.Size()) + count <= maxBytes;
        }
    };
    struct ScriptedEvent
    {
        double time;
        int line; // -1: a stimulus
    };

    // ISimBoardBus
    bool SendRecord(const DapRecord& record, const std::string& pipe) override;
    void FireLine(int line, double time) override;
    double LastFiring(int line) const override;
    int MaxPieceSamples() const override { return m_options.maxPieceSamples; }
    int FibreNear(int inputChannel, double time, double tolerance) const override;
    void LogSnippet(const SnippetTruth& snippet) override;

    void Run();
    void HandleSysIn();
    void HandleConsoleLine(const std::string& line);
    void WriteSysOut(const std::string& line);
    void HandleCp2In();
    void HandleRecord(const DapRecord& record);
    void HandleHubRecord(const DapRecord& record);
    void AnswerTimeRequests();
    void AddRoutine(const DapRecord& record);
    void StepTo(double target);
    void CatchUpTo(double target, std::unique_lock<std::mutex>& lock);
    void AdvanceRoutines();
    void AdvanceInputs(double until);
    void RunEvent(const ScriptedEvent& event);
    CNerveModel& ModelFor(int inputChannel, double samplePeriod);
    std::int64_t FreeMemory() const;
    Pipe* FindPipe(const std::string& name);
    const Pipe* FindPipe(const std::string& name) const;
    void StopRoutines();

    SimBoardOptions m_options;
    std::shared_ptr<ISimClock> m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_boardWake; // the board's thread: records or lines came, or a Sync
    std::condition_variable m_idle;      // Sync: the board's thread finished a pass
    std::condition_variable m_input;     // readers: bytes came for the host
    bool m_stop = false;
    bool m_wake = false;
    std::uint64_t m_syncRequested = 0;
    std::uint64_t m_syncDone = 0;

    std::set<std::string> m_failingModules;
    std::set<std::string> m_modules;
    std::string m_scriptRefusal;
    bool m_configured = false;
    bool m_started = false;
    std::map<std::string, Pipe> m_pipes; // by lower-case name
    std::int64_t m_pipeBytes = 0;

    double m_now = 0.0; // board time up to which the routines have run
    int m_nTimeRequests = 0; // time requests of this pass, answered at its end
    int m_expectedRoutines = 0;
    std::map<int, std::unique_ptr<CSimRoutine>> m_routines;      // by routine id
    std::map<int, std::unique_ptr<CNerveModel>> m_models;        // by analog input
    std::multimap<int, std::pair<int, double>> m_scriptedSpikes; // input -> (fibre, time), before the model exists
    std::vector<ScriptedEvent> m_events;                         // in time order
    double m_lastFiring[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<BoardFiring> m_firings;
    std::vector<SnippetTruth> m_snippets;

    std::thread m_thread;
};

// The board the client library talks to; handles opened on the board it replaces become invalid. Until one is
// installed (or after installing none), the first open of the board installs a default one running in real
// time.
void InstallBoard(std::shared_ptr<CSimDapBoard> board);
// No board: opening the board fails as with no hardware present, until a board is installed again.
void RemoveBoard();
std::shared_ptr<CSimDapBoard> InstalledBoard();

} // namespace dapsim
