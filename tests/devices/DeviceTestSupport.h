// The application's side of the device layer, for tests: eight trigger lines, the DAP device, the main frame's
// fired-trigger list and the system log, recorded for inspection.
#pragma once

#include "devices/DapRoutineParams.h"
#include "devices/DeviceServices.h"
#include "devices/SoftTrigger.h"
#include "devices/VDAP.h"
#include "platform/WindowMessages.h"

#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

// One DAP routine as the routine configuration page keeps it.
inline CDapRoutineParams RoutineParams(int type, int channel, int buffered = 0, int differential = 0)
{
    CDapRoutineParams params;
    params.m_nType = type;
    params.m_nChannel = channel;
    params.m_bBufferedOutput = buffered;
    params.m_bDifferentialInput = differential;
    return params;
}

class TestDeviceServices : public IDeviceServices
{
public:
    TestDeviceServices()
    {
        for (int i = 0; i < 8; ++i)
        {
            m_lines[i].SetLineIndex(i);
            m_lines[i].SetName(i < 7 ? "Trigger " + std::to_string(i + 1) : "Profile synch");
        }
        SetDeviceServices(this);
    }
    ~TestDeviceServices() override { SetDeviceServices(nullptr); }

    CSoftTrigger* GetSoftTrigger(int line) override { return line >= 0 && line < 8 ? &m_lines[line] : nullptr; }
    CVDAP* GetDapDevice() override { return m_pDap; }
    void AddFiredTrigger(std::unique_ptr<CTriggerStruct> firing) override
    {
        std::lock_guard lock(m_mutex);
        m_fired.push_back(*firing);
    }
    bool IsDapConsoleOpen() override { return m_bConsoleOpen; }
    void AddSystemLogEntry(const std::string& text, double time) override
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(text);
    }
    std::unique_ptr<IProgressIndicator> CreateProgress(const std::string&) override { return nullptr; }

    std::vector<CTriggerStruct> Fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }
    std::vector<std::string> Log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    CSoftTrigger m_lines[8];
    CVDAP* m_pDap = nullptr;
    std::atomic<bool> m_bConsoleOpen{false};

private:
    std::mutex m_mutex;
    std::vector<CTriggerStruct> m_fired;
    std::vector<std::string> m_log;
};

// A window that owns a channel: takes replies 61 and 62 as every device window does, keeps the rest.
class ChannelWindow : public platform::IMessageTarget
{
public:
    explicit ChannelWindow(CRoutineCommChannel& channel) : m_channel(channel), m_hWnd(platform::RegisterWindow(this)) {}
    ~ChannelWindow() override { platform::UnregisterWindow(m_hWnd); }

    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message != WM_ROUTINE_DATA)
            return 0;
        ++m_wakeups;
        while (auto record = m_channel.GetMessage())
        {
            if (record->GetType() == routine_msg::OpenConfirmed && m_channel.IsOpening())
                m_channel.SetStatus(ChannelStatus::InUse);
            else if (record->GetType() == routine_msg::CloseConfirmed && m_channel.IsClosing())
            {
                m_channel.SetStatus(ChannelStatus::Available);
                m_channel.ClearIncoming();
            }
            else
                m_types.push_back(record->GetType());
        }
        return 0;
    }

    CRoutineCommChannel& m_channel;
    HWND m_hWnd;
    int m_wakeups = 0;
    std::vector<int> m_types;
};

// Processor seconds the named thread has used, read from the thread's own CPU clock; -1 when the thread or its
// clock cannot be found.
inline double ThreadCpuSeconds(const std::string& threadName)
{
    DIR* tasks = opendir("/proc/self/task");
    double seconds = -1.0;
    while (dirent* entry = tasks ? readdir(tasks) : nullptr)
    {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != threadName)
            continue;
        // The kernel's per-thread CPU clock of a thread id.
        const pid_t tid = static_cast<pid_t>(std::stol(entry->d_name));
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    if (tasks)
        closedir(tasks);
    return seconds;
}

// Processor seconds the DAP worker thread ("kivex-dap") has used; -1 when it cannot be found.
inline double WorkerCpuSeconds() { return ThreadCpuSeconds("kivex-dap"); }
