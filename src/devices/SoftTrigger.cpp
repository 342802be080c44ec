#include "devices/SoftTrigger.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceServices.h"
#include "devices/RoutineMessages.h"
#include "devices/VDAP.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"
#include "platform/WindowMessages.h"

#include <vector>

std::unique_lock<std::recursive_timed_mutex> CSoftTrigger::Lock(int line)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    while (!platform::TryLockFor(lock, std::chrono::milliseconds(10000)))
        KivexMessageBox(platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, "SoftTrigger"));
    return lock;
}

int CSoftTrigger::AddListener(CTriggerHashValue value)
{
    auto lock = Lock(__LINE__);
    const int id = ++m_nLastId;
    m_listeners.emplace(id, std::move(value));
    return id;
}

int CSoftTrigger::AddWindowListener(HWND window)
{
    CTriggerHashValue value;
    value.m_hWnd = window;
    return AddListener(std::move(value));
}

int CSoftTrigger::AddEventListener(CEvent* event)
{
    CTriggerHashValue value;
    value.m_bWindow = false;
    value.m_pEvent = event;
    return AddListener(std::move(value));
}

void CSoftTrigger::RemoveListener(int id)
{
    auto lock = Lock(__LINE__);
    m_listeners.erase(id);
}

CTriggerHashValue* CSoftTrigger::FindListener(int id)
{
    auto it = m_listeners.find(id);
    if (it == m_listeners.end())
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    return &it->second;
}

void CSoftTrigger::Fire(double time)
{
    IDeviceServices* services = DeviceServices();
    if (time < 0.0 && services)
    {
        CVDAP* dap = services->GetDapDevice();
        if (dap && dap->IsRunning())
        {
            dap->RequestSoftTrigger(m_nLine);
            return;
        }
    }
    if (time < 0.0)
        time = KivexApp().GetExperimentTime();
    auto lock = Lock(__LINE__);
    for (auto& [id, listener] : m_listeners)
    {
        listener.m_pending.push_back(time);
        if (listener.m_pending.size() != 1)
            continue;
        if (listener.m_bWindow && listener.m_hWnd)
            platform::PostMessage(listener.m_hWnd, WM_TRIGGER_FIRED, static_cast<WPARAM>(m_nLine), 0);
        else if (!listener.m_bWindow && listener.m_pEvent)
            listener.m_pEvent->Set();
    }
    if (services)
    {
        services->AddFiredTrigger(std::make_unique<CTriggerStruct>(CTriggerStruct{time, m_nLine}));
        services->BroadcastToHostDevices(m_nLine, time);
    }
}

double CSoftTrigger::GetNextTime(int id)
{
    auto lock = Lock(__LINE__);
    const CTriggerHashValue* listener = FindListener(id);
    if (!listener || listener->m_pending.empty())
        return -1.0;
    return listener->m_pending.front();
}

double CSoftTrigger::FindTimeAfter(int id, double t, bool inclusive)
{
    auto lock = Lock(__LINE__);
    const CTriggerHashValue* listener = FindListener(id);
    if (!listener)
        return -1.0;
    for (double pending : listener->m_pending)
    {
        if (pending > t || (inclusive && pending == t))
            return pending;
    }
    return -1.0;
}

void CSoftTrigger::ClearPending(int id)
{
    auto lock = Lock(__LINE__);
    if (CTriggerHashValue* listener = FindListener(id))
        listener->m_pending.clear();
}

void CSoftTrigger::Reset()
{
    // Listeners are told after the lock is released, so a window's handler may use this line again.
    std::vector<CTriggerHashValue> told;
    {
        auto lock = Lock(__LINE__);
        for (auto& [id, listener] : m_listeners)
        {
            listener.m_pending.clear();
            told.push_back(listener);
        }
    }
    for (const CTriggerHashValue& listener : told)
    {
        if (listener.m_bWindow && listener.m_hWnd)
            platform::SendMessage(listener.m_hWnd, WM_TRIGGER_RESET, static_cast<WPARAM>(m_nLine), 0);
        else if (!listener.m_bWindow && listener.m_pEvent)
            listener.m_pEvent->Set();
    }
}
