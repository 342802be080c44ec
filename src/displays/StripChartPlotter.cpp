#include "displays/StripChartPlotter.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "platform/cw/ICWGraph.h"
#include "run_data/DocChange.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr COLORREF kBandColor = RGB(200, 200, 200);
constexpr int kSelectionPlot = 1;
constexpr int kSpanCursor1 = 1;
constexpr int kSpanCursor2 = 2;
constexpr int kStreamCursor = 3;
constexpr double kHidden = -10000.0;
constexpr std::size_t kMaxSelectionPoints = 1000;
constexpr std::size_t kSelectionPointsLimit = 995;
// A point plot drawn incrementally is rebuilt once it reaches this many view widths before the view, so that
// a long auto-scrolled recording never resends an hour of points on each update.
constexpr double kStalePlotWidths = 2.0;
// Elements drawn in one hold of the store's lock.
constexpr int kPlotPiece = 2048;
// Samples of one waveform drawn in one hold: a day's continuous recording is a single element.
constexpr int kSamplePiece = 1 << 16;
// Dots of an overview band found in one hold of the store's lock, each a search of its stream.
constexpr int kDotsPerHold = 128;

// Plots freed at once after which the allocator is made to merge their blocks.
constexpr std::size_t kFreedPlotsToSettle = 1024;

// With the store's lock let go, after freeing plots: a plot is a few blocks, and those of a browser of thousands
// of streams are merged by the allocator here, not at its next large request, which may come in a hold (a
// waterfall's piece of marks paid up to 100 ms for it).
void SettleAfterFreeing(std::size_t plots)
{
    if (plots >= kFreedPlotsToSettle)
        CV7Stream::SettleFreedMemory(nullptr);
}

bool IsWaveformNormal(const CV7Substream& s)
{
    return s.GetKind() == kWaveformKind && s.GetDisplaySettings().m_nPlotType == PLOT_NORMAL;
}

bool IsTextBars(const CV7Substream& s)
{
    return s.GetKind() == kTextKind && s.GetDisplaySettings().m_nPlotType == PLOT_NORMAL;
}

// What a substream's points measure on the value axis; empty for text bars, which have an axis of their own.
std::string ValueUnits(const CV7Substream& s)
{
    switch (s.GetDisplaySettings().m_nPlotType)
    {
    case PLOT_NORMAL: return s.GetKind() == kWaveformKind ? s.GetDisplaySettings().m_strUnits : std::string();
    case PLOT_FREQUENCY: return "Hz";
    case PLOT_HISTOGRAM: return "count";
    case PLOT_LATENCY: return "latency (s)"; // plotted in seconds whatever unit their readout uses
    default: return {};
    }
}

void PlotPoints(ICWGraph& graph, int plot, std::vector<double> points)
{
    graph.PlotXvsY(plot, std::make_shared<const std::vector<double>>(std::move(points)));
}

// Hands the graph what its plot lacks of the points: on a growing recording only the points added since the
// last refresh, so that a refresh does not cost more the longer the recording runs.
void SendPoints(ICWGraph& graph, int plot, CPrePlotArray& points)
{
    const auto keep = static_cast<std::size_t>(points.GetShownUnchanged());
    const auto count = static_cast<std::size_t>(points.GetCount());
    if (keep < count || count < static_cast<std::size_t>(graph.GetPlotPointCount(plot)))
        graph.AppendXvsY(plot, keep, points.GetPointData() + 2 * keep, count - keep);
    points.MarkShown();
}
} // namespace

CStripChartPlotter::CStripChartPlotter(ICWGraph& main, ICWGraph& overview, CBrowseContext& context, CV7RunData& runData,
                                       IStripChartControls& controls, std::function<bool(const CV7Substream*)> isHidden)
    : m_main(main), m_overview(overview), m_context(context), m_runData(runData), m_controls(controls),
      m_isHidden(std::move(isHidden))
{
}

void CStripChartPlotter::SetUpGraphs()
{
    m_main.SetCursorCount(3);
    m_overview.SetCursorCount(2);
    for (ICWGraph* g : {&m_main, &m_overview})
    {
        g->SetAxisAutoScale(CWAxis::X, false);
        g->SetAxisAutoScale(CWAxis::Y, false);
        g->SetAxisAutoScale(CWAxis::Y2, false);
        g->SetAxisRange(CWAxis::Y2, 0.0, 1.0);
        g->SetAxisVisible(CWAxis::Y2, false);
        for (int c = 1; c <= g->GetCursorCount(); ++c)
            g->SetCursorCrosshairStyle(c, CWCrosshair::Vertical);
    }
    m_main.SetCursorEnabled(kStreamCursor, false);
    m_main.SetAxisCaption(CWAxis::X, "Time (s)");
}

