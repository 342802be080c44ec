// The waterfall's replot as a step machine: each step brings one aspect of the graphs in line with the
// browser and the flags; the per-trace loops keep their place, so that a replot can stop after any trace when
// its slice of time is used up and go on with the next slice.
#include "displays/WaterfallPlot.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "platform/cw/CWTypes.h"
#include "platform/cw/ICWGraph.h"
#include "run_data/StreamElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr double kOverlappedBelow = 0.04; // seconds of median duration
constexpr int kTracksFrom = 75;           // current elements present
constexpr int kNoiseSamples = 1000;
// A plot is a few blocks (its descriptor's cursor, its index entry, the graph's points).
constexpr std::size_t kSettleAfterPlots = CV7Stream::kSettleAfter / 4;

// Takes plots out of the graphs with the store's lock let go: that reads no run data. A removal of many plots
// frees their blocks by the hundred thousand, whose merge the allocator is made to do there too
// (CV7Stream::SettleFreedMemory), lest the next piece under the lock pay for it.
template <class Removal>
void RemovePlotsWithoutStoreLock(CStoreLock* lock, std::size_t plots, Removal&& removal)
{
    WithoutStoreLock(lock, [&] {
        removal();
        if (plots >= kSettleAfterPlots)
            CV7Stream::SettleFreedMemory(nullptr);
    });
}
} // namespace

enum class CWaterfallPlot::Step : int
{
    Begin,
    Purge,
    Autoscale,
    Window,
    Count,
    OverlappedRange,
    Rebuild,
    YRange,
    ReplotAll,
    Plot,
    SideGraph,
    Restyle,
    Selection,
    TraceBar,
    BinNames,
    Finish,
    Done,
};

struct CWaterfallPlot::Run
{
    Step step = Step::Begin;
    double start = 0.0;      // for the 15-s question
    double sliceStart = 0.0; // of the running slice
    bool interruptible = false;
    CV7Substream* focus = nullptr;
    int first = -1;
    int last = -1;
    int present = 0;
    bool focusChanged = false;
    bool rangeChanged = false;
    bool displayedChanged = false;
    double x0 = 0.0;
    double x1 = 0.0;
    std::vector<CV7Substream*> displayed;
    // The nodes above, checked before each later slice: a node deleted between slices ends the run.
    std::vector<CNodeHandle<CV7Substream>> held;
    // Where the plotting loops stand.
    std::size_t s = 0;
    int j = -1;
    double threshold = 0.0;
    std::vector<double> points;
    int restyle = 0;
    int typeSelection = 0;
    // The other streams' elements whose plots were marked to be drawn anew when the plotting began.
    ChangedByStream changed;
};

CWaterfallPlot::CWaterfallPlot(ICWGraph& main, ICWGraph& side, IWaterfallContext& context, std::mt19937& random,
                               std::function<double()> clock)
    : m_main(main), m_side(side), m_context(context), m_random(random), m_clock(std::move(clock)),
      m_nSavedGraphColor(main.GetFrameColor())
{
}

CWaterfallPlot::~CWaterfallPlot() = default;

void CWaterfallPlot::Request(bool interruptible)
{
    m_bPending = true;
    m_bInterruptible = interruptible;
    // A run under way that draws the same traces goes on to its end, and one more run after it draws what came
    // meanwhile: a recording asks for a replot with every few traces it stores, and a run started again each
    // time would never finish.
    if (m_pRun && interruptible && !ChangesWhatRunDraws(*m_pRun))
        m_bFollowUp = true;
    else
        m_bRestart = true;
    if (!interruptible)
        while (RunSlice())
        {
        }
}

// A run that does not finish hands the browser's changes it took over to the next one.
void CWaterfallPlot::KeepChanges(const Run& run)
{
    m_kept.focusChanged = m_kept.focusChanged || run.focusChanged;
    m_kept.rangeChanged = m_kept.rangeChanged || run.rangeChanged;
    m_kept.displayedChanged = m_kept.displayedChanged || run.displayedChanged;
}

