// A waterfall's surroundings without a window: a focus substream of traces in a run data, the browser's and
// the controls' state as plain fields, two recording graphs and a clock the test moves.
#pragma once

#include "../run_data/RunDataTestSupport.h"
#include "displays/WaterfallPlot.h"
#include "platform/cw/RecordingGraph.h"
#include "run_data/V7Folder.h"

#include <algorithm>
#include <memory>

namespace kivex_test
{

class FakeWaterfallContext : public IWaterfallContext
{
public:
    CV7Substream* GetFocus() override { return focus; }
    int GetCurrentElement() override { return first; }
    int GetLastCurrentElement() override { return focus ? std::min(first + count, focus->GetElementCount()) - 1 : -1; }
    int GetCurrentRangeSize() override { return std::max(0, GetLastCurrentElement() - first + 1); }
    int GetCurrentCount() override { return count; }
    std::vector<CV7Substream*> GetDisplayed() override { return displayed; }
    bool FocusChanged() override { return focusChanged; }
    bool CurrentRangeChanged() override { return rangeChanged; }
    bool CountChanged() override { return countChanged; }
    bool DisplayedChanged() override { return displayedChanged; }
    void ClearReplotChanges() override { focusChanged = rangeChanged = displayedChanged = false; }
    void SetTraceWindow(double start, double end) override { window = {start, end}; }
    void SetCurrentFromSpanIfNone() override {}
    bool IsDisplayed(const CV7Substream* s) override
    {
        return std::find(displayed.begin(), displayed.end(), s) != displayed.end();
    }
    int GetTypeSelection() override { return type; }
    bool IsAutoscaleTime() override { return autoscale; }
    double GetSpacingValue() override { return spacing; }
    double GetWidthValue() override { return width; }
    void WriteWidth(double ms) override { width = ms; }
    void WriteCount(int n) override { writtenCount = n; }
    void UpdateTimeScrollBar(bool) override {}
    void SetTraceScrollBar(int maximum, int page, int position) override { traceBar = {maximum, page, position}; }
    void ShowSideGraph(bool show) override { sideShown = show; }
    void DrawSelection() override { ++selectionDrawn; }
    void ShowSelectedBinNames() override {}
    bool AskContinue() override
    {
        ++questions;
        return answerContinue;
    }
    CStoreLock LockData() override
    {
        return focus && focus->GetRunData() ? focus->GetRunData()->GetStore().Lock(__LINE__, "test") : CStoreLock();
    }

    CV7Substream* focus = nullptr;
    std::vector<CV7Substream*> displayed;
    int first = 0;
    int count = 10;
    bool focusChanged = true;
    bool rangeChanged = true;
    bool countChanged = true;
    bool displayedChanged = true;
    int type = 0;
    bool autoscale = true;
    double spacing = 1.0;
    double width = 100.0;
    int writtenCount = -1;
    std::pair<double, double> window{0, 0};
    std::array<int, 3> traceBar{-1, -1, -1};
    int selectionDrawn = 0;
    bool sideShown = true;
    int questions = 0;
    bool answerContinue = true;
};

// n traces lasting the given seconds at 20 kHz, a stimulus every second.
struct Waterfall
{
    explicit Waterfall(int n = 10, double seconds = 0.05, int widthPixels = 1000)
        : runData("Root Folder"), main(widthPixels), side(100)
    {
        focus = runData.GetRootFolder().AddSubstream(2, 0, "Spikes");
        const int samples = static_cast<int>(seconds / 5e-5 + 0.5) + 1; // lasting the given seconds
        std::vector<float> values(samples);
        for (int k = 0; k < samples; ++k)
            values[k] = static_cast<float>((k % 40) - 20) / 20.0f;
        for (int i = 0; i < n; ++i)
            focus->AddElementID(StoreWave(runData, i * 1.0, 5e-5, values), 0, 0);
        context.focus = focus;
        context.displayed = {focus};
        plot = std::make_unique<CWaterfallPlot>(main, side, context, random, [this] { return now += tick; });
    }
    // Runs the requested replot to its end, slice by slice, moving the clock by step per slice.
    int Finish(double step = 0.0)
    {
        int slices = 0;
        while (plot->IsPending())
        {
            plot->RunSlice();
            now += step;
            ++slices;
        }
        return slices;
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus;
    CRecordingGraph main;
    CRecordingGraph side;
    FakeWaterfallContext context;
    std::mt19937 random{0};
    double now = 0.0;
    double tick = 0.0; // seconds each reading of the clock moves it
    std::unique_ptr<CWaterfallPlot> plot;
};

} // namespace kivex_test
