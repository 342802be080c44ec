#include "platform/cw/CWButton.h"

#include "platform/cw/CWQtSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CCWButton::CCWButton(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CCWButton::SetValue(bool on)
{
    m_bValue = on;
    update();
    emit ValueChanged(on);
}

void CCWButton::SetOnColor(COLORREF color)
{
    m_onColor = color;
    update();
}

void CCWButton::SetOffColor(COLORREF color)
{
    m_offColor = color;
    update();
}

void CCWButton::SetOnCaption(const QString& caption)
{
    m_onCaption = caption;
    update();
}

void CCWButton::SetOffCaption(const QString& caption)
{
    m_offCaption = caption;
    update();
}

void CCWButton::SetImage(const QIcon& image)
{
    m_image = image;
    update();
}

QSize CCWButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int text = std::max(fm.horizontalAdvance(m_onCaption), fm.horizontalAdvance(m_offCaption));
    return {std::max(24, text + 16), std::max(24, fm.height() + 10)};
}

void CCWButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool shownOn = m_bValue || (m_bPressed && m_mode == Mode::Command);
    const QColor face = platform::ToQColor(shownOn ? m_onColor : m_offColor);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(
        QPen(isEnabled() ? palette().color(QPalette::Dark) : palette().color(QPalette::Mid), hasFocus() ? 2 : 1));
    painter.setBrush(isEnabled() ? face : face.lighter(130));
    painter.drawRoundedRect(box, 3, 3);
    if (!m_image.isNull())
    {
        const int side = std::min(width(), height()) - 6;
        m_image.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
    }
    const QString caption = shownOn ? m_onCaption : m_offCaption;
    const int luminance = (face.red() * 3 + face.green() * 6 + face.blue()) / 10;
    painter.setPen(isEnabled() ? (luminance > 128 ? Qt::black : Qt::white) : Qt::gray);
    painter.drawText(box, Qt::AlignCenter, caption);
}

void CCWButton::Activate()
{
    if (m_mode == Mode::Switch)
        SetValue(!m_bValue);
    emit Click();
}

void CCWButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_bPressed = true;
    update();
}

void CCWButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseMove(platform::MouseButtonsFromQt(event->buttons()), platform::ShiftStateFromQt(event->modifiers()),
                   p.x(), p.y());
}

void CCWButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bPressed)
        return;
    m_bPressed = false;
    update();
    if (rect().contains(event->position().toPoint()))
        Activate();
}

void CCWButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space)
        Activate();
    else
        QWidget::keyPressEvent(event);
}