bool CWaterfallPlot::ChangesWhatRunDraws(const Run& run)
{
    // A first trace among the run's traces is the window following the recording (or a step of a few traces):
    // most of what the run draws stays. One outside them is another page.
    const int first = m_context.GetCurrentElement();
    return m_flags.rebuild || m_context.FocusChanged() || m_context.DisplayedChanged() ||
           m_context.GetFocus() != run.focus || first < run.first || first > run.last ||
           m_context.GetTypeSelection() != run.typeSelection;
}

// Called between traces: storing threads waiting for the lock store first.
bool CWaterfallPlot::SliceOver(const Run& run)
{
    if (m_pSliceLock)
        CV7Stream::LetStorersIn(*m_pSliceLock);
    return run.interruptible && m_clock() - run.sliceStart >= kSliceSeconds;
}

bool CWaterfallPlot::RunHoldsDeletedNode(const Run& run) const
{
    return std::any_of(run.held.begin(), run.held.end(),
                       [](const CNodeHandle<CV7Substream>& h) { return h.IsSet() && !h.Get(); });
}

bool CWaterfallPlot::RunSlice()
{
    if (!m_bPending)
        return false;
    CStoreLock lock = m_context.LockData();
    if (lock.mutex() && !lock.owns_lock())
        return true; // the time-out was reported; the next slice tries again
    m_pSliceLock = &lock;
    const bool more = RunSliceLocked();
    m_pSliceLock = nullptr;
    return more;
}

bool CWaterfallPlot::RunSliceLocked()
{
    if (m_bRestart || !m_pRun || RunHoldsDeletedNode(*m_pRun))
    {
        // A newer request starts again at the first step; the changes the dropped run had taken over and the
        // flags not yet cleared carry the work over.
        if (m_pRun)
            KeepChanges(*m_pRun);
        m_bRestart = m_bFollowUp = false;
        m_pRun = std::make_unique<Run>();
        m_pRun->interruptible = m_bInterruptible;
        m_pRun->start = m_clock();
    }
    Run& run = *m_pRun;
    run.sliceStart = m_clock();
    while (m_bPending && run.step != Step::Done)
        if (!Advance(run))
            return m_bPending; // the slice is used up
    // A run stopped by the user leaves the rest undrawn; a finished one is followed by the one asked for meanwhile.
    const bool finished = run.step == Step::Done;
    if (!finished)
        KeepChanges(run);
    else
        ++m_nFinishedRuns;
    m_pRun.reset();
    m_bPending = finished && m_bFollowUp;
    m_bFollowUp = false;
    return m_bPending;
}

bool CWaterfallPlot::CheckPlotTime(Run& run)
{
    if (m_clock() - run.start <= kQuestionSeconds)
        return true;
    // No storing thread waits for the user: the question is asked without the lock. The loops fetch their
    // elements again after it; a node deleted meanwhile starts the replot again.
    const bool goOn = WithoutStoreLock(m_pSliceLock, [this] { return m_context.AskContinue(); });
    if (!goOn)
        m_bPending = false; // stopped by the user: what is drawn stays, and so do the flags
    else if (RunHoldsDeletedNode(run))
        m_bRestart = true;
    else
    {
        run.start = m_clock();
        return true;
    }
    return false;
}

