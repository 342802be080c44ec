/*
 * Draws a track with a pointer and optional labels, and lets mouse and arrow keys move the
 * pointer. Both kinds of input end in SetValue, which limits the value, asks for a repaint and
 * emits the change. A drag runs from pixel to value through ValueAt and Snap, while painting runs
 * back through PixelOf; all measure against Track, so the pointer is drawn where the mouse puts
 * it. Input moves the pointer only in the Knob style, but the mouse signals go out in any style.
 */
#include "platform/cw/CWSlide.h"

#include "platform/cw/CWQtSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kMargin = CCWSlide::kTrackMargin;
constexpr double kTrackWidth = 8.0; // thickness of the track and of the thermometer fill
constexpr double kKnobLength = 10.0;
constexpr int kKeySteps = 100; // arrow keys move by a hundredth of the range
} // namespace

CCWSlide::CCWSlide(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation)
{
    // Without tracking, MouseMove would fire only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CCWSlide::SetValue(double value)
{
    if (std::isnan(value))
        return;
    // The range may run backwards, and clamp needs its lower limit first.
    m_dValue = std::clamp(value, std::min(m_dMinimum, m_dMaximum), std::max(m_dMinimum, m_dMaximum));
    update();
    // Sent even when the value is unchanged, so a slot that writes back to the slide has to guard
    // against recursion.
    emit PointerValueChanged(0, m_dValue);
}

void CCWSlide::SetRange(double minimum, double maximum)
{
    // The value is neither limited nor signalled here; the next SetValue brings it into the new
    // range.
    m_dMinimum = minimum;
    m_dMaximum = maximum;
    update();
}

void CCWSlide::SetPointerColor(COLORREF color)
{
    m_pointerColor = color;
    update();
}

void CCWSlide::SetPointerStyle(PointerStyle style)
{
    m_pointerStyle = style;
    update();
}

void CCWSlide::SetLabels(std::vector<std::pair<double, QString>> labels)
{
    m_labels = std::move(labels);
    update();
}

void CCWSlide::SetTrackFillsWidth(bool fills)
{
    m_bTrackFillsWidth = fills;
    update();
}

QSize CCWSlide::sizeHint() const { return m_orientation == Qt::Vertical ? QSize(60, 160) : QSize(160, 40); }

// The minimum size of 1 keeps ValueAt from dividing by zero in a tiny widget.
QRectF CCWSlide::Track() const
{
    if (m_orientation == Qt::Vertical)
        return {kMargin, kMargin, m_bTrackFillsWidth ? std::max(1.0, width() - 2 * kMargin) : kTrackWidth,
                std::max(1.0, height() - 2 * kMargin)};
    return {kMargin, kMargin, std::max(1.0, width() - 2 * kMargin),
            m_bTrackFillsWidth ? std::max(1.0, height() - 2 * kMargin) : kTrackWidth};
}

// Pixel y grows downwards, so a vertical slide has its minimum at the bottom: on a track with
// bottom 150 and height 140, value 2.5 of 0 to 10 lies at y 115. An empty range puts everything at
// the minimum's end.
QPointF CCWSlide::PixelOf(double value) const
{
    const QRectF t = Track();
    const double span = m_dMaximum - m_dMinimum;
    const double f = span == 0.0 ? 0.0 : (value - m_dMinimum) / span;
    if (m_orientation == Qt::Vertical)
        return {t.center().x(), t.bottom() - f * t.height()};
    return {t.left() + f * t.width(), t.center().y()};
}

double CCWSlide::ValueAt(QPointF pixel) const
{
    const QRectF t = Track();
    const double f =
        m_orientation == Qt::Vertical ? (t.bottom() - pixel.y()) / t.height() : (pixel.x() - t.left()) / t.width();
    // A pointer dragged past the track's end stays at that limit.
    return m_dMinimum + std::clamp(f, 0.0, 1.0) * (m_dMaximum - m_dMinimum);
}

double CCWSlide::Snap(double value) const
{
    if (m_labels.empty())
        return value;
    // Labels may be in any order; with labels 0, 5 and 10, value 6 becomes 5, and of two equally
    // near the one listed first wins.
    const auto nearest = std::min_element(m_labels.begin(), m_labels.end(), [value](const auto& a, const auto& b) {
        return std::abs(a.first - value) < std::abs(b.first - value);
    });
    return nearest->first;
}

void CCWSlide::DragTo(QPointF pixel)
{
    const double value = Snap(ValueAt(pixel));
    // Keeps a drag within one snapped position from signalling again and again.
    if (value != m_dValue)
        SetValue(value);
}

void CCWSlide::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF track = Track();
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(track);
    const QColor pointer = platform::ToQColor(m_pointerColor);
    const QPointF at = PixelOf(m_dValue);
    if (m_pointerStyle == PointerStyle::Thermometer)
    {
        const QPointF from = PixelOf(m_dMinimum);
        // The fill covers the track across its whole thickness.
        const QRectF fill = m_orientation == Qt::Vertical
                                ? QRectF(QPointF(track.left(), at.y()), QPointF(track.right(), from.y()))
                                : QRectF(QPointF(from.x(), track.top()), QPointF(at.x(), track.bottom()));
        // A value left outside the range by SetRange can turn the rectangle inside out;
        // normalizing gives it a positive size again.
        painter.fillRect(fill.normalized(), pointer);
    }
    else
    {
        // The knob stands out from the track by half of kTrackWidth, 4 pixels, on either side.
        const QSizeF knob = m_orientation == Qt::Vertical ? QSizeF(track.width() + kTrackWidth, kKnobLength)
                                                          : QSizeF(kKnobLength, track.height() + kTrackWidth);
        painter.setBrush(pointer);
        painter.drawRect(QRectF(at - QPointF(knob.width() / 2, knob.height() / 2), knob));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    for (const auto& [value, text] : m_labels)
    {
        // drawText takes the left end of the baseline, hence the shift by half the ascent or half
        // the text's width to centre a label on its position.
        const QPointF p = PixelOf(value);
        if (m_orientation == Qt::Vertical)
            painter.drawText(QPointF(track.right() + kTrackWidth + 2, p.y() + fontMetrics().ascent() / 2.0), text);
        else
            painter.drawText(QPointF(p.x() - fontMetrics().horizontalAdvance(text) / 2.0,
                                     track.bottom() + kTrackWidth + fontMetrics().ascent()),
                             text);
    }
}

void CCWSlide::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pointerStyle != PointerStyle::Knob)
        return;
    m_bDragging = true;
    DragTo(event->position());
}

