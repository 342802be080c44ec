#include "shell/EventMarkFilter.h"

#include "platform/qt/QtKeys.h"
#include "app_core/KivexApp.h"

#include <QCoreApplication>
#include <QKeyEvent>

EventMarkDecision EventMarkForKey(int qtKey, Qt::KeyboardModifiers modifiers, bool press)
{
    // Keys arrive as system keys while Alt is held without Ctrl, and F10 always does.
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool system = !ctrl && (modifiers.testFlag(Qt::AltModifier) || qtKey == Qt::Key_F10);
    const KeyMessage message = system ? (press ? KeyMessage::SysKeyDown : KeyMessage::SysKeyUp)
                                      : (press ? KeyMessage::KeyDown : KeyMessage::KeyUp);
    return DecideEventMark(message, platform::VirtualKeyFromQtKey(qtKey, modifiers));
}

CEventMarkFilter::CEventMarkFilter(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

CEventMarkFilter::~CEventMarkFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool CEventMarkFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const EventMarkDecision decision = EventMarkForKey(key->key(), key->modifiers(), type != QEvent::KeyRelease);
    if (!decision.consumed)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride)
    {
        // Keeps menu mnemonics and shortcuts from taking the key, so that it arrives as a key press here.
        event->accept();
        return true;
    }
    // Without a live document the key makes no mark; it is still kept from the windows.
    if (!decision.markText.empty())
        KivexApp().AddEventMark(decision.markText);
    return true;
}
