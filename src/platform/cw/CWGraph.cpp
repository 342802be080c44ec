#include "platform/cw/CWGraph.h"

#include "platform/cw/CWQtSupport.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/QtStrings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>

namespace
{
constexpr int kTickLength = 4;
constexpr double kMarkerRadius = 3.0;
// Significant digits of the time axis's and the value axes' tick labels, at least.
constexpr int kTimeDigits = 6;
constexpr int kValueDigits = 5;

// Equal to the bit, so that a mapping of a range that is not a number still equals itself.
bool SameMapping(const CWMapping& a, const CWMapping& b)
{
    const auto bits = [](const CWMapping& m) {
        return std::array<std::uint64_t, 8>{
            std::bit_cast<std::uint64_t>(m.xMin),  std::bit_cast<std::uint64_t>(m.xMax),
            std::bit_cast<std::uint64_t>(m.yMin),  std::bit_cast<std::uint64_t>(m.yMax),
            std::bit_cast<std::uint64_t>(m.left),  std::bit_cast<std::uint64_t>(m.top),
            std::bit_cast<std::uint64_t>(m.width), std::bit_cast<std::uint64_t>(m.height)};
    };
    return bits(a) == bits(b);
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
    m_pLayerTimer = new QTimer(this);
    m_pLayerTimer->setSingleShot(true);
    m_pLayerTimer->setInterval(0);
    connect(m_pLayerTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    UpdateLayout();
}

void CCWGraph::Changed(CWGraphOp op, int index)
{
    switch (op)
    {
    case CWGraphOp::AxisVisible:
    case CWGraphOp::AxisCaption: UpdateLayout(); break;
    case CWGraphOp::RemoveAllPlots:
    case CWGraphOp::ClearData: m_bLayerValid = false; break;
    case CWGraphOp::DropOldestPlots: OldestPlotDropped(index); break;
    case CWGraphOp::RemovePlot:
    case CWGraphOp::ClearPlotData:
    case CWGraphOp::PlotY:
    case CWGraphOp::PlotXvsY:
    case CWGraphOp::AppendXvsY:
    case CWGraphOp::PlotStyle: PlotChanged(index); break;
    default: break; // a new plot at the end is drawn when the layer reaches it; the rest is in its key
    }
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

void CCWGraph::PlotChanged(int plot)
{
    if (plot <= m_nLastInked)
        m_bLayerValid = false;
    else
        m_nLayerPlots = std::min(m_nLayerPlots, plot - 1);
}

void CCWGraph::OldestPlotDropped(int plot)
{
    // Told from the last dropped plot to the first, each numbered as before the drop: the plots the layer holds
    // stay the first ones.
    m_nLayerPlots -= plot <= m_nLayerPlots ? 1 : 0;
    m_nLastInked -= plot <= m_nLastInked ? 1 : 0;
    // What the dropped plots drew stays in the picture; once they would be a good part of it, it is drawn afresh
    // (the last whole picture shown meanwhile): the redraw of a large picture comes once per many steps.
    ++m_nDroppedInk;
    if (m_nDroppedInk > GetPlotCount() / kDroppedShare)
        m_bLayerValid = false;
}

bool CCWGraph::LayerKey::operator==(const LayerKey& other) const
{
    return SameMapping(y, other.y) && SameMapping(y2, other.y2) && area == other.area && color == other.color &&
           pixelRatio == other.pixelRatio;
}

CCWGraph::LayerKey CCWGraph::CurrentLayerKey(const CWMapping& y, const CWMapping& y2) const
{
    return {y, y2, m_plotArea.toAlignedRect(), GetPlotAreaColor(), devicePixelRatioF()};
}

bool CCWGraph::IsDrawingPlots() const
{
    return !m_bLayerValid || m_nLayerPlots < GetPlotCount() ||
           !(CurrentLayerKey(Mapping(CWAxis::Y), Mapping(CWAxis::Y2)) == m_layerKey);
}

void CCWGraph::StartPlotLayer(const LayerKey& key)
{
    // A whole picture for the same area and axes stays on show until its successor is whole: a rebuild that
    // draws the same traces again, or one trace in another colour, does not blank the graph meanwhile.
    if (!(key == m_layerKey))
        m_shownLayer = QImage();
    else if (m_bLayerWhole)
        m_shownLayer = m_plotLayer;
    m_layerKey = key;
    const QSize pixels = (QSizeF(key.area.size()) * key.pixelRatio).toSize();
    if (m_plotLayer.size() != pixels || !m_plotLayer.isDetached())
        m_plotLayer = QImage(pixels, QImage::Format_RGB32);
    m_plotLayer.setDevicePixelRatio(key.pixelRatio);
    m_plotLayer.fill(platform::ToQColor(key.color));
    m_nLayerPlots = m_nLastInked = m_nDroppedInk = 0;
    m_bLayerValid = true;
    m_bLayerWhole = false;
}

bool CCWGraph::DrawPlotLayer(const CWMapping& y, const CWMapping& y2)
{
    const LayerKey key = CurrentLayerKey(y, y2);
    if (!m_bLayerValid || !(key == m_layerKey))
        StartPlotLayer(key);
    if (m_nLayerPlots < GetPlotCount())
    {
        QPainter painter(&m_plotLayer);
        painter.translate(-key.area.topLeft());
        // Clipped lines are drawn several times faster than unclipped ones, though none leaves the picture.
        painter.setClipRect(m_plotArea);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlotSliceMs);
        for (int drawn = 1; m_nLayerPlots < GetPlotCount(); ++drawn)
        {
            const int plot = ++m_nLayerPlots;
            ++m_nDrawnPlots;
            if (DrawPlot(painter, plot, GetPlotStyle(plot).yAxis == CWAxis::Y2 ? y2 : y))
                m_nLastInked = plot;
            if (drawn >= kMinPlotsPerPaint && std::chrono::steady_clock::now() >= end)
                return false;
        }
    }
    m_bLayerWhole = true;
    m_shownLayer = QImage();
    return true;
}

void CCWGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), platform::ToQColor(GetFrameColor()));
    DrawAxes(painter);
    painter.setClipRect(m_plotArea);
    // One mapping per value axis: with automatic scaling each one looks at every plot.
    if (!DrawPlotLayer(Mapping(CWAxis::Y), Mapping(CWAxis::Y2)))
        m_pLayerTimer->start();
    painter.drawImage(m_layerKey.area.topLeft(), m_shownLayer.isNull() ? m_plotLayer : m_shownLayer);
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
        for (const CWAxisLabel& tick : AxisTicks(mx.xMin, mx.xMax, kTimeDigits))
        {
            const double px = mx.PixelX(tick.value);
            painter.drawLine(QPointF(px, m_plotArea.bottom()), QPointF(px, m_plotArea.bottom() + kTickLength));
            const QString label = platform::ToQString(tick.text);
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
    if (GetAxisLabels(axis).empty())
        return AxisTicks(lo, hi, kValueDigits);
    std::vector<CWAxisLabel> labels;
    for (const CWAxisLabel& label : GetAxisLabels(axis))
    {
        if (label.value >= lo && label.value <= hi)
            labels.push_back(label);
    }
    return labels;
}

