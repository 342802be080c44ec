// The waterfall's replot on the recording graphs: the type it chooses, what makes it rebuild, the purge, the
// y range, slices that give way to a newer request, the 15-s question, and the trace plotting.
#include "HoldCheck.h"
#include "WaterfallFixture.h"

#include "run_data/DocChange.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <numeric>
#include <random>
#include <thread>
#include <utility>

using namespace kivex_test;

namespace
{
std::vector<float> PlotValues(CRecordingGraph& graph, int plot)
{
    std::vector<float> values;
    for (int i = 0; i < graph.GetPlotPointCount(plot); ++i)
        values.push_back(static_cast<float>(graph.GetPlotPoint(plot, i).y));
    return values;
}

TEST(WaterfallReplotTest, AutoselectChoosesByMedianDurationAndCount)
{
    struct Case
    {
        double seconds;
        int traces;
        WaterfallType expected;
    };
    const Case cases[] = {
        {0.0399, 10, WaterfallType::Overlapped},
        {0.04, 10, WaterfallType::Waterfall},
        {0.05, 74, WaterfallType::Waterfall},
        {0.05, 75, WaterfallType::TracksLow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.traces);
        Waterfall w(c.traces, c.seconds);
        w.context.count = c.traces;
        w.plot->Request(false);
        EXPECT_EQ(w.plot->GetPlotType(), static_cast<int>(c.expected));
    }
}

TEST(WaterfallReplotTest, WaterfallDrawsOneTracePerCurrentElementOnItsBaseline)
{
    Waterfall w(20);
    w.context.first = 10;
    w.context.count = 5;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    EXPECT_EQ(w.main.GetAxisMinimum(CWAxis::Y), -30.0);
    EXPECT_EQ(w.main.GetAxisMaximum(CWAxis::Y), -20.0);
    EXPECT_EQ(w.side.GetAxisMinimum(CWAxis::Y), -30.0);
    EXPECT_FALSE(w.main.GetAxisAutoScale(CWAxis::Y));
    ASSERT_EQ(w.plot->GetPlots().size(), 5u);
    EXPECT_EQ(w.main.GetPlotCount(), 5);
    EXPECT_EQ(w.plot->GetPlots()[0].m_nTrace, 10);
    // Autoscale: the axis spans the longest trace.
    EXPECT_NEAR(w.main.GetAxisMaximum(CWAxis::X), 50.0, 1e-9);
    EXPECT_NEAR(w.context.width, 50.0, 1e-9);
    EXPECT_EQ(w.context.writtenCount, 5);
    EXPECT_EQ(w.context.traceBar, (std::array<int, 3>{19, 5, 10}));
    // Trace 10 lies on its baseline -(10 + 0.5) x 2: a value of 0 there reads -21.
    EXPECT_FLOAT_EQ(PlotValues(w.main, 1)[20], -21.0f);
    EXPECT_FALSE(w.context.focusChanged);
    EXPECT_EQ(w.context.selectionDrawn, 1);

    // Nothing changed: the next replot draws nothing again.
    w.main.ClearCalls();
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::PlotY), 0);
}

TEST(WaterfallReplotTest, StackedTracesAreNamedByTheirStartTimesAndTheSideGraphShowsOnlyWithMarks)
{
    Waterfall w(20);
    w.context.first = 10;
    w.context.count = 3;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    // Trace i starts at i seconds and lies on its baseline -(i + 0.5) x 2.
    EXPECT_EQ(w.main.GetAxisLabels(CWAxis::Y),
              (std::vector<CWAxisLabel>{{-21.0, "10.000"}, {-23.0, "11.000"}, {-25.0, "12.000"}}));
    EXPECT_EQ(w.main.GetAxisCaption(CWAxis::Y), "Trace start (s)");
    EXPECT_FALSE(w.context.sideShown); // nothing to show in the gaps before the traces

    // A note in the gap before trace 11 shows the side graph; scrolling on names the new traces.
    CV7Substream* notes = w.runData.GetRootFolder().AddSubstream(3, 0, "Notes");
    notes->AddElementID(Store(w.runData, std::make_unique<CTextElement>(10.5, "x", 1, nullptr)), 0, 0);
    w.context.displayed = {w.focus, notes};
    w.context.displayedChanged = true;
    w.plot->Request(false);
    EXPECT_TRUE(w.context.sideShown);
    ASSERT_EQ(w.side.GetPlotCount(), 1);
    EXPECT_EQ(w.side.GetPlotStyle(1).lineStyle, CWLineStyle::None); // dots, not a line joining the traces' marks
    w.context.first = 15;
    w.context.rangeChanged = true;
    w.plot->Request(false);
    EXPECT_FALSE(w.context.sideShown);
    ASSERT_EQ(w.main.GetAxisLabels(CWAxis::Y).size(), 3u);
    EXPECT_EQ(w.main.GetAxisLabels(CWAxis::Y)[0].text, "15.000");

    // Overlapped traces share baseline 0: the axis shows values in the focus substream's units again.
    CV7DisplaySettings settings = w.focus->GetDisplaySettings();
    settings.m_strUnits = "volts";
    w.focus->SetDisplaySettings(settings, 0);
    w.context.type = static_cast<int>(WaterfallType::Overlapped);
    w.plot->GetFlags().yRangeChanged = true;
    w.plot->Request(false);
    EXPECT_TRUE(w.main.GetAxisLabels(CWAxis::Y).empty());
    EXPECT_EQ(w.main.GetAxisCaption(CWAxis::Y), "volts");
}

