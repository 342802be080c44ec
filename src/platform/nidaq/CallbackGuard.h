// CNiCallbackGuard: stands between the driver and the program's every-N-samples callbacks, so that clearing a
// task is final. The driver calls the callbacks on threads of its own, and may do so while another thread
// clears the task; once Close returns, no callback of that task runs and none will, even one the driver
// delivers late. A callback holds no lock of the guard while it runs.
//
// Threads: any. Close waits for the task's callbacks that run on other threads (a callback that clears its own
// task does not wait for itself).
#pragma once

#include "platform/nidaq/DaqmxTypes.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class CNiCallbackGuard
{
public:
    // What to register with the driver in place of the program's callback: Trampoline with the returned data.
    void* Add(TaskHandle task, DAQmxEveryNSamplesEventCallbackPtr callback, void* data);
    // A registration the driver refused.
    void Remove(void* key);
    // Later callbacks of the task return at once; waits for those running on other threads.
    void Close(TaskHandle task);
    // Forgets the task's registrations once the driver cleared it.
    void Forget(TaskHandle task);
    // Calls the program's callback registered under the key, unless its task is closing or gone.
    int32 Deliver(TaskHandle task, int32 type, uInt32 samples, void* key);

    // The callback the driver calls, with the data that Add returned: Deliver on the program's guard.
    static int32 Trampoline(TaskHandle task, int32 type, uInt32 samples, void* key);
    static CNiCallbackGuard& Instance();

private:
    struct Registration
    {
        TaskHandle task = nullptr;
        DAQmxEveryNSamplesEventCallbackPtr callback = nullptr;
        void* data = nullptr;
        bool closed = false;
        std::vector<std::thread::id> running;
    };
    bool RunsElsewhere(TaskHandle task) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::map<std::uintptr_t, Registration> m_registrations;
    std::uintptr_t m_nextKey = 1;
};
