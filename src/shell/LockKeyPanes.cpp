#include "shell/LockKeyPanes.h"

#include "shell/StatusPane.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names: it comes last.
#include <X11/XKBlib.h>

namespace
{
constexpr int kPollMs = 250;

struct LockKey
{
    const char* text;
    const char* indicator; // the X server's name of the key's light
    const char* id;
};
constexpr LockKey kKeys[] = {
    {"CAP", "Caps Lock", "59137"},
    {"NUM", "Num Lock", "59138"},
    {"SCRL", "Scroll Lock", "59139"},
};

bool IsLockOn(const char* indicator)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    int on = 0;
    const Atom name = XInternAtom(display, indicator, True);
    return name != 0 && XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) && on != 0;
}
} // namespace

CLockKeyPanes::CLockKeyPanes(QStatusBar* bar) : QObject(bar)
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
    {
        // As wide as its text, so that the line does not move when a key is switched.
        auto* pane = new CStatusPane(bar, bar->fontMetrics().horizontalAdvance(kKeys[i].text) + 8);
        pane->setObjectName(kKeys[i].id);
        pane->setAlignment(Qt::AlignCenter);
        bar->addPermanentWidget(pane);
        m_panes[i] = pane;
    }
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CLockKeyPanes::Update);
    timer->start(kPollMs);
    Update();
}

void CLockKeyPanes::Update()
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        m_panes[i]->setText(IsLockOn(kKeys[i].indicator) ? kKeys[i].text : "");
}
