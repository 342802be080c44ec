// CWaveformGraphCore: what the waveform graph pane of a generic stimulator draws and stores, without its
// controls. Analog-input blocks form one sweep that restarts at each profile segment start; the running
// segment's stimulus is previewed in green behind the data, the current module highlighted; pauses move the
// sweep's origin; with file storage on every block is stored and the recording split at each segment start.
// Drives any ICWGraph; Qt-free; UI thread.
#pragma once

#include "app_core/TransferList.h"
#include "platform/WinTypes.h"
#include "stimulators/SweepBuffer.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CProfileRunner;
class CStorageShortcut;
class ICWGraph;
struct MessageHeader;

struct CV6ModulePlotInfo
{
    double m_dStartTime;
    int m_nModule;
};

class CWaveformGraphCore
{
public:
    // random: a pseudo-random number from 0 to 32767, the jitter of the preview's curves.
    CWaveformGraphCore(ICWGraph& graph, std::function<int()> random);

    void SetProfileChild(const CProfileRunner* pane) { m_pPane = pane; }
    void SetSegmentTimeList(CTransferList<double>* list) { m_pSegmentStarts = list; }
    // The sweep edit (seconds), whose value sets the x axis; the latest-value text.
    std::function<void(double)> onSweepSet;
    std::function<void(const std::string&)> onValueText;
    std::function<void(bool)> onThreshTrackReset;

    // The limits of the sweep and value edits; they do not apply while settings load. Return the value kept.
    double SetSweep(double seconds, bool limit);
    double SetYMax(double value, bool limit);
    double SetYMin(double value, bool limit);
    double GetSweep() const { return m_dSweep; }

    // A data block (routine message 19) of a channel; stored through the shortcut while file storage is on.
    void OnDataBlock(const MessageHeader& header, const float* samples, int count, CStorageShortcut* shortcut,
                     COLORREF color);
    void PlotDataChunk(const CPlotChunk& chunk, COLORREF color, bool restart);
    void ResetPlot();
    void PlotProfile();
    void HighlightCurrentModule();
    void BeginPause(double time);
    void EndPause(double time);
    // Switches storage; shortcuts forget their current element when it goes on. Pending segment starts go.
    void ApplyFileStorage(bool on, const std::vector<CStorageShortcut*>& shortcuts);
    bool IsFileStorageOn() const { return m_bFileStorage; }
    void ClearPendingStarts();
    void SetClickX(double x) { m_dClickX = x; }
    // The module under the last click: (module index, double-click flag) for message 1049; none without modules.
    std::optional<std::pair<int, int>> SelectModuleAt(bool doubleClick) const;

    double GetPlotStart() const { return m_dPlotStart; }
    int GetDataPlot() const { return m_nDataPlot; }
    const CSweepBuffer& GetSweepBuffer() const { return m_sweep; }
    const std::vector<CV6ModulePlotInfo>& GetModuleStarts() const { return m_moduleStarts; }
    int GetHighlightedPlot() const { return m_nHighlighted; }

private:
    // Stores the block; true when a pending segment start asks for the sweep to restart.
    bool StoreBlock(const MessageHeader& header, const float* samples, int count, CStorageShortcut* shortcut);
    void Restart(double plotStart);
    int AddLine(double x0, double y0, double x1, double y1);
    int AddCurve(int module, double start, double duration, double startValue);
    void ShowValue(float value);

    ICWGraph& m_graph;
    std::function<int()> m_random;
    const CProfileRunner* m_pPane = nullptr;
    CTransferList<double>* m_pSegmentStarts = nullptr;
    bool m_bFileStorage = false;
    double m_dSweep = 30.0;
    double m_dPlotStart = -1.0;
    double m_dPauseStart = -1.0;
    bool m_bPaused = false;
    int m_nDataPlot = -1;
    CSweepBuffer m_sweep;
    double m_dLastPlotted = -1.0;
    double m_dLastShown = -1000.0;
    int m_nHighlighted = -1;
    double m_dProfileStart = -1.0;
    std::map<int, int> m_modulePlots;
    std::vector<CV6ModulePlotInfo> m_moduleStarts;
    double m_dClickX = 0.0;
};
