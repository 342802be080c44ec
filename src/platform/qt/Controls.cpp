#include "platform/qt/Controls.h"

#include <QApplication>
#include <QMainWindow>

namespace platform
{

QWidget* FindMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace platform
