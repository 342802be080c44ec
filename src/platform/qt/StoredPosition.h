// Placing top-level windows: at a position stored from an earlier session, beside another window, on the screen.
#pragma once

#include <QWidget>

namespace platform
{

// Shows a window that has been moved, while hidden, to a stored position of its frame's top-left corner, so that the
// frame stands exactly there. On X11 the native window exists from show() on, but the window manager reports the
// frame's size only once it has framed the window; a size change in between (the layout's first activation, or the
// size a window never resized gets on showing) makes Qt take the stored corner for the inside's, and the window came
// back one title bar higher at each opening. The window therefore takes its final size before it is shown.
void ShowAtStoredPosition(QWidget* window);

// Moves a shown top-level window so that its frame lies wholly on the available area of its screen.
void KeepWindowOnScreen(QWidget* window);

// Moves a shown dialog beside a window, level with its top: right of it where the screen has room, else left of it,
// else below or above it, else (on a smaller screen) against the screen's edge on the side with more room, where it
// covers least of the window; wholly on the screen. For a dialog that works on what the window shows, which it would
// hide if it stood centred on the window.
void PlaceBeside(QWidget* dialog, const QWidget* window);

} // namespace platform