// One step; false when the slice ended before the step finished (it goes on from where it stands).
bool CWaterfallPlot::Advance(Run& run)
{
    switch (run.step)
    {
    case Step::Begin:
        BeginReplot(run);
        run.step = Step::Purge;
        return !SliceOver(run);
    case Step::Purge:
        PurgeDescriptors(run);
        run.step = Step::Autoscale;
        return !SliceOver(run);
    case Step::Autoscale:
        CheckAutoscale(run);
        run.step = Step::Window;
        return true;
    case Step::Window:
        run.x0 = m_main.GetAxisMinimum(CWAxis::X) / 1000.0;
        run.x1 = m_main.GetAxisMaximum(CWAxis::X) / 1000.0;
        run.step = Step::Count;
        return !SliceOver(run);
    case Step::Count:
        if (m_context.CountChanged())
            m_context.WriteCount(m_context.GetCurrentCount());
        run.step = Step::OverlappedRange;
        return true;
    case Step::OverlappedRange:
        DropTracesNotCurrent(run);
        run.step = Step::Rebuild;
        return true;
    case Step::Rebuild:
        RebuildIfNeeded(run);
        run.step = Step::YRange;
        return !SliceOver(run);
    case Step::YRange:
        SetYRange(run);
        run.step = Step::ReplotAll;
        return !SliceOver(run);
    case Step::ReplotAll:
        if (run.focusChanged || run.displayedChanged || run.rangeChanged)
            m_flags.replotFocus = m_flags.replotOthers = true;
        run.step = Step::Plot;
        run.s = 0;
        run.j = -1;
        run.changed = ChangedElements();
        return true;
    case Step::Plot:
        if (!(IsTracks() ? PlotTracksMode(run) : PlotTracesMode(run)))
            return false;
        run.step = Step::SideGraph;
        return true;
    case Step::SideGraph:
        PlotSideGraph(run);
        LabelTraces(run);
        run.step = Step::Restyle;
        return !SliceOver(run);
    case Step::Restyle:
        if (!Restyle(run))
            return false;
        run.step = Step::Selection;
        return !SliceOver(run);
    case Step::Selection:
        m_context.DrawSelection();
        run.step = Step::TraceBar;
        return !SliceOver(run);
    case Step::TraceBar:
        if (run.focusChanged || run.rangeChanged || m_flags.traceBarChanged)
        {
            m_context.SetTraceScrollBar(run.focus ? run.focus->GetElementCount() - 1 : 0, run.present, run.first);
            m_flags.traceBarChanged = false;
        }
        run.step = Step::BinNames;
        return true;
    case Step::BinNames:
        m_context.ShowSelectedBinNames();
        run.step = Step::Finish;
        return true;
    case Step::Finish:
        FinishReplot(run);
        run.step = Step::Done;
        return true;
    case Step::Done: break;
    }
    return true;
}

bool CWaterfallPlot::BeginReplot(Run& run)
{
    run.focus = m_context.GetFocus();
    run.first = m_context.GetCurrentElement();
    run.last = m_context.GetLastCurrentElement();
    run.present = m_context.GetCurrentRangeSize();
    run.focusChanged = m_kept.focusChanged || m_context.FocusChanged();
    run.rangeChanged = m_kept.rangeChanged || m_context.CurrentRangeChanged();
    run.displayedChanged = m_kept.displayedChanged || m_context.DisplayedChanged();
    // Taken over by this run: a change from now on is seen by the next request.
    m_kept = {};
    m_context.ClearReplotChanges();
    run.displayed = m_context.GetDisplayed();
    run.held.assign(run.displayed.begin(), run.displayed.end());
    run.held.emplace_back(run.focus);
    const int previous = m_nPlotType;
    run.typeSelection = m_context.GetTypeSelection();
    m_nPlotType = run.typeSelection;
    if (m_nPlotType == static_cast<int>(WaterfallType::Autoselect))
    {
        const double median = run.focus ? run.focus->GetMedianDuration(run.first, run.last) : 0.0;
        if (median < kOverlappedBelow)
            m_nPlotType = static_cast<int>(WaterfallType::Overlapped);
        else if (run.present < kTracksFrom)
            m_nPlotType = static_cast<int>(WaterfallType::Waterfall);
        else
            m_nPlotType = static_cast<int>(WaterfallType::TracksLow);
    }
    if (run.present <= 0 || m_nPlotType != previous)
        m_flags.rebuild = true;
    return true;
}

