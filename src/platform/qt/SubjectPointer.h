// The mouse pointer and the monitors as the subject's windows need them: where the pointer is, moving it,
// keeping it inside a rectangle (the Yes/No buttons) and the monitors' rectangles. Windows reach them through
// this small interface so that tests can run the windows against a recording fake.
// UI thread only. All positions and rectangles are in screen coordinates.
#pragma once

#include <QPoint>
#include <QRect>
#include <QStringList>

#include <vector>

class QWidget;

class ISubjectPointer
{
public:
    virtual ~ISubjectPointer() = default;
    virtual QPoint Position() const = 0;
    virtual void MoveTo(QPoint position) = 0;
    // Keeps the pointer inside the rectangle until Release; grabber receives the pointer's events meanwhile.
    virtual void Confine(QWidget* grabber, const QRect& rect) = 0;
    virtual void Release() = 0;
    // The monitors in the order the system lists them, and the primary one.
    virtual std::vector<QRect> Monitors() const = 0;
    virtual QRect PrimaryMonitor() const = 0;
};

// The program's pointer: the real one unless a test installed another.
ISubjectPointer& SubjectPointer();
// Installs a replacement (null restores the real pointer); the caller keeps ownership.
void SetSubjectPointer(ISubjectPointer* pointer);

// A fake that records what the windows asked of the pointer, for window tests.
class CRecordingPointer : public ISubjectPointer
{
public:
    QPoint Position() const override { return m_position; }
    void MoveTo(QPoint position) override;
    void Confine(QWidget* grabber, const QRect& rect) override;
    void Release() override;
    std::vector<QRect> Monitors() const override { return m_monitors; }
    QRect PrimaryMonitor() const override { return m_monitors.empty() ? QRect() : m_monitors.front(); }

    // What a test arranges.
    void SetPosition(QPoint position) { m_position = position; }
    void SetMonitors(std::vector<QRect> monitors) { m_monitors = std::move(monitors); }

    // What the windows did: "move x,y", "confine l,t,w,h", "release".
    QStringList log;
    QRect confinedTo;

private:
    QPoint m_position;
    std::vector<QRect> m_monitors{QRect(0, 0, 1600, 1000)};
};
