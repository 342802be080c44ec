#include "platform/qt/SubjectPointer.h"

#include <QCursor>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace
{
// Qt has no pointer clip: while confined, the pointer is held by a grab and pulled back into the rectangle
// whenever it leaves it. The grab sends every mouse event to the grabber; those over one of its children (the
// buttons) are handed on to that child, so that the buttons inside the rectangle still get their clicks.
class ConfiningFilter : public QObject
{
public:
    void Start(QWidget* grabber, const QRect& rect)
    {
        Stop();
        m_rect = rect;
        m_grabber = grabber;
        qApp->installEventFilter(this);
        if (m_grabber)
            m_grabber->grabMouse();
    }
    void Stop()
    {
        if (m_grabber)
            m_grabber->releaseMouse();
        m_grabber = nullptr;
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
        {
            const QPoint position = QCursor::pos();
            const QPoint inside(std::clamp(position.x(), m_rect.left(), m_rect.right()),
                                std::clamp(position.y(), m_rect.top(), m_rect.bottom()));
            if (inside != position)
                QCursor::setPos(inside);
        }
        if (m_grabber && watched == m_grabber && IsMouseEvent(event->type()))
            return HandOn(static_cast<QMouseEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    static bool IsMouseEvent(QEvent::Type type)
    {
        return type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick;
    }

    // True when the event went to the child under the pointer instead of the grabber.
    bool HandOn(QMouseEvent* event)
    {
        const QPoint global = event->globalPosition().toPoint();
        QWidget* child = m_grabber->childAt(m_grabber->mapFromGlobal(global));
        if (!child)
            return false;
        QMouseEvent copy(event->type(), child->mapFromGlobal(global), global, event->button(), event->buttons(),
                         event->modifiers(), event->pointingDevice());
        QCoreApplication::sendEvent(child, &copy);
        return true;
    }

    QRect m_rect;
    QPointer<QWidget> m_grabber;
};

class QtPointer : public ISubjectPointer
{
public:
    QPoint Position() const override { return QCursor::pos(); }
    void MoveTo(QPoint position) override { QCursor::setPos(position); }
    void Confine(QWidget* grabber, const QRect& rect) override { m_filter.Start(grabber, rect); }
    void Release() override { m_filter.Stop(); }
    std::vector<QRect> Monitors() const override
    {
        std::vector<QRect> monitors;
        for (const QScreen* screen : QGuiApplication::screens())
            monitors.push_back(screen->geometry());
        return monitors;
    }
    QRect PrimaryMonitor() const override
    {
        const QScreen* primary = QGuiApplication::primaryScreen();
        return primary ? primary->geometry() : QRect();
    }

private:
    ConfiningFilter m_filter;
};

ISubjectPointer* g_pInstalled = nullptr;
} // namespace

ISubjectPointer& SubjectPointer()
{
    static QtPointer real;
    return g_pInstalled ? *g_pInstalled : real;
}

void SetSubjectPointer(ISubjectPointer* pointer) { g_pInstalled = pointer; }

void CRecordingPointer::MoveTo(QPoint position)
{
    m_position = position;
    log << QStringLiteral("move %1,%2").arg(position.x()).arg(position.y());
}

void CRecordingPointer::Confine(QWidget*, const QRect& rect)
{
    confinedTo = rect;
    log << QStringLiteral("confine %1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void CRecordingPointer::Release()
{
    confinedTo = QRect();
    log << QStringLiteral("release");
}