bool CWaterfallPlot::PurgeDescriptors(Run& run)
{
    if (!m_flags.purgeDescriptors)
        return true;
    // A trace of the focus gone means a new picture, which empties the graph anyway.
    std::vector<int> gone;
    for (int i = 0; i < static_cast<int>(m_plots.size()) && !m_flags.rebuild; ++i)
    {
        const CWFPlotDescriptor& d = m_plots[i];
        if (d.m_nKind == CWFPlotDescriptor::Marks || d.m_cursor.IsValid())
            continue;
        if (d.m_cursor.GetSubstream() == run.focus)
            m_flags.rebuild = true;
        else
            gone.push_back(i);
    }
    // In one pass (a cut of a day's elements leaves as many plots), with storing threads let in.
    if (!m_flags.rebuild)
        RemovePlotsWithoutStoreLock(m_pSliceLock, gone.size(), [&] { RemoveDescriptors(gone); });
    m_flags.purgeDescriptors = false;
    return true;
}

void CWaterfallPlot::CheckAutoscale(Run& run)
{
    if (!(run.focusChanged || run.rangeChanged || m_flags.checkAutoscale))
        return;
    if (m_context.IsAutoscaleTime())
    {
        const double maximum = m_main.GetAxisMaximum(CWAxis::X);
        const double longest = GetMaxTraceDuration();
        if (longest > 0.0 && std::abs(maximum - longest) >= 1.0)
        {
            m_main.SetAxisRange(CWAxis::X, 0.0, longest);
            m_context.WriteWidth(longest);
            m_context.UpdateTimeScrollBar(true);
            m_context.SetTraceWindow(0.0, longest / 1000.0);
            m_flags.rebuild = true;
        }
    }
    m_flags.checkAutoscale = false;
}

void CWaterfallPlot::RebuildIfNeeded(Run& run)
{
    if (!(run.focusChanged || run.displayedChanged || m_flags.rebuild || IsOverfull(run)))
        return;
    RemovePlotsWithoutStoreLock(m_pSliceLock, m_plots.size(), [this] { RemoveAllDescriptors(); });
    if (IsOverlapped())
        for (CV7Substream* reference : m_references)
        {
            if (!reference || reference->GetElementCount() == 0)
                continue;
            if (reference->GetElementCount() != 1)
                KVX_INTERNAL_ERROR();
            PlotTrace(-1, CStreamCursor(reference, reference->GetElementID(0)), CWFPlotDescriptor::Reference, run.x0,
                      run.x1);
        }
    m_flags.replotFocus = m_flags.replotOthers = true;
    m_flags.rebuild = false;
}

// Overlapped traces of another range must go, and a list past its bound must lose the traces no longer
// current. While some of the picture stays current (a window following a recording slides on by the traces stored
// since the last replot), only the others leave it, so that it is never emptied; a new page of overlapped traces
// starts from an empty graph.
void CWaterfallPlot::DropTracesNotCurrent(const Run& run)
{
    const bool overlappedRange = IsOverlapped() && run.rangeChanged;
    if (!overlappedRange && m_plots.size() <= kMaxDescriptors)
        return;
    std::vector<int> gone;
    bool anyCurrent = false;
    for (int i = 0; i < static_cast<int>(m_plots.size()); ++i)
        if (IsTraceNotCurrent(m_plots[i], run))
            gone.push_back(i);
        else
            anyCurrent = anyCurrent || m_plots[i].m_nKind == CWFPlotDescriptor::Trace;
    // Overlapped traces before the window are the oldest a window that follows the recording left behind: what
    // they drew stays in the picture a while, which would otherwise draw every trace again. Stacked ones leave
    // their own rows, which the graph draws again without them.
    const bool oldest =
        IsOverlapped() && std::all_of(gone.begin(), gone.end(), [&](int i) { return m_plots[i].m_nTrace < run.first; });
    if (anyCurrent)
        RemovePlotsWithoutStoreLock(m_pSliceLock, gone.size(), [&] { RemoveDescriptors(gone, oldest); });
    else if (overlappedRange && !gone.empty())
        RemovePlotsWithoutStoreLock(m_pSliceLock, m_plots.size(), [this] { RemoveAllDescriptors(); });
}

