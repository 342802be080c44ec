/*
 * Feeds hand-made spikes to a CSpikeDisplay that draws on a recording graph, then reads back the
 * plots, colours, rate text and copied text that result. Plots are numbered from 1: three fixed
 * reference slots come first, the traces follow from plot 4 with the newest last, and the average,
 * while shown, comes after them. GetPlotCount() is therefore the newest trace only while the
 * average is off. Within a test, later steps depend on the spikes and settings left by earlier
 * ones.
 */
#include "discrimination/SpikeDisplay.h"

#include "TestSupport.h"
#include "platform/cw/RecordingGraph.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Start and period are in seconds, so the default period puts samples 0.1 ms apart.
std::unique_ptr<CWaveformElement> Spike(double start, std::vector<float> samples, double period = 1e-4)
{
    auto w = std::make_unique<CWaveformElement>();
    w->SetTimebase(start, period, 0.0, start, 0);
    w->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
    return w;
}

struct DisplayOnGraph
{
    DisplayOnGraph() { display.SetColor(kBlue); }
    // A shown average is counted here too, as it lies beyond the reference slots.
    int Traces() const { return graph.GetPlotCount() - CSpikeDisplay::kReferenceSlots; }
    float Sample(int plot, int i) const { return static_cast<float>(graph.GetPlotPoint(plot, i).y); }
    // Declared before the display, which draws on it, so that it is constructed first and
    // destroyed last.
    CRecordingGraph graph;
    CSpikeDisplay display{graph};
};
} // namespace

TEST(SpikeDisplay, TracesAreLimitedToTheHistoryWithTheNewestInTheDisplayColour)
{
    DisplayOnGraph d;
    ASSERT_EQ(d.graph.GetPlotCount(), 3);
    EXPECT_EQ(d.graph.GetPlotStyle(2).lineColor, RGB(0, 255, 255));
    EXPECT_FALSE(d.graph.GetPlotStyle(1).visible);
    // The rows run on one display: the last adds no spike, so lowering the length from 5 to 2 must
    // itself remove three traces.
    const struct
    {
        int length;
        int spikes;
        int traces;
    } cases[] = {{1, 3, 1}, {5, 6, 5}, {2, 0, 2}};
    double t = 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        d.display.SetHistoryLength(c.length);
        for (int i = 0; i < c.spikes; ++i, t += 0.01)
            d.display.AddSpike(Spike(t, {static_cast<float>(t), 0.f}));
        EXPECT_EQ(d.Traces(), c.traces);
        const int newest = d.graph.GetPlotCount();
        EXPECT_EQ(d.graph.GetPlotStyle(newest).lineColor, kBlue);
        // The loop moves t on after each spike, so the last one was sent at t - 0.01, even in the
        // row that adds none.
        EXPECT_FLOAT_EQ(d.Sample(newest, 0), static_cast<float>(t - 0.01));
        EXPECT_EQ(d.graph.GetPlotPoint(newest, 1).x, 0.1); // from 0 ms in steps of the period in ms
        for (int p = 4; p < newest; ++p)
            EXPECT_EQ(d.graph.GetPlotStyle(p).lineColor, CSpikeDisplay::kOldTraceColor);
    }
}

TEST(SpikeDisplay, RateCountClearAndReset)
{
    DisplayOnGraph d;
    d.display.AddSpike(Spike(12.5, {1}));
    EXPECT_EQ(d.display.GetRateText(), "12.5000 (0.1 Hz)"); // the first spike measures from 0 s
    d.display.AddSpike(Spike(12.525, {1}));
    EXPECT_EQ(d.display.GetRateText(), "12.5250 (40.0 Hz)");
    // A spike earlier than the previous one has no usable interval and reads 0 Hz, yet its time is
    // kept: 12.1 below is measured from 12.0, and 1 / 0.1 s gives 10.0 Hz.
    d.display.AddSpike(Spike(12.0, {1}));
    EXPECT_EQ(d.display.GetRateText(), "12.0000 (0 Hz)");
    EXPECT_EQ(d.display.GetCount(), 3);

    d.display.ClearDisplay();
    EXPECT_EQ(d.Traces(), 0);
    EXPECT_EQ(d.display.History().GetStoredCount(), 0);
    EXPECT_EQ(d.display.GetRateText(), "");
    EXPECT_EQ(d.display.GetCount(), 3);
    d.display.AddSpike(Spike(12.1, {1}));
    EXPECT_EQ(d.display.GetRateText(), "12.1000 (10.0 Hz)"); // the previous time survived Clear
    d.display.ResetCount();
    EXPECT_EQ(d.display.GetCount(), 0);
    EXPECT_EQ(d.Traces(), 1);
}

