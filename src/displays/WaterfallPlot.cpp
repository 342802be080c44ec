#include "displays/WaterfallPlot.h"

#include "app_core/KivexApp.h"
#include "platform/cw/CWTypes.h"
#include "platform/cw/ICWGraph.h"
#include "run_data/CheckedTime.h"
#include "run_data/DocChange.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr int kEmptyCircle = 9;
constexpr int kMarkBarPoints = 15;
// Samples of one trace reduced in one hold of the store's lock: a day's continuous recording is a single trace.
constexpr int kTracePiece = 1 << 20;

CWPairs Pairs(std::vector<double> points) { return std::make_shared<const std::vector<double>>(std::move(points)); }
} // namespace

CWFPlotDescriptor::CWFPlotDescriptor(CV7Substream* substream) : m_cursor(substream, -1), m_nKind(Marks)
{
    if (!substream)
        KVX_INTERNAL_ERROR();
}

CSubwaveformDescriptor::CSubwaveformDescriptor(int index, double start, double end)
    : m_nIndex(index), m_dStart(start), m_dEnd(end < start ? start : end)
{
    if (start < 0.0)
        KVX_INTERNAL_ERROR();
}

int DecimationFactor(int n, int width)
{
    return std::max(1, static_cast<int>(static_cast<double>(n) / std::max(width, 1) + 0.5));
}

void AppendDecimated(const float* samples, int i0, int i1, int f, float y0, std::vector<float>& out)
{
    for (int pos = i0; pos < i1;)
    {
        if (f == 1 || pos + 1 == i1)
        {
            out.push_back(samples[pos] + y0);
            ++pos;
            continue;
        }
        const int end = std::min(pos + f, i1);
        float lo = samples[pos], hi = samples[pos];
        for (int k = pos + 1; k < end; ++k)
        {
            if (samples[k] > hi)
                hi = samples[k];
            else if (samples[k] < lo)
                lo = samples[k];
        }
        out.push_back(lo + y0);
        out.push_back(hi + y0);
        pos = end;
    }
}

int DecimateSamples(const float* samples, int i0, int i1, int width, float y0, std::vector<float>& out)
{
    out.clear();
    const int n = i1 - i0;
    if (n <= 0)
        return 1;
    const int f = DecimationFactor(n, width);
    out.reserve(f == 1 ? n : 2 * (n / f + 1));
    AppendDecimated(samples, i0, i1, f, y0, out);
    if (static_cast<int>(out.size()) > n + 1)
        KVX_INTERNAL_ERROR();
    return f;
}

void TimeScrollBarPosition(double xMin, double xMax, double d, int& position, int& page)
{
    const double w = xMax - xMin;
    const double lo = -0.5 * w;
    const double hi = d + 0.5 * w;
    // No current element (d = -1) and a width up to 1 ms leave no span: the bar then rests at 0.
    if (hi - lo <= 0.0)
    {
        position = 0;
        page = 1000;
        return;
    }
    // A view far outside the traces puts the bar at its end.
    const double at = std::trunc((xMin - lo) * 1000.0 / (hi - lo));
    position = RoundToInt(at, 0, 1000).value_or(at > 0.0 ? 1000 : 0);
    page = RoundToInt(std::trunc(1000.0 * w / (hi - lo)), 0, std::numeric_limits<int>::max()).value_or(1000);
}

bool CWaterfallPlot::IsReference(const CV7Substream* substream) const
{
    return substream && std::find(m_references.begin(), m_references.end(), substream) != m_references.end();
}

double CWaterfallPlot::GetTraceSpacing() { return 2.0 * m_context.GetSpacingValue(); }

double CWaterfallPlot::GetTraceOrigin(int trace)
{
    CV7Substream* focus = m_context.GetFocus();
    const CStreamElement* element = focus ? focus->GetElement(trace) : nullptr;
    return element ? element->GetStartTime() : 0.0;
}

double CWaterfallPlot::GetTraceBaseline(int trace) { return IsOverlapped() ? 0.0 : -(trace + 0.5) * GetTraceSpacing(); }

