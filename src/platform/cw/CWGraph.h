// The graph control: a Qt widget that draws a CCWGraphCore (plots, axes, cursors, annotations) with QPainter
// and feeds it the user's mouse and keys. Drawing cost follows the widget's width, not the number of points:
// each plot is reduced to the first, lowest, highest and last value per pixel column before it is drawn.
#pragma once

#include "platform/cw/CWGraphCore.h"

#include <QPolygonF>
#include <QWidget>

class CCWGraph : public QWidget, public CCWGraphCore
{
    Q_OBJECT

public:
    explicit CCWGraph(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {400, 250}; }

protected:
    void Changed(CWGraphOp op, int index) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void UpdateLayout();
    // Room for an axis's caption across it, and the width of a value axis with its numbers or labels.
    double CaptionSpace(int axis) const;
    double ValueAxisWidth(int axis) const;
    void DrawAxes(QPainter& painter);
    void DrawValueAxis(QPainter& painter, int axis);
    // The labels a value axis shows over its range: its own, else numbered ticks.
    std::vector<CWAxisLabel> ValueAxisLabels(int axis, const CWMapping& m) const;
    void DrawPlot(QPainter& painter, int plot, const CWMapping& mapping);
    void DrawPoints(QPainter& painter, const CWPlotStyle& style);
    void DrawCursors(QPainter& painter);
    void DrawAnnotations(QPainter& painter);

    QRectF m_plotArea;
    // Reused between plots and repaints, so that drawing allocates nothing once it has run.
    std::vector<CWPoint> m_reduced;
    QPolygonF m_polygon;
};
