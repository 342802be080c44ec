// The backend behind our NI-DAQmx (NIDAQmx.h), chosen once, at the first call: the vendor's driver library when
// it loads and lists at least one device, else the simulated box. KIVEX_SIMULATE ("ni" or "all", in a list
// with "dap") chooses the simulated box on purpose; KIVEX_NIDAQMX_LIBRARY names the driver file to load in
// place of "libnidaqmx.so" and "libnidaqmx.so.1". The choice is written to the log (standard error) with the
// driver's version, and a driver that lacks a function the program calls is named in a message box.
//
// Threads: any. Tests choose a backend with UseDriverLibrary or UseSimulatedBox while no task is open.
#pragma once

#include "platform/nidaq/DaqmxFunctions.h"

#include <string>

namespace nidaq
{
struct BackendInfo
{
    bool simulated = true;
    // "NI-DAQmx 24.5.0" for the driver, "Simulated NI box" for the simulation: the status line shows it.
    std::string text;
    // The driver's file, or why the box is simulated.
    std::string detail;
};

// The backend in use; the first call chooses it.
BackendInfo Backend();
const DaqmxFunctions& Functions();

// True when KIVEX_SIMULATE names the device ("ni", "dap") or "all".
bool SimulationRequested(const std::string& device);

// The driver library at the path from now on, whether or not it lists a device; false with *why when it
// cannot be loaded (the backend is then unchanged).
bool UseDriverLibrary(const std::string& path, std::string* why);
void UseSimulatedBox(const std::string& why);
// The next call chooses again, from the environment.
void ForgetBackend();
} // namespace nidaq
