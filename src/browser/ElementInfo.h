// A small pop-up that shows one line of text next to the mouse pointer and hides itself after a given time.
// Each user keeps its own instance; the line offset moves an instance's pop-up down by whole lines, so that two
// pop-ups do not cover each other. UI thread.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

class QLabel;

class CElementInfo : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLineHeight = 15;
    // The pop-up stands this far right of the pointer.
    static constexpr int kPointerGap = 75;

    // The timer ID names the instance's hide timer (kept for the callers that share one numbering).
    CElementInfo(int timerID, int lineOffset, QWidget* parent = nullptr);

    // A negative time leaves the pop-up shown until Hide or the next text with a time.
    void ShowText(const QString& text, double seconds);
    // The same, at a given pointer position in screen pixels.
    void ShowTextAt(const QString& text, double seconds, QPoint pointer);
    void Hide();

    const QString& GetText() const { return m_strText; }
    // Milliseconds until the pop-up hides, -1 when no hide is pending.
    int GetRemainingTime() const { return m_timer.remainingTime(); }
    int GetTimerID() const { return m_nTimerID; }

    // The left edge of the pop-up for a pointer at x, a window w pixels wide and a main window whose right edge
    // lies at mainRight: right of the pointer, or left of it when it would pass the main window's edge.
    static int PopupLeft(int x, int w, int mainRight);

private:
    QLabel* m_pTextControl;
    QString m_strText;
    QPoint m_lastPosition{-1, -1};
    int m_nLineOffset;
    int m_nTimerID;
    QTimer m_timer;
};
