#include "platform/cw/CWGraph.h"

#include "platform/cw/CWQtSupport.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/QtStrings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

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
        const double values[] = {m.xMin,  m.xMax,   m.yMin,        m.yMax,      m.left,     m.top,
                                 m.width, m.height, m.rowsPerUnit, m.rowOfZero, m.firstRow, m.pixelRatio};
        std::array<std::uint64_t, std::size(values)> b{};
        std::transform(std::begin(values), std::end(values), b.begin(),
                       [](double v) { return std::bit_cast<std::uint64_t>(v); });
        return b;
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
    case CWGraphOp::ClearPlotData:
    case CWGraphOp::PlotY:
    case CWGraphOp::PlotXvsY:
    case CWGraphOp::AppendXvsY:
    case CWGraphOp::PlotStyle: PlotChanged(index); break;
    default: break; // plots taken out were seen going; a new plot at the end is drawn when the layer reaches it
    }
    // Never repaint() here: changes made in one go are drawn in one paint, and a caller may hold the store's
    // lock, which a paint must not prolong.
    update();
}

void CCWGraph::RemovingPlots(const std::vector<int>& ascending, bool oldest)
{
    if (m_bLayerValid && !m_rows.Removing(ascending, oldest, kAfreshShare))
        m_bLayerValid = false;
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
    if (m_bLayerValid && !m_rows.PlotChanged(plot))
        m_bLayerValid = false;
}

bool CCWGraph::LayerKey::operator==(const LayerKey& other) const
{
    return SameMapping(y[0], other.y[0]) && SameMapping(y[1], other.y[1]) && area == other.area &&
           color == other.color && pixelRatio == other.pixelRatio;
}

CCWGraph::RowMappings CCWGraph::LayerRows(const CWMapping& y, const CWMapping& y2) const
{
    const double top = m_plotArea.toAlignedRect().top();
    return {y.OnRows(top, devicePixelRatioF()), y2.OnRows(top, devicePixelRatioF())};
}

CCWLayerRows::Zero CCWGraph::ZeroRows(const RowMappings& rows)
{
    return {static_cast<int>(rows[0].rowOfZero), static_cast<int>(rows[1].rowOfZero)};
}

CCWGraph::LayerKey CCWGraph::CurrentLayerKey(const RowMappings& rows) const
{
    LayerKey key{rows, m_plotArea.toAlignedRect(), GetPlotAreaColor(), devicePixelRatioF()};
    // On rows, the range and its row of zero only say where the picture lies.
    for (CWMapping& m : key.y)
        if (m.rowsPerUnit != 0.0)
            m.yMin = m.yMax = m.rowOfZero = 0.0;
    return key;
}

bool CCWGraph::IsDrawingPlots() const
{
    const RowMappings rows = LayerRows(Mapping(CWAxis::Y), Mapping(CWAxis::Y2));
    return !m_bLayerValid || m_rows.GetPlots() < GetPlotCount() || !m_rows.GetDamage().empty() ||
           !(CurrentLayerKey(rows) == m_layerKey) || ZeroRows(rows) != m_rows.GetZero();
}

void CCWGraph::StartPlotLayer(const LayerKey& key, const CCWLayerRows::Zero& zero)
{
    // A whole picture for the same area and axes stays on show until its successor is whole: a rebuild that
    // draws the same traces again, or one trace in another colour, does not blank the graph meanwhile.
    if (!(key == m_layerKey) || zero != m_rows.GetZero())
        m_shownLayer = QImage();
    else if (m_bLayerWhole)
        m_shownLayer = m_plotLayer;
    m_layerKey = key;
    const QSize pixels = (QSizeF(key.area.size()) * key.pixelRatio).toSize();
    if (m_plotLayer.size() != pixels || !m_plotLayer.isDetached())
        m_plotLayer = QImage(pixels, QImage::Format_RGB32);
    m_plotLayer.setDevicePixelRatio(key.pixelRatio);
    m_plotLayer.fill(platform::ToQColor(key.color));
    m_rows.Start(m_plotLayer.height(), zero);
    m_bLayerValid = true;
    m_bLayerWhole = false;
}

void CCWGraph::MoveLayer(int rows)
{
    const qsizetype stride = m_plotLayer.bytesPerLine();
    const auto kept = static_cast<std::size_t>((m_plotLayer.height() - std::abs(rows)) * stride);
    uchar* bits = m_plotLayer.bits();
    if (rows < 0)
        std::memmove(bits, bits - rows * stride, kept);
    else
        std::memmove(bits + rows * stride, bits, kept);
}

void CCWGraph::BeginRepair(const LayerKey& key, const CCWLayerRows::Zero& zero)
{
    const QRgb background = platform::ToQColor(key.color).rgb();
    for (const CCWLayerRows::Rows& rows : m_rows.GetDamage())
        for (int y = rows.first; y <= rows.last; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(m_plotLayer.scanLine(y)), m_plotLayer.width(), background);
    if (m_rows.CountDamaged() > std::max(kMinPlotsPerPaint, m_rows.GetPlots() / kAfreshShare))
        StartPlotLayer(key, zero);
    else
        m_rows.SetRepairedPlots(0);
}