int CWaterfallPlot::YToTrace(double y)
{
    if (IsOverlapped())
        return 0;
    const double s = GetTraceSpacing();
    // A point beyond every trace index is on no trace.
    return s > 0.0 ? RoundToInt(std::trunc(-y / s), std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                         .value_or(-1)
                   : 0;
}

double CWaterfallPlot::GetMaxTraceDuration()
{
    CV7Substream* focus = m_context.GetFocus();
    if (!focus)
        return -1.0;
    double longest = -1.0;
    const int last = std::min(m_context.GetLastCurrentElement(), focus->GetElementCount() - 1);
    for (int i = std::max(m_context.GetCurrentElement(), 0); i <= last; ++i)
        if (const CStreamElement* element = focus->GetElement(i))
            longest = std::max(longest, element->GetDuration() * 1000.0);
    return longest;
}

// ---- the plot list

int CWaterfallPlot::NextPlotNumber()
{
    if (static_cast<int>(m_plots.size()) >= m_main.GetPlotCount())
        m_main.AddPlot();
    return static_cast<int>(m_plots.size()) + 1;
}

void CWaterfallPlot::AddTraceDescriptor(int trace, const CStreamCursor& cursor, int kind)
{
    CWFPlotDescriptor descriptor(trace, cursor);
    descriptor.m_nKind = kind;
    PushDescriptor(descriptor);
}

// The lists grow with the lock let go: moving a Show All's hundred thousand descriptors, their index and the
// graph's plots to new storage reads no run data, and under the lock it would hold storing threads up for tens of
// milliseconds.
bool CWaterfallPlot::EndPiece() { return m_pSliceLock && CV7Stream::EndPiece(*m_pSliceLock); }

bool CWaterfallPlot::MakeRoomForPlots()
{
    if (m_plots.size() < m_plots.capacity())
        return false;
    const bool held = m_pSliceLock && m_pSliceLock->owns_lock();
    WithoutStoreLock(m_pSliceLock, [this] {
        const std::size_t room = std::max<std::size_t>(2 * m_plots.capacity(), kMaxDescriptors);
        m_plots.reserve(room);
        m_elementIndex.reserve(room);
        m_main.ReservePlots(static_cast<int>(room));
    });
    return held;
}

void CWaterfallPlot::PushDescriptor(const CWFPlotDescriptor& descriptor)
{
    m_plots.push_back(descriptor);
    IndexDescriptor(static_cast<int>(m_plots.size()) - 1);
}

void CWaterfallPlot::IndexDescriptor(int index)
{
    std::vector<int>& list = m_elementIndex[m_plots[index].m_cursor.GetElementID()];
    const int key = index + m_nIndexBase;
    list.insert(std::upper_bound(list.begin(), list.end(), key), key);
}

void CWaterfallPlot::UnindexDescriptor(int index)
{
    const auto it = m_elementIndex.find(m_plots[index].m_cursor.GetElementID());
    if (it == m_elementIndex.end())
        return;
    std::vector<int>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), index + m_nIndexBase), list.end());
    if (list.empty())
        m_elementIndex.erase(it);
}

template <typename Match>
int CWaterfallPlot::FindIndexed(int elementID, Match&& match) const
{
    const auto it = m_elementIndex.find(elementID);
    if (it == m_elementIndex.end())
        return -1;
    for (int key : it->second)
        if (match(key - m_nIndexBase))
            return key - m_nIndexBase;
    return -1;
}

void CWaterfallPlot::SetDescriptorCursor(int index, const CStreamCursor& cursor)
{
    ForgetPlotted(m_plots[index].m_nTrace);
    UnindexDescriptor(index);
    m_plots[index].m_cursor = cursor;
    IndexDescriptor(index);
}

int CWaterfallPlot::FindTraceDescriptor(const CStreamCursor& cursor, int trace) const
{
    return FindIndexed(cursor.GetElementID(), [&](int i) {
        // The same element may be shown from another substream; the same address may be another substream, one
        // made where a deleted one was: the cursor tells.
        const CWFPlotDescriptor& d = m_plots[i];
        return d.m_nKind == CWFPlotDescriptor::Trace && d.m_cursor == cursor && (trace < 0 || d.m_nTrace == trace);
    });
}

