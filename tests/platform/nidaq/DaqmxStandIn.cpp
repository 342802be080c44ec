// A stand-in for the vendor's NI-DAQmx driver library: a shared library exporting the driver's functions, which
// the program loads through its own driver path. Each call is recorded and passed to a target table (the
// simulated box's, from the test program); a test can make any call fail with the driver's code and text, hold
// reads, withhold the every-N-samples callbacks while the box acquires, and have the callback called from the
// stand-in's own thread, also for a task already cleared (a late delivery). Built twice: complete, and without DAQmxCfgDigEdgeStartTrig.
#include "platform/nidaq/DaqmxFunctions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
struct Failure
{
    int after = 0;
    int32 code = 0;
    std::string text;
    bool always = false; // a fault that stays: every call fails
};

// A call that reached the stand-in: when (seconds on the steady clock) and whether the stand-in made it fail.
struct Call
{
    std::string name;
    double time = 0.0;
    bool failed = false;
};

struct Callback
{
    DAQmxEveryNSamplesEventCallbackPtr function = nullptr;
    void* data = nullptr;
    int32 type = 0;
    uInt32 samples = 0;
};

// The driver's own thread for every-N-samples callbacks.
class CallbackThread
{
public:
    ~CallbackThread() { Stop(); }
    // Runs the job on the thread; waits for it when asked.
    void Post(std::function<void()> job, bool wait)
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable())
        {
            m_thread = std::thread([this] { Run(); });
            m_id = m_thread.get_id();
        }
        const std::uint64_t ticket = ++m_posted;
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
        if (wait)
            m_wake.wait(lock, [&] { return m_done >= ticket; });
    }
    std::uint64_t Done() const
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    // Asked by any thread, while another may start or join the thread object.
    bool IsThisThread() const { return std::this_thread::get_id() == m_id.load(); }
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        m_id = std::thread::id();
        m_stop = false;
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (true)
        {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++m_done;
            m_wake.notify_all();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::uint64_t m_posted = 0;
    std::uint64_t m_done = 0;
    bool m_stop = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_id;
};

struct StandIn
{
    std::mutex mutex;
    std::condition_variable readReleased;
    const DaqmxFunctions* target = nullptr;
    std::vector<Call> calls;
    std::map<std::string, std::vector<Failure>> failures;
    std::map<std::string, int> shortCounts;   // calls that will report one sample per channel fewer than they moved
    std::map<std::string, double> slowCalls;  // seconds each call of the name takes before it goes on
    std::map<TaskHandle, Callback> callbacks; // also of cleared tasks: a late delivery uses them
    TaskHandle lastRegistered = nullptr;
    std::vector<TaskHandle> callbackRunning; // tasks whose callback runs now on the stand-in's thread
    bool holdReads = false;
    int heldReads = 0;
    bool holdCallbacks = false; // blocks are acquired into the driver, but no callback tells the program
    int clearsDuringCallbacks = 0;
    // Each thread's last failure that the stand-in made, for DAQmxGetExtendedErrorInfo. Kept here, not in
    // thread-local variables: a library loaded at run time gets its thread-local storage in blocks allocated on
    // first use, and GCC 12's address sanitizer takes such a block that starts 16 bytes into a page for an old
    // glibc's header, from which its leak checker reads a range to scan and crashes at the process's exit.
    std::map<std::thread::id, std::string> failureTexts;
    CallbackThread thread;
};

StandIn& S()
{
    static StandIn standIn;
    return standIn;
}

