// What the device layer needs of the application beyond CKivexApp's Qt-free services: the eight trigger lines,
// the DAP board's host device, the main frame's list of fired triggers, the DAP console, the system log and the
// progress dialog. The application installs its implementation at start-up; without one (tests of the model,
// tools) the device layer does without: no lines, no board, firings and log entries go nowhere.
#pragma once

#include <memory>
#include <string>

class CSoftTrigger;
class CVDAP;

// One firing of a trigger line, for the main frame.
struct CTriggerStruct
{
    double m_dTime = 0.0;
    int m_nLine = -1;
};

// A progress dialog; its operations may be called from the thread that created it only.
class IProgressIndicator
{
public:
    virtual ~IProgressIndicator() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetPos(int percent) = 0;
};

class IDeviceServices
{
public:
    virtual ~IDeviceServices() = default;
    // The application's trigger line 0 to 7, or none.
    virtual CSoftTrigger* GetSoftTrigger(int line) = 0;
    // The DAP board's host device, or none when it was not created.
    virtual CVDAP* GetDapDevice() = 0;
    // Any thread: appends the firing to the main frame's list and posts message 1058 to the main window.
    virtual void AddFiredTrigger(std::unique_ptr<CTriggerStruct> firing) = 0;
    // Any thread: the firing goes to the running host devices whose routines run on the computer.
    virtual void BroadcastToHostDevices(int line, double time) {}
    // Any thread: whether the DAP console is open.
    virtual bool IsDapConsoleOpen() = 0;
    // Any thread: a text element in the live document's "System Log" stream at the time (negative: now).
    virtual void AddSystemLogEntry(const std::string& text, double time) = 0;
    // UI thread: a progress dialog shown at once with the text; none without windows.
    virtual std::unique_ptr<IProgressIndicator> CreateProgress(const std::string& text) = 0;
};

// The installed services (none by default). Install before any device starts; not thread-safe itself.
void SetDeviceServices(IDeviceServices* services);
IDeviceServices* DeviceServices();
