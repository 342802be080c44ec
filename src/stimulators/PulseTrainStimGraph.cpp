// The response graph of the pulse-train stimulator window: axes, the five cursors (zero, latency window, zero
// window), the history plots and the measurement lines.
#include "stimulators/PulseTrainStimDlg.h"

#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "stimulators/GenericStimConfig.h"

#include <QCheckBox>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr COLORREF kGraphWhite = 0xFFFFFF;
constexpr int kZeroCursor = 1, kLatencyLeft = 2, kLatencyRight = 3, kZeroLeft = 4, kZeroRight = 5;

// Adds one curve with its time axis in ms: start time and period are in seconds, hence the factor
// 1000. The samples are copied into a shared vector, so the plot does not depend on the waveform's
// own buffer afterwards.
void PlotWaveform(ICWGraph& graph, const CWaveformElement& w, COLORREF colour, int width)
{
    const int plot = graph.AddPlot();
    graph.SetPlotLineColor(plot, colour);
    graph.SetPlotPointColor(plot, colour);
    graph.SetPlotLineWidth(plot, width);
    const float* samples = w.GetSamples();
    auto values = std::make_shared<const std::vector<float>>(samples, samples + w.GetCount());
    graph.PlotY(plot, std::move(values), w.GetStartTime() * 1000.0, w.GetFixedPeriod() * 1000.0);
}
} // namespace

int CPulseTrainStimDlg::GetSweepStartMs() const
{
    // Adding 0.5 and taking the floor rounds to the nearest ms for a negative start too: -9.7
    // gives -10, where a bare cast would give -9.
    return static_cast<int>(std::floor(m_pGraph->GetAxisMinimum(CWAxis::X) + 0.5));
}

int CPulseTrainStimDlg::GetSweepEndMs() const
{
    return static_cast<int>(std::floor(m_pGraph->GetAxisMaximum(CWAxis::X) + 0.5));
}

int CPulseTrainStimDlg::ShownDefinition() const
{
    // The edit counts from 1 and the definitions from 0. The clamp keeps the result a valid index
    // whatever the edit holds, so callers use it unchecked.
    return std::clamp(static_cast<int>(m_pShownDef->GetValue()) - 1, 0, CStimDef::kCount - 1);
}

void CPulseTrainStimDlg::OnYMaxChanged(double value)
{
    // The upper limit stays at least 0.1 above the lower one: with a minimum of -5, entering -6
    // gives -4.9. The corrected value is written back with the edit's signals blocked, so this
    // handler is not entered again.
    const double floor = m_pGraph->GetAxisMinimum(CWAxis::Y) + 0.1;
    if (m_bInitialized && value < floor)
    {
        value = floor;
        const QSignalBlocker block(m_pYMax);
        m_pYMax->SetValue(value);
    }
    m_pGraph->SetAxisMaximum(CWAxis::Y, value);
}

void CPulseTrainStimDlg::OnYMinChanged(double value)
{
    const double ceiling = m_pGraph->GetAxisMaximum(CWAxis::Y) - 0.1;
    if (m_bInitialized && value > ceiling)
    {
        value = ceiling;
        const QSignalBlocker block(m_pYMin);
        m_pYMin->SetValue(value);
    }
    m_pGraph->SetAxisMinimum(CWAxis::Y, value);
}

void CPulseTrainStimDlg::OnSweepChanged(double value, double previous)
{
    // A sweep under 1 ms is refused: the edit returns to its previous value and the axis keeps its
    // range.
    if (m_bInitialized && value < 1.0)
    {
        const QSignalBlocker block(m_pSweep);
        m_pSweep->SetValue(previous);
        return;
    }
    // The axis must change first, because the validation reads the sweep's limits back from it;
    // the cursors are then drawn from the corrected definitions.
    m_pGraph->SetAxisMaximum(CWAxis::X, value);
    ValidateCursorPositions();
    ShowDefinitionCursors(-1);
}

