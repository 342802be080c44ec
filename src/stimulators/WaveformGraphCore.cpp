/*
 * Turns timed sample blocks into a binned sweep on a graph, with a preview built from the
 * profile's modules behind it. A block enters through OnDataBlock, is stored first if storage is
 * on, and then goes to PlotDataChunk, which decides whether the sweep must restart before it fills
 * the bins. A restart runs ResetPlot and then PlotProfile, so plot indices kept in members hold
 * only until the next reset. An m_nDataPlot of -1 makes the next unpaused block open a new data
 * plot at m_dPlotStart. EndPause relies on the time kept by BeginPause.
 */
#include "stimulators/WaveformGraphCore.h"

#include "app_core/KivexApp.h"
#include "devices/MessagePair.h"
#include "platform/Text.h"
#include "platform/cw/ICWGraph.h"
#include "profile/ProfileRunner.h"
#include "run_data/StorageShortcut.h"
#include "run_data/WaveformElement.h"

#include <cmath>
#include <memory>

namespace
{
// Must equal the index AddPlot returns first after RemoveAllPlots; ResetPlot checks this, and the
// pause code addresses the plot by this constant alone.
constexpr int kPausePlot = 1;
constexpr COLORREF kPreviewColor = 0x00FF00;
constexpr int kCurvePoints = 1000;
constexpr int kPointSimpleDot = 21;
constexpr int kPointSolidCircle = 10;

bool IsCurve(ModuleType type)
{
    return type == ModuleType::Sine || type == ModuleType::ThreshTrack || type == ModuleType::Contact;
}
} // namespace

CWaveformGraphCore::CWaveformGraphCore(ICWGraph& graph, std::function<int()> random)
    : m_graph(graph), m_random(std::move(random))
{
}

double CWaveformGraphCore::SetSweep(double seconds, bool limit)
{
    if (limit && seconds < 1.0)
        seconds = 1.0;
    m_dSweep = seconds;
    m_graph.SetAxisMaximum(CWAxis::X, seconds);
    return seconds;
}

double CWaveformGraphCore::SetYMax(double value, bool limit)
{
    // With the limit on, the maximum stays at least 0.1 above the current minimum, so the axis
    // cannot collapse or turn over: with a minimum of 0, 0.05 becomes 0.1.
    const double floor = m_graph.GetAxisMinimum(CWAxis::Y) + 0.1;
    if (limit && value < floor)
        value = floor;
    m_graph.SetAxisMaximum(CWAxis::Y, value);
    return value;
}

double CWaveformGraphCore::SetYMin(double value, bool limit)
{
    // The bound is the maximum of the moment, so order matters when both ends move: going from
    // 0..10 to 20..30, a limited minimum set first would end at 9.9.
    const double ceiling = m_graph.GetAxisMaximum(CWAxis::Y) - 0.1;
    if (limit && value > ceiling)
        value = ceiling;
    m_graph.SetAxisMinimum(CWAxis::Y, value);
    return value;
}

void CWaveformGraphCore::OnDataBlock(const MessageHeader& header, const float* samples, int count,
                                     CStorageShortcut* shortcut, COLORREF color)
{
    bool restart = header.GetInt(24) != 0;
    // Storing comes before drawing because a waiting segment start found there must also restart
    // the sweep.
    if (m_bFileStorage && shortcut && StoreBlock(header, samples, count, shortcut))
        restart = true;
    CPlotChunk chunk;
    chunk.m_dStartTime = header.time;
    chunk.m_dSamplePeriod = 1.0 / header.GetDouble(16);
    chunk.m_nCount = count;
    chunk.m_pSamples = samples;
    PlotDataChunk(chunk, color, restart);
}