std::string CStripChartPlotter::ValueCaption() const
{
    // Substreams in different units share the value axis: it names each unit once.
    std::vector<std::string> units;
    for (CV7Substream* s : m_context.GetDisplayed())
    {
        if (!s || (m_isHidden && m_isHidden(s)))
            continue;
        std::string u = ValueUnits(*s);
        if (!u.empty() && std::find(units.begin(), units.end(), u) == units.end())
            units.push_back(std::move(u));
    }
    std::string caption;
    for (const std::string& u : units)
        caption += (caption.empty() ? "" : ", ") + u;
    return caption;
}

int CStripChartPlotter::OnDocChange(const CDocChange& change)
{
    const bool displayed = m_context.IsDisplayed(change.GetNode1());
    if (change.Is(DocChangeType::ElementInserted) && displayed)
        return m_bElementsInserted = 1;
    if (change.Is(DocChangeType::ElementAppended) && displayed)
    {
        m_grownStreams.insert(change.GetNode1()->GetNodeID());
        return m_bElementsAppended = 1;
    }
    CBrowseContext::SubstreamList holding;
    if (change.Is(DocChangeType::ElementModified) &&
        m_context.FindSubstreamsWithElement(change.GetElementID(), &holding))
    {
        for (const CV7Substream* s : holding)
            m_grownStreams.insert(s->GetNodeID());
        // Samples appended to a waveform arrive here; an element already drawn as a point must be drawn anew.
        const auto id = static_cast<std::uint32_t>(change.GetElementID());
        for (const CSCPlotDescriptor& plot : m_plots)
            if (const CV7Substream* s = plot.GetSubstream(); s && !IsWaveformNormal(*s) && plot.Contains(id))
                m_bRedrawPointPlots = 1;
        return m_bElementsModified = 1;
    }
    if (change.Is(DocChangeType::ElementRemoved) && displayed)
    {
        if (m_context.m_selection.GetSubstream() == change.GetNode1())
            m_context.m_selection.Clear(true);
        return m_bElementsRemoved = 1;
    }
    if (change.Is(DocChangeType::DisplayPropertiesChanged) && displayed)
        return m_bDisplayChanged = 1;
    return 0;
}

bool CStripChartPlotter::NeedsFullRebuild() const
{
    // A plot per stream shown, and those a waveform's gaps begin: a browser of thousands of streams goes on
    // incrementally too.
    if (m_bElementsRemoved || m_bElementsInserted || m_context.m_bListChangedStripChart || m_context.m_nWidthChanged ||
        m_context.m_nStartMoved < 0 || m_bDisplayChanged || m_bRedrawPointPlots ||
        m_plots.size() > m_context.GetDisplayed().size() + kMaxPlotsBeforeRebuild)
        return true;
    const double staleBefore = m_context.GetViewStart() - kStalePlotWidths * m_context.GetViewWidth();
    return std::any_of(m_plots.begin(), m_plots.end(), [&](const CSCPlotDescriptor& p) {
        return p.GetPoints().GetCount() > 0 && p.GetPoints().GetStart() < staleBefore;
    });
}

void CStripChartPlotter::UpdatePlots(CStoreLock* lock)
{
    m_pLock = lock;
    const bool ownFlags =
        m_bDisplayChanged || m_bElementsRemoved || m_bElementsInserted || m_bElementsAppended || m_bElementsModified;
    const bool listChanged = m_context.m_bListChangedStripChart != 0;
    const bool overviewChanged = m_context.m_bOverviewChanged != 0;
    bool plotted = false;
    if (m_bElementsAppended || m_bElementsModified || m_bElementsRemoved || m_bElementsInserted)
        m_context.UpdateOverviewRange(m_pLock);
    const bool overviewNow = overviewChanged || m_context.m_bOverviewChanged;
    if (listChanged || overviewNow)
        UpdateOverviewAxis();
    if (m_context.m_nStartMoved || m_context.m_nWidthChanged)
        UpdateTimeAxis();
    if (listChanged || overviewNow || ownFlags)
    {
        // The plots are the plotter's own: thousands of them, or millions of points, go with the store's lock let
        // go.
        const bool rebuild =
            m_bElementsRemoved || m_bElementsInserted || listChanged || overviewNow || m_bDisplayChanged;
        if (rebuild)
            WithoutStoreLock(m_pLock, [this] { RebuildOverviewPlots(); });
        UpdateOverviewData(rebuild ? nullptr : &m_grownStreams);
        plotted = true;
    }
    if (listChanged || m_context.m_nWidthChanged || m_context.m_nStartMoved || ownFlags)
    {
        // Only what the recording stored into is new, when the window stays where it was.
        const bool windowMoved = listChanged || m_context.m_nWidthChanged || m_context.m_nStartMoved;
        const bool rebuild = NeedsFullRebuild();
        if (rebuild)
        {
            WithoutStoreLock(m_pLock, [this] { ClearPlots(); });
            ++m_nRebuilds;
        }
        else if (m_bElementsModified)
        {
            // A waveform that grew changes the gap after it: measure the gaps anew.
            for (auto& entry : m_walks)
                entry.second.gaps.Reset();
        }
        else
            ++m_nIncrementals;
        PlotWindow(rebuild || windowMoved ? nullptr : &m_grownStreams);
        plotted = true;
    }
    if (listChanged)
        m_controls.FillWaterfallCombo();
    if (listChanged || m_bDisplayChanged)
        m_main.SetAxisCaption(CWAxis::Y, ValueCaption());
    // What goes to the graphs is the plotter's own: it is sent with the store's lock let go.
    WithoutStoreLock(m_pLock, [this] {
        SendOverviewData();
        SendPlotData();
    });
    DrawSpan();
    double lo = 0.0;
    double hi = 0.0;
    double step = 0.0;
    if (m_controls.IsAutoRange() && GetAutoYRange(lo, hi, step))
    {
        if (std::fabs(m_main.GetAxisMinimum(CWAxis::Y) - lo) > step ||
            std::fabs(m_main.GetAxisMaximum(CWAxis::Y) - hi) > step)
            SetYRange(lo, hi, step);
    }
    if (m_context.GetCursorStateFlag() || plotted)
        DrawStreamCursor();
    if (m_context.GetSelectionStateFlag() || plotted)
        DrawSelection();
    m_context.m_nStartMoved = 0;
    m_context.m_nWidthChanged = 0;
    m_context.m_bOverviewChanged = 0;
    m_context.m_bListChangedStripChart = 0;
    m_context.m_bSpanChanged = 0;
    m_bDisplayChanged = m_bElementsRemoved = m_bElementsInserted = m_bElementsAppended = m_bElementsModified = 0;
    m_grownStreams.clear();
    m_bRedrawPointPlots = 0;
    m_pLock = nullptr;
}