TEST(SpikeDisplay, TheAverageIsTheLastPlotWhileShown)
{
    DisplayOnGraph d;
    d.display.SetShowAverage(true);
    EXPECT_FALSE(d.display.IsAverageShown()); // nothing to average yet
    d.display.SetHistoryLength(2);
    d.display.AddSpike(Spike(1, {2, 4}));
    d.display.AddSpike(Spike(2, {4, 8}));
    d.display.AddSpike(Spike(3, {6, 12}));
    // The request made while the display was empty was remembered and took effect once spikes
    // came.
    ASSERT_TRUE(d.display.IsAverageShown());
    const int last = d.graph.GetPlotCount();
    EXPECT_EQ(last, 3 + 2 + 1);
    EXPECT_EQ(d.graph.GetPlotStyle(last).lineColor, CSpikeDisplay::kAverageColor);
    EXPECT_EQ(d.graph.GetPlotStyle(last).lineWidth, 3);
    EXPECT_FLOAT_EQ(d.Sample(last, 1), 10.0f);
    // The history of 2 has dropped {2, 4}, so the average of {4, 8} and {6, 12} is {5, 10}. False
    // writes a line per spike, true a line per sample with a column per spike; the average comes
    // last in both.
    EXPECT_EQ(d.display.CopyText(false), "4.000000\t8.000000\r\n6.000000\t12.000000\r\n5.000000\t10.000000\r\n");
    EXPECT_EQ(d.display.CopyText(true), "4.000000\t6.000000\t5.000000\r\n8.000000\t12.000000\t10.000000\r\n");
    d.display.SetShowAverage(false);
    EXPECT_EQ(d.graph.GetPlotCount(), 5);
    EXPECT_EQ(d.display.CopyText(true), "4.000000\t6.000000\r\n8.000000\t12.000000\r\n");
}

TEST(SpikeDisplay, ReferenceSpikesAreDrawnAndAddedOrSubtracted)
{
    kivex_test::AppEnvironment env;
    DisplayOnGraph d;
    d.display.SetReferenceSpike(1, true); // empty history: nothing held
    EXPECT_EQ(d.display.GetReferenceSpike(1), nullptr);
    EXPECT_FALSE(d.graph.GetPlotStyle(1).visible);

    d.display.AddSpike(Spike(1, {1, 2, 3}));
    d.display.SetReferenceSpike(1, true);
    ASSERT_NE(d.display.GetReferenceSpike(1), nullptr);
    EXPECT_TRUE(d.graph.GetPlotStyle(1).visible);
    EXPECT_FLOAT_EQ(d.Sample(1, 2), 3.0f);

    // Each press moves to the next mode, so the rows must stay in this order. With the reference
    // {1, 2, 3}, a spike {10, 10} becomes {11, 12} when added to and {9, 8} when subtracted from.
    const struct
    {
        const char* button;
        std::vector<float> drawn;
    } modes[] = {{"+", {11, 12}}, {"-", {9, 8}}, {"0", {10, 10}}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.button);
        EXPECT_EQ(d.display.AdvanceReferenceMode(1), m.button);
        d.display.AddSpike(Spike(2, {10, 10}));
        const int newest = d.graph.GetPlotCount();
        EXPECT_FLOAT_EQ(d.Sample(newest, 0), m.drawn[0]);
        EXPECT_FLOAT_EQ(d.Sample(newest, 1), m.drawn[1]);
        // What is drawn is what the history holds.
        EXPECT_FLOAT_EQ(static_cast<CWaveformElement*>(d.display.History().GetSpike(0))->SampleValue(1), m.drawn[1]);
    }
    d.display.SetReferenceSpike(1, false);
    EXPECT_EQ(d.display.GetReferenceSpike(1), nullptr);
    EXPECT_FALSE(d.graph.GetPlotStyle(1).visible);
    d.display.SetStorageBackground(true);
    EXPECT_EQ(d.graph.GetPlotAreaColor(), CSpikeDisplay::kStorageOnColor);
    d.display.SetStorageBackground(false);
    EXPECT_EQ(d.graph.GetPlotAreaColor(), CSpikeDisplay::kStorageOffColor);
}
