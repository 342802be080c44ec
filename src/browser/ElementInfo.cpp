#include "browser/ElementInfo.h"

#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>

namespace
{
// How far left of the pointer the pop-up goes when there is no room on its right.
constexpr int kLeftShift = 125;
} // namespace

CElementInfo::CElementInfo(int timerID, int lineOffset, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint),
      m_pTextControl(platform::WithId(new QLabel(this), IDC_ELEMENT_INFO_TEXT)), m_nLineOffset(lineOffset),
      m_nTimerID(timerID)
{
    setObjectName(platform::ControlName(IDD_ELEMENT_INFO));
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CElementInfo::Hide);
}

int CElementInfo::PopupLeft(int x, int w, int mainRight)
{
    if (mainRight < x + w + kPointerGap)
        x = x - w - kLeftShift;
    return x + kPointerGap;
}

void CElementInfo::ShowText(const QString& text, double seconds) { ShowTextAt(text, seconds, QCursor::pos()); }

void CElementInfo::ShowTextAt(const QString& text, double seconds, QPoint pointer)
{
    // Unchanged text at an unmoved pointer keeps the pop-up and its running timer as they are.
    if (text == m_strText && pointer == m_lastPosition && isVisible())
        return;
    m_lastPosition = pointer;
    m_strText = text;
    // Measured in the label's own font, so the whole text fits the window.
    const QSize extent = QFontMetrics(m_pTextControl->font()).size(Qt::TextSingleLine, text);
    const int w = extent.width();
    QWidget* main = platform::FindMainWindow();
    const int mainRight = main ? main->geometry().right() : pointer.x() + w + kPointerGap;
    setGeometry(PopupLeft(pointer.x(), w, mainRight), pointer.y() + kLineHeight * m_nLineOffset, w, extent.height());
    m_pTextControl->setGeometry(0, 0, extent.width(), extent.height());
    m_pTextControl->setText(text);
    raise();
    show();
    if (seconds >= 0.0)
        m_timer.start(static_cast<int>(static_cast<unsigned>(seconds * 1000.0)));
}

void CElementInfo::Hide()
{
    m_timer.stop();
    hide();
}
