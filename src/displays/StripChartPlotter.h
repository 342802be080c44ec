// What the strip chart draws, without the window: the main graph's plots of the displayed substreams over
// the view window, the overview graph's bands, the selection band, the span and stream cursors, the time and
// value axes, and the change flags that decide between a full rebuild and an incremental pass.
#pragma once

#include "displays/GapWindow.h"
#include "displays/SCPlotDescriptor.h"
#include "run_data/V7Stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CBrowseContext;
class CDocChange;
class CSelection;
class CStreamElement;
class CV7RunData;
class CV7Substream;
class ICWGraph;

// The window's side of the strip chart: its numeric edits, check box and combo box.
class IStripChartControls
{
public:
    virtual ~IStripChartControls() = default;
    // The start and width edits, with their small and large increments.
    virtual void ShowTimeEdits(double start, double width, double smallStep, double largeStep) = 0;
    // The value-range edits, with the small increment (the large one is ten times it).
    virtual void ShowYEdits(double lo, double hi, double step) = 0;
    virtual void FillWaterfallCombo() = 0;
    virtual bool IsAutoRange() const = 0;
    // The plain system beep of a waveform without samples in range.
    virtual void Beep() = 0;
};

// UI thread only. Main plot 1 and overview plot 1 are the selection band; descriptor k is plot k + 2.
class CStripChartPlotter
{
public:
    static constexpr int kMaxPlotsBeforeRebuild = 100;

    CStripChartPlotter(ICWGraph& main, ICWGraph& overview, CBrowseContext& context, CV7RunData& runData,
                       IStripChartControls& controls, std::function<bool(const CV7Substream*)> isHidden);

    // Designs the graphs: three main cursors (span 1 and 2, stream cursor 3), two overview cursors, the third
    // axis from 0 to 1.
    void SetUpGraphs();

    int OnDocChange(const CDocChange& change);
    // lock: the store's lock as the caller holds it (once), through which the plotting lets storing threads
    // in between elements; null when the document is not live.
    void UpdatePlots(CStoreLock* lock = nullptr);

    void ClearPlots();
    void RebuildOverviewPlots();
    // Extends the bands of the streams shown; grown: only those of these node IDs (the others have nothing new).
    void UpdateOverviewData(const std::unordered_set<int>* grown = nullptr);
    // Draws the streams shown over the view window; grown: only those of these node IDs (the window stayed, and
    // the others have nothing new).
    void PlotWindow(const std::unordered_set<int>* grown = nullptr);
    // index: the element's index in s when the caller knows it (saves a search), else -1. True when it let the
    // store's lock go meanwhile (a long waveform is drawn in pieces): indices are to be found again by ID.
    bool PlotElement(CV7Substream& s, std::uint32_t id, double gap, int index = -1);
    void SendPlotData();
    void SendOverviewData();
    void DrawSpan();
    void DrawSelection();
    // The outline of the selection's runs of neighbours, a run's time span kept in m_selectionRuns.
    std::vector<double> SelectionRunPoints(const CSelection& selection, double margin, bool byEnd);
    void DrawStreamCursor();
    void UpdateOverviewAxis();
    void UpdateTimeAxis();
    void SetYRange(double lo, double hi, double step);
    bool GetAutoYRange(double& lo, double& hi, double& step) const;
    // The value axis's caption: the units of the shown substreams.
    std::string ValueCaption() const;
    static void NiceRange(double& lo, double& hi, double& step);
    // Whether the time lies inside a highlighted run of selected elements.
    bool IsInSelectedRun(double t) const;

    const std::vector<CSCPlotDescriptor>& GetPlots() const { return m_plots; }
    const std::vector<CSCOverviewPlotDescriptor>& GetOverviewPlots() const { return m_overviewPlots; }
    const std::vector<double>& GetSelectionRuns() const { return m_selectionRuns; }
    // How many full rebuilds and incremental passes UpdatePlots made, and how many overview bands it extended.
    int GetRebuildCount() const { return m_nRebuilds; }
    int GetIncrementalCount() const { return m_nIncrementals; }
    int GetBandUpdateCount() const { return m_nBandUpdates; }
    // The descriptor (index) drawing the substream now, -1 when none.
    int FindPlotOf(const CV7Substream* s) const;

    // Change flags noted by OnDocChange.
    int m_bDisplayChanged = 0;
    int m_bElementsRemoved = 0;
    int m_bElementsInserted = 0;
    int m_bElementsAppended = 0;
    int m_bElementsModified = 0;

private:
    bool NeedsFullRebuild() const;
    int AddMainPlot(CV7Substream& s, int lines);
    void StyleSelectionBand(ICWGraph& graph);
    // The waveform's samples in the view from `from` on, a piece of them per hold of the store's lock; true when
    // it let the lock go.
    bool AppendWaveform(const CV7Substream& s, std::uint32_t id, CPrePlotArray& points, double from);
    void AppendByPlotType(CV7Substream& s, const CStreamElement& e, CSCPlotDescriptor& plot, int index);
    // What a pass keeps of a substream for the next incremental one: the last element it reached and the
    // gaps between the view's waveforms.
    struct Walk
    {
        std::uint32_t lastID = 0;
        bool reached = false;
        CGapWindow gaps;
    };
    // The gap at which a waveform begins a plot of its own: the hundredth largest in the view, else 0. first (the
    // view's first element) is found again should the measure let the store's lock go.
    double WaveformGapThreshold(CV7Substream& s, int& first, CGapWindow& gaps) const;
    // Where an incremental pass takes up the substream: the last element the pass before reached, when it is
    // later than the view's first element.
    static int ResumeIndex(const CV7Substream& s, const Walk& walk, int first);
    void AddOverviewBand(CV7Substream& s, int row);

    ICWGraph& m_main;
    ICWGraph& m_overview;
    CBrowseContext& m_context;
    CV7RunData& m_runData;
    IStripChartControls& m_controls;
    std::function<bool(const CV7Substream*)> m_isHidden;

    std::map<std::int32_t, int> m_plotIndexMap;
    // By node ID; a full rebuild starts afresh.
    std::map<int, Walk> m_walks;
    std::vector<CSCPlotDescriptor> m_plots;
    std::vector<CSCOverviewPlotDescriptor> m_overviewPlots;
    // Each stream's newest overview plot, by node ID: a band goes on from there (thousands of streams shown).
    std::unordered_map<int, int> m_lastOverviewPlot;
    std::set<std::uint16_t> m_dirtyPlots;
    std::set<std::uint16_t> m_dirtyOverviewPlots;
    // The node IDs of the streams shown that grew since the last update: a recording's notice extends their bands
    // alone, not those of thousands of streams shown beside.
    std::unordered_set<int> m_grownStreams;
    std::vector<double> m_selectionRuns;
    // An element already drawn into a point plot changed: its point must be drawn anew.
    int m_bRedrawPointPlots = 0;
    // The caller's hold of the store's lock while UpdatePlots runs.
    CStoreLock* m_pLock = nullptr;
    int m_nRebuilds = 0;
    int m_nIncrementals = 0;
    int m_nBandUpdates = 0;
};
