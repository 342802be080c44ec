// The graph as the program's windows use it: numbered plots, three axes, numbered cursors, a track mode, two
// colours, annotations and events. Implemented by the graph widget (CCWGraph) and by a recording fake
// (CRecordingGraph) that lets window tests run without painting.
//
// UI thread only. Plots are numbered from 1 in the order they were added; removing one moves the later ones
// down by one. Cursors and axes are numbered from 1 as well. An invalid number is an internal error: setters
// then do nothing and getters return a neutral value. Events are delivered synchronously from the user's
// input (or the fake's simulated input); handlers may call back into the graph, including changing the track
// mode from a mouse-down handler to choose what the press does.
#pragma once

#include "platform/cw/CWTypes.h"

#include <cstddef>
#include <string>
#include <vector>

class ICWGraph
{
public:
    virtual ~ICWGraph() = default;

    // Plots.
    virtual int GetPlotCount() const = 0;
    // Appends a plot with the default style and no data; returns its number (the new count).
    virtual int AddPlot() = 0;
    // Makes room for that many plots, so that adding them up to there moves no plot already held.
    virtual void ReservePlots(int count) = 0;
    virtual void RemovePlot(int plot) = 0;
    // Removes the plots of the given numbers (ascending) in one pass, however many and wherever they are.
    virtual void RemovePlots(const std::vector<int>& ascending) = 0;
    // RemovePlots for the oldest plots of a picture of overlapping plots that follows a recording (a window that
    // moves on by the traces stored since its last step): what the dropped plots drew stays until the graph draws
    // its plots afresh, so that each step costs what its new plots cost even where every plot crosses the same
    // rows.
    virtual void DropOldestPlots(const std::vector<int>& ascending) = 0;
    virtual void RemoveAllPlots() = 0;
    // Empties the data of every plot; the plots and their styles stay.
    virtual void ClearData() = 0;
    virtual void ClearPlotData(int plot) = 0;
    // Replaces the plot's data: value k lies at firstX + k * stepX.
    virtual void PlotY(int plot, CWValues values, double firstX, double stepX) = 0;
    // Replaces the plot's data with x-versus-y pairs, drawn in the given order.
    virtual void PlotXvsY(int plot, CWPairs pairs) = 0;
    // Keeps the first `keep` x-versus-y pairs of the plot and adds count pairs (x, y, x, y, ...) after them:
    // costs what the new pairs cost, however many the plot holds. Data of PlotY is replaced.
    virtual void AppendXvsY(int plot, std::size_t keep, const double* pairs, std::size_t count) = 0;
    virtual int GetPlotPointCount(int plot) const = 0;
    virtual CWPoint GetPlotPoint(int plot, int index) const = 0;

    virtual const CWPlotStyle& GetPlotStyle(int plot) const = 0;
    virtual void SetPlotLineColor(int plot, COLORREF color) = 0;
    virtual void SetPlotPointColor(int plot, COLORREF color) = 0;
    virtual void SetPlotFillColor(int plot, COLORREF color) = 0;
    virtual void SetPlotPointStyle(int plot, int style) = 0;
    virtual void SetPlotLineStyle(int plot, int style) = 0;
    virtual void SetPlotLineWidth(int plot, int width) = 0;
    virtual void SetPlotVisible(int plot, bool visible) = 0;
    virtual void SetPlotEnabled(int plot, bool enabled) = 0;
    virtual void SetPlotFillToBase(int plot, bool fill) = 0;
    virtual void SetPlotBaseValue(int plot, double base) = 0;
    virtual void SetPlotYAxis(int plot, int axis) = 0;

    // Axes (CWAxis). With automatic scaling on, the range follows the data of the plots drawn against the
    // axis (the set range shows while there is none), and the getters report the range shown. A rectangle
    // drawn by the user (track modes 6 and 7) sets the x axis and the first value axis to its limits and
    // switches their automatic scaling off, so that the limits show.
    virtual double GetAxisMinimum(int axis) const = 0;
    virtual double GetAxisMaximum(int axis) const = 0;
    virtual void SetAxisMinimum(int axis, double value) = 0;
    virtual void SetAxisMaximum(int axis, double value) = 0;
    virtual void SetAxisRange(int axis, double minimum, double maximum) = 0;
    virtual bool GetAxisAutoScale(int axis) const = 0;
    virtual void SetAxisAutoScale(int axis, bool on) = 0;
    // A yes/no flag the strip chart raises after a selection rectangle while its own automatic value range is
    // on; the graph keeps it for the caller and draws nothing differently.
    virtual bool GetAxisAutoRangeHint(int axis) const = 0;
    virtual void SetAxisAutoRangeHint(int axis, bool on) = 0;
    virtual void SetAxisVisible(int axis, bool visible) = 0;
    // A title drawn along the axis: what it shows and in which unit. Empty (the default) draws none.
    virtual const std::string& GetAxisCaption(int axis) const = 0;
    virtual void SetAxisCaption(int axis, const std::string& caption) = 0;
    // Texts drawn at values of the axis in place of its numbers (a waterfall names its traces by their times);
    // an empty list brings the numbers back.
    virtual const std::vector<CWAxisLabel>& GetAxisLabels(int axis) const = 0;
    virtual void SetAxisLabels(int axis, std::vector<CWAxisLabel> labels) = 0;

    // Cursors. How many a graph has is part of its design, set once by the window that places it.
    virtual int GetCursorCount() const = 0;
    virtual void SetCursorCount(int count) = 0;
    virtual double GetCursorX(int cursor) const = 0;
    virtual double GetCursorY(int cursor) const = 0;
    virtual void SetCursorX(int cursor, double x) = 0;
    virtual void SetCursorY(int cursor, double y) = 0;
    virtual void SetCursorPosition(int cursor, double x, double y) = 0;
    virtual COLORREF GetCursorColor(int cursor) const = 0;
    virtual void SetCursorColor(int cursor, COLORREF color) = 0;
    virtual bool GetCursorVisible(int cursor) const = 0;
    virtual void SetCursorVisible(int cursor, bool visible) = 0;
    // Only an enabled cursor can be dragged or raises hover events.
    virtual bool GetCursorEnabled(int cursor) const = 0;
    virtual void SetCursorEnabled(int cursor, bool enabled) = 0;
    virtual int GetCursorCrosshairStyle(int cursor) const = 0; // CWCrosshair
    virtual void SetCursorCrosshairStyle(int cursor, int style) = 0;
    virtual int GetCursorPointStyle(int cursor) const = 0; // CWPointStyle
    virtual void SetCursorPointStyle(int cursor, int style) = 0;

    // Annotations: a line of text at a point in axis units (x axis, first value axis).
    virtual int AddAnnotation(double x, double y, const std::string& text, COLORREF color) = 0;
    virtual void RemoveAllAnnotations() = 0;
    virtual int GetAnnotationCount() const = 0;

    // The graph as a whole.
    virtual CWTrackMode GetTrackMode() const = 0;
    virtual void SetTrackMode(CWTrackMode mode) = 0;
    // First colour: the plot area's background. Second colour: the frame around it.
    virtual COLORREF GetPlotAreaColor() const = 0;
    virtual void SetPlotAreaColor(COLORREF color) = 0;
    virtual COLORREF GetFrameColor() const = 0;
    virtual void SetFrameColor(COLORREF color) = 0;
    // Width of the graph window in pixels.
    virtual int GetWidthPixels() const = 0;

    virtual CWGraphEvents& Events() = 0;
};
