#include "devices/ToolHostDevice.h"

#include "app_core/KivexApp.h"
#include "devices/HostDeviceAdapter.h"

CKivexHostDevice* FindHostDeviceOfType(int hostDeviceType)
{
    auto* adapter = dynamic_cast<CHostDeviceAdapter*>(KivexApp().FindHostDevice(hostDeviceType));
    return adapter ? &adapter->Device() : nullptr;
}
