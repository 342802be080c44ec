/*
 * Turns incoming spikes into plots on a graph and keeps those plots matched to a spike history.
 * Plot numbers carry the meaning: fixed reference slots first, then traces from oldest to newest,
 * then the average if shown. Code that adds or trims traces therefore takes the average away first
 * and puts it back afterwards. Each spike is altered by the active references before it is drawn
 * and stored, so the history, the average and copied text all hold the altered samples.
 */
#include "discrimination/SpikeDisplay.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "platform/cw/ICWGraph.h"
#include "run_data/WaveformElement.h"

#include <algorithm>

namespace
{
constexpr COLORREF kReferenceColors[] = {RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)};
constexpr double kPlaceholderStep = 0.012;

// Copies the samples, so a plot does not depend on the element's lifetime. A null sample pointer
// gives an empty vector.
CWValues Samples(const CWaveformElement& w)
{
    const float* s = w.GetSamples();
    return std::make_shared<const std::vector<float>>(s, s + (s ? w.GetCount() : 0));
}

void Draw(ICWGraph& graph, int plot, const CWaveformElement& w)
{
    // The period is in seconds and the graph's axis in milliseconds: 0.00004 s becomes a step of
    // 0.04 ms.
    graph.PlotY(plot, Samples(w), 0.0, w.GetPeriod() * 1000.0);
}
} // namespace

CSpikeDisplay::CSpikeDisplay(ICWGraph& graph) : m_graph(graph)
{
    for (int slot = 1; slot <= kReferenceSlots; ++slot)
    {
        // Slot numbers are used directly as plot numbers from here on, so the graph has to hand
        // out 1, 2 and 3.
        if (m_graph.AddPlot() != slot)
            KVX_INTERNAL_ERROR();
        m_graph.SetPlotLineColor(slot, kReferenceColors[slot - 1]);
        m_graph.SetPlotLineWidth(slot, 3);
        m_graph.SetPlotVisible(slot, false);
        m_graph.PlotY(slot, std::make_shared<const std::vector<float>>(3, 0.0f), 0.0, kPlaceholderStep);
    }
    m_history.SetLength(1);
}

void CSpikeDisplay::AddSpike(std::unique_ptr<CWaveformElement> spike)
{
    // Read before the start time is zeroed, because the rate text needs the original time.
    const double time = spike->GetStartTime();
    spike->SetStartTime(0.0);
    RemoveAverage();
    // Makes room for one trace: at length 5 a graph of 8 plots loses plot 4, its oldest trace, and
    // the new one becomes plot 8.
    if (m_graph.GetPlotCount() >= m_history.GetLength() + kReferenceSlots)
        m_graph.RemovePlot(kFirstTracePlot);
    // With the average gone, the last plot is the previous newest trace, which now takes the look
    // of an old one.
    if (m_graph.GetPlotCount() >= kFirstTracePlot)
    {
        const int last = m_graph.GetPlotCount();
        m_graph.SetPlotLineColor(last, kOldTraceColor);
        m_graph.SetPlotLineWidth(last, 1);
    }
    const int plot = m_graph.AddPlot();
    m_graph.SetPlotLineColor(plot, m_crColor);
    // Must precede drawing and storing, and drawing must precede the move into the history, which
    // leaves the pointer empty.
    ApplyReferences(*spike);
    Draw(m_graph, plot, *spike);
    m_history.Add(std::move(spike));
    ShowAverage();
    UpdateRate(time);
    ++m_nCount;
}

// Active slots are applied in turn, so their effects add up. A mode set on an empty slot does
// nothing until a reference is stored there.
void CSpikeDisplay::ApplyReferences(CWaveformElement& spike) const
{
    for (std::size_t k = 0; k < m_references.size(); ++k)
        if (m_references[k] && m_modes[k] != ReferenceMode::None)
            spike.AddSamples(*m_references[k], m_modes[k] == ReferenceMode::Subtract);
}

void CSpikeDisplay::UpdateRate(double time)
{
    // Equal or backward times would give a division by zero or a negative rate, so they show 0 Hz.
    // Otherwise the rate is the inverse interval: 1.00 s then 1.02 s gives 50.0 Hz.
    if (time <= m_dPreviousTime)
        m_strRate = platform::FormatC("%.4f (0 Hz)", time);
    else
        m_strRate = platform::FormatC("%.4f (%.1f Hz)", time, 1.0 / (time - m_dPreviousTime));
    m_dPreviousTime = time;
}

void CSpikeDisplay::SetHistoryLength(int length)
{
    m_history.SetLength(std::clamp(length, 1, CSpikeHistory::kCapacity));
    // Left in place, the average would be counted as a trace in the loop below. A longer length
    // adds no plots here; the graph fills as spikes arrive.
    RemoveAverage();
    while (m_graph.GetPlotCount() > m_history.GetLength() + kReferenceSlots)
        m_graph.RemovePlot(kFirstTracePlot);
    ShowAverage();
}

