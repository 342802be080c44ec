// The waterfall's drawing, without a window: the plot list of its main graph (one descriptor per plot), the
// change flags, the plotting of one element relative to one trace, of a latency track and of the text marks
// before the traces, the turning of run-data changes into flags, and the replot that brings both graphs in
// line with the browser. The replot is a resumable step machine: it runs in slices of about 10 ms, so that the
// window stays live and a newer request can take over. The waterfall window owns it and feeds it what the
// browser and its own controls hold (IWaterfallContext). UI thread only.
#pragma once

#include "run_data/NodeHandle.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CDocChange;
class CV7Substream;
class ICWGraph;

enum class WaterfallType : int
{
    Autoselect = 0,
    Overlapped = 1,
    Waterfall = 2,
    TracksHigh = 3,
    TracksMedium = 4,
    TracksLow = 5,
};

// One plot of the main graph: descriptor i belongs to plot i + 1.
struct CWFPlotDescriptor
{
    enum Kind
    {
        Trace = 0,     // one element drawn relative to one trace
        Marks = 1,     // all marks of one substream in one plot
        Reference = 2, // a reference waveform on its own origin
    };

    CWFPlotDescriptor() = default;
    explicit CWFPlotDescriptor(CV7Substream* substream);
    CWFPlotDescriptor(int trace, const CStreamCursor& cursor) : m_cursor(cursor), m_nTrace(trace) {}

    CStreamCursor m_cursor;
    int m_nTrace = -1;
    int m_nKind = Trace;
    int m_bReplot = 0;
};

// A piece of one trace: index in the focus substream, start and end in seconds from the trace's origin. A
// negative start is an internal error (kept all the same); an end before the start becomes the start.
struct CSubwaveformDescriptor
{
    CSubwaveformDescriptor(int index, double start, double end);
    int m_nIndex;
    double m_dStart;
    double m_dEnd;
};

// A value window over the traces, set by one pair of graph cursors: a waveform passes when the window is off
// or its value x ms after its start lies within [low, high].
struct CWindowFilter
{
    int enabled = 0;
    double x = 0.0; // ms from the trace origin
    double low = 0.0;
    double high = 0.0;
};

// What the replot reads of the browser and of the window's controls, and what it asks of them.
class IWaterfallContext
{
public:
    virtual ~IWaterfallContext() = default;
    // The browse context.
    virtual CV7Substream* GetFocus() = 0;
    virtual int GetCurrentElement() = 0;
    virtual int GetLastCurrentElement() = 0;
    virtual int GetCurrentRangeSize() = 0; // current elements actually present
    virtual int GetCurrentCount() = 0;     // requested
    virtual std::vector<CV7Substream*> GetDisplayed() = 0;
    virtual bool FocusChanged() = 0;
    virtual bool CurrentRangeChanged() = 0;
    virtual bool CountChanged() = 0;
    virtual bool DisplayedChanged() = 0;
    // Clears cursor, focus, current-range and displayed-list changes once a replot has taken them over.
    virtual void ClearReplotChanges() = 0;
    virtual void SetTraceWindow(double start, double end) = 0;
    // New focus elements while none is current: take them from the span.
    virtual void SetCurrentFromSpanIfNone() = 0;
    virtual bool IsDisplayed(const CV7Substream* substream) = 0;
    // The window's controls.
    virtual int GetTypeSelection() = 0; // item of the type combo box, 0 "Autoselect"
    virtual bool IsAutoscaleTime() = 0;
    virtual double GetSpacingValue() = 0; // half the trace spacing
    virtual double GetWidthValue() = 0;   // ms
    virtual void WriteWidth(double ms) = 0;
    virtual void WriteCount(int count) = 0;
    virtual void UpdateTimeScrollBar(bool setRange) = 0;
    virtual void SetTraceScrollBar(int maximum, int page, int position) = 0;
    virtual void ShowSideGraph(bool show) = 0;
    virtual void DrawSelection() = 0;
    virtual void ShowSelectedBinNames() = 0;
    // "The waterfall plot is taking a long time. Continue plot?"; true to go on.
    virtual bool AskContinue() = 0;
    // The browsed run data's store lock (an unowned lock without a store): each slice of the replot reads
    // under it, letting storing threads in between traces (see CV7Stream's rule for live data).
    virtual CStoreLock LockData() = 0;
};

