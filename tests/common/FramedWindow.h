// Waiting for a shown top-level window to stand on the screen with its frame, for tests of stored window positions.
#pragma once

#include "TestSupport.h"

#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace kivex_test
{

// Whether a window manager frames the windows (WithWindowManager.sh says so); elsewhere windows have no frame.
inline bool WindowsAreFramed() { return std::getenv("KIVEX_TEST_FRAMED") != nullptr; }

// Waits until the window is exposed and, where windows are framed, until the window manager has reported its frame.
// False when that does not happen within the time-out: a stored position cannot be checked then.
inline bool WaitForFramedWindow(const QWidget& window)
{
    return WaitFor([&window] {
        const bool exposed = window.windowHandle() && window.windowHandle()->isExposed();
        return exposed && (!WindowsAreFramed() || window.frameGeometry() != window.geometry());
    });
}

} // namespace kivex_test
