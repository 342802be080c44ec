// The simulated NI USB box "Dev1": the backend of our NI-DAQmx (NIDAQmx.h). It offers analog inputs ai0 and
// ai1, analog outputs ao0 and ao1 and the digital lines port1/line0:7. Input tasks run on a sample clock that
// follows the box's clock; every N samples per channel the registered callback runs on the box's own thread.
// ai0 carries a seeded nerve model, ai1 the voltage on ao0 (looped back). Output tasks started on the input's
// start trigger play their samples from the input's first sample on; untimed writes change the output at once.
// Every AO sample written and every DO state is logged for tests, which can also make any call fail and take
// the device away.
//
// Threads: the NI-DAQmx calls come from any thread and lock the box; callbacks run on the box's thread with
// the box unlocked.
#pragma once

#include "platform/dap/NerveModel.h"
#include "platform/dap/SimClock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nisim
{

struct SimNiOptions
{
    std::uint64_t seed = 7;
    std::shared_ptr<dapsim::ISimClock> clock; // real time when not given
    dapsim::NerveModelOptions nerve;
    std::string deviceName = "Dev1";
};

// One change of the analog outputs: from input sample index `sample` on (or, for untimed writes, from the
// moment of the write), ao0 and ao1 hold these volts.
struct AoEvent
{
    double time = 0.0; // box time the value begins
    double ao0 = 0.0;
    double ao1 = 0.0;
    bool timed = false;
};

struct DoEvent
{
    double time = 0.0;
    std::uint8_t lines[8] = {};
};

class CSimNiBox
{
public:
    explicit CSimNiBox(SimNiOptions options = {});
    ~CSimNiBox();
    CSimNiBox(const CSimNiBox&) = delete;
    CSimNiBox& operator=(const CSimNiBox&) = delete;

    // --- Test controls.
    // The next call of the named NI-DAQmx operation (e.g. "DAQmxStartTask") fails; `after` calls succeed first.
    void FailCall(const std::string& operation, int after = 0);
    // Without a device DAQmxGetSysDevNames gives an empty text and tasks cannot use the box.
    void SetPresent(bool present);
    // Runs the callbacks of every block due by the clock; returns when done. With a real-time clock the box's
    // thread does this by itself.
    void Sync();
    double Now() const;

    // --- What happened, for tests.
    std::vector<AoEvent> AoLog() const;
    std::vector<DoEvent> DoLog() const;
    // The voltage on ao0 at a box time, from the log.
    double Ao0At(double time) const;
    std::int64_t SamplesAcquired() const;

    // --- The library's side (NIDAQmx.cpp). Each returns an NI-DAQmx status and sets *error on failure.
    struct Task;
    int CreateTask(Task** task, std::string* error);
    int Call(const char* operation, std::string* error);
    std::string DeviceNames() const;
    int AddAiChannel(Task* task, const std::string& physical, std::string* error);
    int AddAoChannels(Task* task, const std::string& physical, std::string* error);
    int AddDoChannel(Task* task, const std::string& lines, std::string* error);
    int ConfigureClock(Task* task, double rate, bool continuous, std::uint64_t samples, std::string* error);
    int ConfigureStartTrigger(Task* task, const std::string& source, std::string* error);
    int RegisterCallback(Task* task, std::uint32_t n, int (*callback)(void*, int, std::uint32_t, void*), void* data,
                         std::string* error);
    int Start(Task* task, std::string* error);
    int Stop(Task* task, std::string* error);
    int Clear(Task* task, std::string* error);
    int ReadAnalog(Task* task, int samplesPerChannel, bool groupByScan, double* out, std::uint32_t size,
                   std::string* error);
    int WriteAnalog(Task* task, int samplesPerChannel, bool autoStart, bool groupByScan, const double* values,
                    std::string* error);
    int WriteDigital(Task* task, const std::uint8_t* states, std::string* error);
    int TaskDevices(Task* task, std::vector<std::string>* devices, std::string* error);
    bool IsTask(Task* task) const;

private:
    void Run();
    void RunDueBlocks(std::unique_lock<std::mutex>& lock);
    void GenerateBlock(Task& task);
    double OutputAt(std::int64_t sample) const;
    bool Fails(const char* operation, std::string* error);

    SimNiOptions m_options;
    std::shared_ptr<dapsim::ISimClock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_stop = false;
    std::uint64_t m_syncRequested = 0;
    std::uint64_t m_syncDone = 0;
    bool m_present = true;
    std::map<std::string, int> m_failures; // operation -> calls that still succeed first
    std::map<Task*, std::unique_ptr<Task>> m_tasks;
    std::vector<AoEvent> m_aoLog;
    std::vector<DoEvent> m_doLog;
    std::int64_t m_acquired = 0;
    bool m_inCallback = false;
    std::thread m_thread;
};

// The box the library talks to. Until one is installed the first call installs a default one in real time.
void InstallBox(std::shared_ptr<CSimNiBox> box);
std::shared_ptr<CSimNiBox> InstalledBox();

} // namespace nisim