// Repairs the windows of all definitions, not just the shown one, and moves no cursor itself;
// ShowDefinitionCursors must follow to make a change visible.
void CPulseTrainStimDlg::ValidateCursorPositions()
{
    const double xmin = GetSweepStartMs(), xmax = GetSweepEndMs();
    auto outside = [&](double x) { return x < xmin || x > xmax; };
    const CStimDef fresh;
    for (CStimDef& d : Definitions())
    {
        // A latency window as a definition starts it (10 to 15 ms) is a few pixels wide in a long sweep, too
        // narrow to grab and far from the responses: it is placed as a window outside the sweep is.
        if (d.LW == fresh.LW && d.RW == fresh.RW && d.RW - d.LW < 0.05 * (xmax - xmin))
            d.LW = d.RW = -1.0;
        // The -1 set above fails this test and the next. In a sweep of 0 to 200 ms, the starting
        // window of 10 to 15 becomes 20 to 110. The left edge is settled first because the right
        // one is derived from it.
        if (d.LW < 0 || d.LW > xmax)
            d.LW = 0.1 * xmax;
        if (d.RW < 0 || d.RW > xmax)
            d.RW = (d.LW + xmax) / 2.0;
        // With more than 3 ms before the pulse, a misplaced zero window goes there: a start of -20
        // gives -15 to -10.
        if (xmin < -3)
        {
            if (outside(d.LZ))
                d.LZ = 0.75 * xmin;
            if (outside(d.RZ))
                d.RZ = 0.5 * xmin;
        }
        else
        {
            // Without that room the window falls back into the sweep: 0 to 100 ms gives 30, then
            // 65 from the new left edge.
            if (outside(d.LZ))
                d.LZ = 0.3 * (xmax + xmin);
            if (outside(d.RZ))
                d.RZ = (d.LZ + xmax) / 2.0;
        }
    }
}

// A negative index stands for the definition whose number is in the edit.
void CPulseTrainStimDlg::ShowDefinitionCursors(int i)
{
    if (i < 0)
        i = std::clamp(static_cast<int>(std::floor(m_pShownDef->GetValue() + 0.5)) - 1, 0, CStimDef::kCount - 1);
    const CStimDef& d = Definitions()[i];
    // OnGraphCursorChange returns at once while this is set. Otherwise an event from the first
    // move would store the right cursor's old position in d.RW, a reference into the definitions,
    // before it is drawn.
    m_bSuppressCursorEvents = true;
    m_pGraph->SetCursorX(kLatencyLeft, d.LW);
    m_pGraph->SetCursorX(kLatencyRight, d.RW);
    m_pGraph->SetCursorX(kZeroLeft, d.LZ);
    m_pGraph->SetCursorX(kZeroRight, d.RZ);
    m_bSuppressCursorEvents = false;
}

void CPulseTrainStimDlg::OnGraphCursorChange(int cursor, double x)
{
    if (m_bSuppressCursorEvents)
        return;
    CStimDef& d = Definitions()[ShownDefinition()];
    switch (cursor)
    {
    case kZeroCursor:
        // Dragging the zero cursor right by n ms lengthens the part before the pulse by n.
        m_pGraph->SetAxisMinimum(CWAxis::X, GetSweepStartMs() - std::ceil(x - 0.5));
        // The drag is now in the axis start, so the cursor returns to 0, the pulse. With a start
        // of -10, a drag to 5 gives -10 - ceil(4.5) = -15. The changed range can leave windows
        // outside, hence the validation.
        m_bSuppressCursorEvents = true;
        m_pGraph->SetCursorX(kZeroCursor, 0.0);
        m_bSuppressCursorEvents = false;
        ValidateCursorPositions();
        ShowDefinitionCursors(-1);
        break;
    case kLatencyLeft:
    case kLatencyRight:
        if (x < 0)
        {
            m_bSuppressCursorEvents = true;
            m_pGraph->SetCursorX(cursor, 0.0);
            m_bSuppressCursorEvents = false;
        }
        // Taking the smaller and larger position keeps LW <= RW even when one cursor is dragged
        // past the other: left at 30 and right at 20 store 20 and 30.
        d.LW = std::min(m_pGraph->GetCursorX(kLatencyLeft), m_pGraph->GetCursorX(kLatencyRight));
        d.RW = std::max(m_pGraph->GetCursorX(kLatencyLeft), m_pGraph->GetCursorX(kLatencyRight));
        break;
    case kZeroLeft:
    case kZeroRight:
        d.LZ = std::min(m_pGraph->GetCursorX(kZeroLeft), m_pGraph->GetCursorX(kZeroRight));
        d.RZ = std::max(m_pGraph->GetCursorX(kZeroLeft), m_pGraph->GetCursorX(kZeroRight));
        break;
    default: break;
    }
}

