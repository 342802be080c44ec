#include "platform/cw/CWGraph.h"

#include "platform/cw/CWQtSupport.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/QtStrings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace
{
constexpr int kTickLength = 4;
constexpr int kTargetTicks = 6;
constexpr double kMarkerRadius = 3.0;

// Tick positions at 1, 2 or 5 times a power of ten, about kTargetTicks across the range.
std::vector<double> Ticks(double lo, double hi)
{
    std::vector<double> ticks;
    const double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(span))
        return ticks;
    const double raw = span / kTargetTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
    {
        step = m * power;
        if (step >= raw)
            break;
    }
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
        ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

QColor Contrast(COLORREF background)
{
    const int luminance = (GetRValue(background) * 3 + GetGValue(background) * 6 + GetBValue(background)) / 10;
    return luminance > 128 ? Qt::black : Qt::white;
}
} // namespace

CCWGraph::CCWGraph(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateLayout();
}

void CCWGraph::Changed(CWGraphOp op, int index)
{
    if (op == CWGraphOp::AxisVisible || op == CWGraphOp::AxisCaption)
        UpdateLayout();
    // Never repaint() here: changes made in one go are drawn in one paint, and a caller may hold the store's
    // lock, which a paint must not prolong.
    update();
}

void CCWGraph::UpdateLayout()
{
    const QFontMetrics fm(font());
    const double left = GetAxisVisible(CWAxis::Y) ? ValueAxisWidth(CWAxis::Y) : 2;
    const double right = GetAxisVisible(CWAxis::Y2) ? ValueAxisWidth(CWAxis::Y2) : 6;
    const double bottom = GetAxisVisible(CWAxis::X) ? fm.height() + kTickLength + 4 + CaptionSpace(CWAxis::X) : 2;
    const double top = std::min(fm.ascent() / 2 + 2, height() / 10);
    m_plotArea = QRectF(left, top, std::max(1.0, width() - left - right), std::max(1.0, height() - top - bottom));
    SetGeometry(width(), height(), m_plotArea.left(), m_plotArea.top(), m_plotArea.width(), m_plotArea.height());
}

double CCWGraph::CaptionSpace(int axis) const
{
    return GetAxisCaption(axis).empty() ? 0.0 : QFontMetrics(font()).height() + 2;
}

double CCWGraph::ValueAxisWidth(int axis) const
{
    const QFontMetrics fm(font());
    int widest = fm.horizontalAdvance("-0.0000");
    for (const CWAxisLabel& label : GetAxisLabels(axis))
        widest = std::max(widest, fm.horizontalAdvance(platform::ToQString(label.text)));
    return widest + kTickLength + 4 + CaptionSpace(axis);
}

void CCWGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateLayout();
}

void CCWGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), platform::ToQColor(GetFrameColor()));
    painter.fillRect(m_plotArea, platform::ToQColor(GetPlotAreaColor()));
    DrawAxes(painter);
    painter.setClipRect(m_plotArea);
    // One mapping per value axis: with automatic scaling each one looks at every plot.
    const CWMapping mappings[] = {Mapping(CWAxis::Y), Mapping(CWAxis::Y2)};
    for (int plot = 1; plot <= GetPlotCount(); ++plot)
        DrawPlot(painter, plot, mappings[GetPlotStyle(plot).yAxis == CWAxis::Y2 ? 1 : 0]);
    DrawCursors(painter);
    DrawAnnotations(painter);
    double x0, y0, x1, y1;
    if (GetRubberBand(x0, y0, x1, y1))
    {
        painter.setPen(QPen(Contrast(GetPlotAreaColor()), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    }
}

void CCWGraph::DrawAxes(QPainter& painter)
{
    painter.setPen(Contrast(GetFrameColor()));
    const QFontMetrics fm(font());
    const CWMapping mx = Mapping();
    if (GetAxisVisible(CWAxis::X))
    {
        for (double t : Ticks(mx.xMin, mx.xMax))
        {
            const double px = mx.PixelX(t);
            painter.drawLine(QPointF(px, m_plotArea.bottom()), QPointF(px, m_plotArea.bottom() + kTickLength));
            const QString label = QString::number(t, 'g', 6);
            painter.drawText(
                QPointF(px - fm.horizontalAdvance(label) / 2.0, m_plotArea.bottom() + kTickLength + fm.ascent() + 1),
                label);
        }
        const QRectF captionBox(m_plotArea.left(), m_plotArea.bottom() + kTickLength + fm.height() + 2,
                                m_plotArea.width(), fm.height());
        painter.drawText(captionBox, Qt::AlignCenter, platform::ToQString(GetAxisCaption(CWAxis::X)));
    }
    for (int axis : {CWAxis::Y, CWAxis::Y2})
    {
        if (GetAxisVisible(axis))
            DrawValueAxis(painter, axis);
    }
}

void CCWGraph::DrawValueAxis(QPainter& painter, int axis)
{
    const QFontMetrics fm(font());
    const CWMapping m = Mapping(axis);
    const bool leftSide = axis == CWAxis::Y;
    const double edge = leftSide ? m_plotArea.left() : m_plotArea.right();
    const double dir = leftSide ? -1.0 : 1.0;
    double lastY = -1e9;
    for (const CWAxisLabel& label : ValueAxisLabels(axis, m))
    {
        const double py = m.PixelY(label.value);
        // Texts closer than a line of text would overlap: the first one of such a run stands for it.
        if (std::abs(py - lastY) < fm.height())
            continue;
        lastY = py;
        painter.drawLine(QPointF(edge, py), QPointF(edge + dir * kTickLength, py));
        const QString text = platform::ToQString(label.text);
        const double w = fm.horizontalAdvance(text);
        const double x = leftSide ? edge - kTickLength - 2 - w : edge + kTickLength + 2;
        painter.drawText(QPointF(x, py + fm.ascent() / 2.0 - 1), text);
    }
    const QString caption = platform::ToQString(GetAxisCaption(axis));
    if (caption.isEmpty())
        return;
    // Read from bottom to top on the left, from top to bottom on the right, as printed charts do.
    painter.save();
    painter.translate(leftSide ? fm.ascent() - fm.descent() + 2 : width() - fm.ascent() + fm.descent() - 2,
                      m_plotArea.center().y());
    painter.rotate(leftSide ? -90 : 90);
    painter.drawText(QPointF(-fm.horizontalAdvance(caption) / 2.0, 0), caption);
    painter.restore();
}

std::vector<CWAxisLabel> CCWGraph::ValueAxisLabels(int axis, const CWMapping& m) const
{
    const double lo = std::min(m.yMin, m.yMax);
    const double hi = std::max(m.yMin, m.yMax);
    std::vector<CWAxisLabel> labels;
    if (!GetAxisLabels(axis).empty())
    {
        for (const CWAxisLabel& label : GetAxisLabels(axis))
        {
            if (label.value >= lo && label.value <= hi)
                labels.push_back(label);
        }
        return labels;
    }
    for (double t : Ticks(lo, hi))
        labels.push_back({t, QString::number(t, 'g', 5).toStdString()});
    return labels;
}

void CCWGraph::DrawPlot(QPainter& painter, int plot, const CWMapping& m)
{
    const CWPlotStyle& style = GetPlotStyle(plot);
    const CCWPlotData& data = GetPlotData(plot);
    if (!style.visible || data.IsEmpty())
        return;
    m_reduced.clear();
    data.Reduce(m, m_reduced);
    if (m_reduced.empty())
        return;
    m_polygon.clear();
    m_polygon.reserve(static_cast<int>(m_reduced.size()) + 2);
    for (const CWPoint& p : m_reduced)
        m_polygon.append(QPointF(p.x, p.y));
    if (style.fillToBase)
    {
        const double base = std::clamp(m.PixelY(style.baseValue), -1e5, 1e5);
        QPolygonF area = m_polygon;
        area.prepend(QPointF(m_polygon.first().x(), base));
        area.append(QPointF(m_polygon.last().x(), base));
        painter.setPen(Qt::NoPen);
        painter.setBrush(platform::ToQColor(style.fillColor));
        painter.drawPolygon(area);
    }
    if (style.lineStyle == CWLineStyle::Solid && style.lineWidth > 0)
    {
        painter.setPen(QPen(platform::ToQColor(style.lineColor), style.lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(m_polygon);
    }
    DrawPoints(painter, style);
}

void CCWGraph::DrawPoints(QPainter& painter, const CWPlotStyle& style)
{
    const QColor color = platform::ToQColor(style.pointColor);
    const double r = kMarkerRadius;
    switch (style.pointStyle)
    {
    case CWPointStyle::SimpleDot:
        painter.setPen(QPen(color, 2));
        painter.drawPoints(m_polygon);
        return;
    case CWPointStyle::SolidCircle:
    case CWPointStyle::SolidSquare:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        break;
    case CWPointStyle::EmptyCircle:
    case CWPointStyle::EmptySquare:
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        break;
    default: return; // no points, also for codes the graph does not know
    }
    const bool circle = style.pointStyle == CWPointStyle::SolidCircle || style.pointStyle == CWPointStyle::EmptyCircle;
    for (const QPointF& p : m_polygon)
    {
        const QRectF box(p.x() - r, p.y() - r, 2 * r, 2 * r);
        if (circle)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
}

void CCWGraph::DrawCursors(QPainter& painter)
{
    const CWMapping m = Mapping();
    for (int i = 1; i <= GetCursorCount(); ++i)
    {
        const Cursor& c = GetCursor(i);
        if (!c.visible)
            continue;
        const QColor color = platform::ToQColor(c.color);
        painter.setPen(QPen(color, 1, c.enabled ? Qt::SolidLine : Qt::DotLine));
        const QPointF at(m.PixelX(c.x), m.PixelY(c.y));
        if (c.crosshair == CWCrosshair::Full || c.crosshair == CWCrosshair::Vertical)
            painter.drawLine(QPointF(at.x(), m_plotArea.top()), QPointF(at.x(), m_plotArea.bottom()));
        if (c.crosshair == CWCrosshair::Full || c.crosshair == CWCrosshair::Horizontal)
            painter.drawLine(QPointF(m_plotArea.left(), at.y()), QPointF(m_plotArea.right(), at.y()));
        if (c.crosshair == CWCrosshair::Bar)
        {
            painter.setPen(QPen(color, 2, c.enabled ? Qt::SolidLine : Qt::DotLine));
            painter.drawLine(QPointF(at.x() - kBarHalfLength, at.y()), QPointF(at.x() + kBarHalfLength, at.y()));
        }
        m_polygon.clear();
        m_polygon.append(at);
        CWPlotStyle marker;
        marker.pointColor = c.color;
        marker.pointStyle = c.pointStyle;
        DrawPoints(painter, marker);
    }
}

void CCWGraph::DrawAnnotations(QPainter& painter)
{
    const CWMapping m = Mapping();
    for (const Annotation& a : GetAnnotations())
    {
        painter.setPen(platform::ToQColor(a.color));
        painter.drawText(QPointF(m.PixelX(a.x), m.PixelY(a.y)), platform::ToQString(a.text));
    }
}

void CCWGraph::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    MousePress(platform::MouseButtonsFromQt(event->button()), platform::ShiftStateFromQt(event->modifiers()), p.x(),
               p.y());
}

void CCWGraph::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseMove(platform::MouseButtonsFromQt(event->buttons()), platform::ShiftStateFromQt(event->modifiers()), p.x(),
              p.y());
}

void CCWGraph::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseRelease(platform::MouseButtonsFromQt(event->button()), platform::ShiftStateFromQt(event->modifiers()), p.x(),
                 p.y());
}

void CCWGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseDoubleClick(platform::MouseButtonsFromQt(event->button()), platform::ShiftStateFromQt(event->modifiers()),
                     p.x(), p.y());
}

void CCWGraph::keyPressEvent(QKeyEvent* event)
{
    const int key = static_cast<int>(platform::VirtualKeyFromQtKey(event->key(), event->modifiers()));
    if (key == 0)
        return QWidget::keyPressEvent(event);
    KeyPress(key, platform::ShiftStateFromQt(event->modifiers()));
}

void CCWGraph::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats its key-down only, as the windows expect.
    if (event->isAutoRepeat())
        return;
    const int key = static_cast<int>(platform::VirtualKeyFromQtKey(event->key(), event->modifiers()));
    if (key == 0)
        return QWidget::keyReleaseEvent(event);
    KeyRelease(key, platform::ShiftStateFromQt(event->modifiers()));
}
