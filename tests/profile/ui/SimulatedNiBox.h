// The simulated NI box "Dev1" as the program's host device 2, its box and routines on one real-time clock: the rig
// of tests that run profiles on the box. The test removes the host devices and the box when it is done.
#pragma once

#include "app_core/KivexApp.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/NIUSBStimulator.h"
#include "platform/nidaq/SimNiBox.h"

#include <memory>

namespace kivex_test
{
// One clock for the box and the device's routines.
class SharedClock : public dapsim::ISimClock, public IRoutineClock
{
public:
    double Now() const override { return m_clock.Now(); }
    bool IsRealTime() const override { return true; }

private:
    dapsim::RealTimeClock m_clock;
};

// Installs the simulated box and starts the NI host device on it; false when it did not start.
inline bool StartSimulatedNiBox(CKivexApp& app)
{
    auto clock = std::make_shared<SharedClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    nisim::InstallBox(std::make_shared<nisim::CSimNiBox>(options));
    RoutineServices services;
    services.clock = clock;
    services.showStatus = [](const std::string&) {};
    services.fireLine = [](int) {};
    app.SetHostDeviceFactory([services](int) -> IKivexHostDevice* {
        return new CHostDeviceAdapter(std::make_unique<CNIUSBStimulator>(services));
    });
    return app.GetHostDevice(2)->Start();
}
} // namespace kivex_test