void CCWSlide::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging)
        DragTo(event->position());
    const QPoint p = event->position().toPoint();
    emit MouseMove(platform::MouseButtonsFromQt(event->buttons()), platform::ShiftStateFromQt(event->modifiers()),
                   p.x(), p.y());
}

void CCWSlide::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    const QPoint p = event->position().toPoint();
    // Passes the released button itself, since buttons() no longer contains it at this point.
    emit MouseUp(platform::MouseButtonsFromQt(event->button()), platform::ShiftStateFromQt(event->modifiers()), p.x(),
                 p.y());
}

void CCWSlide::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

void CCWSlide::keyPressEvent(QKeyEvent* event)
{
    const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_Right;
    const bool down = event->key() == Qt::Key_Down || event->key() == Qt::Key_Left;
    // Other keys go to the base class, so that a parent widget can still handle them.
    if (m_pointerStyle != PointerStyle::Knob || (!up && !down))
        return QWidget::keyPressEvent(event);
    // A range of 0 to 50 moves by 0.5; SetValue stops the pointer at the ends.
    const double step = (m_dMaximum - m_dMinimum) / kKeySteps;
    if (m_labels.empty())
        SetValue(m_dValue + (up ? step : -step));
    else
    {
        // The next labelled position in that direction.
        double next = m_dValue;
        for (const auto& label : m_labels)
        {
            const double v = label.first;
            // While next equals the current value no candidate has been found. Going up from 3
            // with labels 0, 10, 5 takes 10 first and then the nearer 5.
            if ((up && v > m_dValue && (next == m_dValue || v < next)) ||
                (down && v < m_dValue && (next == m_dValue || v > next)))
                next = v;
        }
        if (next != m_dValue)
            SetValue(next);
    }
}
