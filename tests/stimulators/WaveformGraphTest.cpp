// The waveform graph pane without its controls: the sweep buffer, when a sweep restarts, pauses, the preview of
// the running profile and the storage of blocks split at segment starts.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "devices/MessagePair.h"
#include "platform/cw/RecordingGraph.h"
#include "profile/ProfileRunner.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "stimulators/WaveformGraphCore.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
CPlotChunk Chunk(double start, const std::vector<float>& samples, double period = 0.001)
{
    CPlotChunk chunk;
    chunk.m_dStartTime = start;
    chunk.m_dSamplePeriod = period;
    chunk.m_nCount = static_cast<int>(samples.size());
    chunk.m_pSamples = samples.data();
    return chunk;
}

std::vector<float> Ramp(int count, float first)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}
} // namespace

TEST(SweepBuffer, BinsBlocksAndFillsGapsFromTheLaterBlock)
{
    kivex_test::AppEnvironment env;
    CSweepBuffer sweep;
    sweep.Setup(0.0, 9.99, 0.001); // bins of 10 ms
    const std::vector<float> first = Ramp(100, 0.0f);
    ASSERT_TRUE(sweep.Add(Chunk(0.0, first)));
    EXPECT_EQ(sweep.GetFirst(), 0);
    EXPECT_EQ(sweep.GetLast(), 9);
    // Bin i averages samples 10 i .. 10 i + 10.
    EXPECT_FLOAT_EQ(sweep.GetBins()[0], 5.0f);
    EXPECT_FLOAT_EQ(sweep.GetBins()[9], 94.5f);

    const std::vector<float> later(100, 7.0f);
    ASSERT_TRUE(sweep.Add(Chunk(0.2, later)));
    EXPECT_EQ(sweep.GetLast(), 29);
    EXPECT_FLOAT_EQ(sweep.GetBins()[10], 7.0f); // the gap 10..19 comes from the later block

    const std::vector<float> beyond(10, 1.0f);
    EXPECT_TRUE(sweep.Add(Chunk(20.0, beyond)));
    EXPECT_EQ(sweep.GetLast(), 29);
    EXPECT_FALSE(sweep.Add(Chunk(0.3, beyond, 0.002)));
    EXPECT_TRUE(env.App().HasErrorLog());
}

namespace
{
class GraphFixture
{
public:
    GraphFixture() : core(graph, [] { return 16384; })
    {
        core.onValueText = [this](const std::string& text) { value = text; };
        core.onSweepSet = [this](double seconds) { core.SetSweep(seconds, true); };
        core.SetSweep(30.0, false);
        core.ResetPlot();
    }
    void Block(double start, float level = 1.0f, int count = 100)
    {
        samples.assign(count, level);
        core.PlotDataChunk(Chunk(start, samples), RGB(255, 0, 0), false);
    }

    kivex_test::AppEnvironment env;
    CRecordingGraph graph;
    CWaveformGraphCore core;
    std::vector<float> samples;
    std::string value;
};
} // namespace

TEST(WaveformGraph, WhenTheSweepRestartsWithoutAProfile)
{
    struct Step
    {
        double start;
        double plotStart;
    };
    // A first block starts the sweep; one within the sweep continues it; one a sweep later, or one that starts
    // before the last drawn one, starts a new sweep.
    const Step steps[] = {{100.0, 100.0}, {100.5, 100.0}, {131.0, 131.0}, {130.0, 130.0}, {130.2, 130.0}};
    GraphFixture f;
    for (const Step& step : steps)
    {
        f.Block(step.start);
        EXPECT_EQ(f.core.GetPlotStart(), step.plotStart) << step.start;
    }
}

TEST(WaveformGraph, TheDataPlotLeavesOutTheNewestBin)
{
    GraphFixture f;
    f.Block(100.0, 2.0f, 300); // 0.3 s over bins of 30 ms: bins 0..9
    const int plot = f.core.GetDataPlot();
    ASSERT_EQ(plot, 2);
    EXPECT_EQ(f.graph.GetPlotPointCount(plot), 9);
    EXPECT_EQ(f.value, "2.0");
    f.Block(100.3, 2.05f, 300); // moves less than 0.1: the text stays
    EXPECT_EQ(f.value, "2.0");
}