// The result is true whenever a start was waiting on entry, whether or not this block could be
// split at it. A start that is still ahead stays at the head of the list for the next block.
bool CWaveformGraphCore::StoreBlock(const MessageHeader& header, const float* samples, int count,
                                    CStorageShortcut* shortcut)
{
    auto element = std::make_unique<CWaveformElement>();
    element->SetTimebase(header.time, 1.0 / header.GetDouble(16), -1.0, 0.0, -1);
    element->AppendSamples(samples, count, true);
    if (header.GetInt(24) != 0)
        shortcut->ClearCurrentElement();
    shortcut->AddElement(std::move(element), 1, 1);
    if (!m_pSegmentStarts || m_pSegmentStarts->IsEmpty())
        return false;
    const double start = m_pSegmentStarts->Front();
    // A start that this block already lies beyond cannot be split at by a later block either.
    if (shortcut->SplitCurrentElementAt(start) || header.time > start)
        m_pSegmentStarts->RemoveHead();
    return true;
}

void CWaveformGraphCore::Restart(double plotStart)
{
    ResetPlot();
    PlotProfile();
    // Must come last: ResetPlot has just set the origin to the running segment's start or to -1.
    m_dPlotStart = plotStart;
}

void CWaveformGraphCore::PlotDataChunk(const CPlotChunk& chunk, COLORREF color, bool restart)
{
    if (chunk.m_nCount <= 0)
        return;
    // Time running backwards means the bins belong to an earlier timeline.
    if (chunk.m_dStartTime < m_dLastPlotted)
        restart = true;
    if (m_bPaused)
    {
        // During a pause only the first sample is drawn, as a dot held at the pause position: with
        // the origin at 100 and a pause at 112 it stays at x = 12. The bins are left alone.
        m_graph.SetPlotPointColor(kPausePlot, color);
        m_graph.PlotY(kPausePlot, std::make_shared<const std::vector<float>>(1, chunk.m_pSamples[0]),
                      m_dPauseStart - m_dPlotStart, 1.0);
        ShowValue(chunk.m_pSamples[0]);
        return;
    }
    const bool running = m_pPane && m_pPane->IsRunning();
    // When idle, a block past the end of the sweep begins a new one: with an origin of 100 and a
    // sweep of 30, a block at 130 still belongs to it and one at 131 does not. While running, the
    // sweep's length is not tested; a changed segment start triggers the restart instead.
    if (restart || chunk.m_dSamplePeriod != m_sweep.GetSamplePeriod() ||
        (!running && (m_dPlotStart <= 0.0 || chunk.m_dStartTime > m_dPlotStart + m_dSweep)))
        Restart(chunk.m_dStartTime);
    else if (running && m_pPane->GetSegmentStartTime() != m_dProfileStart)
        Restart(m_pPane->GetSegmentStartTime());
    if (m_nDataPlot < 0)
    {
        // Set up only here, after any restart, because PlotProfile may have changed the sweep
        // length through onSweepSet.
        m_sweep.Setup(m_dPlotStart, m_dPlotStart + m_dSweep, chunk.m_dSamplePeriod);
        m_nDataPlot = m_graph.AddPlot();
        m_graph.SetPlotLineColor(m_nDataPlot, color);
        m_graph.SetPlotPointColor(m_nDataPlot, color);
        m_graph.SetPlotPointStyle(m_nDataPlot, kPointSimpleDot);
        m_dLastPlotted = -1.0;
    }
    m_sweep.Add(chunk);
    const int first = m_sweep.GetFirst();
    const int last = m_sweep.GetLast();
    // Redraws are spaced more than 0.1 s of data time apart. A block at 10.05 after a draw at
    // 10.00 only fills bins, and the draw at 10.15 shows both.
    if (last - first > 0 && chunk.m_dStartTime > m_dLastPlotted + 0.1)
    {
        auto bins = std::make_shared<const std::vector<float>>(m_sweep.GetBins() + first, m_sweep.GetBins() + last);
        m_graph.PlotY(m_nDataPlot, bins, first * m_sweep.GetBinWidth(), m_sweep.GetBinWidth());
        m_dLastPlotted = chunk.m_dStartTime;
        m_graph.SetPlotLineColor(m_nDataPlot, color);
        m_graph.SetPlotPointColor(m_nDataPlot, color);
    }
    ShowValue(chunk.m_pSamples[0]);
}

