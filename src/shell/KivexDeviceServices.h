// What the device layer gets from the running program: the eight software trigger lines, the DAP board's host
// device, the main window's queue of fired lines, the DAP console's state, the system log and progress boxes.
// Also makes the host devices for the application's registry. Installed for the program's lifetime.
#pragma once

#include "devices/DeviceServices.h"
#include "devices/SoftTrigger.h"

#include <array>
#include <atomic>

class IKivexHostDevice;

class CKivexDeviceServices : public IDeviceServices
{
public:
    static constexpr int kTriggerLines = 8;

    // Names the lines "Trigger 1" to "Trigger 7" and "Profile synch" and installs itself.
    CKivexDeviceServices();
    ~CKivexDeviceServices() override;

    CSoftTrigger* GetSoftTrigger(int line) override;
    CVDAP* GetDapDevice() override;
    void AddFiredTrigger(std::unique_ptr<CTriggerStruct> firing) override;
    bool IsDapConsoleOpen() override { return m_bConsoleOpen; }
    void AddSystemLogEntry(const std::string& text, double time) override;
    void BroadcastToHostDevices(int line, double time) override;
    std::unique_ptr<IProgressIndicator> CreateProgress(const std::string& text) override;

    void SetDapConsoleOpen(bool open) { m_bConsoleOpen = open; }
    // Clears every line's pending firings; a new live document starts.
    void ResetSoftTriggers();

    // The host device of the type, or none for types the program cannot drive.
    static IKivexHostDevice* CreateHostDevice(int type);

private:
    std::array<CSoftTrigger, kTriggerLines> m_lines;
    std::atomic<bool> m_bConsoleOpen{false};
};
