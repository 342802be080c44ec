// Everything a graph does apart from painting: its plots, axes, cursors and annotations, the mapping between
// axis units and pixels, the hit tests behind the hover events, and the mouse gestures of the track modes.
// Plain C++, so that the recording fake behaves exactly like the widget. The widget (CCWGraph) tells it the
// plot area's place and feeds it the user's input; the fake does the same with a fixed geometry.
#pragma once

#include "platform/cw/CWPlotData.h"
#include "platform/cw/ICWGraph.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

// The kinds of change a graph reports to its owner (the widget repaints, the fake records).
enum class CWGraphOp
{
    AddPlot,
    RemovePlot,
    DropOldestPlots,
    RemoveAllPlots,
    ClearData,
    ClearPlotData,
    PlotY,
    PlotXvsY,
    AppendXvsY,
    PlotStyle,
    AxisRange,
    AxisAutoScale,
    AxisAutoRangeHint,
    AxisVisible,
    AxisCaption, // the axis's caption or labels
    CursorCount,
    CursorPosition,
    CursorStyle,
    Annotation,
    TrackMode,
    Colors,
    Gesture, // the user's rectangle or cursor drag moved
};

class CCWGraphCore : public ICWGraph
{
public:
    // Pixels around the pointer within which a cursor or a plot point counts as hit.
    static constexpr double kHitRadius = 4.0;
    // Half the length of a bar cursor's line, pixels.
    static constexpr double kBarHalfLength = 8.0;
    // The most ticks an axis gets, whatever its range.
    static constexpr int kMaxTicks = 64;

    // The narrowest span an axis shows at a value: a narrower one leaves too few doubles between its ends to set
    // ticks and pixels apart (at 1e12 s two neighbouring doubles are 1.2e-4 s apart). An axis given a narrower
    // range shows this span from its minimum; a window that lets the user choose a span widens it to this.
    static double SmallestSpan(double at);
    // Ticks at 1, 2 or 5 times a power of ten, about six across [lo, hi], each labelled with at least `digits`
    // significant digits and with as many more as set neighbouring ticks apart. At most kMaxTicks for any finite
    // range; none for an empty range or one that is not finite.
    static std::vector<CWAxisLabel> AxisTicks(double lo, double hi, int digits);

    struct Cursor
    {
        double x = 0.0;
        double y = 0.0;
        COLORREF color = RGB(255, 0, 0);
        bool visible = true;
        bool enabled = true;
        int crosshair = CWCrosshair::Full;
        int pointStyle = CWPointStyle::None;
    };
    struct Annotation
    {
        double x = 0.0;
        double y = 0.0;
        std::string text;
        COLORREF color = RGB(255, 255, 255);
    };

    CCWGraphCore();

    // Pixels around the pointer within which a cursor counts as hit (kHitRadius unless set): a graph whose
    // cursors the user must place by hand may offer a wider grip.
    void SetCursorHitRadius(double pixels) { m_dCursorHitRadius = pixels; }

    // ICWGraph
    int GetPlotCount() const override { return static_cast<int>(m_plots.size()); }
    int AddPlot() override;
    void ReservePlots(int count) override;
    void RemovePlot(int plot) override;
    void RemovePlots(const std::vector<int>& ascending) override;
    void DropOldestPlots(const std::vector<int>& ascending) override;
    void RemoveAllPlots() override;
    void ClearData() override;
    void ClearPlotData(int plot) override;
    void PlotY(int plot, CWValues values, double firstX, double stepX) override;
    void PlotXvsY(int plot, CWPairs pairs) override;
    void AppendXvsY(int plot, std::size_t keep, const double* pairs, std::size_t count) override;
    int GetPlotPointCount(int plot) const override;
    CWPoint GetPlotPoint(int plot, int index) const override;
    const CWPlotStyle& GetPlotStyle(int plot) const override;
    void SetPlotLineColor(int plot, COLORREF color) override;
    void SetPlotPointColor(int plot, COLORREF color) override;
    void SetPlotFillColor(int plot, COLORREF color) override;
    void SetPlotPointStyle(int plot, int style) override;
    void SetPlotLineStyle(int plot, int style) override;
    void SetPlotLineWidth(int plot, int width) override;
    void SetPlotVisible(int plot, bool visible) override;
    void SetPlotEnabled(int plot, bool enabled) override;
    void SetPlotFillToBase(int plot, bool fill) override;
    void SetPlotBaseValue(int plot, double base) override;
    void SetPlotYAxis(int plot, int axis) override;