// A stack of many traces names every k-th (k a power of two, at most 256 names: the axis has room for a few dozen),
// and the same traces keep their names as the window moves on.
TEST(WaterfallReplotTest, ManyStackedTracesAreNamedEveryFewAndKeepTheirNames)
{
    Waterfall w(1000);
    w.context.count = 1000;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    const auto named = [&w] {
        std::vector<int> traces;
        for (const CWAxisLabel& label : w.main.GetAxisLabels(CWAxis::Y))
        {
            traces.push_back(std::stoi(label.text)); // trace i starts at i seconds
            EXPECT_EQ(label.value, -(traces.back() + 0.5) * 2.0) << label.text;
        }
        return traces;
    };
    std::vector<int> every4th(250);
    std::generate(every4th.begin(), every4th.end(), [i = 0]() mutable { return 4 * i++; });
    EXPECT_EQ(named(), every4th);
    w.context.first = 6;
    w.context.rangeChanged = true;
    w.plot->Request(false);
    EXPECT_EQ(named(), std::vector<int>(every4th.begin() + 2, every4th.end()));
}

TEST(WaterfallReplotTest, TypeChangeAndAnOverfullListRebuild)
{
    Waterfall w(10);
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    w.main.ClearCalls();
    w.context.type = static_cast<int>(WaterfallType::Overlapped);
    w.plot->GetFlags().yRangeChanged = true; // as the type box's handler sets it
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 1);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::PlotY), 10);
    EXPECT_TRUE(w.main.GetAxisAutoScale(CWAxis::Y));
    EXPECT_FALSE(w.context.sideShown); // no gaps before overlapped traces

    // 1001 descriptors of current traces stay: emptying the picture would only draw the same again.
    for (int i = 0; i < 991; ++i)
        w.plot->AddTraceDescriptor(i % 10, CStreamCursor(w.focus, w.focus->GetElementID(0)), CWFPlotDescriptor::Trace);
    w.main.ClearCalls();
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 0);
    EXPECT_EQ(w.plot->GetPlots().size(), 1001u);
    // Traces no longer current among them (a window following a recording) go alone, the others stay drawn and
    // found; with none current left (paged away), the whole list goes.
    for (int i = 0; i < 300; ++i)
        w.plot->AddTraceDescriptor(10 + i % 3, CStreamCursor(w.focus, w.focus->GetElementID(i % 10)),
                                   CWFPlotDescriptor::Trace);
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 0);
    ASSERT_EQ(w.plot->GetPlots().size(), 1001u);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(w.plot->FindTraceDescriptor(CStreamCursor(w.focus, w.focus->GetElementID(j)), j), j);
    EXPECT_EQ(w.plot->FindTraceDescriptor(CStreamCursor(w.focus, w.focus->GetElementID(0)), 10), -1);
    w.plot->AddTraceDescriptor(10, CStreamCursor(w.focus, w.focus->GetElementID(0)), CWFPlotDescriptor::Trace);
    w.context.first = 20;
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 1);
    EXPECT_TRUE(w.plot->GetPlots().empty());
}