void CStripChartPlotter::StyleSelectionBand(ICWGraph& graph)
{
    graph.RemoveAllPlots();
    const int band = graph.AddPlot();
    graph.SetPlotLineColor(band, kBandColor);
    graph.SetPlotFillColor(band, kBandColor);
    graph.SetPlotBaseValue(band, -0.1);
    graph.SetPlotFillToBase(band, true);
    graph.SetPlotPointStyle(band, 21);
    graph.SetPlotEnabled(band, false);
    graph.SetPlotVisible(band, false);
    graph.SetPlotYAxis(band, CWAxis::Y2);
}

void CStripChartPlotter::ClearPlots()
{
    const std::size_t plots = m_plots.size();
    StyleSelectionBand(m_main);
    m_plotIndexMap.clear();
    m_walks.clear();
    m_plots.clear();
    m_dirtyPlots.clear();
    SettleAfterFreeing(plots);
}

void CStripChartPlotter::RebuildOverviewPlots()
{
    const std::size_t plots = m_overviewPlots.size();
    m_dirtyOverviewPlots.clear();
    m_overviewPlots.clear();
    m_lastOverviewPlot.clear();
    StyleSelectionBand(m_overview);
    SettleAfterFreeing(plots);
    // A band per stream shown: the room for thousands is made here, with the store's lock let go, not by a band's
    // piece under it.
    const std::size_t bands = m_context.GetDisplayed().size();
    m_overviewPlots.reserve(bands);
    m_lastOverviewPlot.reserve(bands);
    m_overview.ReservePlots(static_cast<int>(bands) + m_overview.GetPlotCount());
}

int CStripChartPlotter::FindPlotOf(const CV7Substream* s) const
{
    auto it = m_plotIndexMap.find(s->GetNodeID());
    if (it == m_plotIndexMap.end() || it->second <= 0)
        return -1;
    const int p = it->second - 1;
    return p < static_cast<int>(m_plots.size()) && m_plots[p].GetSubstream() == s ? p : -1;
}

double CStripChartPlotter::WaveformGapThreshold(CV7Substream& s, int& first, CGapWindow& gaps) const
{
    if (!IsWaveformNormal(s) || s.GetElementCount() < 2)
        return 0.0;
    const auto firstID = first < s.GetElementCount() ? static_cast<std::uint32_t>(s.GetElementID(first)) : 0;
    if (gaps.Update(s, first, m_context.GetViewEnd(), m_pLock) && firstID != 0)
        first = s.IndexOfElementID(firstID);
    return gaps.NthLargest(kMaxPlotsBeforeRebuild);
}

int CStripChartPlotter::ResumeIndex(const CV7Substream& s, const Walk& walk, int first)
{
    if (!walk.reached)
        return first;
    return std::max(first, s.IndexOfElementID(walk.lastID));
}

