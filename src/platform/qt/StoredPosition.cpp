#include "platform/qt/StoredPosition.h"

#include <QLayout>
#include <QScreen>

#include <algorithm>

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

void KeepWindowOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Too large a window keeps its top-left corner on the screen, where its title bar and first controls are.
    const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (left != frame.left() || top != frame.top())
        window->move(left, top);
}

void PlaceBeside(QWidget* dialog, const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect beside = window->frameGeometry();
    const int width = dialog->frameGeometry().width();
    const int height = dialog->frameGeometry().height();
    int left = area.left();
    int top = beside.top();
    if (beside.right() + width < area.right())
        left = beside.right() + 1;
    else if (beside.left() - width >= area.left())
        left = beside.left() - width;
    else if (beside.bottom() + height <= area.bottom())
    {
        // Too wide to stand beside: below the window, or above it, still covers none of it.
        left = beside.left();
        top = beside.bottom() + 1;
    }
    else if (beside.top() - height >= area.top())
    {
        left = beside.left();
        top = beside.top() - height;
    }
    else if (area.right() - beside.right() >= beside.left() - area.left())
        left = area.right() + 1 - width; // against the screen's edge on the roomier side: over the window's edge
    dialog->move(left, top);
    KeepWindowOnScreen(dialog);
}

} // namespace platform