TEST(WaterfallReplotTest, PurgeRemovesVanishedElementsWithTheirPlots)
{
    Waterfall w(4);
    CV7Substream* other = w.runData.GetRootFolder().AddSubstream(2, 0, "Other");
    const std::uint32_t a = StoreWave(w.runData, 0.01, 5e-5, std::vector<float>(40, 0.5f));
    const std::uint32_t b = StoreWave(w.runData, 1.01, 5e-5, std::vector<float>(40, 0.25f));
    other->AddElementID(a, 0, 0);
    other->AddElementID(b, 0, 0);
    w.context.displayed = {w.focus, other};
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    ASSERT_EQ(w.plot->GetPlots().size(), 6u);
    ASSERT_EQ(w.main.GetPlotCount(), 6);

    other->RemoveElementID(a, 0, 0);
    w.plot->GetFlags().purgeDescriptors = true;
    w.plot->Request(false);
    ASSERT_EQ(w.plot->GetPlots().size(), 5u);
    EXPECT_EQ(w.main.GetPlotCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(w.plot->GetPlots()[i].m_cursor.IsValid());
    // The remaining plot of the other stream is still the 0.25 one, in step with its descriptor.
    const int index = w.plot->FindTraceDescriptor(CStreamCursor(other, static_cast<int>(b)), -1);
    ASSERT_GE(index, 0);
    EXPECT_FLOAT_EQ(PlotValues(w.main, index + 1)[1], 0.25f - 3.0f);

    // A vanished trace of the focus rebuilds everything instead.
    w.focus->RemoveElementID(w.focus->GetElementID(3), 0, 0);
    w.plot->GetFlags().purgeDescriptors = true;
    w.main.ClearCalls();
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 1);
    EXPECT_EQ(w.plot->GetPlots().size(), 4u);
}

// The replot looks a trace up by substream and element for every element it draws. The lookup answers as a
// search through the plot list would while descriptors are added, removed one by one or by element, pointed
// at no element by a change, cleared, and while their substream is deleted and another made in its place.
TEST(WaterfallReplotTest, TraceLookupsAgreeWithTheListThroughEveryChange)
{
    Waterfall w(6);
    CV7Substream* other = nullptr;
    std::vector<CStreamCursor> probes;
    auto makeOther = [&] {
        other = w.runData.GetRootFolder().AddSubstream(2, 0, "Other");
        for (int i = 0; i < 4; ++i)
            other->AddElementID(StoreWave(w.runData, i + 0.01, 5e-5, std::vector<float>(40, 0.5f)), 0, 0);
        for (int i = 0; i < 4; ++i)
            probes.emplace_back(other, other->GetElementID(i));
        probes.emplace_back(other, -1);
    };
    for (int i = 0; i < 6; ++i)
        probes.emplace_back(w.focus, w.focus->GetElementID(i));
    probes.emplace_back(w.focus, -1);
    makeOther();
    auto searched = [&](const CStreamCursor& cursor, int trace) {
        const std::vector<CWFPlotDescriptor>& plots = w.plot->GetPlots();
        for (int i = 0; i < static_cast<int>(plots.size()); ++i)
            if (plots[i].m_nKind == CWFPlotDescriptor::Trace && plots[i].m_cursor == cursor &&
                (trace < 0 || plots[i].m_nTrace == trace))
                return i;
        return -1;
    };
    std::mt19937 random(11);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 600; ++step)
    {
        const CStreamCursor& probe = probes[pick(static_cast<int>(probes.size()))];
        const int count = static_cast<int>(w.plot->GetPlots().size());
        switch (pick(12))
        {
        case 0:
            if (CV7Substream* s = probe.GetSubstream(); s && probe.GetElementID() >= 0)
                w.plot->OnDocChange(CDocChange(DocChangeType::ElementModified, s, nullptr, probe.GetElementID()), {s});
            break;
        case 1: w.plot->RemoveElementPlots({probe.GetElementID()}); break;
        case 5:
        {
            // The oldest, as a window that follows a recording drops them.
            std::vector<int> oldest(std::min(count, 1 + pick(3)));
            std::iota(oldest.begin(), oldest.end(), 0);
            w.plot->RemoveDescriptors(oldest);
            break;
        }
        case 2:
        case 3: w.plot->RemoveDescriptor(count > 0 ? pick(count) : 0); break;
        case 4:
            if (step % 5 == 0)
            {
                delete other; // its descriptors stay until a replot purges them; a new substream may reuse the
                makeOther();  // address
            }
            else if (step % 7 == 0)
                w.plot->RemoveAllDescriptors();
            break;
        default:
            w.main.AddPlot();
            w.plot->AddTraceDescriptor(pick(6), probe,
                                       pick(6) == 0 ? CWFPlotDescriptor::Reference : CWFPlotDescriptor::Trace);
        }
        for (const CStreamCursor& c : probes)
            for (int trace = -1; trace < 6; ++trace)
                ASSERT_EQ(w.plot->FindTraceDescriptor(c, trace), searched(c, trace))
                    << "step " << step << " element " << c.GetElementID() << " trace " << trace;
    }
}

