#include "platform/qt/QtPlatform.h"

#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "platform/WindowMessages.h"
#include "platform/qt/QtStrings.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace platform
{
namespace
{
QMessageBox::StandardButtons ButtonsFor(UINT flags)
{
    switch (flags & MB_TYPEMASK)
    {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

int ResultFor(int button)
{
    switch (button)
    {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox::StandardButton QtButtonFor(int result)
{
    switch (result)
    {
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

void SetUp(QMessageBox& box, const std::string& text, UINT flags, const std::string& caption)
{
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    box.setStandardButtons(ButtonsFor(flags));
    box.setDefaultButton(QtButtonFor(DefaultMessageBoxAnswer(flags)));
    switch (flags & MB_ICONMASK)
    {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
}

int ShowOnUiThread(const std::string& text, UINT flags, const std::string& caption)
{
    QMessageBox box;
    SetUp(box, text, flags, caption);
    return ResultFor(box.exec());
}

QPointer<QWidget> g_faultBoxOwner;

// Where a frame of the size goes beside the owner's frame on its screen: right of it, left, below or above,
// moved along that side to fit; where none fits, the place that covers the least of the owner.
QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& screen)
{
    const auto fitX = [&](int x) {
        return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    };
    const auto fitY = [&](int y) {
        return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    };
    const QPoint candidates[] = {
        {owner.right() + 1, fitY(owner.top())},        {owner.left() - size.width(), fitY(owner.top())},
        {fitX(owner.left()), owner.bottom() + 1},      {fitX(owner.left()), owner.top() - size.height()},
        {fitX(screen.right()), fitY(screen.bottom())}, {screen.left(), fitY(screen.bottom())},
        {fitX(screen.right()), screen.top()},          screen.topLeft(),
    };
    QPoint best = candidates[0];
    long long least = -1;
    for (const QPoint& p : candidates)
    {
        const QRect frame(p, size);
        if (!screen.contains(frame))
            continue;
        const QRect covered = frame.intersected(owner);
        const long long area = covered.isEmpty() ? 0 : 1LL * covered.width() * covered.height();
        if (least < 0 || area < least)
        {
            best = p;
            least = area;
        }
        if (area == 0)
            break;
    }
    return best;
}

// The window a fault concerns, while it is on screen.
QWidget* FaultBoxOwner()
{
    QWidget* owner = g_faultBoxOwner ? g_faultBoxOwner->window() : nullptr;
    return owner && owner->isVisible() && owner->windowHandle() ? owner : nullptr;
}

// Beside the window the fault concerns, once the box has its size.
void MoveBeside(QMessageBox& box, const QWidget& owner)
{
    const QRect ownerFrame = owner.frameGeometry();
    // A frame the window manager has not drawn yet is as wide as the owner's.
    const QSize frame = box.frameGeometry().size() != box.size()
                            ? box.frameGeometry().size()
                            : box.size() + (ownerFrame.size() - owner.geometry().size());
    if (const QScreen* screen = owner.screen())
        box.move(PlaceBeside(ownerFrame, frame, screen->availableGeometry()));
}

// A box nobody waits for (a fault told while a run played) blocks no window: the user stops the stimulus, closes
// a window or starts the next run while it is up. It goes when its button is pressed. It stands beside the window
// the fault concerns, covering none of its controls, and its window manager keeps it above that window.
void ShowWithoutBlocking(const std::string& text, UINT flags, const std::string& caption)
{
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    SetUp(*box, text, flags, caption);
    QWidget* owner = FaultBoxOwner();
    if (owner)
    {
        box->winId();
        box->windowHandle()->setTransientParent(owner->windowHandle());
    }
    box->show();
    if (owner)
        MoveBeside(*box, *owner);
}

class QtMessageBoxBackend : public IMessageBoxBackend
{
public:
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        // Without a widget application, or once it is shutting down, nobody can answer: the default button.
        QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app || QCoreApplication::closingDown())
            return DefaultMessageBoxAnswer(flags);
        if (QThread::currentThread() == app->thread())
            return ShowOnUiThread(text, flags, caption);
        // The answer comes back through an atomic flag: Qt's blocking call wakes this thread through a semaphore
        // that tools such as the thread sanitizer cannot see, and the caller frees the texts the UI thread read
        // as soon as this returns. A call that Qt dropped unrun (the application going away) leaves the default.
        int result = DefaultMessageBoxAnswer(flags);
        std::atomic<bool> answered{false};
        QMetaObject::invokeMethod(
            app,
            [&] {
                result = ShowOnUiThread(text, flags, caption);
                answered.store(true, std::memory_order_release);
            },
            Qt::BlockingQueuedConnection);
        return answered.load(std::memory_order_acquire) ? result : DefaultMessageBoxAnswer(flags);
    }
    void Post(const std::string& text, UINT flags, const std::string& caption) override
    {
        // Queued from any thread, the UI thread too: the caller goes on and the UI thread shows the box when it
        // comes back to its event loop.
        QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app || QCoreApplication::closingDown())
            return;
        QMetaObject::invokeMethod(
            app, [text, flags, caption] { ShowWithoutBlocking(text, flags, caption); }, Qt::QueuedConnection);
    }
};

QtMessageBoxBackend g_backend;
} // namespace

void InstallQtPlatform()
{
    // Qt's own dialogs keep their history (the file dialogs the folders last shown) in the user's settings: with
    // the program's settings, not in a file of the user's config folder that every Qt program shares.
    const QString settings = ToQPath(RegistryStore::DefaultFile().parent_path().string());
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings);
    SetMessageBoxBackend(&g_backend);
    SetMessageWakeup([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { PumpMessages(); }, Qt::QueuedConnection);
    });
    // A wait for a device keeps timers, paints and queued calls going, so that the windows never freeze; the
    // user's input waits until it is over.
    SetWaitHook([] {
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void SetFaultBoxOwner(QWidget* window) { g_faultBoxOwner = window; }

void UninstallQtPlatform()
{
    SetWaitHook(nullptr);
    SetMessageWakeup(nullptr);
    SetMessageBoxBackend(nullptr);
}

} // namespace platform
