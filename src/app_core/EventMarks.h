// Event marks: function keys and Alt-keys put a time-stamped text mark into the live experiment document.
// This decides, for one key message, whether it makes a mark and whether it is consumed before any window
// sees it.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// A key message as the desktop platform tells them apart: system key messages come while Alt is held (without
// Ctrl), and always for F10.
enum class KeyMessage
{
    KeyDown,
    KeyUp,
    SysKeyDown,
    SysKeyUp,
};

struct EventMarkDecision
{
    bool consumed = false;
    std::string markText; // empty: no mark
};

// F2 to F9 make "F2" to "F9" marks. A system key whose code, taken as a character, is a letter or a digit
// makes "Alt+<character>" (so F10 gives "Alt+y"); Alt+F4 is left alone so that it still closes the window.
// The key-up of a mark key is consumed too; every other key passes on.
EventMarkDecision DecideEventMark(KeyMessage message, UINT virtualKey);
