// The graph control: a Qt widget that draws a CCWGraphCore (plots, axes, cursors, annotations) with QPainter
// and feeds it the user's mouse and keys. Drawing cost follows the widget's width, not the number of points:
// each plot is reduced to the first, lowest, highest and last value per pixel column before it is drawn.
//
// The plots are drawn into a picture of the plot area (the plot layer) that later paints only copy, so that a
// cursor, a rubber band or a change of focus never draws them again. Plots added at the end are drawn over
// what the layer holds; a change to a plot it shows, to the mapping or to the plot area starts it afresh, but the
// oldest plots dropped by a picture that follows a recording leave it as it is until they are a good part of it. A
// paint of many plots draws them for about kPlotSliceMs and leaves the rest to the paints that follow once the
// event loop has had its turn: a graph of a hundred thousand traces never holds the window.
#pragma once

#include "platform/cw/CWGraphCore.h"

#include <QImage>
#include <QPolygonF>
#include <QWidget>

class QTimer;

class CCWGraph : public QWidget, public CCWGraphCore
{
    Q_OBJECT

public:
    explicit CCWGraph(QWidget* parent = nullptr);

    // Milliseconds of plot drawing in one paint, once it has drawn kMinPlotsPerPaint plots: a graph of a few
    // plots, however long, is drawn whole by every paint, so that one whose axes move with each new piece of a
    // recording never leaves its last plots undrawn.
    static constexpr int kPlotSliceMs = 20;
    static constexpr int kMinPlotsPerPaint = 64;
    // A picture that drops its oldest plots as it follows a recording is drawn afresh once the dropped ones
    // number more than this share of its plots (1/4).
    static constexpr int kDroppedShare = 4;

    QSize sizeHint() const override { return {400, 250}; }
    // True while plots remain that later paints will draw.
    bool IsDrawingPlots() const;
    // Plots drawn into the picture since the graph was made, each drawing of a plot counted: what a change cost
    // (for the tests and the benchmarks).
    long long GetDrawnPlots() const { return m_nDrawnPlots; }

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
    // What the plot layer shows besides its plots; a layer drawn for another is started afresh.
    struct LayerKey
    {
        CWMapping y, y2;
        QRect area;
        COLORREF color = 0;
        double pixelRatio = 1.0;
        bool operator==(const LayerKey& other) const;
    };
    LayerKey CurrentLayerKey(const CWMapping& y, const CWMapping& y2) const;
    // A change to the plot: the layer keeps the plots before it when neither it nor any later plot left a mark.
    void PlotChanged(int plot);
    // The plot (numbered as before) left as one of the oldest of a picture that follows a recording.
    void OldestPlotDropped(int plot);
    void StartPlotLayer(const LayerKey& key);
    // Brings the layer up to date for one slice of time; true when it holds every plot.
    bool DrawPlotLayer(const CWMapping& y, const CWMapping& y2);
    // Draws the plot; true when it left a mark.
    bool DrawPlot(QPainter& painter, int plot, const CWMapping& mapping);
    void DrawPoints(QPainter& painter, const CWPlotStyle& style);
    // The reduced plot's points as squares of two pixels (what a two-pixel pen makes of a point), set straight
    // into the layer: drawn as shapes, they cost more than the lines between them.
    void StampDots(QColor color);
    void DrawCursors(QPainter& painter);
    void DrawAnnotations(QPainter& painter);

    QRectF m_plotArea;
    // Reused between plots and repaints, so that drawing allocates nothing once it has run.
    std::vector<CWPoint> m_reduced;
    QPolygonF m_polygon;

    QImage m_plotLayer;
    // The last whole layer, shown instead while its successor for the same key is drawn; null when none.
    QImage m_shownLayer;
    LayerKey m_layerKey;
    bool m_bLayerValid = false;
    bool m_bLayerWhole = false; // the layer held every plot at the end of a paint
    int m_nLayerPlots = 0;      // plots 1..n are in the layer
    int m_nLastInked = 0;       // the last of them that left a mark, 0 for none
    int m_nDroppedInk = 0;      // plots dropped as the oldest whose drawing the layer still holds
    long long m_nDrawnPlots = 0;
    // Asks for the next paint while plots remain, once the events that came meanwhile have been handled.
    QTimer* m_pLayerTimer = nullptr;
};