void CWaveformGraphCore::ShowValue(float value)
{
    // Compares with the last value shown, not the last received, so slow drift still gets through:
    // after 5.00, 5.05 is dropped but 5.12 appears as 5.1.
    if (std::fabs(value - m_dLastShown) < 0.1)
        return;
    m_dLastShown = value;
    if (onValueText)
        onValueText(platform::FormatC("%.1f", value));
}

void CWaveformGraphCore::ResetPlot()
{
    m_graph.RemoveAllPlots();
    m_modulePlots.clear();
    m_moduleStarts.clear();
    m_nDataPlot = -1;
    m_nHighlighted = -1;
    m_dProfileStart = -1.0;
    if (onValueText)
        onValueText("");
    // Far from ordinary readings, so that the next value is written again after the text was
    // cleared.
    m_dLastShown = -1000.0;
    if (m_graph.AddPlot() != kPausePlot)
        KVX_INTERNAL_ERROR();
    m_graph.SetPlotPointStyle(kPausePlot, kPointSolidCircle);
    m_graph.SetPlotVisible(kPausePlot, false);
    if (m_pPane && m_pPane->IsRunning())
        m_dProfileStart = m_dPlotStart = m_pPane->GetSegmentStartTime();
    else
        m_dPlotStart = -1.0;
}

int CWaveformGraphCore::AddLine(double x0, double y0, double x1, double y1)
{
    const int plot = m_graph.AddPlot();
    m_graph.SetPlotLineColor(plot, kPreviewColor);
    m_graph.SetPlotPointColor(plot, kPreviewColor);
    m_graph.SetPlotPointStyle(plot, kPointSolidCircle);
    m_graph.PlotXvsY(plot, std::make_shared<const std::vector<double>>(std::vector<double>{x0, y0, x1, y1}));
    return plot;
}

int CWaveformGraphCore::AddCurve(int module, double start, double duration, double startValue)
{
    const CModuleBase* m = m_pPane->GetEditor().GetProfile().GetAt(module);
    const int plot = m_graph.AddPlot();
    m_graph.SetPlotLineColor(plot, kPreviewColor);
    m_graph.SetPlotPointColor(plot, kPreviewColor);
    m_graph.SetPlotPointStyle(plot, 0);
    // The points include both ends, hence one step fewer than points: 9.99 s gives steps of 0.01 s
    // and a jitter of at most 0.005 s either way.
    const double step = duration / (kCurvePoints - 1);
    std::vector<double> pairs;
    pairs.reserve(2 * kCurvePoints);
    for (int k = 0; k < kCurvePoints; ++k)
    {
        const double x = start + k * step;
        // Inner points are sampled a little off their place, so that pulse trains finer than the points show.
        double at = x;
        // The ends stay exact, so the module is not asked for a value before its start or after
        // its end.
        if (k > 0 && k < kCurvePoints - 1)
            at += (m_random() / 32767.0 - 0.5) * step;
        pairs.push_back(x);
        pairs.push_back(m->GetValueAt(at - start, startValue));
    }
    m_graph.PlotXvsY(plot, std::make_shared<const std::vector<double>>(std::move(pairs)));
    return plot;
}