void CStripChartPlotter::PlotWindow(const std::unordered_set<int>* grown)
{
    const double start = m_context.GetViewStart();
    const double end = m_context.GetViewEnd();
    const double width = m_context.GetViewWidth();
    int visited = 0;
    for (CV7Substream* s : m_context.GetDisplayed())
    {
        if ((grown && !grown->count(s->GetNodeID())) || (m_isHidden && m_isHidden(s)))
            continue;
        // Looking at a stream is work of its own, whether or not it has elements in the window: a browser of a
        // folder of thousands shows many with none there.
        if (m_pLock && ++visited % kPlotPiece == 0)
            CV7Stream::EndPiece(*m_pLock);
        int i = s->FindElementIndex(start, GET_TIME_NEAREST);
        if (i < 0)
            continue;
        if (const CStreamElement* e = s->GetElement(i); e && start > DisplayEndTime(*e, *s))
            ++i;
        Walk& walk = m_walks[s->GetNodeID()];
        const double gap = WaveformGapThreshold(*s, i, walk.gaps);
        if (i < 0)
            continue;
        // What the pass before reached is drawn: go on from there (its last element may need more samples).
        i = ResumeIndex(*s, walk, i);
        const bool waveform = IsWaveformNormal(*s);
        const bool pointPlot = !waveform && s->GetDisplaySettings().m_nPlotType != PLOT_HISTOGRAM;
        const int perElement = IsTextBars(*s) ? 17 : 1;
        const int last = s->FindElementIndex(end, GET_TIME_BEFORE);
        for (; i < s->GetElementCount(); ++i)
        {
            if (const int p = pointPlot ? FindPlotOf(s) : -1; p >= 0 && !m_plots[p].GetPoints().HasRoomFor(perElement))
            {
                // A point plot takes a point (a text bar 17) per element of the window. The room is made with the
                // store's lock let go (it reads no run data): moving a plot of millions of points under it held a
                // recording up. Storing threads may list elements meanwhile, and beyond the window's last one.
                const auto next = static_cast<std::uint32_t>(s->GetElementID(i));
                auto& points = m_plots[p].GetPoints();
                WithoutStoreLock(m_pLock, [&] { points.Reserve(std::max(last - i + 1, 1) * perElement); });
                if ((i = s->IndexOfElementID(next)) < 0)
                    break;
            }
            const CStreamElement* e = s->GetElement(i);
            if (!e || e->GetStartTime() > end)
                break;
            const int p = FindPlotOf(s);
            const auto id = static_cast<std::uint32_t>(s->GetElementID(i));
            walk.lastID = id;
            walk.reached = true;
            // A waveform is drawn once it is in the plot to its end; ending near the plot's end is not enough:
            // a short one just after a long one cut at the view's end would never be drawn. A point plot never
            // takes an element twice: a histogram would count it again.
            const bool inPlot = p >= 0 && m_plots[p].Contains(id);
            bool letGo = false;
            if (!inPlot || (waveform && e->GetEndTime() > m_plots[p].GetPoints().GetEnd() + width / 1000))
                letGo = PlotElement(*s, id, gap, i);
            // Storing threads store between elements, and the lock is let go after each piece of them, drawn or
            // passed over: they may have inserted before the one just visited.
            const bool pieceEnds = ++visited % kPlotPiece == 0;
            if (m_pLock && (pieceEnds ? CV7Stream::EndPiece(*m_pLock) : CV7Stream::LetStorersIn(*m_pLock)))
                letGo = true;
            if (letGo)
                i = s->IndexOfElementID(id);
        }
    }
}

int CStripChartPlotter::AddMainPlot(CV7Substream& s, int lines)
{
    const int plot = m_main.AddPlot();
    const int p = static_cast<int>(m_plots.size());
    m_plots.emplace_back(&s, s.GetNodeID(), lines);
    m_plotIndexMap[s.GetNodeID()] = p + 1;
    const CV7DisplaySettings& d = s.GetDisplaySettings();
    m_main.SetPlotLineColor(plot, d.m_crPlotColor);
    m_main.SetPlotPointColor(plot, d.m_crPlotColor);
    return p;
}