int CWaterfallPlot::FindSubstreamDescriptor(int nodeID) const
{
    return FindIndexed(-1, [&](int i) {
        const CWFPlotDescriptor& d = m_plots[i];
        return d.m_nKind == CWFPlotDescriptor::Marks && d.m_cursor.GetSubstream() &&
               d.m_cursor.GetSubstream()->GetNodeID() == nodeID;
    });
}

void CWaterfallPlot::RemoveDescriptor(int index)
{
    if (index < 0 || index >= static_cast<int>(m_plots.size()))
        return;
    ForgetPlotted(m_plots[index].m_nTrace);
    UnindexDescriptor(index);
    m_plots.erase(m_plots.begin() + index);
    for (auto& entry : m_elementIndex)
        for (int& key : entry.second)
            key -= key > index + m_nIndexBase ? 1 : 0;
    m_main.RemovePlot(index + 1);
}

void CWaterfallPlot::RemoveDescriptors(const std::vector<int>& ascending, bool oldest)
{
    if (ascending.empty())
        return;
    // A window of traces that follows a recording drops its oldest ones, at the front of the graph's plots: one
    // pass, since one removal at a time would move every later plot each time, with the store's lock held. The
    // graph keeps its picture of the rest then, and draws only the traces that came.
    std::vector<int> plots;
    plots.reserve(ascending.size());
    for (int i : ascending)
        plots.push_back(i + 1);
    if (oldest)
        m_main.DropOldestPlots(plots);
    else
        m_main.RemovePlots(plots);
    for (int i : ascending)
    {
        ForgetPlotted(m_plots[i].m_nTrace);
        UnindexDescriptor(i);
    }
    // In place, so that the list keeps its room: a window that follows a recording takes some out and puts as many
    // in at every step.
    std::size_t kept = static_cast<std::size_t>(ascending.front());
    auto next = ascending.begin();
    for (std::size_t i = kept; i < m_plots.size(); ++i)
        if (next != ascending.end() && *next == static_cast<int>(i))
            ++next;
        else
            m_plots[kept++] = std::move(m_plots[i]);
    m_plots.erase(m_plots.begin() + static_cast<std::ptrdiff_t>(kept), m_plots.end());
    // The oldest ones at the front (a window that follows a recording) move the rest down by the index's base
    // alone; others in one pass over the index, each kept descriptor moving down by the number taken out before it.
    if (ascending.back() + 1 == static_cast<int>(ascending.size()))
    {
        m_nIndexBase += static_cast<int>(ascending.size());
        return;
    }
    for (auto& entry : m_elementIndex)
        for (int& key : entry.second)
        {
            const int i = key - m_nIndexBase;
            key -= static_cast<int>(std::lower_bound(ascending.begin(), ascending.end(), i) - ascending.begin());
        }
}

void CWaterfallPlot::ForgetPlotted(int trace)
{
    if (trace < m_plotted.from || trace > m_plotted.to)
        return;
    if (trace - m_plotted.from < m_plotted.to - trace)
        m_plotted.from = trace + 1;
    else
        m_plotted.to = trace - 1;
}

void CWaterfallPlot::RemoveElementPlots(const std::unordered_set<int>& elementIDs)
{
    std::vector<int> gone;
    for (int i = 0; i < static_cast<int>(m_plots.size()); ++i)
        if (elementIDs.count(m_plots[i].m_cursor.GetElementID()))
            gone.push_back(i);
    RemoveDescriptors(gone);
}

void CWaterfallPlot::RemoveAllDescriptors()
{
    m_plotted = {};
    m_plots.clear();
    m_elementIndex.clear();
    m_nIndexBase = 0;
    m_main.ClearData();
}

// ---- drawing

