/*
 * Compares the wanted text with the menu's actions in order; separators take up positions too, so
 * the result is an index into menu->actions().
 */
#include "shell/MenuSearch.h"

#include "platform/qt/QtStrings.h"
#include "app_core/KivexApp.h"

#include <QMenu>

int FindMenuItemByText(const QMenu* menu, const std::string& text)
{
    if (!menu)
    {
        KVX_INTERNAL_ERROR();
        return -1;
    }
    const QString wanted = platform::ToQString(text);
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i]->text() == wanted)
            return static_cast<int>(i);
    return -1;
}
