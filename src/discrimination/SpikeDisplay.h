// CSpikeDisplay: what a discriminator display draws on its graph. Plots 1 to 3 hold the reference spikes
// (hidden while a slot is empty), plots 4 and later the spikes of the history's window, oldest first, and,
// while the average is shown, the last plot is the average. Keeps the spike history, the spike count and the
// time-and-rate text of the newest spike.
//
// UI thread. Elements handed to AddSpike belong to the display.
#pragma once

#include "discrimination/SpikeHistory.h"
#include "platform/WinTypes.h"

#include <array>
#include <memory>
#include <string>

class ICWGraph;
class CWaveformElement;

class CSpikeDisplay
{
public:
    static constexpr int kReferenceSlots = 3;
    static constexpr int kFirstTracePlot = kReferenceSlots + 1;
    static constexpr COLORREF kOldTraceColor = RGB(210, 210, 210);
    // Unlike the older traces' grey and the reference spikes' colours, so that the average stands out.
    static constexpr COLORREF kAverageColor = RGB(255, 64, 64);
    static constexpr COLORREF kStorageOnColor = RGB(0, 0, 0);
    static constexpr COLORREF kStorageOffColor = RGB(100, 100, 100);

    enum class ReferenceMode
    {
        None = 0,
        Add = 1,
        Subtract = 2,
    };

    // Adds the three reference plots to an empty graph.
    explicit CSpikeDisplay(ICWGraph& graph);

    void SetColor(COLORREF color) { m_crColor = color; }
    // The spike's own start time is shown in the rate text; it is drawn, averaged and compared from 0 ms.
    void AddSpike(std::unique_ptr<CWaveformElement> spike);
    // Clamped to 1 to 250; the oldest traces beyond it leave the graph and the average.
    void SetHistoryLength(int length);
    int GetHistoryLength() const { return m_history.GetLength(); }
    void SetShowAverage(bool show);
    bool IsAverageShown() const { return m_bAverageShown; }
    // Empties the traces, the average and the history; the count and the previous spike time stay.
    void ClearDisplay();
    void ResetCount() { m_nCount = 0; }
    int GetCount() const { return m_nCount; }
    const std::string& GetRateText() const { return m_strRate; }
    // Slot 1 to 3: on takes a copy of the newest spike, when there is one; off (or none) empties the slot.
    void SetReferenceSpike(int slot, bool on);
    const CWaveformElement* GetReferenceSpike(int slot) const;
    // 0, 1, 2, 0 ...; returns the button text "0", "+" or "-".
    std::string AdvanceReferenceMode(int slot);
    void SetStorageBackground(bool on);
    // Tab-separated "%f" samples of the window's spikes, oldest first, then the average when shown: one spike
    // per line, or one spike per column.
    std::string CopyText(bool columns);
    CSpikeHistory& History() { return m_history; }

private:
    bool ValidSlot(int slot) const;
    void RemoveAverage();
    void ShowAverage();
    void ApplyReferences(CWaveformElement& spike) const;
    void UpdateRate(double time);
    std::vector<const CWaveformElement*> CopySources();

    ICWGraph& m_graph;
    CSpikeHistory m_history;
    COLORREF m_crColor = RGB(255, 255, 255);
    std::array<std::unique_ptr<CWaveformElement>, kReferenceSlots> m_references;
    std::array<ReferenceMode, kReferenceSlots> m_modes{};
    bool m_bShowAverage = false;
    bool m_bAverageShown = false;
    double m_dPreviousTime = 0.0;
    int m_nCount = 0;
    std::string m_strRate;
};