int CWaterfallPlot::ReduceTrace(const CStreamCursor& cursor, int i0, int i1, float y0, std::vector<float>& out)
{
    const int n = i1 - i0;
    const int f = DecimationFactor(n, m_main.GetWidthPixels());
    out.reserve(f == 1 ? n : 2 * (n / f + 1));
    // Whole buckets per piece: the pieces reduce as the whole trace would.
    const int piece = std::max(1, kTracePiece / f) * f;
    for (int from = i0; from < i1; from += piece)
    {
        const CWaveformElement* w = AsWaveform(cursor.GetElement());
        if (!w)
            return 0;
        AppendDecimated(w->GetSamples(), from, std::min(i1, from + piece), f, y0, out);
        // Storing threads store between the pieces; a recording may grow the waveform meanwhile (its samples then
        // move), never change the samples reduced.
        if (i1 - from > piece)
            EndPiece();
    }
    return f;
}

int CWaterfallPlot::PlotTrace(int trace, const CStreamCursor& cursor, int kind, double x0, double x1)
{
    CV7Substream* s = cursor.GetSubstream();
    const CStreamElement* element = cursor.GetElement();
    if (!s || !element)
        return 0;
    const CV7DisplaySettings& settings = s->GetDisplaySettings();
    const double t0 = trace < 0 ? element->GetStartTime() : GetTraceOrigin(trace);
    const float y0 = trace < 0 ? 0.0f : static_cast<float>(GetTraceBaseline(trace));
    if (s->GetKind() == kWaveformKind)
    {
        const auto& e = static_cast<const CWaveformElement&>(*element);
        if (e.GetCount() < 1)
            return 0;
        const int i0 = std::max(e.SampleIndexAtTime(t0 + x0, false) - 1, 0);
        const int i1 = std::min(e.SampleIndexAtTime(t0 + x1, false) + 2, e.GetCount());
        if (e.IsFixedPeriod())
        {
            auto values = std::make_shared<std::vector<float>>();
            const int f = ReduceTrace(cursor, i0, i1, y0, *values);
            const CWaveformElement* w = AsWaveform(cursor.GetElement());
            if (f == 0 || !w)
                return 0;
            const double period = w->GetFixedPeriod();
            const double dx = f == 1 ? period : period * f / 2.0;
            const int plot = NextPlotNumber();
            m_main.SetPlotLineColor(plot, settings.m_crPlotColor);
            m_main.SetPlotPointColor(plot, settings.m_crPlotColor);
            m_main.SetPlotPointStyle(plot, settings.m_nPointStyle);
            m_main.SetPlotLineStyle(plot, 1);
            m_main.SetPlotLineWidth(plot, kind == CWFPlotDescriptor::Reference ? 3 : 1);
            m_main.PlotY(plot, values, (w->SampleTime(i0) - t0) * 1000.0, dx * 1000.0);
        }
        else
        {
            std::vector<double> points;
            for (int j = i0; j < i1; ++j)
                points.insert(points.end(), {(e.SampleTime(j) - t0) * 1000.0, e.SampleValue(j) + y0});
            if (points.empty())
                return 0;
            const int plot = NextPlotNumber();
            m_main.SetPlotPointColor(plot, settings.m_crPlotColor);
            m_main.SetPlotPointStyle(plot, CWPointStyle::SimpleDot);
            m_main.PlotXvsY(plot, Pairs(std::move(points)));
        }
    }
    else
    {
        const double x = (element->GetStartTime() - t0) * 1000.0;
        std::vector<double> points;
        const bool track = s->IsLatencyTrack();
        if (track)
            points = {x, y0};
        else
        {
            const double spacing = GetTraceSpacing();
            for (int k = 0; k < kMarkBarPoints; ++k)
                points.insert(points.end(), {x, k * spacing / (kMarkBarPoints - 1) + (y0 - spacing / 2.0)});
        }
        const int plot = NextPlotNumber();
        m_main.SetPlotLineColor(plot, settings.m_crPlotColor);
        m_main.SetPlotPointColor(plot, settings.m_crPlotColor);
        m_main.SetPlotPointStyle(plot, track ? kEmptyCircle : CWPointStyle::SimpleDot);
        m_main.SetPlotLineWidth(plot, 1);
        m_main.PlotXvsY(plot, Pairs(std::move(points)));
    }
    AddTraceDescriptor(trace, cursor, kind);
    return 1;
}