bool CCWGraph::Repair(QPainter& painter, const RowMappings& rows, std::chrono::steady_clock::time_point end, int& drawn)
{
    if (m_rows.GetRepairedPlots() < 0)
        return true;
    const CCWLayerRows::Rows* clipped = nullptr;
    while (m_rows.GetRepairedPlots() < m_rows.GetPlots())
    {
        const int plot = m_rows.GetRepairedPlots() + 1;
        m_rows.SetRepairedPlots(plot);
        if (!m_rows.IsDamaged(plot))
            continue;
        for (const CCWLayerRows::Rows& damaged : m_rows.GetDamage())
            if (damaged.Meets(m_rows.RowsOf(plot)))
            {
                if (clipped != &damaged)
                    ClipLayer(painter, clipped = &damaged);
                DrawPlot(painter, plot, rows);
            }
        if (++drawn >= kMinPlotsPerPaint && std::chrono::steady_clock::now() >= end)
            return false;
    }
    m_rows.Repaired();
    return true;
}

bool CCWGraph::DrawPlotLayer(const CWMapping& y, const CWMapping& y2)
{
    const RowMappings rows = LayerRows(y, y2);
    const LayerKey key = CurrentLayerKey(rows);
    const CCWLayerRows::Zero zero = ZeroRows(rows);
    int moved = 0;
    if (!m_bLayerValid || !(key == m_layerKey) || !m_rows.Move(zero, moved))
        StartPlotLayer(key, zero);
    else if (moved != 0)
        MoveLayer(moved);
    if (!m_rows.GetDamage().empty() && m_rows.GetRepairedPlots() < 0)
        BeginRepair(key, zero);
    if (m_rows.GetDamage().empty() && m_rows.GetPlots() >= GetPlotCount())
    {
        m_bLayerWhole = true;
        m_shownLayer = QImage();
        return true;
    }
    QPainter painter(&m_plotLayer);
    painter.translate(-key.area.topLeft());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlotSliceMs);
    int drawn = 0;
    if (!Repair(painter, rows, end, drawn))
        return false;
    ClipLayer(painter, nullptr);
    while (m_rows.GetPlots() < GetPlotCount())
    {
        m_rows.Drawn(DrawPlot(painter, m_rows.GetPlots() + 1, rows));
        if (++drawn >= kMinPlotsPerPaint && std::chrono::steady_clock::now() >= end)
            return false;
    }
    m_bLayerWhole = true;
    m_shownLayer = QImage();
    return true;
}

void CCWGraph::ClipLayer(QPainter& painter, const CCWLayerRows::Rows* rows)
{
    const QPoint origin = m_layerKey.area.topLeft();
    const double ratio = m_layerKey.pixelRatio;
    // Clipped lines are drawn several times faster than unclipped ones, though none leaves the picture.
    painter.setClipRect(m_plotArea);
    m_dotClip =
        QRectF((m_plotArea.topLeft() - origin) * ratio, m_plotArea.size() * ratio).toAlignedRect() & m_plotLayer.rect();
    if (!rows)
        return;
    const int count = rows->last - rows->first + 1;
    painter.setClipRect(
        QRectF(origin.x(), origin.y() + rows->first / ratio, m_plotLayer.width() / ratio, count / ratio),
        Qt::IntersectClip);
    m_dotClip &= QRect(0, rows->first, m_plotLayer.width(), count);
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

CCWLayerRows::Ink CCWGraph::DrawPlot(QPainter& painter, int plot, const RowMappings& rows)
{
    ++m_nDrawnPlots;
    const CWPlotStyle& style = GetPlotStyle(plot);
    const CCWPlotData& data = GetPlotData(plot);
    if (!style.visible || data.IsEmpty())
        return {};
    const int axis = style.yAxis == CWAxis::Y2 ? 1 : 0;
    const CWMapping& m = rows[axis];
    m_reduced.clear();
    data.Reduce(m, m_reduced);
    if (m_reduced.empty())
        return {};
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
    return InkOf(style, m, axis);
}

CCWLayerRows::Ink CCWGraph::InkOf(const CWPlotStyle& style, const CWMapping& m, int axis) const
{
    double top = m_polygon.first().y();
    double bottom = top;
    for (const QPointF& p : m_polygon)
    {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    if (style.fillToBase)
    {
        const double base = std::clamp(m.PixelY(style.baseValue), -1e5, 1e5);
        top = std::min(top, base);
        bottom = std::max(bottom, base);
    }
    // Room for the pen, the points and the painter's rounding.
    double reach = style.lineStyle == CWLineStyle::Solid ? style.lineWidth / 2.0 : 0.0;
    if (style.pointStyle == CWPointStyle::SimpleDot)
        reach = std::max(reach, 1.0);
    else if (style.pointStyle != CWPointStyle::None)
        reach = std::max(reach, kMarkerRadius + 1.0);
    const double ratio = m_layerKey.pixelRatio;
    const double margin = reach * ratio + 1.0;
    const double origin = m_layerKey.area.top();
    const int zero = m_rows.GetZero()[axis];
    return {static_cast<int>(std::floor((top - origin) * ratio - margin)) - zero,
            static_cast<int>(std::ceil((bottom - origin) * ratio + margin)) - zero, axis};
}

void CCWGraph::StampDots(QColor color)
{
    const double ratio = m_layerKey.pixelRatio;
    const QPoint origin = m_layerKey.area.topLeft();
    const QRect& clip = m_dotClip;
    // The side of a dot in the layer's pixels.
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