void CopyText(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A slow driver: the call takes the time the test gave it, as a real stop of a task takes the USB's time.
void TakeTime(const char* name)
{
    double seconds = 0.0;
    {
        std::lock_guard lock(S().mutex);
        const auto it = S().slowCalls.find(name);
        if (it == S().slowCalls.end())
            return;
        seconds = it->second;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Records the call; the injected status when a test made it fail, else 0 to go on.
int32 Enter(const char* name)
{
    TakeTime(name);
    StandIn& s = S();
    std::lock_guard lock(s.mutex);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    s.calls.push_back({name, std::chrono::duration<double>(now).count()});
    s.failureTexts.erase(std::this_thread::get_id());
    const auto it = s.failures.find(name);
    if (it == s.failures.end() || it->second.empty())
        return 0;
    if (it->second.front().after > 0)
    {
        --it->second.front().after;
        return 0;
    }
    const Failure failure = it->second.front();
    if (!failure.always)
        it->second.erase(it->second.begin());
    s.failureTexts[std::this_thread::get_id()] = failure.text;
    s.calls.back().failed = true;
    return failure.code;
}

// This thread's last call failed as the stand-in made it, with the text.
void MadeFailure(const std::string& text)
{
    std::lock_guard lock(S().mutex);
    S().failureTexts[std::this_thread::get_id()] = text;
}

// The text when this thread's last call failed as the stand-in made it.
bool MadeFailureText(std::string* text)
{
    std::lock_guard lock(S().mutex);
    const auto it = S().failureTexts.find(std::this_thread::get_id());
    if (it == S().failureTexts.end())
        return false;
    *text = it->second;
    return true;
}

const DaqmxFunctions* Target()
{
    std::lock_guard lock(S().mutex);
    return S().target;
}

constexpr int32 kNoDevice = -200220;

// Calls the target's function, or fails as a driver without devices does.
template <typename Member, typename... Args>
int32 Forward(const char* name, Member member, Args... args)
{
    if (const int32 status = Enter(name); status < 0)
        return status;
    const DaqmxFunctions* target = Target();
    if (!target || !(target->*member))
    {
        MadeFailure(std::string(name) + ": the stand-in has no device.");
        return kNoDevice;
    }
    return (target->*member)(args...);
}

// A call that succeeded reports one sample per channel fewer than it moved, when a test asked for it.
void ShortenCount(const char* name, int32 status, int32* count)
{
    std::lock_guard lock(S().mutex);
    const auto it = S().shortCounts.find(name);
    if (status < 0 || !count || it == S().shortCounts.end() || it->second == 0)
        return;
    --it->second;
    --*count;
}

void RunCallback(TaskHandle task, const Callback& callback)
{
    StandIn& s = S();
    {
        std::lock_guard lock(s.mutex);
        s.callbackRunning.push_back(task);
    }
    callback.function(task, callback.type, callback.samples, callback.data);
    std::lock_guard lock(s.mutex);
    s.callbackRunning.erase(std::find(s.callbackRunning.begin(), s.callbackRunning.end(), task));
}

// The target's callback thread delivers a block: the stand-in's own thread calls the program, and the target
// waits, as it would for its own callback.
int32 DeliverBlock(TaskHandle task, int32 type, uInt32 samples, void*)
{
    Callback callback;
    {
        std::lock_guard lock(S().mutex);
        const auto it = S().callbacks.find(task);
        if (it == S().callbacks.end() || S().holdCallbacks)
            return 0;
        callback = it->second;
    }
    callback.type = type;
    callback.samples = samples;
    S().thread.Post([task, callback] { RunCallback(task, callback); }, true);
    return 0;
}
} // namespace

// ---- The driver's functions ----------------------------------------------------------------------------------

STANDIN_EXPORT int32 DAQmxGetSysDevNames(char* data, uInt32 bufferSize)
{
    if (const int32 status = Enter("DAQmxGetSysDevNames"); status < 0)
        return status;
    const DaqmxFunctions* target = Target();
    if (!target)
    {
        CopyText("", data, bufferSize);
        return 0;
    }
    return target->GetSysDevNames(data, bufferSize);
}

STANDIN_EXPORT int32 DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle)
{
    return Forward("DAQmxCreateTask", &DaqmxFunctions::CreateTask, taskName, taskHandle);
}

STANDIN_EXPORT int32 DAQmxCreateAIVoltageChan(TaskHandle task, const char* physicalChannel, const char* name,
                                              int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                                              const char* scale)
{
    return Forward("DAQmxCreateAIVoltageChan", &DaqmxFunctions::CreateAIVoltageChan, task, physicalChannel, name,
                   terminalConfig, minVal, maxVal, units, scale);
}

STANDIN_EXPORT int32 DAQmxCreateAOVoltageChan(TaskHandle task, const char* physicalChannel, const char* name,
                                              float64 minVal, float64 maxVal, int32 units, const char* scale)
{
    return Forward("DAQmxCreateAOVoltageChan", &DaqmxFunctions::CreateAOVoltageChan, task, physicalChannel, name,
                   minVal, maxVal, units, scale);
}

STANDIN_EXPORT int32 DAQmxCreateDOChan(TaskHandle task, const char* lines, const char* name, int32 grouping)
{
    return Forward("DAQmxCreateDOChan", &DaqmxFunctions::CreateDOChan, task, lines, name, grouping);
}

STANDIN_EXPORT int32 DAQmxCfgSampClkTiming(TaskHandle task, const char* source, float64 rate, int32 activeEdge,
                                           int32 sampleMode, std::uint64_t samples)
{
    return Forward("DAQmxCfgSampClkTiming", &DaqmxFunctions::CfgSampClkTiming, task, source, rate, activeEdge,
                   sampleMode, samples);
}

#ifndef KIVEX_STANDIN_INCOMPLETE
STANDIN_EXPORT int32 DAQmxCfgDigEdgeStartTrig(TaskHandle task, const char* source, int32 edge)
{
    return Forward("DAQmxCfgDigEdgeStartTrig", &DaqmxFunctions::CfgDigEdgeStartTrig, task, source, edge);
}
#endif

STANDIN_EXPORT int32 DAQmxRegisterEveryNSamplesEvent(TaskHandle task, int32 type, uInt32 samples, uInt32 options,
                                                     DAQmxEveryNSamplesEventCallbackPtr function, void* data)
{
    const int32 status = Forward("DAQmxRegisterEveryNSamplesEvent", &DaqmxFunctions::RegisterEveryNSamplesEvent, task,
                                 type, samples, options, &DeliverBlock, nullptr);
    if (status >= 0)
    {
        std::lock_guard lock(S().mutex);
        S().callbacks[task] = {function, data, type, samples};
        S().lastRegistered = task;
    }
    return status;
}

STANDIN_EXPORT int32 DAQmxStartTask(TaskHandle task)
{
    return Forward("DAQmxStartTask", &DaqmxFunctions::StartTask, task);
}

STANDIN_EXPORT int32 DAQmxStopTask(TaskHandle task)
{
    return Forward("DAQmxStopTask", &DaqmxFunctions::StopTask, task);
}

STANDIN_EXPORT int32 DAQmxClearTask(TaskHandle task)
{
    if (!S().thread.IsThisThread())
    {
        // A callback that has just left the program is still on our books for a moment: only one that stays
        // running (a held read) is a clear during a callback.
        const auto running = [task] {
            std::lock_guard lock(S().mutex);
            const auto& list = S().callbackRunning;
            return std::find(list.begin(), list.end(), task) != list.end();
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (running())
        {
            std::lock_guard lock(S().mutex);
            ++S().clearsDuringCallbacks;
        }
    }
    return Forward("DAQmxClearTask", &DaqmxFunctions::ClearTask, task);
}

STANDIN_EXPORT int32 DAQmxReadAnalogF64(TaskHandle task, int32 samples, float64 timeout, bool32 fillMode,
                                        float64 readArray[], uInt32 arraySize, int32* read, bool32* reserved)
{
    {
        std::unique_lock lock(S().mutex);
        ++S().heldReads;
        S().readReleased.wait(lock, [] { return !S().holdReads; });
        --S().heldReads;
    }
    const int32 status = Forward("DAQmxReadAnalogF64", &DaqmxFunctions::ReadAnalogF64, task, samples, timeout, fillMode,
                                 readArray, arraySize, read, reserved);
    ShortenCount("DAQmxReadAnalogF64", status, read);
    return status;
}

STANDIN_EXPORT int32 DAQmxGetReadAvailSampPerChan(TaskHandle task, uInt32* data)
{
    return Forward("DAQmxGetReadAvailSampPerChan", &DaqmxFunctions::GetReadAvailSampPerChan, task, data);
}

STANDIN_EXPORT int32 DAQmxWriteAnalogF64(TaskHandle task, int32 samples, bool32 autoStart, float64 timeout,
                                         bool32 layout, const float64 values[], int32* written, bool32* reserved)
{
    const int32 status = Forward("DAQmxWriteAnalogF64", &DaqmxFunctions::WriteAnalogF64, task, samples, autoStart,
                                 timeout, layout, values, written, reserved);
    ShortenCount("DAQmxWriteAnalogF64", status, written);
    return status;
}

STANDIN_EXPORT int32 DAQmxWriteDigitalLines(TaskHandle task, int32 samples, bool32 autoStart, float64 timeout,
                                            bool32 layout, const uInt8 values[], int32* written, bool32* reserved)
{
    const int32 status = Forward("DAQmxWriteDigitalLines", &DaqmxFunctions::WriteDigitalLines, task, samples, autoStart,
                                 timeout, layout, values, written, reserved);
    ShortenCount("DAQmxWriteDigitalLines", status, written);
    return status;
}

STANDIN_EXPORT int32 DAQmxGetTaskNumDevices(TaskHandle task, uInt32* data)
{
    return Forward("DAQmxGetTaskNumDevices", &DaqmxFunctions::GetTaskNumDevices, task, data);
}

STANDIN_EXPORT int32 DAQmxGetNthTaskDevice(TaskHandle task, uInt32 index, char* buffer, int32 size)
{
    return Forward("DAQmxGetNthTaskDevice", &DaqmxFunctions::GetNthTaskDevice, task, index, buffer, size);
}

STANDIN_EXPORT int32 DAQmxGetDevProductCategory(const char* device, int32* data)
{
    return Forward("DAQmxGetDevProductCategory", &DaqmxFunctions::GetDevProductCategory, device, data);
}

STANDIN_EXPORT int32 DAQmxGetExtendedErrorInfo(char* errorString, uInt32 bufferSize)
{
    // The text of this thread's last failure: one the stand-in made, else the target's own.
    std::string text;
    const bool made = MadeFailureText(&text);
    const DaqmxFunctions* target = Target();
    if (made || !target)
    {
        CopyText(text, errorString, bufferSize);
        return 0;
    }
    return target->GetExtendedErrorInfo(errorString, bufferSize);
}

STANDIN_EXPORT int32 DAQmxGetSysNIDAQMajorVersion(uInt32* data)
{
    *data = 24;
    return Enter("DAQmxGetSysNIDAQMajorVersion");
}

STANDIN_EXPORT int32 DAQmxGetSysNIDAQMinorVersion(uInt32* data)
{
    *data = 5;
    return Enter("DAQmxGetSysNIDAQMinorVersion");
}

STANDIN_EXPORT int32 DAQmxGetSysNIDAQUpdateVersion(uInt32* data)
{
    *data = 0;
    return Enter("DAQmxGetSysNIDAQUpdateVersion");
}

// ---- The tests' controls -------------------------------------------------------------------------------------

// Forgets calls, failures and callbacks; from now on calls go to the target (none: a driver without devices).
STANDIN_EXPORT void KivexStandInReset(const DaqmxFunctions* target)
{
    StandIn& s = S();
    s.thread.Stop();
    std::lock_guard lock(s.mutex);
    s.target = target;
    s.calls.clear();
    s.failures.clear();
    s.shortCounts.clear();
    s.slowCalls.clear();
    s.callbacks.clear();
    s.lastRegistered = nullptr;
    s.holdReads = false;
    s.holdCallbacks = false;
    s.clearsDuringCallbacks = 0;
    s.failureTexts.clear();
    s.readReleased.notify_all();
}

// The named call fails once with the code and the text, after `after` calls that succeed.
STANDIN_EXPORT void KivexStandInFailCall(const char* name, int after, int32 code, const char* text)
{
    std::lock_guard lock(S().mutex);
    S().failures[name].push_back({after, code, text});
}

// Every call of that name fails with the code and the text, from now until the test heals it.
STANDIN_EXPORT void KivexStandInFailAlways(const char* name, int32 code, const char* text)
{
    std::lock_guard lock(S().mutex);
    S().failures[name].push_back({0, code, text, true});
}

// The named call's failures and short counts are over.
STANDIN_EXPORT void KivexStandInHeal(const char* name)
{
    std::lock_guard lock(S().mutex);
    S().failures.erase(name);
    S().shortCounts.erase(name);
}

// Every call of that name takes the seconds before it goes on (0: at once again).
STANDIN_EXPORT void KivexStandInSlowCall(const char* name, double seconds)
{
    std::lock_guard lock(S().mutex);
    if (seconds > 0.0)
        S().slowCalls[name] = seconds;
    else
        S().slowCalls.erase(name);
}

// The next successful call of that name reports one sample per channel fewer than it moved.
STANDIN_EXPORT void KivexStandInShortCount(const char* name)
{
    std::lock_guard lock(S().mutex);
    ++S().shortCounts[name];
}

// The calls so far, one name a line; the length of the whole text.
STANDIN_EXPORT uInt32 KivexStandInCalls(char* buffer, uInt32 size)
{
    std::lock_guard lock(S().mutex);
    std::string text;
    for (const Call& call : S().calls)
        text += call.name + "\n";
    CopyText(text, buffer, size);
    return static_cast<uInt32>(text.size());
}

// The calls so far, one a line: the name, the time in seconds on the steady clock, and 1 when the stand-in made
// it fail, else 0; the length of the whole text.
STANDIN_EXPORT uInt32 KivexStandInCallLog(char* buffer, uInt32 size)
{
    std::lock_guard lock(S().mutex);
    std::string text;
    char line[256];
    for (const Call& call : S().calls)
    {
        std::snprintf(line, sizeof line, "%s %.9f %d\n", call.name.c_str(), call.time, call.failed ? 1 : 0);
        text += line;
    }
    CopyText(text, buffer, size);
    return static_cast<uInt32>(text.size());
}

// While held, reads wait before they go on.
STANDIN_EXPORT void KivexStandInHoldReads(int hold)
{
    std::lock_guard lock(S().mutex);
    S().holdReads = hold != 0;
    S().readReleased.notify_all();
}

// While held, the box's blocks stay in the driver: no callback tells the program of them.
STANDIN_EXPORT void KivexStandInHoldCallbacks(int hold)
{
    std::lock_guard lock(S().mutex);
    S().holdCallbacks = hold != 0;
}

STANDIN_EXPORT int KivexStandInHeldReads()
{
    std::lock_guard lock(S().mutex);
    return S().heldReads;
}

// Calls the last registered every-N-samples callback from the stand-in's thread, without waiting for it, even
// when its task was cleared since. The number of callbacks the thread has finished, to wait for.
STANDIN_EXPORT void KivexStandInFireCallback()
{
    Callback callback;
    TaskHandle task = nullptr;
    {
        std::lock_guard lock(S().mutex);
        const auto it = S().callbacks.find(S().lastRegistered);
        if (it == S().callbacks.end())
            return;
        task = it->first;
        callback = it->second;
    }
    S().thread.Post([task, callback] { RunCallback(task, callback); }, false);
}

STANDIN_EXPORT unsigned long long KivexStandInCallbacksDone() { return S().thread.Done(); }

// Clearing calls that reached the driver while a callback of the task ran on the stand-in's thread.
STANDIN_EXPORT int KivexStandInClearsDuringCallbacks()
{
    std::lock_guard lock(S().mutex);
    return S().clearsDuringCallbacks;
}