bool CWaterfallPlot::IsTraceNotCurrent(const CWFPlotDescriptor& d, const Run& run)
{
    return d.m_nKind == CWFPlotDescriptor::Trace && (d.m_nTrace < run.first || d.m_nTrace > run.last);
}

// A list grown past its bound by traces no longer current (paged away) is thrown away; one that holds only the
// current traces (Show All of a long recording) stays, so that the picture is never emptied to draw it again.
bool CWaterfallPlot::IsOverfull(const Run& run) const
{
    return m_plots.size() > kMaxDescriptors &&
           std::any_of(m_plots.begin(), m_plots.end(),
                       [&run](const CWFPlotDescriptor& d) { return IsTraceNotCurrent(d, run); });
}

void CWaterfallPlot::SetYRange(Run& run)
{
    if (!(run.focusChanged || run.rangeChanged || m_flags.yRangeChanged))
        return;
    if (IsOverlapped())
    {
        const double v = m_context.GetSpacingValue();
        m_main.SetAxisAutoScale(CWAxis::Y, true);
        m_main.SetAxisRange(CWAxis::Y, -v, v);
    }
    else
    {
        const double s = GetTraceSpacing();
        const double lo = -(run.first + m_context.GetCurrentCount()) * s;
        const double hi = -run.first * s;
        m_main.SetAxisAutoScale(CWAxis::Y, false);
        m_main.SetAxisRange(CWAxis::Y, lo, hi);
        m_side.SetAxisRange(CWAxis::Y, lo, hi);
    }
    m_flags.yRangeChanged = false;
}

void CWaterfallPlot::FinishMarksPlot(CV7Substream& s, std::vector<double>& points, int pointStyle)
{
    int index = FindSubstreamDescriptor(s.GetNodeID());
    if (points.empty())
    {
        RemoveDescriptor(index);
        return;
    }
    if (index < 0)
    {
        NextPlotNumber();
        PushDescriptor(CWFPlotDescriptor(&s));
        index = static_cast<int>(m_plots.size()) - 1;
    }
    const int plot = index + 1;
    m_main.SetPlotLineStyle(plot, 0);
    m_main.SetPlotPointColor(plot, s.GetDisplaySettings().m_crPlotColor);
    m_main.SetPlotPointStyle(plot, pointStyle);
    m_main.PlotXvsY(plot, std::make_shared<const std::vector<double>>(std::move(points)));
    m_plots[index].m_bReplot = 0;
    points.clear();
}

// Tracks: the peaks of each trace's envelope above the noise as dots on the trace's baseline.
bool CWaterfallPlot::PlotFocusTracks(Run& run, CV7Substream& s)
{
    if (run.j < 0)
    {
        const int index = FindSubstreamDescriptor(s.GetNodeID());
        if (index >= 0 && !m_plots[index].m_bReplot && !m_flags.replotFocus)
            return true;
        double mean = 0.0, sd = 0.0;
        // A focus of no waveforms (marks, or a live substream before its first trace) has no peaks to dot.
        s.SampleNoiseStatistics(kNoiseSamples, m_random, mean, sd);
        const int k = m_nPlotType == static_cast<int>(WaterfallType::TracksHigh)     ? 3
                      : m_nPlotType == static_cast<int>(WaterfallType::TracksMedium) ? 2
                                                                                     : 1;
        run.threshold = mean + k * sd;
        run.points.clear();
        run.j = std::max(run.first, 0);
    }
    std::vector<int> peaks;
    for (; run.j <= run.last && run.j < s.GetElementCount(); ++run.j)
    {
        if (!CheckPlotTime(run))
            return false;
        if (const auto* w = dynamic_cast<const CWaveformElement*>(s.GetElement(run.j)))
        {
            w->FindEnvelopePeaks(peaks, run.threshold);
            const double y = GetTraceBaseline(run.j);
            for (int p : peaks)
                run.points.insert(run.points.end(), {p * 0.1, y});
        }
        if (SliceOver(run))
        {
            ++run.j;
            return false;
        }
    }
    FinishMarksPlot(s, run.points, CWPointStyle::SimpleDot);
    return true;
}