TEST(WaveformGraph, APauseHoldsTheDotAndMovesTheSweepOrigin)
{
    GraphFixture f;
    f.Block(100.0);
    f.core.BeginPause(101.0);
    f.Block(101.5, 4.0f);
    EXPECT_TRUE(f.graph.GetPlotStyle(1).visible);
    ASSERT_EQ(f.graph.GetPlotPointCount(1), 1);
    EXPECT_DOUBLE_EQ(f.graph.GetPlotPoint(1, 0).x, 1.0);
    EXPECT_DOUBLE_EQ(f.graph.GetPlotPoint(1, 0).y, 4.0);
    f.core.EndPause(103.0);
    EXPECT_FALSE(f.graph.GetPlotStyle(1).visible);
    EXPECT_DOUBLE_EQ(f.core.GetPlotStart(), 102.0);
    f.Block(103.1);
    EXPECT_EQ(f.core.GetDataPlot(), 3); // a new data plot, the old one stays drawn
}

TEST(WaveformGraph, EditLimitsApplyOnlyOnceSettingsAreLoaded)
{
    GraphFixture f;
    EXPECT_EQ(f.core.SetSweep(0.5, true), 1.0);
    EXPECT_EQ(f.core.SetSweep(0.5, false), 0.5);
    f.core.SetYMin(-10.0, false);
    EXPECT_DOUBLE_EQ(f.core.SetYMax(-10.05, true), -9.9);
    f.core.SetYMax(10.0, false);
    EXPECT_DOUBLE_EQ(f.core.SetYMin(9.95, true), 9.9);
}

TEST(WaveformGraph, ThePreviewDrawsTheSegmentAndAClickPicksItsModule)
{
    GraphFixture f;
    RecordingPaneHost host;
    CProfileEditor editor(host);
    ASSERT_TRUE(editor.InsertProfileText("Plateau(2, 1, \"\")\nSRamp(1, 2, \"\")\nSine(1, 2, 1, 0, \"\")\nDTI()\n"
                                         "Wait(5, \"\")",
                                         true));
    CProfileRunner pane(editor, host, CToolIdentity{}, {});
    f.core.SetProfileChild(&pane);
    f.core.ResetPlot();
    f.core.PlotProfile();
    EXPECT_EQ(f.core.GetSweep(), 4.0); // the first segment's duration
    const auto& starts = f.core.GetModuleStarts();
    ASSERT_EQ(starts.size(), 4u); // the DTI is drawn as the segment's last module
    EXPECT_EQ(starts[1].m_dStartTime, 2.0);
    // The ramp goes from 1 to 3; the sine starts its own chain at its offset: a connector joins them.
    EXPECT_GT(f.graph.GetPlotCount(), 4);
    EXPECT_EQ(f.graph.GetPlotStyle(f.core.GetHighlightedPlot()).lineWidth, 3);

    struct Click
    {
        double x;
        int module;
    };
    for (const Click& click : {Click{-1.0, 0}, Click{2.5, 1}, Click{3.5, 2}, Click{100.0, 3}})
    {
        f.core.SetClickX(click.x);
        const auto picked = f.core.SelectModuleAt(true);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->first, click.module) << click.x;
        EXPECT_EQ(picked->second, 1);
    }
}

TEST(WaveformGraph, StoredBlocksAreSplitAtTheSegmentStart)
{
    GraphFixture f;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CTransferList<double> starts;
    f.core.SetSegmentTimeList(&starts);
    CStorageShortcut shortcut("Stim 1", "Stim 1: Analog Input", 2, "key");
    f.core.ApplyFileStorage(true, {&shortcut});
    MessageHeader header = MessageHeader::Make(19);
    header.SetDouble(16, 1000.0);
    std::vector<float> samples(100, 1.0f);
    const auto block = [&](double time) {
        header.time = time;
        f.core.OnDataBlock(header, samples.data(), 100, &shortcut, RGB(255, 0, 0));
    };
    block(10.0);
    block(10.1);
    starts.AddTail(10.35); // reported before the block that holds it arrives
    block(10.2);
    EXPECT_EQ(starts.GetCount(), 1);
    EXPECT_DOUBLE_EQ(f.core.GetPlotStart(), 10.2); // the sweep restarts while the start is pending
    block(10.3);
    EXPECT_TRUE(starts.IsEmpty());
    const auto& ids = shortcut.GetSubstream(true)->GetElementIDs();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_DOUBLE_EQ(live.GetStore().GetElement(ids[1])->GetStartTime(), 10.35);

    // A start that a later block can no longer contain is dropped, not retried for ever.
    starts.AddTail(5.0);
    block(10.4);
    EXPECT_TRUE(starts.IsEmpty());
    block(10.5);
    EXPECT_DOUBLE_EQ(f.core.GetPlotStart(), 10.4);
    CV7RunData::SetLive(nullptr);
}