bool CStripChartPlotter::PlotElement(CV7Substream& s, std::uint32_t id, double gap, int index)
{
    const CStreamElement* e = s.GetElementByID(id);
    if (!e)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    const CV7DisplaySettings& d = s.GetDisplaySettings();
    const double width = m_context.GetViewWidth();
    int p = FindPlotOf(&s);
    double from = m_context.GetViewStart() - width * 0.001;
    const auto* waveform =
        e->GetType() == static_cast<int>(ElementType::Waveform) ? static_cast<const CWaveformElement*>(e) : nullptr;
    if (waveform && d.m_nPlotType == PLOT_NORMAL)
    {
        bool needNew = p < 0;
        if (!needNew)
        {
            const CPrePlotArray& points = m_plots[p].GetPoints();
            const double last = points.GetEnd();
            from = std::max(m_context.GetViewStart(), last);
            needNew = (m_plots[p].Contains(id) && points.GetSpan() > width / 5) || e->GetStartTime() - last >= gap;
        }
        if (needNew)
        {
            p = AddMainPlot(s, 1);
            const int plot = p + 2;
            m_main.SetPlotPointStyle(plot, d.m_nPointStyle);
            m_main.SetPlotLineStyle(plot, CWLineStyle::Solid);
            if (waveform->IsFixedPeriod() && m_main.GetWidthPixels() > 0)
                m_plots[p].GetPoints().SetDecimation(width / m_main.GetWidthPixels());
        }
    }
    else if (p < 0)
    {
        p = AddMainPlot(s, IsTextBars(s) ? 0 : 1);
        const int plot = p + 2;
        m_main.SetPlotPointStyle(plot, CWPointStyle::SolidCircle);
        m_main.SetPlotLineStyle(plot, CWLineStyle::None);
        if (IsTextBars(s))
        {
            m_main.SetPlotLineStyle(plot, CWLineStyle::Solid);
            m_main.SetPlotPointStyle(plot, CWPointStyle::SimpleDot);
            m_main.SetPlotYAxis(plot, CWAxis::Y2);
        }
        else if (d.m_nPlotType == PLOT_HISTOGRAM)
        {
            m_main.SetPlotLineStyle(plot, CWLineStyle::Solid);
            m_main.SetPlotPointStyle(plot, CWPointStyle::SimpleDot);
            m_main.SetPlotFillColor(plot, d.m_crPlotColor);
            m_main.SetPlotFillToBase(plot, true);
            m_main.SetPlotBaseValue(plot, 0.0);
            if (!(d.m_dHistPeriod > 0.0))
                KVX_INTERNAL_ERROR();
            // The bins begin at the first bin start at or before the view, so that a view late in a long
            // recording does not build every bin since the histogram's start.
            double binStart = d.m_dHistStart;
            const double viewStart = m_context.GetViewStart() - width * 0.001;
            if (d.m_dHistPeriod > 0.0 && viewStart > binStart)
                binStart += std::floor((viewStart - binStart) / d.m_dHistPeriod) * d.m_dHistPeriod;
            m_plots[p].GetPoints().SetHistogram(binStart, d.m_dHistPeriod);
        }
    }
    if (p < 0 || p >= static_cast<int>(m_plots.size()))
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    // Consecutive elements mostly go to the same plot: skip the set's search for them.
    if (m_dirtyPlots.empty() || *m_dirtyPlots.rbegin() != p)
        m_dirtyPlots.insert(static_cast<std::uint16_t>(p));
    CSCPlotDescriptor& plot = m_plots[p];
    const bool wasDrawn = plot.Contains(id);
    plot.AddElementID(id);
    if (waveform && d.m_nPlotType == PLOT_NORMAL)
        return AppendWaveform(s, id, plot.GetPoints(), from);
    if (!wasDrawn || d.m_nPlotType == PLOT_LATENCY)
        AppendByPlotType(s, *e, plot, index);
    return false;
}

bool CStripChartPlotter::AppendWaveform(const CV7Substream& s, std::uint32_t id, CPrePlotArray& points, double from)
{
    const CWaveformElement* w = AsWaveform(s.GetElementByID(id));
    if (!w)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (w->GetCount() == 0)
    {
        m_controls.Beep();
        return false;
    }
    const double width = m_context.GetViewWidth();
    const int first = std::max(0, w->SampleIndexAtTime(from, false) - 1);
    const int last =
        std::min(w->GetCount() - 1, w->SampleIndexAtTime(m_context.GetViewEnd() + width * 0.001, false) + 1);
    bool letGo = false;
    for (int k = first; k <= last;)
    {
        const int n = std::min(kSamplePiece, last - k + 1);
        if (w->IsFixedPeriod() && points.GetState() == PPA_DECIMATED)
            points.AddDecimated(w->GetSamples() + k, n, w->SampleTime(k), w->GetFixedPeriod());
        else
            for (int j = k; j < k + n; ++j)
                points.AddPoint(w->SampleTime(j), w->SampleValue(j), id);
        k += n;
        // Storing threads store between the pieces; a recording may grow the waveform meanwhile (its samples then
        // move), never change the samples drawn.
        if (k > last || !m_pLock || !CV7Stream::EndPiece(*m_pLock))
            continue;
        letGo = true;
        if (!(w = AsWaveform(s.GetElementByID(id))))
            break;
    }
    return letGo;
}