class CWaterfallPlot
{
public:
    static constexpr int kReferences = 10;
    static constexpr std::size_t kMaxDescriptors = 1000;
    // Marks of another stream looked at in one hold of the store's lock: a trace of a day's recording spans millions.
    static constexpr int kMarksPerHold = 1024;
    // A mark drawn over a trace costs the hold as much as this many looked at (its plot, its descriptor, the graph's
    // notice): tens of microseconds, so that a piece of a thousand drawn would hold the recording up 30-100 ms.
    static constexpr int kDrawnMarkWork = 16;
    static constexpr double kSliceSeconds = 0.010;
    static constexpr double kQuestionSeconds = 15.0;
    // The most stacked traces the value axis names.
    static constexpr int kMaxTraceLabels = 256;

    CWaterfallPlot(ICWGraph& main, ICWGraph& side, IWaterfallContext& context, std::mt19937& random,
                   std::function<double()> clock);
    ~CWaterfallPlot();

    void SetReferences(const std::array<CV7Substream*, kReferences>& references) { m_references = references; }
    bool IsReference(const CV7Substream* substream) const;

    // Flags (all set at first).
    struct Flags
    {
        bool yRangeChanged = true;
        bool traceBarChanged = true;
        bool checkAutoscale = true;
        bool rebuild = true;
        bool purgeDescriptors = true;
        bool restyle = true;
        bool replotFocus = true;
        bool replotOthers = true;
    };
    Flags& GetFlags() { return m_flags; }

    int GetPlotType() const { return m_nPlotType; }
    bool IsOverlapped() const { return m_nPlotType == static_cast<int>(WaterfallType::Overlapped); }
    bool IsWaterfall() const { return m_nPlotType == static_cast<int>(WaterfallType::Waterfall); }
    bool IsTracks() const { return m_nPlotType > static_cast<int>(WaterfallType::Waterfall); }
    double GetTraceSpacing();
    double GetTraceOrigin(int trace);
    double GetTraceBaseline(int trace);
    int YToTrace(double y);
    double GetMaxTraceDuration();

    // The plot list.
    const std::vector<CWFPlotDescriptor>& GetPlots() const { return m_plots; }
    const std::vector<CNodeHandle<CV7Substream>>& GetSideMarks() const { return m_sideMarks; }
    void AddTraceDescriptor(int trace, const CStreamCursor& cursor, int kind);
    // The first trace descriptor of the element (on the trace; any trace when trace < 0), -1 when none.
    int FindTraceDescriptor(const CStreamCursor& cursor, int trace) const;
    int FindSubstreamDescriptor(int nodeID) const;
    // Every plot of the elements (by ID, whichever substream shows them), in one pass over the list.
    void RemoveElementPlots(const std::unordered_set<int>& elementIDs);
    void RemoveDescriptor(int index);
    // Several at once (indices ascending), in one pass over the list. oldest: they are the overlapped traces a
    // window that follows a recording left behind, and what they drew may stay a while.
    void RemoveDescriptors(const std::vector<int>& ascending, bool oldest = false);
    void RemoveAllDescriptors();

    // The main graph's nine cursors: 1 and 2 measure, 3 to 8 are three window pairs (2p + 3, 2p + 4) sharing
    // one x, 9 marks the current latency-track mark. Each remembers its last position, so that a hidden cursor
    // comes back where it was. Another index is an internal error and leaves the cursor alone.
    static constexpr int kCursors = 9;
    static constexpr int kCursorPairs = 3;
    void ShowCursor(int i);
    void HideCursor(int i);
    void SetCursorX(int i, double x, bool remember);
    void SetCursorY(int i, double y, bool remember);
    std::pair<double, double> GetCursorPos(int i) const;
    std::pair<double, double> GetDefaultCursorPos(int i) const;
    void ShowCursorPair(int pair, bool on);
    // The window filters' interface; nothing in the program offers window filters yet, so nothing calls these.
    // ResetCursorPair moves both cursors of the pair to their defaults when forced or when either lies outside
    // the visible ranges (limits included); true when it moved them.
    bool ResetCursorPair(int pair, bool force);
    void ShowWindowFilter(int pair, bool on);
    CWindowFilter GetWindowFilter(int pair) const;