// Tracks: every element of another substream within each trace's time as a dot on that trace. The dots belong to
// the current traces: when those are drawn anew (paged, changed), so are the dots.
bool CWaterfallPlot::PlotOtherMarks(Run& run, CV7Substream& s)
{
    if (run.j < 0)
    {
        const int index = FindSubstreamDescriptor(s.GetNodeID());
        if (index >= 0 && !m_plots[index].m_bReplot && !m_flags.replotFocus)
            return true;
        run.points.clear();
        run.j = std::max(run.first, 0);
    }
    for (; run.focus && run.j <= run.last && run.j < run.focus->GetElementCount(); ++run.j)
    {
        if (!CheckPlotTime(run))
            return false;
        const CStreamElement* trace = run.focus->GetElement(run.j);
        const double t0 = trace->GetStartTime();
        const double t1 = trace->GetEndTime();
        const double y = GetTraceBaseline(run.j);
        int k = s.FindElementIndex(t0, FindMode::Before);
        if (k < 0)
            k = s.FindElementIndex(t0, FindMode::Nearest);
        if (k > 0)
            --k;
        // A trace of a day's recording spans millions of marks: storing threads store between pieces of them.
        for (int looked = 1; k >= 0 && k < s.GetElementCount(); ++k, ++looked)
        {
            const CStreamElement* mark = s.GetElement(k);
            const double start = mark->GetStartTime();
            if (start > t1)
                break;
            run.points.insert(run.points.end(), {(start - t0) * 1000.0, y});
            if (looked % kMarksPerHold == 0 && EndPiece() && (k = s.IndexOfElementID(mark->GetID())) < 0)
                break;
        }
        if (SliceOver(run))
        {
            ++run.j;
            return false;
        }
    }
    FinishMarksPlot(s, run.points, CWPointStyle::SolidCircle);
    return true;
}

// A latency track: each mark at its latency on the trace of its reference element. A track of a mark per trace of
// a day's recording is read a slice at a time.
bool CWaterfallPlot::PlotLatencyTrack(Run& run, CV7Substream& track)
{
    if (run.j < 0)
    {
        const int index = FindSubstreamDescriptor(track.GetNodeID());
        if (index >= 0 && !m_plots[index].m_bReplot)
            return true;
        run.points.clear();
        run.j = 0;
    }
    for (; run.focus && run.j < track.GetElementCount(); ++run.j)
    {
        const CStreamElement* mark = track.GetElement(run.j);
        int r = -1;
        const double latency = mark ? mark->GetLatency(track, &r) : -1.0;
        if (latency >= 0.0 && r >= 0)
            run.points.insert(run.points.end(), {latency * 1000.0, GetTraceBaseline(r)});
        if (SliceOver(run))
        {
            ++run.j;
            return false;
        }
    }
    FinishLatencyTrack(track, run.points);
    return true;
}

bool CWaterfallPlot::PlotTracksMode(Run& run)
{
    for (; run.s < run.displayed.size(); ++run.s, run.j = -1)
    {
        CV7Substream* s = run.displayed[run.s];
        if (!s)
            continue;
        if (s == run.focus)
        {
            if (!PlotFocusTracks(run, *s))
                return false;
        }
        else if (s->IsLatencyTrack())
        {
            if (m_flags.replotOthers && !PlotLatencyTrack(run, *s))
                return false;
        }
        else if (m_flags.replotOthers && !PlotOtherMarks(run, *s))
            return false;
    }
    return true;
}

// The elements of each substream whose plots were marked to be drawn anew (the marks an alignment moved). Their
// old plots go in one pass before the substream's traces are walked: one removal per element would move every
// later plot of a long recording's picture each time. Found in one look through the plots for every substream: a
// browser of thousands of streams would look through them all for each.
CWaterfallPlot::ChangedByStream CWaterfallPlot::ChangedElements() const
{
    ChangedByStream changed;
    for (const CWFPlotDescriptor& d : m_plots)
        if (d.m_bReplot && d.m_nKind == CWFPlotDescriptor::Trace)
            if (const CV7Substream* s = d.m_cursor.GetSubstream())
                changed[s].insert(d.m_cursor.GetElementID());
    return changed;
}

