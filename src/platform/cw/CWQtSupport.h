// What the controls share on the Qt side: Windows virtual-key codes from Qt keys (one table for the program),
// the button and shift codes of the control events, and colours.
#pragma once

#include "platform/WinTypes.h"

#include <QColor>
#include <Qt>

namespace platform
{
// The Windows virtual-key code of a Qt key (letters and digits are their upper-case characters; keypad keys
// their keypad codes); 0 for a key without one.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);
// Shift state bits of the control events (CWShift).
int ShiftStateFromQt(Qt::KeyboardModifiers modifiers);
// Button bits of the control events (CWMouse).
int MouseButtonsFromQt(Qt::MouseButtons buttons);

inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
} // namespace platform
