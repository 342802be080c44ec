#include "platform/nidaq/CallbackGuard.h"

#include <algorithm>

CNiCallbackGuard& CNiCallbackGuard::Instance()
{
    static CNiCallbackGuard guard;
    return guard;
}

void* CNiCallbackGuard::Add(TaskHandle task, DAQmxEveryNSamplesEventCallbackPtr callback, void* data)
{
    std::lock_guard lock(m_mutex);
    const std::uintptr_t key = m_nextKey++;
    Registration& r = m_registrations[key];
    r.task = task;
    r.callback = callback;
    r.data = data;
    // A key, not a pointer: a callback the driver delivers after the registration is gone finds nothing.
    return reinterpret_cast<void*>(key);
}

void CNiCallbackGuard::Remove(void* key)
{
    std::lock_guard lock(m_mutex);
    m_registrations.erase(reinterpret_cast<std::uintptr_t>(key));
}

bool CNiCallbackGuard::RunsElsewhere(TaskHandle task) const
{
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& [key, r] : m_registrations)
        if (r.task == task && std::any_of(r.running.begin(), r.running.end(), [&](auto id) { return id != self; }))
            return true;
    return false;
}

void CNiCallbackGuard::Close(TaskHandle task)
{
    std::unique_lock lock(m_mutex);
    for (auto& [key, r] : m_registrations)
        if (r.task == task)
            r.closed = true;
    m_done.wait(lock, [&] { return !RunsElsewhere(task); });
}

void CNiCallbackGuard::Forget(TaskHandle task)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](const auto& entry) { return entry.second.task == task; });
}

int32 CNiCallbackGuard::Trampoline(TaskHandle task, int32 type, uInt32 samples, void* key)
{
    return Instance().Deliver(task, type, samples, key);
}

int32 CNiCallbackGuard::Deliver(TaskHandle task, int32 type, uInt32 samples, void* keyData)
{
    const auto key = reinterpret_cast<std::uintptr_t>(keyData);
    DAQmxEveryNSamplesEventCallbackPtr callback = nullptr;
    void* data = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_registrations.find(key);
        if (it == m_registrations.end() || it->second.closed || it->second.task != task)
            return 0;
        it->second.running.push_back(std::this_thread::get_id());
        callback = it->second.callback;
        data = it->second.data;
    }
    const int32 result = callback(task, type, samples, data);
    {
        std::lock_guard lock(m_mutex);
        // The registration stays until the task is cleared, and clearing waits for this call.
        const auto it = m_registrations.find(key);
        if (it != m_registrations.end())
        {
            auto& running = it->second.running;
            running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        }
    }
    m_done.notify_all();
    return result;
}