void CPulseTrainStimDlg::UpdateCursorVisibility()
{
    const bool tracking = m_controller->IsTrackingAnyResponse();
    // Tracking shows the latency cursors even with the measure box unticked; the zero cursors
    // depend on their own box alone.
    const bool latency = m_pMeasure->isChecked() || tracking;
    m_pGraph->SetCursorVisible(kLatencyLeft, latency);
    m_pGraph->SetCursorVisible(kLatencyRight, latency);
    m_pGraph->SetCursorVisible(kZeroLeft, m_pManualZero->isChecked());
    m_pGraph->SetCursorVisible(kZeroRight, m_pManualZero->isChecked());
    // The report shows only while some definition tracks another's response; the graph takes its room then.
    m_pReport->setVisible(tracking);
}

void CPulseTrainStimDlg::OnShownDefinitionChanged(double value)
{
    if (m_bSuppressCursorEvents)
        return;
    PlotHistory(static_cast<int>(std::floor(value + 0.5)) - 1);
    ShowDefinitionCursors(-1);
}

void CPulseTrainStimDlg::OnHistoryLengthChanged(double value)
{
    if (m_bSuppressCursorEvents)
        return;
    const int length = static_cast<int>(value);
    m_controller->SetHistoryLength(length);
    // Plots go from the low numbers, which PlotHistory fills with the first history entries: 8
    // plots and a length of 5 take three removals.
    while (m_pGraph->GetPlotCount() > length)
        m_pGraph->RemovePlot(1);
}

// Redraws the graph from the stored history. It also clears the measurement lines, so
// DrawMeasurementMarks has to come after it.
void CPulseTrainStimDlg::PlotHistory(int i)
{
    if (i < 0 || i >= CStimDef::kCount)
        return;
    SetShownDefinition(i + 1);
    m_pGraph->RemoveAllPlots();
    CSpikeHistory& history = m_controller->GetHistory(i);
    COLORREF colour = kGraphWhite;
    // The colour stays white when the definition has no shortcut or the shortcut no substream.
    if (CStorageShortcut* shortcut = m_controller->GetStreamSet(ResultSet::Individual).GetShortcut(i))
        if (CV7Substream* substream = shortcut->GetSubstream(true))
            colour = substream->GetDisplaySettings().m_crPlotColor;
    for (int k = 0; k < history.GetCount(); ++k)
        if (const auto* w = dynamic_cast<const CWaveformElement*>(history.GetSpike(k)))
            PlotWaveform(*m_pGraph, *w, colour, 1);
    // A single sweep would equal its average, so the thick white curve starts at two.
    if (history.GetCount() >= 2)
        PlotWaveform(*m_pGraph, history.GetAverage(), kGraphWhite, 3);
}

void CPulseTrainStimDlg::DrawMeasurementMarks(int i)
{
    for (const MarkLine& line :
         MeasurementMarks(Definitions()[i], m_controller->GetResult(i), m_controller->IsMeasuring()))
    {
        const int plot = m_pGraph->AddPlot();
        m_pGraph->SetPlotLineColor(plot, line.colour);
        m_pGraph->SetPlotPointColor(plot, line.colour);
        m_pGraph->SetPlotLineWidth(plot, 2);
        // The vector holds x and y in turn, two points for each line.
        m_pGraph->PlotXvsY(
            plot, std::make_shared<const std::vector<double>>(std::vector<double>{line.x1, line.y1, line.x2, line.y2}));
    }
}

void CPulseTrainStimDlg::OnResponseAdded(int d)
{
    // With the show-all box ticked, the window switches to whichever definition was answered, as
    // PlotHistory also sets the shown number.
    if (m_pShowAll->isChecked() || ShownDefinition() == d)
    {
        PlotHistory(d);
        ShowDefinitionCursors(d);
    }
}

void CPulseTrainStimDlg::OnEvaluated(int c)
{
    // The report follows each evaluated definition while tracking is on, even one that is not
    // shown; the marks are drawn only for the shown one unless show-all is ticked.
    if (m_controller->IsTrackingAnyResponse())
        m_pReport->setPlainText(platform::ToQString(m_controller->GetHistoryReport(c)));
    if (m_pShowAll->isChecked() || ShownDefinition() == c)
        DrawMeasurementMarks(c);
}