bool CCWGraph::DrawPlot(QPainter& painter, int plot, const CWMapping& m)
{
    const CWPlotStyle& style = GetPlotStyle(plot);
    const CCWPlotData& data = GetPlotData(plot);
    if (!style.visible || data.IsEmpty())
        return false;
    m_reduced.clear();
    data.Reduce(m, m_reduced);
    if (m_reduced.empty())
        return false;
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
    if (style.pointStyle == CWPointStyle::SimpleDot)
        StampDots(platform::ToQColor(style.pointColor));
    else
        DrawPoints(painter, style);
    return true;
}

void CCWGraph::StampDots(QColor color)
{
    const double ratio = m_layerKey.pixelRatio;
    const QPoint origin = m_layerKey.area.topLeft();
    // The plot area in the layer's pixels, and the side of a dot there.
    const QRect clip =
        QRectF((m_plotArea.topLeft() - origin) * ratio, m_plotArea.size() * ratio).toAlignedRect() & m_plotLayer.rect();
    const int side = std::max(1, qRound(2 * ratio));
    const QRgb rgb = color.rgb();
    uchar* bits = m_plotLayer.bits();
    const qsizetype stride = m_plotLayer.bytesPerLine();
    for (const QPointF& p : m_polygon)
    {
        const int x0 = qRound((p.x() - origin.x()) * ratio) - side / 2;
        const int y0 = qRound((p.y() - origin.y()) * ratio) - side / 2;
        const int x1 = std::min(x0 + side, clip.right() + 1);
        const int y1 = std::min(y0 + side, clip.bottom() + 1);
        for (int y = std::max(y0, clip.top()); y < y1; ++y)
        {
            auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
            for (int x = std::max(x0, clip.left()); x < x1; ++x)
                line[x] = rgb;
        }
    }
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
