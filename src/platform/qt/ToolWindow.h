// The window flags of a tool window (device windows, browsers, the latency tool).
#pragma once

#include <Qt>

namespace platform
{

// A tool window stays above its owner (the main window), as the window manager keeps a dialog above the window
// it belongs to, yet has a window's title-bar buttons. A plain window type would drop behind the main window
// whenever that is clicked.
constexpr Qt::WindowFlags kToolWindowFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

} // namespace platform
