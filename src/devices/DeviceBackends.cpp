#include "devices/DeviceBackends.h"

#include "app_core/KivexApp.h"
#include "devices/HostDeviceAdapter.h"

namespace
{
constexpr HostDeviceType kTypes[] = {HostDeviceType::DapBoard, HostDeviceType::NiBox, HostDeviceType::PeakTech};

const CKivexHostDevice* RunningDevice(HostDeviceType type)
{
    auto* adapter = dynamic_cast<CHostDeviceAdapter*>(KivexApp().FindHostDevice(static_cast<int>(type)));
    return adapter && adapter->IsRunning() ? &adapter->Device() : nullptr;
}
} // namespace

std::vector<std::string> GetDeviceBackendTexts()
{
    std::vector<std::string> texts;
    for (const HostDeviceType type : kTypes)
        if (const CKivexHostDevice* device = RunningDevice(type); device && !device->GetBackendText().empty())
            texts.push_back(device->GetBackendText());
    return texts;
}

std::string GetSimulatedDevicesText()
{
    std::string text;
    for (const HostDeviceType type : kTypes)
        if (const std::string simulated = GetSimulatedDeviceText(static_cast<int>(type)); !simulated.empty())
            text += (text.empty() ? "" : ", ") + simulated;
    return text;
}

std::string GetSimulatedDeviceText(int type)
{
    const CKivexHostDevice* device = RunningDevice(static_cast<HostDeviceType>(type));
    if (!device || !device->IsSimulated())
        return {};
    const std::string text = device->GetBackendText();
    return text.empty() ? "Simulated " + device->GetDeviceName() : text;
}