// The graph's visible result: every plot's points.
std::vector<std::vector<float>> Picture(CRecordingGraph& graph)
{
    std::vector<std::vector<float>> picture;
    for (int p = 1; p <= graph.GetPlotCount(); ++p)
        picture.push_back(PlotValues(graph, p));
    return picture;
}

TEST(WaterfallReplotTest, APreemptedReplotEndsAsAnUninterruptedOne)
{
    Waterfall whole(40);
    whole.context.count = 40;
    whole.context.type = static_cast<int>(WaterfallType::Waterfall);
    whole.plot->Request(false);

    Waterfall sliced(40);
    sliced.context.count = 40;
    sliced.context.type = static_cast<int>(WaterfallType::Waterfall);
    sliced.tick = 0.004; // a slice ends after a few clock readings
    sliced.plot->Request(true);
    int slices = 0;
    for (; slices < 3; ++slices)
        ASSERT_TRUE(sliced.plot->RunSlice());
    const std::size_t partly = sliced.plot->GetPlots().size();
    EXPECT_LT(partly, 40u);
    sliced.plot->Request(true); // a newer request: starts again, keeping what is drawn and the flags
    slices += sliced.Finish();
    EXPECT_GT(slices, 3);
    EXPECT_EQ(Picture(sliced.main), Picture(whole.main));
    EXPECT_EQ(sliced.plot->GetPlots().size(), 40u);
}

// Each current trace of the focus and the points of its plots.
std::map<int, std::vector<std::vector<float>>> TracePlots(const CWaterfallPlot& plot, CRecordingGraph& graph,
                                                          FakeWaterfallContext& context)
{
    std::map<int, std::vector<std::vector<float>>> traces;
    const std::vector<CWFPlotDescriptor>& plots = plot.GetPlots();
    for (int i = 0; i < static_cast<int>(plots.size()); ++i)
        if (const CWFPlotDescriptor& d = plots[i];
            d.m_nKind == CWFPlotDescriptor::Trace && d.m_cursor.GetSubstream() == context.focus &&
            d.m_nTrace >= context.first && d.m_nTrace <= context.GetLastCurrentElement())
            traces[d.m_nTrace].push_back(PlotValues(graph, i + 1));
    return traces;
}

// A window that follows a recording looks only at the traces it has not plotted yet, while plots of its traces go
// (an element changed, another stream's plots of the same elements taken out, the oldest dropped) between its
// steps: in the end it shows each trace as a waterfall drawn afresh does.
TEST(WaterfallReplotTest, AWindowThatFollowsARecordingShowsWhatAFreshOneShows)
{
    Waterfall w(30);
    w.context.count = 20;
    w.context.first = 10;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    std::mt19937 random(5);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 300; ++step)
    {
        const int shown = w.context.GetCurrentRangeSize();
        const std::uint32_t id = w.focus->GetElementID(w.context.first + pick(shown));
        switch (pick(6))
        {
        case 0: w.plot->OnDocChange(CDocChange(DocChangeType::ElementModified, w.focus, nullptr, id), {w.focus}); break;
        case 1: w.plot->RemoveElementPlots({static_cast<int>(id)}); break;
        case 2: w.plot->RemoveDescriptors({0}); break;
        default:
        {
            const CStoreLock lock = w.runData.GetStore().Lock(__LINE__, "test");
            for (int k = 1 + pick(3); k > 0; --k)
                w.focus->AddElementID(StoreWave(w.runData, w.focus->GetElementCount(), 5e-5,
                                                std::vector<float>(1001, 0.01f * static_cast<float>(pick(100)))),
                                      0, 0);
            w.context.first = w.focus->GetElementCount() - w.context.count;
            w.context.rangeChanged = true;
        }
        }
        w.plot->Request(false);
    }
    CRecordingGraph main(1000), side(100);
    CWaterfallPlot fresh(main, side, w.context, w.random, [] { return 0.0; });
    w.context.rangeChanged = w.context.focusChanged = w.context.displayedChanged = true;
    fresh.Request(false);
    const std::map<int, std::vector<std::vector<float>>> shown = TracePlots(*w.plot, w.main, w.context);
    EXPECT_EQ(shown, TracePlots(fresh, main, w.context));
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(w.context.count));
}