    double GetAxisMinimum(int axis) const override;
    double GetAxisMaximum(int axis) const override;
    void SetAxisMinimum(int axis, double value) override;
    void SetAxisMaximum(int axis, double value) override;
    void SetAxisRange(int axis, double minimum, double maximum) override;
    bool GetAxisAutoScale(int axis) const override;
    void SetAxisAutoScale(int axis, bool on) override;
    bool GetAxisAutoRangeHint(int axis) const override;
    void SetAxisAutoRangeHint(int axis, bool on) override;
    void SetAxisVisible(int axis, bool visible) override;
    const std::string& GetAxisCaption(int axis) const override;
    void SetAxisCaption(int axis, const std::string& caption) override;
    const std::vector<CWAxisLabel>& GetAxisLabels(int axis) const override;
    void SetAxisLabels(int axis, std::vector<CWAxisLabel> labels) override;

    int GetCursorCount() const override { return static_cast<int>(m_cursors.size()); }
    void SetCursorCount(int count) override;
    double GetCursorX(int cursor) const override;
    double GetCursorY(int cursor) const override;
    void SetCursorX(int cursor, double x) override;
    void SetCursorY(int cursor, double y) override;
    void SetCursorPosition(int cursor, double x, double y) override;
    COLORREF GetCursorColor(int cursor) const override;
    void SetCursorColor(int cursor, COLORREF color) override;
    bool GetCursorVisible(int cursor) const override;
    void SetCursorVisible(int cursor, bool visible) override;
    bool GetCursorEnabled(int cursor) const override;
    void SetCursorEnabled(int cursor, bool enabled) override;
    int GetCursorCrosshairStyle(int cursor) const override;
    void SetCursorCrosshairStyle(int cursor, int style) override;
    int GetCursorPointStyle(int cursor) const override;
    void SetCursorPointStyle(int cursor, int style) override;

    int AddAnnotation(double x, double y, const std::string& text, COLORREF color) override;
    void RemoveAllAnnotations() override;
    int GetAnnotationCount() const override { return static_cast<int>(m_annotations.size()); }

    CWTrackMode GetTrackMode() const override { return m_trackMode; }
    void SetTrackMode(CWTrackMode mode) override;
    COLORREF GetPlotAreaColor() const override { return m_plotAreaColor; }
    void SetPlotAreaColor(COLORREF color) override;
    COLORREF GetFrameColor() const override { return m_frameColor; }
    void SetFrameColor(COLORREF color) override;
    int GetWidthPixels() const override { return m_nWidthPixels; }
    CWGraphEvents& Events() override { return m_events; }

    // Geometry, set by the owner whenever the graph's size changes: the whole graph's size and the plot
    // area's rectangle, in pixels.
    void SetGeometry(int widthPixels, int heightPixels, double left, double top, double width, double height);
    // The mapping of the plot area for the x axis and the given value axis.
    CWMapping Mapping(int yAxis = CWAxis::Y) const;
    bool IsInPlotArea(int px, int py) const;

    // The user's input, in pixels of the graph; buttons and shift as in CWMouse and CWShift.
    void MousePress(int button, int shift, int px, int py);
    void MouseMove(int buttons, int shift, int px, int py);
    void MouseRelease(int button, int shift, int px, int py);
    void MouseDoubleClick(int button, int shift, int px, int py);
    void KeyPress(int key, int shift);
    void KeyRelease(int key, int shift);

