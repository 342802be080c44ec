/*
 * Translates Qt's modifier and mouse button flags into the bits of the control events; flags
 * without a counterpart here, such as Meta or the back button, are dropped.
 */
#include "platform/cw/CWQtSupport.h"

#include "platform/cw/CWTypes.h"

namespace platform
{
int ShiftStateFromQt(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? CWShift::Shift : 0) |
           (modifiers & Qt::ControlModifier ? CWShift::Ctrl : 0) | (modifiers & Qt::AltModifier ? CWShift::Alt : 0);
}

int MouseButtonsFromQt(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? CWMouse::Left : 0) | (buttons & Qt::RightButton ? CWMouse::Right : 0) |
           (buttons & Qt::MiddleButton ? CWMouse::Middle : 0);
}
} // namespace platform
