// What the controls share on the Qt side: the button and shift codes of the control events, and colours.
// Key codes come from the program's one key table (platform/qt/QtKeys.h).
#pragma once

#include "platform/WinTypes.h"

#include <QColor>
#include <Qt>

namespace platform
{
// Shift state bits of the control events (CWShift).
int ShiftStateFromQt(Qt::KeyboardModifiers modifiers);
// Button bits of the control events (CWMouse).
int MouseButtonsFromQt(Qt::MouseButtons buttons);

inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
} // namespace platform
