// Finding a menu item by its text, for menus that the program fills at run time (the Tools menu).
#pragma once

#include <string>

class QMenu;

// Position of the first item whose text equals the text exactly (case and '&' included); -1 when none. A null
// menu is an internal error.
int FindMenuItemByText(const QMenu* menu, const std::string& text);