// Overlapped and Waterfall: the elements of another substream within each trace's window, drawn once per
// trace relative to that trace.
bool CWaterfallPlot::PlotOtherTraces(Run& run, CV7Substream& s)
{
    if (run.j < 0)
    {
        const int index = FindSubstreamDescriptor(s.GetNodeID());
        if (index >= 0 && !m_plots[index].m_bReplot)
            return true;
        if (const auto changed = run.changed.find(&s); changed != run.changed.end())
            RemovePlotsWithoutStoreLock(m_pSliceLock, changed->second.size(),
                                        [&] { RemoveElementPlots(changed->second); });
        run.j = std::max(run.first, 0);
    }
    for (; run.focus && run.j <= run.last && run.j < run.focus->GetElementCount(); ++run.j)
    {
        if (!CheckPlotTime(run))
            return false;
        const double origin = run.focus->GetElement(run.j)->GetStartTime();
        const double a = origin + run.x0;
        const double b = origin + run.x1;
        int k = s.FindElementIndex(a, FindMode::Before);
        if (k < 0)
            k = s.FindElementIndex(a, FindMode::Nearest);
        if (k > 0)
            --k;
        for (int work = 0; k >= 0 && k < s.GetElementCount(); ++k)
        {
            const CStreamElement* element = s.GetElement(k);
            if (element->GetStartTime() > b)
                break;
            const auto id = static_cast<int>(element->GetID());
            bool letGo = false;
            ++work;
            if (element->GetEndTime() >= a)
            {
                const CStreamCursor cursor(&s, id);
                const int found = FindTraceDescriptor(cursor, run.j);
                if (found >= 0 && m_plots[found].m_bReplot) // changed while this replot ran
                    RemoveElementPlots({id});
                if (found < 0 || FindTraceDescriptor(cursor, run.j) < 0)
                {
                    letGo = MakeRoomForPlots();
                    PlotTrace(run.j, cursor, CWFPlotDescriptor::Trace, run.x0, run.x1);
                    work += kDrawnMarkWork - 1;
                }
            }
            // A trace of a day's recording spans a million marks of another stream: storing threads store between
            // pieces of them, and may insert before the next one.
            if (work >= kMarksPerHold)
            {
                work = 0;
                letGo = EndPiece() || letGo;
            }
            if (letGo && (k = s.IndexOfElementID(static_cast<std::uint32_t>(id))) < 0)
                break;
        }
        if (SliceOver(run))
        {
            ++run.j;
            return false;
        }
    }
    return true;
}

bool CWaterfallPlot::PlotTracesMode(Run& run)
{
    for (; run.s < run.displayed.size(); ++run.s, run.j = -1)
    {
        CV7Substream* s = run.displayed[run.s];
        if (!s)
            continue;
        const bool isFocus = s == run.focus;
        if (isFocus ? !m_flags.replotFocus : !m_flags.replotOthers)
            continue;
        if (isFocus)
        {
            if (run.j < 0)
            {
                // A window that follows a recording looks only at the traces beyond those known to be plotted.
                run.j = std::max(run.first, 0);
                if (run.j >= m_plotted.from && run.j <= m_plotted.to)
                    run.j = m_plotted.to + 1;
                else
                    m_plotted = {run.j, run.j - 1};
            }
            for (; run.j <= run.last && run.j < s->GetElementCount(); ++run.j)
            {
                if (!CheckPlotTime(run))
                    return false;
                const CStreamCursor cursor(s, s->GetElementID(run.j));
                const int found = FindTraceDescriptor(cursor, run.j);
                if (found < 0 || m_plots[found].m_bReplot)
                {
                    MakeRoomForPlots();
                    m_flags.replotOthers = true;
                    PlotTrace(run.j, cursor, CWFPlotDescriptor::Trace, run.x0, run.x1);
                }
                if (run.j == m_plotted.to + 1)
                    m_plotted.to = run.j;
                if (SliceOver(run))
                {
                    ++run.j;
                    return false;
                }
            }
        }
        else if (IsWaterfall() && s->IsLatencyTrack())
        {
            if (!PlotLatencyTrack(run, *s))
                return false;
        }
        else if (!PlotOtherTraces(run, *s))
            return false;
    }
    return true;
}

