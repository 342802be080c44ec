#include "platform/qt/StoredPosition.h"

#include <QLayout>

namespace platform
{

void ShowAtStoredPosition(QWidget* window)
{
    // What show() would do once the native window exists: polish, activate the layout, fit a window never resized.
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    window->show();
}

} // namespace platform
