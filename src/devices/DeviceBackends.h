// What drives the application's running host devices, for the windows that name it: a simulated device must
// never pass for the rig. UI thread.
#pragma once

#include <string>
#include <vector>

// Each running device's backend that has a name ("Simulated DAP board", "NI-DAQmx 24.5.0"), in type order.
std::vector<std::string> GetDeviceBackendTexts();
// The running simulated devices ("Simulated DAP board, Simulated NI box"); empty when none runs.
std::string GetSimulatedDevicesText();
// The device of that type when it runs simulated ("Simulated NI box"), else empty.
std::string GetSimulatedDeviceText(int type);