void CStripChartPlotter::AppendByPlotType(CV7Substream& s, const CStreamElement& e, CSCPlotDescriptor& plot, int index)
{
    CPrePlotArray& points = plot.GetPoints();
    const double t = e.GetStartTime();
    switch (s.GetDisplaySettings().m_nPlotType)
    {
    case PLOT_NORMAL:
        if (e.GetType() != static_cast<int>(ElementType::Text))
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        for (int k = 0; k < 16; ++k)
            points.AddPoint(t, -0.1 + 0.05 * k, e.GetID());
        points.AddPoint(t, -0.1, e.GetID());
        return;
    case PLOT_FREQUENCY:
    {
        points.AddPoint(t, e.GetFrequency(s), e.GetID());
        // The next element's frequency is measured to this one: move its point, when it is drawn.
        if (index < 0)
            index = s.IndexOfElementID(e.GetID());
        if (index >= 0 && index + 1 < s.GetElementCount())
        {
            const auto nextID = static_cast<std::uint32_t>(s.GetElementID(index + 1));
            if (const CStreamElement* next = s.GetElement(index + 1); next && plot.Contains(nextID))
                points.SetPointByID(next->GetStartTime(), next->GetFrequency(s), nextID);
        }
        return;
    }
    case PLOT_HISTOGRAM:
        if (s.GetDisplaySettings().m_dHistPeriod > 0.0)
            points.AddToHistogram(t);
        return;
    case PLOT_LATENCY:
    {
        // An element without a latency (a mark whose trace was cut) keeps its place among the points with no
        // value, which the graph leaves out, and takes its value again when its trace comes back.
        int reference = -1;
        double latency = s.GetDisplaySettings().m_nLatencyRefID ? e.GetLatency(s, &reference) : -1.0;
        if (reference < 0)
            latency = std::numeric_limits<double>::quiet_NaN();
        if (!points.SetPointByID(t, latency, e.GetID()))
            points.AddPoint(t, latency, e.GetID());
        return;
    }
    default: KVX_INTERNAL_ERROR();
    }
}

void CStripChartPlotter::SendPlotData()
{
    for (std::uint16_t d : m_dirtyPlots)
    {
        if (d >= m_plots.size())
        {
            KVX_INTERNAL_ERROR();
            continue;
        }
        if (m_plots[d].GetPoints().GetCount() == 0)
            continue;
        SendPoints(m_main, d + 2, m_plots[d].GetPoints());
    }
    m_dirtyPlots.clear();
}

void CStripChartPlotter::SendOverviewData()
{
    for (std::uint16_t d : m_dirtyOverviewPlots)
    {
        if (d >= m_overviewPlots.size())
        {
            KVX_INTERNAL_ERROR();
            continue;
        }
        SendPoints(m_overview, d + 2, m_overviewPlots[d].GetPoints());
    }
    m_dirtyOverviewPlots.clear();
}

void CStripChartPlotter::UpdateOverviewData(const std::unordered_set<int>* grown)
{
    // A band is a piece: a folder of thousands of streams lets storing threads in between them (they only add,
    // so the streams shown stay).
    int row = 0;
    for (CV7Substream* s : m_context.GetDisplayed())
    {
        ++row;
        if (grown && !grown->count(s->GetNodeID()))
            continue;
        AddOverviewBand(*s, row);
        ++m_nBandUpdates;
        if (m_pLock)
            CV7Stream::EndPiece(*m_pLock);
    }
}

void CStripChartPlotter::AddOverviewBand(CV7Substream& s, int row)
{
    // The overview ends with the element that starts last; one that starts before it may last far beyond, and its
    // dots past the overview's end would not show: the band ends there.
    const double end = m_overview.GetAxisMaximum(CWAxis::X);
    const double span = end - m_overview.GetAxisMinimum(CWAxis::X);
    const double tenth = span / 10;
    const double step = span / 1000;
    if (!(step > 0.0))
        return;
    int d = -1;
    double from = -1.0;
    if (const auto last = m_lastOverviewPlot.find(s.GetNodeID());
        last != m_lastOverviewPlot.end() && m_overviewPlots[static_cast<std::size_t>(last->second)].IsOf(&s))
    {
        const CPrePlotArray& points = m_overviewPlots[static_cast<std::size_t>(last->second)].GetPoints();
        from = points.GetEnd() + step;
        d = points.GetSpan() <= tenth ? last->second : -1;
    }
    int i = s.FindElementIndex(from, GET_TIME_AFTER);
    if (i < 0)
        return;
    const CStreamElement* e = s.GetElement(i);
    if (!e)
        return;
    double t = e->GetStartTime();
    if (e->GetType() == static_cast<int>(ElementType::Waveform))
    {
        const auto* w = static_cast<const CWaveformElement*>(e);
        const int k = w->SampleIndexAtTime(from, false);
        if (k >= 0)
            t = w->SampleTime(k);
    }
    if (t > end)
        return;
    if (d < 0)
    {
        const int plot = m_overview.AddPlot();
        m_overview.SetPlotPointColor(plot, s.GetDisplaySettings().m_crPlotColor);
        m_overview.SetPlotPointStyle(plot, CWPointStyle::SolidCircle);
        m_overview.SetPlotLineStyle(plot, CWLineStyle::None);
        d = static_cast<int>(m_overviewPlots.size());
        m_overviewPlots.emplace_back(&s);
        m_lastOverviewPlot[s.GetNodeID()] = d;
    }
    m_dirtyOverviewPlots.insert(static_cast<std::uint16_t>(d));
    CPrePlotArray& points = m_overviewPlots[d].GetPoints();
    int count = s.GetElementCount();
    for (int dots = 1; t <= end; ++dots)
    {
        points.AddPoint(t, row);
        const double nextDot = t + step;
        t = nextDot;
        if (e->GetEndTime() > t)
            continue;
        // Elements that start within a step of the last dot would land on its pixel: go on from the element
        // at (or containing) the next dot's time. On an hour of spikes this keeps the band at a few thousand
        // dots instead of one per spike.
        if (++i < count && (e = s.GetElement(i)) && e->GetStartTime() < nextDot)
            i = std::max(i, s.FindElementIndex(nextDot, GET_TIME_AFTER));
        if (i < 0 || i >= count || !(e = s.GetElement(i)))
            break;
        t = std::max(e->GetStartTime(), nextDot);
        // Each such dot is a search through millions of marks: storing threads store between pieces of them, and
        // may insert before the next one.
        if (const std::uint32_t id = e->GetID(); dots % kDotsPerHold == 0 && m_pLock && CV7Stream::EndPiece(*m_pLock))
        {
            count = s.GetElementCount();
            if ((i = s.IndexOfElementID(id)) < 0 || !(e = s.GetElement(i)))
                break;
        }
    }
}

