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
#include <deque>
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
    // The devices the driver lists, in order, when the system has more than this box (which answers only to its
    // own name); empty: the box alone.
    std::vector<std::string> listed;
    // The nerve's answer on ai0 to a stimulus on ao0: while ao0 stays beyond the threshold (volts, either sign),
    // ai0 follows it `latency` seconds later with `gain` volts per volt above the threshold, so that a
    // stronger pulse gives a larger response; and each time ao0 goes beyond the threshold the nerve model's
    // responding fibres fire after their latencies.
    double evokedThreshold = 1.0;
    double evokedGain = 0.5;
    double evokedLatency = 0.004;
    // Seconds from the last sample of a block to its callback (a slow transfer, or a busy computer that runs the
    // driver's thread late). The samples are acquired on time all the same.
    double deliveryDelay = 0.0;
};

// One change of the analog outputs: an untimed write (one value per output from `time` on) or a buffer that
// plays at `rate` from `time` on (the input's first sample when started on its start trigger).
struct AoWrite
{
    double time = 0.0; // box time the first value appears
    bool timed = false;
    double rate = 0.0;
    bool repeat = false;
    std::vector<double> ao0;
    std::vector<double> ao1;
};

struct DoWrite
{
    double time = 0.0;
    std::uint8_t lines[8] = {};
};

class CSimNiBox
{
public:
    struct Task;

    explicit CSimNiBox(SimNiOptions options = {});
    ~CSimNiBox();
    CSimNiBox(const CSimNiBox&) = delete;
    CSimNiBox& operator=(const CSimNiBox&) = delete;

    // --- Test controls.
    // The named NI-DAQmx operation (e.g. "DAQmxStartTask") fails once, after `after` calls that succeed.
    void FailCall(const std::string& operation, int after = 0);
    // The calls made to fail so far, in order, each with the box time at which it failed.
    struct FailedCall
    {
        std::string operation;
        double time = 0.0;
    };
    std::vector<FailedCall> FailedCalls() const;
    // Without a device (a box unplugged) DAQmxGetSysDevNames gives an empty text, channels cannot be made on the
    // box, no block is acquired and every operation on a task fails, clearing too: a task made before keeps
    // its channels reserved, also once the box is back, until it is cleared.
    void SetPresent(bool present);
    // The inputs' sample clock stops (a box that hangs): nothing is acquired or delivered until it runs again,
    // from where it stopped.
    void StallAcquisition(bool stalled);
    // The box's thread hands no block on (a busy computer that does not run the driver's thread): the inputs
    // acquire on their clock all the same, their samples held until it runs again.
    void HoldDeliveries(bool held);
    // Delivers every block due by the clock and runs its callback; returns when done. With a real-time clock
    // the box's thread does this by itself as time goes on.
    void Sync();
    double Now() const { return m_clock->Now(); }

    // --- What happened, for tests.
    std::vector<AoWrite> AoLog() const;
    std::vector<DoWrite> DoLog() const;
    // The volts on ao0 (output 0) or ao1 at a box time, from the log; 0 before the first write.
    double AoAt(int output, double time) const;
    // Blocks delivered since the box was made, per channel samples.
    std::int64_t SamplesDelivered() const;
    int OpenTaskCount() const;

    // --- The library's side (NIDAQmx.cpp). Each returns an NI-DAQmx status, with the text in *error.
    int Call(const char* operation, std::string* error);
    std::string DeviceNames() const;
    // Whether the box is present and the name is its own.
    bool IsThisDevice(const std::string& name) const;
    int CreateTask(std::uintptr_t* id, std::string* error);
    int AddAiChannel(std::uintptr_t id, const std::string& physical, std::string* error);
    int AddAoChannels(std::uintptr_t id, const std::string& physical, std::string* error);
    int AddDoChannel(std::uintptr_t id, const std::string& lines, std::string* error);
    int ConfigureClock(std::uintptr_t id, double rate, bool continuous, std::uint64_t samples, std::string* error);
    int ConfigureStartTrigger(std::uintptr_t id, const std::string& source, std::string* error);
    using Callback = std::int32_t (*)(void* task, std::int32_t type, std::uint32_t samples, void* data);
    int RegisterCallback(std::uintptr_t id, std::uint32_t n, Callback callback, void* data, std::string* error);
    int Start(std::uintptr_t id, std::string* error);
    int Stop(std::uintptr_t id, std::string* error);
    int Clear(std::uintptr_t id, std::string* error);
    int ReadAnalog(std::uintptr_t id, int samplesPerChannel, bool groupByScan, double* out, std::uint32_t size,
                   std::string* error);
    // Samples per channel the input task has acquired by the clock and not read yet.
    int AvailableSamples(std::uintptr_t id, std::uint32_t* samples, std::string* error);
    int WriteAnalog(std::uintptr_t id, int samplesPerChannel, bool autoStart, bool groupByScan, const double* values,
                    std::string* error);
    int WriteDigital(std::uintptr_t id, const std::uint8_t* states, bool autoStart, std::string* error);
    int TaskDevice(std::uintptr_t id, std::string* device, std::string* error);

private:
    void Run();
    // Delivers the due blocks of every running input task; the box is locked on entry and exit.
    void DeliverDueBlocks(std::unique_lock<std::mutex>& lock);
    double NextDueTime() const;
    Task* FindTask(std::uintptr_t id, std::string* error, int* status);
    void StartInput(Task& task, double now);
    void HoldOutput(Task& task, double now);
    void FillBlock(Task& task);
    void StimulateNerve(Task& task);
    double AoAtLocked(int output, double time) const;
    static double SampleTime(const Task& task, std::size_t k);
    double EvokedLocked(double time) const;
    void LogOutput(AoWrite write);
    static bool ParseChannel(const std::string& physical, const std::string& device, const char* kind, int* index);

    SimNiOptions m_options;
    std::shared_ptr<dapsim::ISimClock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_stop = false;
    std::uint64_t m_syncRequested = 0;
    std::uint64_t m_syncDone = 0;
    bool m_present = true;
    bool m_stalled = false;
    bool m_deliveriesHeld = false;
    double m_dStalledAt = 0.0;
    std::map<std::string, std::vector<int>> m_failures; // operation -> successful calls left before each failure
    std::vector<FailedCall> m_failed;
    std::map<std::uintptr_t, std::unique_ptr<Task>> m_tasks;
    std::uintptr_t m_nextId = 1;
    // Writes kept for the loopback and for tests: a minute of 1 kHz single values.
    static constexpr std::size_t kLogKept = 60000;
    std::deque<AoWrite> m_aoLog;
    std::deque<DoWrite> m_doLog;
    std::int64_t m_delivered = 0;
    std::uint64_t m_runSeed;
    std::uintptr_t m_callbackTask = 0; // the task whose callback runs now
    std::condition_variable m_callbackDone;
    std::thread m_thread;
};

// The box the library talks to. Until one is installed the first call installs a default one in real time.
void InstallBox(std::shared_ptr<CSimNiBox> box);
std::shared_ptr<CSimNiBox> InstalledBox();

} // namespace nisim