void CWaterfallPlot::FinishLatencyTrack(CV7Substream& track, std::vector<double>& points)
{
    int index = FindSubstreamDescriptor(track.GetNodeID());
    if (index < 0)
    {
        NextPlotNumber();
        PushDescriptor(CWFPlotDescriptor(&track));
        index = static_cast<int>(m_plots.size()) - 1;
    }
    // A track of one mark is drawn too: one made where the search found no run of responses ("Create one anyway?")
    // has just that mark, and left out it could be neither seen nor extended to the neighbouring traces.
    if (points.empty())
    {
        RemoveDescriptor(index);
        return;
    }
    const int plot = index + 1;
    const COLORREF color = track.GetDisplaySettings().m_crPlotColor;
    m_main.SetPlotLineColor(plot, color);
    m_main.SetPlotPointColor(plot, color);
    m_main.SetPlotPointStyle(plot, IsTracks() ? CWPointStyle::SimpleDot : kEmptyCircle);
    m_main.SetPlotLineWidth(plot, 1);
    m_main.PlotXvsY(plot, Pairs(std::move(points)));
    points.clear();
    m_plots[index].m_bReplot = 0;
}

void CWaterfallPlot::PlotTextMarks(CV7Substream& marks, int first, int last, int k, int n)
{
    if (marks.GetKind() != kTextKind || marks.IsLatencyTrack())
        KVX_INTERNAL_ERROR();
    CV7Substream* focus = m_context.GetFocus();
    if (!focus)
        return;
    const double h = GetTraceSpacing() / 2.0;
    const double yoff = k * (h / (n + 1)) - h / 2.0;
    std::vector<double> points;
    for (int i = std::max(first, 0); i <= last && i < focus->GetElementCount(); ++i)
    {
        const double tprev = i == 0 ? 0.0 : focus->GetElement(i - 1)->GetStartTime();
        const double tcur = focus->GetElement(i)->GetStartTime();
        const double y = GetTraceBaseline(i) + yoff;
        int m = marks.FindElementIndex(tprev, FindMode::After);
        for (int visited = 1; m >= 0 && m < marks.GetElementCount(); ++m, ++visited)
        {
            const CStreamElement* mark = marks.GetElement(m);
            const double start = mark->GetStartTime();
            if (start > tcur - 0.0001)
                break;
            if (start >= tprev + 0.0001)
                points.insert(points.end(), {tcur - start, y});
            // Storing threads store between pieces of the marks, and may insert before the next one.
            if (visited % kMarksPerHold == 0 && EndPiece() && (m = marks.IndexOfElementID(mark->GetID())) < 0)
                break;
        }
    }
    if (points.empty())
        return;
    const int plot = m_side.AddPlot();
    m_sideMarks.push_back(&marks);
    m_side.SetPlotPointColor(plot, marks.GetDisplaySettings().m_crPlotColor);
    m_side.SetPlotPointStyle(plot, CWPointStyle::SolidCircle);
    // Marks of different traces have nothing to do with each other: dots, not a line through them.
    m_side.SetPlotLineStyle(plot, CWLineStyle::None);
    m_side.SetPlotVisible(plot, true);
    m_side.PlotXvsY(plot, Pairs(std::move(points)));
}

// ---- changes of the run data