void CWaterfallPlot::PlotSideGraph(Run& run)
{
    if (IsOverlapped())
    {
        m_context.ShowSideGraph(false);
        return;
    }
    m_side.RemoveAllPlots();
    m_sideMarks.clear();
    const int n = static_cast<int>(std::count_if(run.displayed.begin(), run.displayed.end(),
                                                 [](CV7Substream* s) { return s && s->GetKind() == kTextKind; }));
    int k = 0;
    for (CV7Substream* s : run.displayed)
        if (s && s->GetKind() == kTextKind && !s->IsLatencyTrack())
        {
            PlotTextMarks(*s, run.first, run.last, ++k, n);
            // A stream is a piece: a browser of a folder shows thousands.
            EndPiece();
        }
    // An empty side graph is a blank box that tells the user nothing: it shows while it holds marks.
    m_context.ShowSideGraph(m_side.GetPlotCount() > 0);
}

void CWaterfallPlot::LabelTraces(const Run& run)
{
    // Stacked traces are named by the times their elements start, the times the strip chart shows; the
    // baselines' own values mean nothing to the user. Overlapped traces share one baseline and show values.
    // Of many traces every k-th is named (k a power of two), so that a picture of a hundred thousand traces,
    // whose axis has room for a few dozen names, does not make and measure a name per trace at every step of a
    // recording; the same traces keep their names as the window follows it.
    std::vector<CWAxisLabel> labels;
    if (!IsOverlapped() && run.focus)
    {
        const int first = std::max(run.first, 0);
        const int last = std::min(run.last, run.focus->GetElementCount() - 1);
        int step = 1;
        while ((last - first) / step >= kMaxTraceLabels)
            step *= 2;
        for (int i = (first + step - 1) / step * step; i <= last; i += step)
            labels.push_back({GetTraceBaseline(i), platform::FormatC("%.3f", GetTraceOrigin(i))});
    }
    if (labels != m_main.GetAxisLabels(CWAxis::Y))
        m_main.SetAxisLabels(CWAxis::Y, std::move(labels));
    const std::string units = run.focus ? run.focus->GetDisplaySettings().m_strUnits : std::string();
    m_main.SetAxisCaption(CWAxis::Y, IsOverlapped() ? units : "Trace start (s)");
}

bool CWaterfallPlot::Restyle(Run& run)
{
    if (!m_flags.restyle)
        return true;
    for (; run.restyle < static_cast<int>(m_plots.size()); ++run.restyle)
    {
        if (!CheckPlotTime(run))
            return false;
        CV7Substream* s = m_plots[run.restyle].m_cursor.GetSubstream();
        if (!s)
            continue;
        const CV7DisplaySettings& settings = s->GetDisplaySettings();
        const int plot = run.restyle + 1;
        if (m_main.GetPlotStyle(plot).lineColor != settings.m_crPlotColor)
        {
            m_main.SetPlotLineColor(plot, settings.m_crPlotColor);
            m_main.SetPlotPointColor(plot, settings.m_crPlotColor);
        }
        if (s->GetKind() == kWaveformKind && m_main.GetPlotStyle(plot).pointStyle != settings.m_nPointStyle)
            m_main.SetPlotPointStyle(plot, settings.m_nPointStyle);
        if (SliceOver(run))
        {
            ++run.restyle;
            return false;
        }
    }
    m_flags.restyle = false;
    return true;
}

void CWaterfallPlot::FinishReplot(Run&)
{
    // Traces that came during this run are drawn by the run that follows it.
    if (!m_bFollowUp)
        m_flags.replotFocus = m_flags.replotOthers = false;
}