void CStripChartPlotter::DrawSpan()
{
    const CV7Substream* focus = m_context.GetFocusNode();
    const bool show = focus && focus->GetElementCount() > 0;
    m_main.SetCursorVisible(kSpanCursor1, show);
    m_main.SetCursorVisible(kSpanCursor2, show);
    m_main.SetCursorPosition(kSpanCursor1, show ? m_context.GetSpanStart() : kHidden, 0.0);
    m_main.SetCursorPosition(kSpanCursor2, show ? m_context.GetSpanEnd() : kHidden, 0.0);
}

void CStripChartPlotter::DrawSelection()
{
    if (m_overview.GetPlotCount() > 0)
        m_overview.ClearPlotData(kSelectionPlot);
    if (m_main.GetPlotCount() > 0)
    {
        m_main.ClearPlotData(kSelectionPlot);
        m_main.SetPlotVisible(kSelectionPlot, false);
    }
    m_selectionRuns.clear();
    const CSelection& selection = m_context.m_selection;
    CV7Substream* s = selection.GetSubstream();
    if (selection.IsEmpty() || !s || s->GetDisplaySettings().m_nPlotType == PLOT_HISTOGRAM)
        return;
    std::vector<double> points = SelectionRunPoints(selection, m_context.GetViewWidth() / 200, IsWaveformNormal(*s));
    if (points.empty())
    {
        if (m_overview.GetPlotCount() > 0)
            m_overview.SetPlotVisible(kSelectionPlot, false);
        return;
    }
    m_main.SetPlotVisible(kSelectionPlot, true);
    PlotPoints(m_main, kSelectionPlot, points);
    if (m_overview.GetPlotCount() > 0)
    {
        m_overview.SetPlotVisible(kSelectionPlot, true);
        PlotPoints(m_overview, kSelectionPlot, std::move(points));
    }
}

std::vector<double> CStripChartPlotter::SelectionRunPoints(const CSelection& selection, double margin, bool byEnd)
{
    const auto endOf = [&](const CStreamElement& e) { return (byEnd ? e.GetEndTime() : e.GetStartTime()) + margin; };
    // A selection of neighbours without a gap (Select All, a range) is one run, found from its ends: walked, a
    // whole recording's selection would cost the window seconds at every refresh.
    const CStreamCursor& first = selection.GetCursorList().front();
    const CStreamCursor& last = selection.GetCursorList().back();
    const CStreamElement* a = first.GetElement();
    const CStreamElement* b = last.GetElement();
    if (a && b && last.GetIndex() - first.GetIndex() + 1 == selection.GetCount())
    {
        m_selectionRuns = {a->GetStartTime() - margin, endOf(*b)};
        const double t0 = m_selectionRuns[0];
        const double t1 = m_selectionRuns[1];
        return {t0, -0.1, t0, 1.0, t1, 1.0, t1, -0.1};
    }
    std::vector<double> points;
    points.reserve(2 * kMaxSelectionPoints);
    bool inRun = false;
    double t1 = 0.0;
    for (auto it = selection.Begin(); it != selection.End(); ++it)
    {
        // A selection can hold a whole recording: storing threads store between its elements, which the
        // cursors find again by ID.
        if (m_pLock)
            CV7Stream::LetStorersIn(*m_pLock);
        const CStreamElement* e = it->GetElement();
        if (!inRun)
        {
            if (!e)
            {
                KVX_INTERNAL_ERROR();
                continue;
            }
            const double t0 = e->GetStartTime() - margin;
            m_selectionRuns.push_back(t0);
            if (m_selectionRuns.size() % 2 != 1)
                KVX_INTERNAL_ERROR();
            points.insert(points.end(), {t0, -0.1, t0, 1.0, t0, 1.0});
            inRun = true;
        }
        if (e)
        {
            t1 = endOf(*e);
            points[points.size() - 2] = t1;
        }
        auto next = std::next(it);
        const bool ends = next == selection.End() || next->GetIndex() != it->GetIndex() + 1 ||
                          points.size() / 2 >= kSelectionPointsLimit;
        if (ends)
        {
            points.insert(points.end(), {t1, -0.1});
            m_selectionRuns.push_back(t1);
            if (m_selectionRuns.size() % 2 != 0)
                KVX_INTERNAL_ERROR();
            inRun = false;
        }
        if (points.size() / 2 >= kSelectionPointsLimit)
            break;
    }
    return points;
}