void CWaterfallPlot::MarkChanged(CV7Substream* s, const CDocChange& change)
{
    if (s == m_context.GetFocus())
    {
        // A focus element that had no plot may have one now.
        m_plotted = {};
        const int index = FindTraceDescriptor(CStreamCursor(s, change.GetElementID()), -1);
        if (index >= 0)
            SetDescriptorCursor(index, CStreamCursor(s, -1));
        m_flags.purgeDescriptors = m_flags.replotFocus = true;
        return;
    }
    // The plot of all of a stream's marks (a latency track's, or the Tracks types' dots of another stream) is
    // drawn anew; any plot of the element is too, from the track, or else it goes.
    if (const int marks = FindSubstreamDescriptor(s->GetNodeID()); marks >= 0)
    {
        m_plots[marks].m_bReplot = 1;
        m_flags.replotOthers = true;
    }
    if (change.GetElementID() < 0)
        return;
    // Gathered first: pointing a plot at no element moves it in the index.
    std::vector<int> showing;
    FindIndexed(change.GetElementID(), [&showing](int i) {
        showing.push_back(i);
        return false;
    });
    for (int i : showing)
    {
        CWFPlotDescriptor& d = m_plots[i];
        if (s->IsLatencyTrack() && d.m_cursor.GetSubstream() == s)
        {
            d.m_bReplot = 1;
            ForgetPlotted(d.m_nTrace);
            m_flags.replotOthers = true;
        }
        else
        {
            SetDescriptorCursor(i, CStreamCursor(d.m_cursor.GetSubstream(), -1));
            m_flags.purgeDescriptors = m_flags.replotOthers = true;
        }
    }
}

namespace
{
// The focus or shown substream that is the node; null for any other node, which may have been deleted.
CV7Substream* FindDisplayed(IWaterfallContext& context, const CV7TreeNode* node)
{
    if (CV7Substream* focus = context.GetFocus(); focus && focus == node)
        return focus;
    for (CV7Substream* s : context.GetDisplayed())
        if (s == node)
            return s;
    return nullptr;
}
} // namespace

int CWaterfallPlot::OnDocChange(const CDocChange& change, const std::vector<CV7Substream*>& holding)
{
    // Changes are queued: the node of any of them may have been deleted since. Only a node the browser still
    // displays (held by a handle there) is known to be alive and may be cast; a deleted one is only compared.
    CV7Substream* node = FindDisplayed(m_context, change.GetNode1());
    switch (static_cast<DocChangeType>(change.GetType()))
    {
    case DocChangeType::ElementModified:
        if (holding.empty())
            return 0;
        m_flags.checkAutoscale = true;
        for (CV7Substream* s : holding)
            MarkChanged(s, change);
        return 1;
    case DocChangeType::DeleteNode:
        // A plot whose substream is gone reads it as absent through its cursor's handle.
        for (const CWFPlotDescriptor& d : m_plots)
            if (d.m_cursor.IsSet() && !d.m_cursor.GetSubstream())
            {
                m_flags.rebuild = true;
                return 1;
            }
        return 0;
    case DocChangeType::ElementInserted:
    case DocChangeType::ElementAppended:
    case DocChangeType::ElementRemoved:
        if (!node || !m_context.IsDisplayed(node))
            return 0;
        m_flags.checkAutoscale = true;
        if (node == m_context.GetFocus())
        {
            m_context.SetCurrentFromSpanIfNone();
            if (change.Is(DocChangeType::ElementInserted))
                m_flags.rebuild = true;
            m_flags.replotFocus = m_flags.traceBarChanged = true;
            // Traces came or went: a track's marks move to other rows, lose their trace or find it again. The
            // plots of whole streams are among those of no element: a recording's every few spikes look at them,
            // not at every trace's plot.
            FindIndexed(-1, [this](int i) {
                CWFPlotDescriptor& d = m_plots[i];
                if (CV7Substream* s = d.m_cursor.GetSubstream();
                    d.m_nKind == CWFPlotDescriptor::Marks && s && s->IsLatencyTrack())
                    d.m_bReplot = 1;
                return false;
            });
        }
        else if (const int index = FindSubstreamDescriptor(node->GetNodeID()); index >= 0)
            m_plots[index].m_bReplot = 1; // a latency track's plot, or the Tracks types' dots of another stream
        m_flags.replotOthers = true;
        if (change.Is(DocChangeType::ElementRemoved))
            m_flags.purgeDescriptors = true;
        return 1;
    case DocChangeType::DisplayPropertiesChanged:
    case DocChangeType::NodeMoved:
        if (!node || !m_context.IsDisplayed(node))
            return 0;
        m_flags.restyle = true;
        return 1;
    default: return 0;
    }
}