// A recording asks for a replot with every few traces it stores. A run that draws the same traces goes on to its
// end without emptying the picture, and one more run adds what came meanwhile; a new first trace (paging) starts
// the run again.
TEST(WaterfallReplotTest, ARecordingsRequestsLetTheRunFinishAndAddItsTraces)
{
    Waterfall w(40);
    w.context.count = 1000;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.tick = 0.004; // a slice ends after a few clock readings
    w.plot->Request(true);
    w.Finish();
    ASSERT_EQ(w.plot->GetFinishedRuns(), 1);
    w.main.ClearCalls();
    const std::vector<float> values(1001, 0.5f);
    int stored = 40;
    for (int slice = 0; slice < 200 && w.plot->GetFinishedRuns() < 4; ++slice)
    {
        {
            const CStoreLock lock = w.runData.GetStore().Lock(__LINE__, "test");
            w.focus->AddElementID(StoreWave(w.runData, stored * 1.0, 5e-5, values), 0, 0);
        }
        ++stored;
        w.context.rangeChanged = true;
        w.plot->Request(true);
        ASSERT_TRUE(w.plot->RunSlice());
        ASSERT_GE(w.plot->GetPlots().size(), 40u) << "the picture was emptied at slice " << slice;
    }
    EXPECT_EQ(w.plot->GetFinishedRuns(), 4);
    w.Finish();
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 0);
    EXPECT_EQ(w.plot->GetPlots().size(), static_cast<std::size_t>(stored));

    // Paging: the run under way gives way at once.
    w.context.count = 50;
    w.context.first = 50;
    w.context.rangeChanged = true;
    w.plot->Request(true);
    ASSERT_TRUE(w.plot->RunSlice());
    const int finished = w.plot->GetFinishedRuns();
    w.context.first = 100;
    w.context.rangeChanged = true;
    w.plot->Request(true);
    w.Finish();
    EXPECT_EQ(w.plot->GetFinishedRuns(), finished + 1);
    EXPECT_EQ(w.context.traceBar[2], 100);
}

TEST(WaterfallReplotTest, TheLongPlotQuestionStopsOrGoesOn)
{
    Waterfall w(30);
    w.context.count = 30;
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.tick = 1.0; // every clock reading: a second
    w.context.answerContinue = false;
    w.plot->Request(false);
    EXPECT_EQ(w.context.questions, 1);
    EXPECT_FALSE(w.plot->IsPending());
    const std::size_t drawn = w.plot->GetPlots().size();
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, 30u);
    EXPECT_TRUE(w.plot->GetFlags().replotFocus); // left for the next replot, and so is the new focus

    w.main.ClearCalls();
    w.context.answerContinue = true;
    w.plot->Request(false);
    EXPECT_EQ(w.main.CountCalls(CWGraphOp::ClearData), 1);
    EXPECT_EQ(w.plot->GetPlots().size(), 30u);
    EXPECT_FALSE(w.plot->GetFlags().replotFocus);
}

TEST(WaterfallReplotTest, DestroyedMidReplotLeavesNothingBehind)
{
    Waterfall w(40);
    w.context.count = 40;
    w.tick = 0.004;
    w.plot->Request(true);
    ASSERT_TRUE(w.plot->RunSlice());
    ASSERT_TRUE(w.plot->RunSlice());
    w.plot.reset(); // the window closed between two slices: nothing of the replot runs on
    EXPECT_EQ(w.context.selectionDrawn, 0);
}

TEST(WaterfallReplotTest, TracksDotThePeaksAboveTheNoise)
{
    Waterfall w(80);
    w.context.count = 80;
    // One clear spike 20 ms into every trace.
    for (int i = 0; i < 80; ++i)
    {
        auto* trace = static_cast<CWaveformElement*>(w.focus->GetElement(i));
        for (int k = 390; k < 410; ++k)
            trace->GetSamples()[k] = 20.0f;
        trace->InvalidateCache();
    }
    w.plot->Request(false);
    ASSERT_EQ(w.plot->GetPlotType(), static_cast<int>(WaterfallType::TracksLow));
    ASSERT_EQ(w.plot->GetPlots().size(), 1u);
    EXPECT_EQ(w.plot->GetPlots()[0].m_nKind, CWFPlotDescriptor::Marks);
    int atSpike = 0;
    for (int i = 0; i < w.main.GetPlotPointCount(1); ++i)
        atSpike += std::abs(w.main.GetPlotPoint(1, i).x - 20.0) <= 1.0;
    EXPECT_GE(atSpike, 80);
    EXPECT_EQ(w.main.GetPlotStyle(1).pointStyle, 21);
}