void CSpikeDisplay::SetShowAverage(bool show)
{
    m_bShowAverage = show;
    // Removing first keeps a repeated call with true from adding a second average plot.
    RemoveAverage();
    ShowAverage();
}

void CSpikeDisplay::RemoveAverage()
{
    if (!m_bAverageShown)
        return;
    // Relies on the average being the last plot; the flag is what tells it apart from the newest
    // trace.
    m_graph.RemovePlot(m_graph.GetPlotCount());
    m_bAverageShown = false;
}

void CSpikeDisplay::ShowAverage()
{
    // The wish to show the average is kept apart from its presence, so with an empty history it
    // waits for the next spike.
    if (!m_bShowAverage || m_history.GetCount() < 1)
        return;
    const int plot = m_graph.AddPlot();
    m_graph.SetPlotLineColor(plot, kAverageColor);
    m_graph.SetPlotLineWidth(plot, 3);
    m_bAverageShown = true;
    Draw(m_graph, plot, m_history.GetAverage());
}

void CSpikeDisplay::ClearDisplay()
{
    m_strRate.clear();
    // The average sits among these plots and goes with them, so only its flag needs clearing. The
    // wish to show it stays, and the next spike brings it back.
    while (m_graph.GetPlotCount() >= kFirstTracePlot)
        m_graph.RemovePlot(m_graph.GetPlotCount());
    m_history.Clear();
    m_bAverageShown = false;
}

bool CSpikeDisplay::ValidSlot(int slot) const
{
    if (slot >= 1 && slot <= kReferenceSlots)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

void CSpikeDisplay::SetReferenceSpike(int slot, bool on)
{
    if (!ValidSlot(slot))
        return;
    auto& reference = m_references[static_cast<std::size_t>(slot - 1)];
    const CStreamElement* newest = on && m_history.GetStoredCount() > 0 ? m_history.GetSpike(0) : nullptr;
    if (newest && newest->GetType() == static_cast<int>(ElementType::Waveform))
    {
        // A clone, so the reference survives when the spike leaves the history. The cast relies on
        // the type check above.
        reference.reset(static_cast<CWaveformElement*>(newest->Clone(true)));
        Draw(m_graph, slot, *reference);
        m_graph.SetPlotVisible(slot, true);
        return;
    }
    m_graph.SetPlotVisible(slot, false);
    reference.reset();
}

const CWaveformElement* CSpikeDisplay::GetReferenceSpike(int slot) const
{
    return ValidSlot(slot) ? m_references[static_cast<std::size_t>(slot - 1)].get() : nullptr;
}

std::string CSpikeDisplay::AdvanceReferenceMode(int slot)
{
    if (!ValidSlot(slot))
        return "0";
    auto& mode = m_modes[static_cast<std::size_t>(slot - 1)];
    // The remainder wraps Subtract (2) back to None (0). The texts below must keep the order of
    // the enum values.
    mode = static_cast<ReferenceMode>((static_cast<int>(mode) + 1) % 3);
    static const char* const kTexts[] = {"0", "+", "-"};
    return kTexts[static_cast<int>(mode)];
}

void CSpikeDisplay::SetStorageBackground(bool on) { m_graph.SetPlotAreaColor(on ? kStorageOnColor : kStorageOffColor); }

// The pointers refer to elements owned by the history, so use them before it changes.
std::vector<const CWaveformElement*> CSpikeDisplay::CopySources()
{
    std::vector<const CWaveformElement*> sources;
    // Distance 0 is the newest spike, so counting down yields the oldest first.
    for (int distance = m_history.GetCount() - 1; distance >= 0; --distance)
    {
        const CStreamElement* e = m_history.GetSpike(distance);
        if (e && e->GetType() == static_cast<int>(ElementType::Waveform))
            sources.push_back(static_cast<const CWaveformElement*>(e));
    }
    if (m_bAverageShown)
        sources.push_back(&m_history.GetAverage());
    return sources;
}

std::string CSpikeDisplay::CopyText(bool columns)
{
    const std::vector<const CWaveformElement*> sources = CopySources();
    std::string text;
    auto cell = [&](const CWaveformElement* w, int i) {
        // Past a spike's end the cell is empty but its tab is still written, so columns stay
        // aligned: with spikes of 3 and 2 samples, the third row is a value and a tab.
        return i < w->GetCount() ? platform::FormatC("%f", w->SampleValue(i)) : std::string();
    };
    if (!columns)
    {
        for (const CWaveformElement* w : sources)
        {
            for (int i = 0; i < w->GetCount(); ++i)
            {
                if (i > 0)
                    text += '\t';
                text += cell(w, i);
            }
            text += "\r\n";
        }
        return text;
    }
    int rows = 0;
    for (const CWaveformElement* w : sources)
        rows = std::max(rows, w->GetCount());
    for (int i = 0; i < rows; ++i)
    {
        for (std::size_t k = 0; k < sources.size(); ++k)
        {
            if (k > 0)
                text += '\t';
            text += cell(sources[k], i);
        }
        text += "\r\n";
    }
    return text;
}
