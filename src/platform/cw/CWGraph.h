// The graph control: a Qt widget that draws a CCWGraphCore (plots, axes, cursors, annotations) with QPainter
// and feeds it the user's mouse and keys. Drawing cost follows the widget's width, not the number of points:
// each plot is reduced to the first, lowest, highest and last value per pixel column before it is drawn.
//
// The plots are drawn into a picture of the plot area (the plot layer) that later paints only copy, so that a
// cursor, a rubber band or a change of focus never draws them again. Plots added at the end are drawn over
// what the layer holds. The layer notes the rows each plot drew on: a plot removed (or a value range moved by
// whole rows, which moves the picture with it) clears the rows it touched (or the rows it uncovered, and those of
// plots that reach over the picture's edges) and draws again only the plots that drew there, so that the picture
// is always the one a graph drawn afresh shows; a change to a plot it shows, to the scale or to the plot area starts
// it afresh, and so does a change that would draw a good part of its plots again. The oldest plots dropped by
// a picture that follows a recording of overlapping plots leave their drawing as it is, until they are a good
// part of it. A paint of many plots draws them for about kPlotSliceMs and leaves the rest to the paints that
// follow once the event loop has had its turn: a graph of a hundred thousand traces never holds the window.
#pragma once

#include "platform/cw/CWGraphCore.h"
#include "platform/cw/CWLayerRows.h"

#include <QImage>
#include <QPolygonF>
#include <QWidget>

#include <array>
#include <chrono>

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
    // A change that would draw more than this share of the plots again (1/4) draws them all afresh, the last
    // whole picture shown meanwhile; so does a picture whose dropped oldest plots' drawing that share would be.
    static constexpr int kAfreshShare = 4;

    QSize sizeHint() const override { return {400, 250}; }
    // True while plots remain that later paints will draw.
    bool IsDrawingPlots() const;
    // Plots drawn into the picture since the graph was made, each drawing of a plot counted: what a change cost
    // (for the tests and the benchmarks).
    long long GetDrawnPlots() const { return m_nDrawnPlots; }

protected:
    void Changed(CWGraphOp op, int index) override;
    void RemovingPlots(const std::vector<int>& ascending, bool oldest) override;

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
    // The value axes' mappings on the plot layer's rows.
    using RowMappings = std::array<CWMapping, 2>;
    RowMappings LayerRows(const CWMapping& y, const CWMapping& y2) const;
    static CCWLayerRows::Zero ZeroRows(const RowMappings& rows);
    // What the plot layer shows besides its plots; a layer drawn for another is started afresh. Where its rows
    // lie is not part of it: a layer whose rows moved by whole rows moves with them.
    struct LayerKey
    {
        RowMappings y;
        QRect area;
        COLORREF color = 0;
        double pixelRatio = 1.0;
        bool operator==(const LayerKey& other) const;
    };
    LayerKey CurrentLayerKey(const RowMappings& rows) const;
    // A change to the plot's data or style: the layer keeps the plots before it when neither it nor any later
    // plot left a mark.
    void PlotChanged(int plot);
    void StartPlotLayer(const LayerKey& key, const CCWLayerRows::Zero& zero);
    // Moves the picture's pixels down by that many rows (up when negative).
    void MoveLayer(int rows);
    // Before a paint draws: clears the damaged rows, and starts the layer afresh when drawing their plots again
    // would cost a good part of drawing all of them.
    void BeginRepair(const LayerKey& key, const CCWLayerRows::Zero& zero);
    // Draws the plots of the damaged rows again, clipped to them; false when the slice ended first.
    bool Repair(QPainter& painter, const RowMappings& rows, std::chrono::steady_clock::time_point end, int& drawn);
    // Brings the layer up to date for one slice of time; true when it holds every plot.
    bool DrawPlotLayer(const CWMapping& y, const CWMapping& y2);
    // Clips the painter (and the stamped dots) to the plot area, within the layer's rows when given.
    void ClipLayer(QPainter& painter, const CCWLayerRows::Rows* rows);
    // Draws the plot; the rows it drew on.
    CCWLayerRows::Ink DrawPlot(QPainter& painter, int plot, const RowMappings& rows);
    CCWLayerRows::Ink InkOf(const CWPlotStyle& style, const CWMapping& mapping, int axis) const;
    void DrawPoints(QPainter& painter, const CWPlotStyle& style);
    // The reduced plot's points as squares of two pixels (what a two-pixel pen makes of a point), set straight
    // into the layer within m_dotClip: drawn as shapes, they cost more than the lines between them.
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
    CCWLayerRows m_rows; // the plots in the layer and where they drew
    bool m_bLayerValid = false;
    bool m_bLayerWhole = false; // the layer held every plot at the end of a paint
    long long m_nDrawnPlots = 0;
    QRect m_dotClip; // where StampDots sets pixels, in the layer's pixels
    // Asks for the next paint while plots remain, once the events that came meanwhile have been handled.
    QTimer* m_pLayerTimer = nullptr;
};