void CWaveformGraphCore::PlotProfile()
{
    if (!m_pPane || m_pPane->GetEditor().GetProfile().GetSize() == 0)
        return;
    const CV6Profile& profile = m_pPane->GetEditor().GetProfile();
    if (onSweepSet)
        onSweepSet(m_pPane->GetCurrentSegmentDuration());
    int i = m_pPane->GetCurrentSegmentStart();
    if (i < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    double t = 0.0;
    bool previous = false;
    double previousEnd = 0.0;
    double previousT = 0.0;
    for (; i < profile.GetSize(); ++i)
    {
        const CModuleBase* module = profile.GetAt(i);
        const double start = t;
        t += module->GetDuration();
        double startValue = 0.0;
        double endValue = 0.0;
        const bool values = profile.GetModuleStimulusValues(i, startValue, endValue);
        // Joins two neighbours whose values differ by a vertical line, as previousT equals start:
        // an end at 5 and a start at 8 at t = 10 give (10, 5) to (10, 8). It is not entered in
        // m_modulePlots, so highlighting leaves it out.
        if (previous && values && previousEnd != startValue)
            AddLine(previousT, previousEnd, start, startValue);
        if (values)
        {
            // A curve type without duration has nothing to sample and becomes a line from its
            // start value to its end value.
            const int plot = IsCurve(module->GetModuleType()) && module->GetDuration() > 0.0
                                 ? AddCurve(i, start, module->GetDuration(), startValue)
                                 : AddLine(start, startValue, t, endValue);
            m_moduleStarts.push_back({start, i});
            m_modulePlots[i] = plot;
        }
        previous = values;
        previousEnd = endValue;
        previousT = t;
        // A DTI module closes the segment; it is drawn itself, but later modules are not.
        if (module->GetModuleType() == ModuleType::DTI)
            break;
    }
    HighlightCurrentModule();
}

void CWaveformGraphCore::HighlightCurrentModule()
{
    // ResetPlot sets the index to -1, so no width is set on a plot that has been removed.
    if (m_nHighlighted > 0)
        m_graph.SetPlotLineWidth(m_nHighlighted, 1);
    m_nHighlighted = -1;
    if (!m_pPane || m_pPane->IsRunning())
        return;
    const auto it = m_modulePlots.find(m_pPane->GetEditor().GetCurrentModule());
    if (it == m_modulePlots.end())
        return;
    m_graph.SetPlotLineWidth(it->second, 3);
    m_nHighlighted = it->second;
}

void CWaveformGraphCore::BeginPause(double time)
{
    m_graph.SetPlotVisible(kPausePlot, true);
    m_dPauseStart = time;
    m_bPaused = true;
    // Forgets the data plot without removing it: the curve so far stays visible, and the first
    // block after the pause opens another plot.
    m_nDataPlot = -1;
}

void CWaveformGraphCore::EndPause(double time)
{
    m_graph.SetPlotVisible(kPausePlot, false);
    m_bPaused = false;
    // Moves the origin by the length of the pause, so data goes on where it stopped: origin 100
    // and a pause from 112 to 117 give 105, and a block at 117 lands at x = 12.
    m_dPlotStart += time - m_dPauseStart;
    m_dPauseStart = -1.0;
}

void CWaveformGraphCore::ApplyFileStorage(bool on, const std::vector<CStorageShortcut*>& shortcuts)
{
    m_bFileStorage = on;
    m_graph.SetPlotAreaColor(on ? 0 : RGB(100, 100, 100));
    if (on)
    {
        for (CStorageShortcut* shortcut : shortcuts)
            shortcut->ClearCurrentElement();
        if (onThreshTrackReset)
            onThreshTrackReset(true);
    }
    // Done for both directions, so starts queued under the old setting cannot split a later
    // recording.
    ClearPendingStarts();
}

void CWaveformGraphCore::ClearPendingStarts()
{
    if (m_pSegmentStarts)
        m_pSegmentStarts->RemoveAll();
}

std::optional<std::pair<int, int>> CWaveformGraphCore::SelectModuleAt(bool doubleClick) const
{
    // The starts ascend, so the match is the last module starting at or before the click: with
    // starts 0, 10 and 25, a click at 12 picks the second. A click before the first start gives
    // the first module, and one past the last start gives the last. Modules without stimulus
    // values are not in the list.
    for (std::size_t k = 0; k < m_moduleStarts.size(); ++k)
        if (k + 1 == m_moduleStarts.size() || m_moduleStarts[k + 1].m_dStartTime > m_dClickX)
            return std::make_pair(m_moduleStarts[k].m_nModule, doubleClick ? 1 : 0);
    return std::nullopt;
}
