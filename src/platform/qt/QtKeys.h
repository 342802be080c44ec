// The one mapping from Qt's key codes to the virtual-key numbers the program's key handling uses.
#pragma once

#include "platform/VirtualKeys.h"

#include <Qt>

namespace platform
{

// The virtual-key code of a Qt key (the keypad modifier picks the number-pad codes); 0 when it has none.
UINT VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace platform