TEST(WaterfallReplotTest, TracksOfAFocusWithoutWaveformsAreEmptyAndNoFault)
{
    // A focus the user may choose tracks for that has no trace to look for peaks in: a live substream that has
    // not stored yet, and one of marks.
    for (const int marks : {0, 5})
    {
        SCOPED_TRACE(marks);
        Waterfall w(0);
        if (marks > 0)
        {
            w.focus = w.runData.GetRootFolder().AddSubstream(static_cast<int>(ElementType::Text), 0, "F2");
            for (int i = 0; i < marks; ++i)
                w.focus->AddElementID(StoreText(w.runData, i * 1.0), 0, 0);
            w.context.focus = w.focus;
            w.context.displayed = {w.focus};
        }
        w.context.type = static_cast<int>(WaterfallType::TracksHigh);
        w.plot->Request(false);
        w.Finish();
        EXPECT_TRUE(w.plot->GetPlots().empty());
        EXPECT_FALSE(w.env.app.App().HasErrorLog()) << ReadFile(w.env.app.App().GetErrorLogPath());
    }
}

// The Tracks types dot another stream's marks on the traces in one plot. A Cut, an Undo or a Delete of that
// stream's marks, told as the run data tells it, leaves the plot as a fresh picture of the same traces shows it.
TEST(WaterfallReplotTest, TracksOtherMarksFollowEveryChangeOfThatStream)
{
    const auto marksPlotPoints = [](Waterfall& w) {
        for (std::size_t i = 0; i < w.plot->GetPlots().size(); ++i)
            if (w.plot->GetPlots()[i].m_nKind == CWFPlotDescriptor::Marks &&
                w.plot->GetPlots()[i].m_cursor.GetSubstream() != w.focus)
                return w.main.GetPlotPointCount(static_cast<int>(i) + 1);
        return -1;
    };
    // Each case changes the stream "Notes" and tells the waterfall what changed.
    struct Case
    {
        const char* name;
        std::function<void(CV7Substream& notes, const std::vector<std::uint32_t>& ids,
                           const std::function<void(DocChangeType, std::uint32_t)>& tell)>
            edit;
    };
    const Case cases[] = {
        {"a cut of two marks",
         [](CV7Substream& notes, const std::vector<std::uint32_t>& ids, const auto& tell) {
             notes.RemoveElementID(ids[10], 0, 0);
             notes.RemoveElementID(ids[11], 0, 0);
             tell(DocChangeType::ElementRemoved, ids[10]);
         }},
        {"the undo of a cut",
         [](CV7Substream& notes, const std::vector<std::uint32_t>& ids, const auto& tell) {
             notes.AddElementID(ids[40], 0, 0);
             tell(DocChangeType::ElementInserted, ids[40]);
         }},
        {"a delete of a mark",
         [](CV7Substream& notes, const std::vector<std::uint32_t>& ids, const auto& tell) {
             notes.RemoveElementID(ids[20], 0, 0);
             tell(DocChangeType::ElementModified, ids[20]);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Waterfall w(80);
        CV7Substream* notes = w.runData.GetRootFolder().AddSubstream(3, 0, "Notes");
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < 80; ++i)
            for (const double at : {0.01, 0.02})
            {
                ids.push_back(Store(w.runData, std::make_unique<CTextElement>(i + at, "x", 1, nullptr)));
                if (ids.size() != 41) // one the undo brings back
                    notes->AddElementID(ids.back(), 0, 0);
            }
        w.context.count = 80;
        w.context.type = static_cast<int>(WaterfallType::TracksLow);
        w.context.displayed = {w.focus, notes};
        w.plot->Request(false);
        w.Finish();
        const int before = marksPlotPoints(w);
        ASSERT_GT(before, 0);

        c.edit(*notes, ids, [&](DocChangeType type, std::uint32_t id) {
            const std::vector<CV7Substream*> holding{notes};
            w.plot->OnDocChange(CDocChange(type, notes, nullptr, static_cast<int>(id)),
                                type == DocChangeType::ElementModified ? holding : std::vector<CV7Substream*>{});
        });
        w.plot->Request(false);
        w.Finish();

        Waterfall fresh(80);
        CV7Substream* same = fresh.runData.GetRootFolder().AddSubstream(3, 0, "Notes");
        for (int i = 0; i < notes->GetElementCount(); ++i)
            same->AddElementID(Store(fresh.runData, std::make_unique<CTextElement>(
                                                         notes->GetElement(i)->GetStartTime(), "x", 1, nullptr)),
                               0, 0);
        fresh.context.count = 80;
        fresh.context.type = static_cast<int>(WaterfallType::TracksLow);
        fresh.context.displayed = {fresh.focus, same};
        fresh.plot->Request(false);
        fresh.Finish();
        EXPECT_NE(marksPlotPoints(fresh), before);
        EXPECT_EQ(marksPlotPoints(w), marksPlotPoints(fresh));
    }
}

// A day's continuous recording is one trace, and the marks of another stream over it are many: once a recording's
// thread shares the store, they are looked at a piece per hold of the store's lock.
constexpr int kMarksOverTheHour = kSanitizerSlowdown > 1 ? 20'000 : 100'000;

// An hour's trace between two short ones, the marks over it and in the gap before the last, shown in the type.
void ShowMarksOverAnHour(Waterfall& w, WaterfallType type)
{
    for (const auto& [start, samples] : {std::pair{0.0, 10}, {1.0, 3'600'000}, {3602.0, 10}})
        w.focus->AddElementID(StoreWave(w.runData, start, 1e-3, std::vector<float>(samples)), 0, 0);
    CV7Substream* marks = w.runData.GetRootFolder().AddSubstream(3, 0, "Marks");
    std::list<std::uint32_t> ids;
    for (int k = 0; k < kMarksOverTheHour; ++k)
        ids.push_back(StoreText(w.runData, 1.0 + 3600.0 * (k + 0.5) / kMarksOverTheHour));
    marks->AddElementIDs(ids, 0, 0);
    w.context.displayed = {w.focus, marks};
    w.context.type = static_cast<int>(type);
    w.context.count = 3;
    std::thread([&] { const CStoreLock lock = w.runData.GetStore().Lock(__LINE__, "recording"); }).join();
    ASSERT_TRUE(w.runData.GetStore().IsShared());
}

// Drawn over the trace and beside it in the side graph: a mark drawn costs a window's graph tens of microseconds,
// so that a hold draws a hundred at most (the test program's hold check judges each hold's time as well, on the
// cheaper recording graph).
TEST(WaterfallReplotTest, TheMarksOverATraceOfALongRecordingAreDrawnAPiecePerHold)
{
    Waterfall w(0);
    ShowMarksOverAnHour(w, WaterfallType::Waterfall);
    int plots = w.main.GetPlotCount();
    int mostPerHold = 0;
    const WatchHolds holds([&] {
        mostPerHold = std::max(mostPerHold, w.main.GetPlotCount() - std::exchange(plots, w.main.GetPlotCount()));
    });
    w.plot->Request(false);
    EXPECT_GE(w.plot->GetPlots().size(), static_cast<std::size_t>(kMarksOverTheHour));
    EXPECT_LE(mostPerHold, 100);
    ASSERT_EQ(w.side.GetPlotCount(), 1);
    EXPECT_EQ(w.side.GetPlotPointCount(1), kMarksOverTheHour);
}

// As dots on the trace (the tracks types), every mark in one plot: looked at a piece per hold too, so that the
// marks add a hold for each piece of them to those of the trace's own tracks and of the side graph.
TEST(WaterfallReplotTest, TheMarksOverATraceOfALongRecordingAreDottedAPiecePerHold)
{
    const auto holdsShowing = [](bool marks) {
        Waterfall w(0);
        ShowMarksOverAnHour(w, WaterfallType::TracksLow);
        if (!marks)
            w.context.displayed = {w.focus};
        int held = 0;
        const WatchHolds holds([&] { ++held; });
        w.plot->Request(false);
        int dots = 0;
        for (int p = 1; p <= w.main.GetPlotCount(); ++p)
            dots = std::max(dots, w.main.GetPlotPointCount(p));
        EXPECT_GE(dots, marks ? kMarksOverTheHour : 0);
        return held;
    };
    // Looked at twice: as dots on the trace, and in the side graph.
    const int pieces = kMarksOverTheHour / CWaterfallPlot::kMarksPerHold;
    EXPECT_GE(holdsShowing(true) - holdsShowing(false), 2 * pieces);
}

TEST(WaterfallPlottingTest, DecimationKeepsMinimumAndMaximumPerBucket)
{
    const float s[] = {0, 5, -3, 2, 7, 1, 4};
    struct Case
    {
        const char* name;
        int i0, i1, width;
        std::vector<float> out;
        int factor;
    };
    const Case cases[] = {
        {"one per pixel", 0, 4, 10, {0, 5, -3, 2}, 1},
        {"pairs, last bucket of two", 0, 6, 3, {0, 5, -3, 2, 1, 7}, 2},
        {"a last bucket of one sample gives it alone", 0, 7, 3, {0, 5, -3, 2, 1, 7, 4}, 2},
        {"offset start", 2, 7, 2, {-3, 7, 1, 4}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> out;
        EXPECT_EQ(DecimateSamples(s, c.i0, c.i1, c.width, 0.0f, out), c.factor);
        EXPECT_EQ(out, c.out);
    }
    std::vector<float> shifted;
    DecimateSamples(s, 0, 2, 10, -1.5f, shifted);
    EXPECT_EQ(shifted, (std::vector<float>{-1.5f, 3.5f}));
}

TEST(WaterfallPlottingTest, TimeScrollBarSpansHalfAScreenAroundTheTraces)
{
    struct Case
    {
        double xMin, xMax, d;
        int position, page;
    };
    const Case cases[] = {
        {0, 50, 50, 250, 500},  // span -25 .. 75
        {-25, 25, 50, 0, 500},  // at the left end
        {25, 75, 50, 500, 500}, // as far right as it goes
        {0, 1, -1, 0, 1000},    // no current element, 1 ms wide: no span, no division
        {0, 0.5, -1, 0, 1000},
        {1e9, 1e9 + 50, 50, 1000, 500}, // a start typed far beyond the traces: the bar at its end
        {-1e9, -1e9 + 50, 50, 0, 500},
        // A view far past the traces (1e7 s, beyond an int of bar steps) rests at the end.
        {1e7, 1e7 + 0.05, 0.1, 1000, 333},
        {-1e7, -1e7 + 0.05, 0.1, 0, 333},
        {0, 1e300, 0.1, 500, 1000},
    };
    for (const Case& c : cases)
    {
        int position = -1, page = -1;
        TimeScrollBarPosition(c.xMin, c.xMax, c.d, position, page);
        EXPECT_EQ(position, c.position) << c.xMin << " " << c.xMax;
        EXPECT_EQ(page, c.page);
    }
}

TEST(WaterfallPlottingTest, ReferencesAndTrackMarksAndTextBars)
{
    Waterfall w(3);
    w.context.type = static_cast<int>(WaterfallType::Waterfall);
    w.plot->Request(false);
    // A reference draws on its own start, baseline 0, three pixels wide.
    const int plots = static_cast<int>(w.plot->GetPlots().size());
    ASSERT_EQ(w.plot->PlotTrace(-1, CStreamCursor(w.focus, w.focus->GetElementID(2)), CWFPlotDescriptor::Reference, 0.0,
                                0.01),
              1);
    EXPECT_EQ(w.main.GetPlotStyle(plots + 1).lineWidth, 3);
    EXPECT_NEAR(w.main.GetPlotPoint(plots + 1, 0).x, 0.0, 1e-9);
    EXPECT_FLOAT_EQ(static_cast<float>(w.main.GetPlotPoint(plots + 1, 0).y), -1.0f);

    // A text mark on trace 1: a bar of 15 points from y0 - S/2 to y0 + S/2 at its time in the trace.
    CV7Substream* text = w.runData.GetRootFolder().AddSubstream(3, 0, "Notes");
    const std::uint32_t mark = Store(w.runData, std::make_unique<CTextElement>(1.005, "x", 1, nullptr));
    text->AddElementID(mark, 0, 0);
    ASSERT_EQ(w.plot->PlotTrace(1, CStreamCursor(text, static_cast<int>(mark)), CWFPlotDescriptor::Trace, 0, 0.05), 1);
    const int bar = static_cast<int>(w.plot->GetPlots().size());
    ASSERT_EQ(w.main.GetPlotPointCount(bar), 15);
    EXPECT_NEAR(w.main.GetPlotPoint(bar, 0).x, 5.0, 1e-9);
    EXPECT_NEAR(w.main.GetPlotPoint(bar, 0).y, -4.0, 1e-9);
    EXPECT_NEAR(w.main.GetPlotPoint(bar, 14).y, -2.0, 1e-9);
}
} // namespace
