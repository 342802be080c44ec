#include "devices/DeviceServices.h"

namespace
{
IDeviceServices* g_pServices = nullptr;
}

void SetDeviceServices(IDeviceServices* services) { g_pServices = services; }

IDeviceServices* DeviceServices() { return g_pServices; }
