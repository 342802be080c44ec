// Event marks from the keyboard: an application-wide filter that looks at every key before any window does
// and turns function keys and Alt-keys into marks in the live experiment document (see shell/EventMarks.h).
#pragma once

#include "app_core/EventMarks.h"

#include <QObject>

// What a Qt key press or release means for event marks.
EventMarkDecision EventMarkForKey(int qtKey, Qt::KeyboardModifiers modifiers, bool press);

class CEventMarkFilter : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the application; UI thread.
    explicit CEventMarkFilter(QObject* parent = nullptr);
    ~CEventMarkFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