    // Times of the current traces (seconds). Nothing in the program calls these yet.
    bool IsTimeInCurrentRange(double t);
    double GetFirstTraceLeftTime();
    double GetLastTraceRightTime();

    // The main graph's colours: its plot area dark while on (SetGraphFrameColor), its frame highlighted while
    // the cursor is on a focus element, else the frame colour the graph had when the waterfall took it over.
    // Nothing in the program calls these yet.
    void SetGraphFrameColor(bool on);
    void HighlightGraphFrame(const CStreamCursor& cursor);

    // Drawing (x0, x1: seconds from the trace origin).
    int PlotTrace(int trace, const CStreamCursor& cursor, int kind, double x0, double x1);
    // The fixed-period trace's samples i0..i1-1 reduced as DecimateSamples does for the graph's width, a piece per
    // hold of the store's lock. The factor, or 0 when the trace went meanwhile.
    int ReduceTrace(const CStreamCursor& cursor, int i0, int i1, float y0, std::vector<float>& out);
    void PlotTextMarks(CV7Substream& marks, int first, int last, int k, int n);

    // A run-data change: 1 when it concerns the waterfall (its flags are set), else 0.
    // holding: the displayed substreams that hold the change's element.
    int OnDocChange(const CDocChange& change, const std::vector<CV7Substream*>& holding);

    // The replot. A request restarts a running replot at its first step, keeping the flags not yet cleared,
    // when it changes the traces the run draws (focus, first trace, displayed list, type, a rebuild); else the
    // run goes on and one more follows it. An interruptible one runs slice by slice (RunSlice), another at once.
    void Request(bool interruptible);
    bool IsPending() const { return m_bPending; }
    // Runs that reached their end (for the tests and the benchmark of a live waterfall).
    int GetFinishedRuns() const { return m_nFinishedRuns; }
    // One slice of at most about 10 ms; true while more slices are needed.
    bool RunSlice();
    // Ends a running replot where it stands.
    void Cancel() { m_bPending = m_bFollowUp = false; }

private:
    struct Run;
    enum class Step : int;
    bool RunSliceLocked();
    bool Advance(Run& run);
    bool BeginReplot(Run& run);
    bool PurgeDescriptors(Run& run);
    void CheckAutoscale(Run& run);
    void RebuildIfNeeded(Run& run);
    void SetYRange(Run& run);
    bool PlotTracksMode(Run& run);
    bool PlotTracesMode(Run& run);
    bool PlotFocusTracks(Run& run, CV7Substream& s);
    bool PlotOtherMarks(Run& run, CV7Substream& s);
    bool PlotLatencyTrack(Run& run, CV7Substream& track);
    void FinishLatencyTrack(CV7Substream& track, std::vector<double>& points);
    using ChangedByStream = std::unordered_map<const CV7Substream*, std::unordered_set<int>>;
    ChangedByStream ChangedElements() const;
    bool PlotOtherTraces(Run& run, CV7Substream& s);
    void FinishMarksPlot(CV7Substream& s, std::vector<double>& points, int pointStyle);
    void PlotSideGraph(Run& run);
    void LabelTraces(const Run& run);
    bool Restyle(Run& run);
    void FinishReplot(Run& run);
    bool CheckPlotTime(Run& run);
    bool SliceOver(const Run& run);
    bool RunHoldsDeletedNode(const Run& run) const;
    bool ChangesWhatRunDraws(const Run& run);
    void KeepChanges(const Run& run);
    bool IsOverfull(const Run& run) const;
    void DropTracesNotCurrent(const Run& run);
    static bool IsTraceNotCurrent(const CWFPlotDescriptor& d, const Run& run);
    int NextPlotNumber();
    // Grows the plot lists with the store's lock let go when they are full; true when it let the lock go.
    bool MakeRoomForPlots();
    // Ends a piece of a slice's work: lets waiting storing threads in (see CV7Stream::EndPiece). True when the lock
    // was let go: what the caller found before is found again by element ID.
    bool EndPiece();
    void PushDescriptor(const CWFPlotDescriptor& descriptor);
    // Points a descriptor at another element (or at none), keeping the element index right.
    void SetDescriptorCursor(int index, const CStreamCursor& cursor);
    void IndexDescriptor(int index);
    void UnindexDescriptor(int index);
    // The first descriptor of the element (ascending) that matches, -1 when none.
    template <typename Match>
    int FindIndexed(int elementID, Match&& match) const;
    void MarkChanged(CV7Substream* substream, const CDocChange& change);
    // A plot of the trace goes or must be drawn again: the traces known to be plotted end before it or begin
    // after it.
    void ForgetPlotted(int trace);
    bool IsCursorIndex(int i) const;
    bool IsPairIndex(int pair) const;
    bool IsInVisibleRanges(std::pair<double, double> pos, bool limitsInside) const;
    // Start of the focus element at the index; none without current elements.
    std::optional<double> GetCurrentTraceStart(int index);