bool CStripChartPlotter::IsInSelectedRun(double t) const
{
    if (m_selectionRuns.size() < 2 || t < m_selectionRuns.front() || t > m_selectionRuns.back())
        return false;
    const auto later = std::upper_bound(m_selectionRuns.begin(), m_selectionRuns.end(), t);
    return later != m_selectionRuns.end() && (later - m_selectionRuns.begin()) % 2 == 1;
}

void CStripChartPlotter::DrawStreamCursor()
{
    const CStreamCursor& cursor = m_context.m_cursor;
    CV7Substream* s = cursor.GetSubstream();
    const CStreamElement* e = cursor.IsValid() ? cursor.GetElement() : nullptr;
    if (!s || !e)
    {
        if (cursor.IsValid())
            KVX_INTERNAL_ERROR();
        m_main.SetCursorVisible(kStreamCursor, false);
        m_main.SetCursorPosition(kStreamCursor, kHidden, 0.0);
        return;
    }
    m_main.SetCursorVisible(kStreamCursor, true);
    COLORREF color = s->GetDisplaySettings().m_crPlotColor;
    if (IsTextBars(*s))
        color = GetRValue(color) >= 201 && GetGValue(color) >= 201 && GetBValue(color) >= 201 ? 0xFF0000 : 0xFFFFFF;
    m_main.SetCursorColor(kStreamCursor, color);
    const double start = m_context.GetViewStart();
    const double end = m_context.GetViewEnd();
    const double eStart = e->GetStartTime();
    const double eEnd = DisplayEndTime(*e, *s);
    if (eEnd < start || eStart > end)
    {
        m_main.SetCursorVisible(kStreamCursor, false);
        m_main.SetCursorPosition(kStreamCursor, kHidden, 0.0);
        return;
    }
    double x = (start + end) / 2;
    if (eStart >= start && eStart <= end)
        x = eStart;
    else if (eEnd >= start && eEnd <= end)
        x = eEnd;
    m_main.SetCursorX(kStreamCursor, x);
}

void CStripChartPlotter::UpdateOverviewAxis()
{
    m_overview.SetAxisRange(CWAxis::X, m_context.GetOverviewStart(), m_context.GetOverviewEnd());
    m_overview.SetAxisRange(CWAxis::Y, 0.0, m_context.GetDisplayedCount() + 1);
}

void CStripChartPlotter::UpdateTimeAxis()
{
    const double width = m_context.GetViewWidth();
    const double k = width > 0 ? std::trunc(std::log10(width)) : 0.0;
    m_controls.ShowTimeEdits(m_context.GetViewStart(), width, std::pow(10.0, k - 2), std::pow(10.0, k - 1));
    m_main.SetAxisRange(CWAxis::X, m_context.GetViewStart(), m_context.GetViewEnd());
    m_overview.SetCursorPosition(1, m_context.GetViewStart(), 0.0);
    m_overview.SetCursorPosition(2, m_context.GetViewEnd(), 0.0);
}

void CStripChartPlotter::SetYRange(double lo, double hi, double step)
{
    m_main.SetAxisRange(CWAxis::Y, lo, hi);
    m_controls.ShowYEdits(lo, hi, step);
}

bool CStripChartPlotter::GetAutoYRange(double& lo, double& hi, double& step) const
{
    bool any = false;
    for (const CSCPlotDescriptor& plot : m_plots)
    {
        const CPrePlotArray& points = plot.GetPoints();
        if (!plot.GetLines() || points.GetCount() == 0 || std::isnan(points.GetMinValue()) ||
            points.GetEnd() < m_context.GetViewStart() || points.GetStart() > m_context.GetViewEnd())
            continue;
        lo = any ? std::min(lo, points.GetMinValue()) : points.GetMinValue();
        hi = any ? std::max(hi, points.GetMaxValue()) : points.GetMaxValue();
        any = true;
    }
    if (any)
        NiceRange(lo, hi, step);
    return any;
}

void CStripChartPlotter::NiceRange(double& lo, double& hi, double& step)
{
    if (lo == hi)
    {
        hi += 1;
        lo -= 1;
        step = 0.1;
        return;
    }
    step = std::pow(10.0, std::floor(std::log10(hi - lo)) - 1);
    lo = std::floor(lo / step) * step - step;
    hi = std::ceil(hi / step) * step + step;
}
