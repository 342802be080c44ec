// Showing a top-level window at a position stored from an earlier session.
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

} // namespace platform
