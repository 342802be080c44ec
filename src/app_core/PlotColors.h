// The twelve plot colours that views hand out to their plots, as colour references (0x00BBGGRR).
#pragma once

#include "platform/WinTypes.h"

#include <string>

int GetNumPlotColors();

// The colour of entry index mod 12. A negative index takes the next entry of a process-wide counter, so that
// successive new plots get different colours (UI thread).
COLORREF GetPlotColor(int index);

// The name of entry index mod 12 ("Red", "Blue", ...).
std::string GetPlotColorName(int index);
