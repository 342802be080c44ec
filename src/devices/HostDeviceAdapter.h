// CHostDeviceAdapter: a host device as the application's registry of host devices sees it. The application
// owns the adapter, the adapter owns the device.
#pragma once

#include "app_core/AppInterfaces.h"
#include "devices/KivexHostDevice.h"

#include <memory>
#include <string>
#include <vector>

class CVDAP;

class CHostDeviceAdapter : public IKivexHostDevice
{
public:
    explicit CHostDeviceAdapter(std::unique_ptr<CKivexHostDevice> device);

    bool Start() override { return m_device->Start(); }
    void Stop() override { m_device->Stop(); }
    bool IsRunning() const override { return m_device->IsRunning(); }
    std::string GetDeviceName() const override { return m_device->GetDeviceName(); }
    void StopBufferedIO() override { m_device->StopBufferedIO(); }
    // "  name  (status)" without the leading blanks, one per routine channel.
    std::vector<std::string> GetChannelTexts() const override;
    void InitTimeBase() override;
    void OpenHubChannel() override;
    void CloseHubChannel() override;
    double GetDataRate() override;
    double GetMemoryUsePercent() override;
    std::string GetSerialDevice() const override;
    // Host-run routines hear trigger firings only through this; the DAP board hears its own on the board.
    void SendSoftTrigger(int line, double time) override;
    std::string GetRoutinesLostText() const override;

    CKivexHostDevice& Device() { return *m_device; }

private:
    std::unique_ptr<CKivexHostDevice> m_device;
    CVDAP* m_pDap = nullptr; // the device when it is the DAP board
};