    // For painting.
    const CCWPlotData& GetPlotData(int plot) const { return m_plots[plot - 1].data; }
    const Cursor& GetCursor(int cursor) const { return m_cursors[cursor - 1]; }
    const std::vector<Annotation>& GetAnnotations() const { return m_annotations; }
    bool GetAxisVisible(int axis) const { return IsValidAxis(axis) && m_axes[axis - 1].visible; }
    // The rubber-band rectangle while the user draws one, in pixels; false when none is being drawn.
    bool GetRubberBand(double& x0, double& y0, double& x1, double& y1) const;

protected:
    // Called after every change of what the graph shows.
    virtual void Changed(CWGraphOp op, int index) {}
    // Called before the plots of the given numbers (ascending) are taken out, by RemovePlot, RemovePlots or
    // (oldest) DropOldestPlots; Changed follows once they are gone.
    virtual void RemovingPlots(const std::vector<int>& ascending, bool oldest) {}

private:
    struct Plot
    {
        CWPlotStyle style;
        CCWPlotData data;
    };
    struct Axis
    {
        double minimum = 0.0;
        double maximum = 10.0;
        bool autoScale = false;
        bool autoRangeHint = false;
        bool visible = true;
        std::string caption;
        std::vector<CWAxisLabel> labels;
    };
    enum class Gesture
    {
        None,
        DragCursor,
        Rectangle,
    };

    bool IsValidPlot(int plot) const;
    bool IsValidAxis(int axis) const;
    bool IsValidCursor(int cursor) const;
    template <typename F>
    void EditPlot(int plot, F&& edit);
    template <typename F>
    void EditCursor(int cursor, F&& edit);
    // The range an axis shows: its own, or its plots' data with automatic scaling.
    void ShownRange(int axis, double& minimum, double& maximum) const;
    // The data bounds of the visible plots on each axis, kept between uses: a paint and each mouse move ask for
    // them several times, and a waterfall has a hundred thousand plots.
    struct DataBounds
    {
        bool valid = false;
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
    };
    // After the plot's data was set: data where there was none only widens the kept bounds.
    void NewData(int plot, bool wasEmpty);
    void ForgetDataBounds();
    // Takes the plots of the given numbers (ascending) out in one pass.
    void RemoveKept(const std::vector<int>& ascending);
    void TakeInDataBounds(const Plot& plot);
    // The enabled, visible cursor under the pointer (number from 1, 0 for none) and the part hit.
    int CursorAt(double px, double py, int& part) const;
    // The enabled, visible plot with a point nearest the pointer (number from 1, 0 for none).
    int PlotPointAt(double px, double py, int& pointIndex) const;
    void Hover(int buttons, int shift, double px, double py);
    void DragCursorTo(double px, double py, bool tracking);
    void FinishRectangle();

    std::vector<Plot> m_plots;
    std::array<Axis, CWAxis::Count> m_axes;
    mutable std::array<DataBounds, CWAxis::Count> m_dataBounds;
    std::vector<Cursor> m_cursors;
    std::vector<Annotation> m_annotations;
    CWTrackMode m_trackMode = CWTrackMode::PlainEvents;
    COLORREF m_plotAreaColor = RGB(0, 0, 0);
    COLORREF m_frameColor = RGB(64, 64, 64);
    CWGraphEvents m_events;

    int m_nWidthPixels = 1;
    int m_nHeightPixels = 1;
    double m_dLeft = 0.0, m_dTop = 0.0, m_dWidth = 1.0, m_dHeight = 1.0;

    Gesture m_gesture = Gesture::None;
    int m_nDragCursor = 0;
    double m_dPressX = 0.0, m_dPressY = 0.0, m_dRectX = 0.0, m_dRectY = 0.0;
    bool m_bLeftPressed = false;
    double m_dCursorHitRadius = kHitRadius;
};
