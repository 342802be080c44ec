// The simulated NI box as a backend of our NI-DAQmx: the calls over the installed box (SimNiBox.h). It has no
// version functions: the box names itself "Simulated NI box".
#pragma once

#include "platform/nidaq/DaqmxFunctions.h"

namespace nisim
{
const DaqmxFunctions& SimulatedFunctions();
} // namespace nisim