    ICWGraph& m_main;
    ICWGraph& m_side;
    IWaterfallContext& m_context;
    std::mt19937& m_random;
    std::function<double()> m_clock;
    std::array<CV7Substream*, kReferences> m_references{};
    Flags m_flags;
    int m_nPlotType = -1;
    std::vector<CWFPlotDescriptor> m_plots;
    // Every descriptor's index (ascending) by its element's ID (-1: a substream's marks, or an element gone): a
    // replot looks one up for every element it draws and a recording's changes for every changed element, so that
    // a search through the list would make them quadratic.
    std::unordered_map<int, std::vector<int>> m_elementIndex;
    // The index holds each descriptor's place plus this: the oldest descriptors taken out at the front (a window
    // that follows a recording) move the rest down by it alone.
    int m_nIndexBase = 0;
    // The focus traces from..to, each with its plot (none when to < from): a replot that follows a recording
    // looks only at the traces beyond them. Whatever takes a trace's plot out, or makes it stale, leaves the
    // trace outside.
    struct PlottedTraces
    {
        int from = 0;
        int to = -1;
    } m_plotted;
    std::vector<CNodeHandle<CV7Substream>> m_sideMarks;
    std::array<std::pair<double, double>, kCursors> m_cursorPos{};
    std::uint32_t m_nSavedGraphColor = 0;

    bool m_bPending = false;
    bool m_bRestart = false;
    bool m_bFollowUp = false; // a request came during the run: one more run follows it
    int m_nFinishedRuns = 0;
    bool m_bInterruptible = false;
    std::unique_ptr<Run> m_pRun;
    // The browser's changes taken over by a run that did not finish, for the next run.
    struct KeptChanges
    {
        bool focusChanged = false;
        bool rangeChanged = false;
        bool displayedChanged = false;
    } m_kept;
    // The store lock of the running slice; null between slices.
    CStoreLock* m_pSliceLock = nullptr;
};

// Fixed-period samples i0..i1-1 reduced for a graph of width pixels: plain values when each pixel gets at most
// about one sample, else a minimum-maximum pair per bucket of f samples (a last bucket of one sample gives that
// sample alone). Returns the factor f; y0 is added to every value.
int DecimateSamples(const float* samples, int i0, int i1, int width, float y0, std::vector<float>& out);
// The factor f of DecimateSamples for n samples.
int DecimationFactor(int n, int width);
// DecimateSamples' values of samples i0..i1-1 for the factor f, appended to out: a long run is reduced in pieces
// that begin a whole number of buckets after its start.
void AppendDecimated(const float* samples, int i0, int i1, int f, float y0, std::vector<float>& out);
// Position (0..1000) and page of the time scroll bar for an axis from xMin to xMax (ms) over traces of at most
// d ms: the span runs from half a screen before 0 to half a screen after d.
void TimeScrollBarPosition(double xMin, double xMax, double d, int& position, int& page);
