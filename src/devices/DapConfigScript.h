// The DAPL configuration script "DAPCONFIG.TXT" that wires the board's routines to its inputs, outputs and
// pipes. Lines end in CR LF; numbers are written with the C locale.
#pragma once

#include "devices/DapRoutineInfo.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// The script for the routine list; "now" is the local time shown in its head.
std::string BuildDapConfigScript(const std::vector<std::unique_ptr<CDAPRoutineInfo>>& routines,
                                 bool useDigitalExpansion, const std::tm& now);
