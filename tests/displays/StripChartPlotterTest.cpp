// What the strip chart draws, on the graph's recording fake: full rebuilds against incremental passes, true
// histogram counts under live appends, the waveform gap rule, text bars, selection runs and the value range.
#include "displays/StripChartPlotter.h"
#include "../run_data/RunDataTestSupport.h"
#include "browser/BrowseContext.h"
#include "platform/cw/RecordingGraph.h"
#include "run_data/V7Folder.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <list>
#include <random>
#include <thread>

using namespace kivex_test;

namespace
{
constexpr int kWaveform = 2;
constexpr int kText = 3;

struct FakeControls : IStripChartControls
{
    void ShowTimeEdits(double s, double w, double, double) override
    {
        start = s;
        width = w;
    }
    void ShowYEdits(double, double, double) override {}
    void FillWaterfallCombo() override {}
    bool IsAutoRange() const override { return true; }
    void Beep() override { ++beeps; }
    double start = 0.0;
    double width = 0.0;
    int beeps = 0;
};

class StripChartPlotterTest : public ::testing::Test
{
protected:
    StripChartPlotterTest() { plotter.SetUpGraphs(); }

    CV7Substream* Text(const std::string& name, const std::vector<double>& times, int plotType = PLOT_NORMAL)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kText, 0, name);
        CV7DisplaySettings d = s->GetDisplaySettings();
        d.m_nPlotType = plotType;
        s->SetDisplaySettings(d, 0);
        for (double t : times)
            s->AddElementID(StoreText(run, t), 0, 0);
        return s;
    }
    CV7Substream* Waves(const std::vector<std::pair<double, int>>& startsAndCounts)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kWaveform, 0, "Waves");
        for (auto [start, n] : startsAndCounts)
            s->AddElementID(StoreWave(run, start, 0.01, std::vector<float>(n, 1.0f)), 0, 0);
        return s;
    }
    void Show(std::vector<CV7Substream*> list, double start, double end)
    {
        context.SetViewWindow(start, end, 1);
        context.SetDisplayed(std::move(list));
        plotter.UpdatePlots();
    }
    // Appends a live element as a storage shortcut does, and lets the window catch up.
    void Append(CV7Substream* s, double t)
    {
        const std::uint32_t id = StoreText(run, t);
        s->AddElementID(id, 0, 0);
        plotter.OnDocChange(CDocChange(DocChangeType::ElementAppended, s, nullptr, static_cast<int>(id)));
        plotter.UpdatePlots();
    }

    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CBrowseContext context;
    CRecordingGraph main{1000, 500};
    CRecordingGraph overview{1000, 60};
    FakeControls controls;
    CStripChartPlotter plotter{main, overview, context, run, controls, nullptr};
};

TEST_F(StripChartPlotterTest, OnlyChangesThatInvalidatePointsRebuild)
{
    CV7Substream* marks = Text("Marks", {1, 5, 12, 25, 33});
    Show({marks}, 0, 10);
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool rebuild;
    } cases[] = {
        {"later, same width", [&] { context.SetViewWindow(5, 15, 1); }, false},
        {"earlier", [&] { context.SetViewWindow(2, 12, 1); }, true},
        {"zoom", [&] { context.SetViewWindow(2, 8, 1); }, true},
        {"appended", [&] { Append(marks, 9.0); }, false},
        {"display settings",
         [&] { plotter.OnDocChange(CDocChange(DocChangeType::DisplayPropertiesChanged, marks, nullptr, 0)); }, true},
        {"removed", [&] { plotter.OnDocChange(CDocChange(DocChangeType::ElementRemoved, marks, nullptr, 0)); }, true},
        {"inserted", [&] { plotter.OnDocChange(CDocChange(DocChangeType::ElementInserted, marks, nullptr, 0)); }, true},
    };
    for (const Case& c : cases)
    {
        const int rebuilds = plotter.GetRebuildCount();
        c.change();
        plotter.UpdatePlots();
        EXPECT_EQ(c.rebuild, plotter.GetRebuildCount() > rebuilds) << c.what;
    }
    CV7Substream* elsewhere = Text("Elsewhere", {1});
    EXPECT_EQ(0, plotter.OnDocChange(CDocChange(DocChangeType::ElementAppended, elsewhere, nullptr, 0)));
}

// What the main graph shows of each substream within the view: the points of all its plots, in time order. The
// left border is left out: there a histogram drawn from further back rises from its earlier bin, one drawn
// from the view's start from zero.
std::map<std::string, std::vector<std::pair<double, double>>>
Shown(const CStripChartPlotter& plotter, const CRecordingGraph& graph, double start, double end)
{
    std::map<std::string, std::vector<std::pair<double, double>>> shown;
    for (std::size_t d = 0; d < plotter.GetPlots().size(); ++d)
    {
        const CV7Substream* s = plotter.GetPlots()[d].GetSubstream();
        const int plot = static_cast<int>(d) + 2;
        for (int i = 0; s && i < graph.GetPlotPointCount(plot); ++i)
            if (const CWPoint p = graph.GetPlotPoint(plot, i); p.x > start && p.x <= end)
                shown[s->GetName()].emplace_back(p.x, p.y);
    }
    for (auto& entry : shown)
        std::sort(entry.second.begin(), entry.second.end());
    return shown;
}

// A live recording shown while it grows: refreshes after appends draw only what is new, yet after every step
// (appends, a waveform growing, a scroll, a zoom, a deletion) the graph shows what a replot from scratch shows.
TEST_F(StripChartPlotterTest, IncrementalRefreshesShowWhatAFullReplotShows)
{
    CV7Substream* waves = Waves({{0.0, 20}});
    CV7Substream* marks = Text("Marks", {0.5});
    CV7Substream* rate = Text("Rate", {0.2, 0.7}, PLOT_FREQUENCY);
    CV7Substream* counts = Text("Counts", {0.3}, PLOT_HISTOGRAM);
    CV7DisplaySettings d = counts->GetDisplaySettings();
    d.m_dHistPeriod = 1.0;
    counts->SetDisplaySettings(d, 0);
    const std::vector<CV7Substream*> shown{waves, marks, rate, counts};
    Show(shown, 0, 10); // 10 ms per pixel: one point per sample, as a replot would bucket it
    std::mt19937 random(3);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto appended = [&](CV7Substream* s, std::uint32_t id) {
        s->AddElementID(id, 0, 0);
        plotter.OnDocChange(CDocChange(DocChangeType::ElementAppended, s, nullptr, static_cast<int>(id)));
    };
    double now = 1.0;
    for (int step = 0; step < 120; ++step)
    {
        SCOPED_TRACE(step);
        const double start = context.GetViewStart();
        switch (step % 12)
        {
        case 4: // scrolled on by whole seconds, as the histogram's bins lie
            context.SetViewWindow(start + 3, context.GetViewEnd() + 3, 1);
            break;
        case 7: // zoomed
            context.SetViewWindow(start, start + (step % 24 == 7 ? 8 : 10), 1);
            break;
        case 9: // the last waveform grows
        {
            auto* last = static_cast<CWaveformElement*>(waves->GetElement(waves->GetElementCount() - 1));
            const std::vector<float> more(5, -1.0f);
            last->AppendSamples(more.data(), 5, false);
            plotter.OnDocChange(
                CDocChange(DocChangeType::ElementModified, nullptr, nullptr, static_cast<int>(last->GetID())));
            break;
        }
        case 11: // a mark deleted
            if (marks->GetElementCount() > 1)
            {
                marks->RemoveElementID(marks->GetElementID(marks->GetElementCount() / 2), 0, 0);
                plotter.OnDocChange(CDocChange(DocChangeType::ElementRemoved, marks, nullptr, 0));
            }
            break;
        default:
            for (int k = 0; k < 3; ++k)
            {
                // Waveforms one after the other, as a line draws them: each ends before the next begins, and
                // clear of the whole seconds where views end (a waveform cut there is continued in pieces).
                const double gap = uniform(0.02, 0.4);
                now += gap;
                const double room = std::floor(now) + 1 - 0.03 - now;
                const int n = std::max(1, std::min({static_cast<int>(uniform(1, 30)), static_cast<int>(gap / 0.01),
                                                    static_cast<int>(room / 0.01) + 1}));
                const std::vector<float> samples(n, static_cast<float>(uniform(-2, 2)));
                appended(waves, StoreWave(run, now, 0.01, samples));
                appended(marks, StoreText(run, now + 0.01));
                appended(rate, StoreText(run, now + 0.02));
                appended(counts, StoreText(run, now + 0.03));
            }
        }
        plotter.UpdatePlots();

        CBrowseContext freshContext;
        CRecordingGraph freshMain{1000, 500};
        CRecordingGraph freshOverview{1000, 60};
        CStripChartPlotter fresh{freshMain, freshOverview, freshContext, run, controls, nullptr};
        fresh.SetUpGraphs();
        freshContext.SetViewWindow(context.GetViewStart(), context.GetViewEnd(), 1);
        freshContext.SetDisplayed(shown);
        fresh.UpdatePlots();
        auto A = Shown(plotter, main, context.GetViewStart(), context.GetViewEnd());
        auto B = Shown(fresh, freshMain, context.GetViewStart(), context.GetViewEnd());
        for (auto& [k, v] : A)
        {
            auto& w = B[k];
            if (v != w)
            {
                printf("%s %zu %zu view %g %g\n", k.c_str(), v.size(), w.size(), context.GetViewStart(),
                       context.GetViewEnd());
                for (size_t i = 0; i < std::max(v.size(), w.size()); ++i)
                {
                    if (i < v.size() && i < w.size() && v[i] == w[i])
                        continue;
                    printf(
                        "  %zu: %s %s\n", i,
                        i < v.size() ? (std::to_string(v[i].first) + "," + std::to_string(v[i].second)).c_str() : "-",
                        i < w.size() ? (std::to_string(w[i].first) + "," + std::to_string(w[i].second)).c_str() : "-");
                    if (i > 12)
                        break;
                }
            }
        }
        ASSERT_EQ(A, B);
    }
    EXPECT_GT(plotter.GetIncrementalCount(), 60);
}

// A browser of a folder of thousands of streams, one of them recorded into: each store draws that stream's new
// element alone, as an incremental pass, and the graph shows what a replot from scratch shows.
TEST_F(StripChartPlotterTest, AStoreIntoOneOfManyStreamsShownIsDrawnIncrementally)
{
    std::vector<CV7Substream*> shown;
    for (int k = 0; k < 3 * CStripChartPlotter::kMaxPlotsBeforeRebuild; ++k)
        shown.push_back(Text("Unit " + std::to_string(k), {0.01 * k}));
    Show(shown, 0, 10);
    const int rebuilds = plotter.GetRebuildCount();
    for (double t : {4.0, 5.0, 6.0})
        Append(shown[7], t);
    EXPECT_EQ(plotter.GetRebuildCount(), rebuilds);

    CBrowseContext freshContext;
    CRecordingGraph freshMain{1000, 500};
    CRecordingGraph freshOverview{1000, 60};
    CStripChartPlotter fresh{freshMain, freshOverview, freshContext, run, controls, nullptr};
    fresh.SetUpGraphs();
    freshContext.SetViewWindow(0, 10, 1);
    freshContext.SetDisplayed(shown);
    fresh.UpdatePlots();
    EXPECT_EQ(Shown(plotter, main, 0, 10), Shown(fresh, freshMain, 0, 10));
}

// A window over a recording's hundreds of thousands of spikes: the gaps between them, which decide where a
// waveform's plot begins anew, are measured a piece per hold of the store's lock once a recording's thread shares
// the store (the test program's hold check judges each hold).
TEST_F(StripChartPlotterTest, TheGapsBetweenAWindowsManyWaveformsAreMeasuredAPiecePerHold)
{
    constexpr int kSpikes = kSanitizerSlowdown > 1 ? 50'000 : 400'000;
    CV7Substream* spikes = run.GetRootFolder().AddSubstream(kWaveform, 0, "Spikes");
    std::list<std::uint32_t> ids;
    for (int k = 0; k < kSpikes; ++k)
        ids.push_back(StoreWave(run, 0.005 * k + 0.001 * (k % 3), 0.001, {1.0f}));
    spikes->AddElementIDs(ids, 0, 0);
    context.SetViewWindow(0, 0.005 * kSpikes, 1);
    context.SetDisplayed({spikes});
    std::thread([&] { const CStoreLock lock = run.GetStore().Lock(__LINE__, "recording"); }).join();
    CStoreLock lock = run.GetStore().Lock(__LINE__, "browser");
    plotter.UpdatePlots(&lock);
    EXPECT_LE(plotter.GetPlots().size(), static_cast<std::size_t>(CStripChartPlotter::kMaxPlotsBeforeRebuild + 1));
}

TEST_F(StripChartPlotterTest, HistogramCountsStayTrueUnderLiveAppends)
{
    CV7Substream* spikes = Text("Spikes", {0.1, 0.2, 1.5}, PLOT_HISTOGRAM);
    Show({spikes}, 0, 20);
    for (double t : {2.1, 2.2, 2.3, 3.9, 4.0})
        Append(spikes, t);
    const int p = plotter.FindPlotOf(spikes);
    ASSERT_GE(p, 0);
    const CPrePlotArray& points = plotter.GetPlots()[p].GetPoints();
    std::vector<int> counts;
    spikes->CountPerBin(0.0, 5.0, 1.0, counts);
    for (std::size_t bin = 0; bin < counts.size(); ++bin)
        EXPECT_DOUBLE_EQ(counts[bin], points.GetValue(static_cast<int>(bin * 2))) << "bin " << bin;
}

TEST_F(StripChartPlotterTest, ModifyingAnElementOfAPointPlotRedrawsItOnce)
{
    CV7Substream* rate = Text("Rate", {1, 2, 3}, PLOT_FREQUENCY);
    Show({rate}, 0, 10);
    const int rebuilds = plotter.GetRebuildCount();
    plotter.OnDocChange(CDocChange(DocChangeType::ElementModified, nullptr, nullptr, rate->GetElementID(1)));
    plotter.UpdatePlots();
    EXPECT_EQ(rebuilds + 1, plotter.GetRebuildCount());
    EXPECT_EQ(3, plotter.GetPlots()[plotter.FindPlotOf(rate)].GetPoints().GetCount());
}

TEST_F(StripChartPlotterTest, WaveformsSplitAtTheHundredLargestGapsOnly)
{
    // Few gaps: each waveform that starts after the plot's end begins a plot of its own.
    CV7Substream* few = Waves({{0.0, 10}, {1.0, 10}, {2.0, 10}});
    Show({few}, 0, 10);
    EXPECT_EQ(3u, plotter.GetPlots().size());

    // 150 waveforms with 149 gaps, 20 of them long: only gaps at least the 100th largest split.
    std::vector<std::pair<double, int>> many;
    double t = 0.0;
    for (int i = 0; i < 150; ++i)
    {
        many.push_back({t, 5});
        t += i % 7 == 0 ? 0.5 : 0.05;
    }
    CV7Substream* dense = Waves(many);
    Show({dense}, 0, 40);
    EXPECT_LE(plotter.GetPlots().size(), 101u);
    EXPECT_GT(plotter.GetPlots().size(), 3u);
}

// A view of a day's spikes measures the gaps between them in pieces, with storing threads let in between: no hold
// of the store's lock grows with the spikes in view (the hold check of the program fails the test on one).
TEST_F(StripChartPlotterTest, AViewOfAMillionSpikesMeasuresTheirGapsInPieces)
{
    const int spikes = kSanitizerSlowdown > 1 ? 100'000 : 1'000'000;
    std::vector<std::pair<double, int>> startsAndCounts;
    startsAndCounts.reserve(spikes);
    // Each gap a little longer than the one before, and a long pause every 100,000 spikes: a plot begins at each
    // pause and at the last gaps.
    for (int i = 0; i < spikes; ++i)
        startsAndCounts.push_back({i * 0.02 + 0.5e-10 * i * (i - 1.0) + i / 100'000, 2});
    CV7Substream* waves = Waves(startsAndCounts);
    RecordWave(run, *Waves({})); // the lock is a recording's too from now on
    context.SetViewWindow(0, startsAndCounts.back().first + 1, 1);
    context.SetDisplayed({waves});
    CStoreLock lock = run.GetStore().Lock(__LINE__, "test");
    plotter.UpdatePlots(&lock);
    EXPECT_LE(plotter.GetPlots().size(), 101u);
    EXPECT_GE(plotter.GetPlots().size(), static_cast<std::size_t>(spikes / 100'000));
}

// A whole recording selected (Select All) is one run of neighbours, outlined from its ends at every refresh: walked,
// a day's selection cost the window seconds at each of them. A selection with a gap is still walked run by run.
TEST_F(StripChartPlotterTest, ASelectionOfAMillionNeighboursIsOutlinedFromItsEnds)
{
    const int spikes = kSanitizerSlowdown > 1 ? 100'000 : 1'000'000;
    std::vector<std::pair<double, int>> startsAndCounts;
    startsAndCounts.reserve(spikes);
    for (int i = 0; i < spikes; ++i)
        startsAndCounts.push_back({i * 0.02, 2});
    CV7Substream* waves = Waves(startsAndCounts);
    context.SetViewWindow(0, 10, 1);
    context.SetDisplayed({waves});
    plotter.UpdatePlots();
    CSelection& selection = context.m_selection;
    selection.SetAnchor(CStreamCursor(waves, waves->GetElementID(0)));
    selection.SelectRange(CStreamCursor(waves, waves->GetElementID(spikes - 1)));
    const double before = ThreadCpuSeconds();
    plotter.UpdatePlots();
    // Processor time, and only as an order-of-magnitude fault: the walk took over a second here, the ends take
    // microseconds.
    EXPECT_LT(ThreadCpuSeconds() - before, 0.1 * kSanitizerSlowdown);
    const double margin = context.GetViewWidth() / 200;
    const std::vector<double> one{-margin, startsAndCounts.back().first + 0.01 + margin};
    ASSERT_EQ(plotter.GetSelectionRuns().size(), 2u);
    EXPECT_NEAR(plotter.GetSelectionRuns()[0], one[0], 1e-9);
    EXPECT_NEAR(plotter.GetSelectionRuns()[1], one[1], 1e-6);
    // A gap after the third: two runs.
    selection.SetSelected(CStreamCursor(waves, waves->GetElementID(3)), false);
    plotter.UpdatePlots();
    ASSERT_EQ(plotter.GetSelectionRuns().size(), 4u);
    EXPECT_NEAR(plotter.GetSelectionRuns()[1], 2 * 0.02 + 0.01 + margin, 1e-9);
    EXPECT_NEAR(plotter.GetSelectionRuns()[2], 4 * 0.02 - margin, 1e-9);
    EXPECT_NEAR(plotter.GetSelectionRuns()[3], one[1], 1e-6);
}

TEST_F(StripChartPlotterTest, AShortWaveformRightAfterOneCutAtTheViewsEndIsDrawnWhenScrolledTo)
{
    // The long one runs past the view's end and is drawn up to it; the short one begins just after it ends.
    CV7Substream* waves = Waves({{9.5, 60}, {10.095, 1}});
    Show({waves}, 0, 10);
    context.SetViewWindow(5, 15, 1);
    plotter.UpdatePlots();
    ASSERT_EQ(1, plotter.GetIncrementalCount());
    const auto shortOne = static_cast<std::uint32_t>(waves->GetElementID(1));
    EXPECT_TRUE(std::any_of(plotter.GetPlots().begin(), plotter.GetPlots().end(),
                            [&](const CSCPlotDescriptor& plot) { return plot.Contains(shortOne); }));
}

// The overview spans the data up to the end of the element that starts last; an earlier one may run far beyond
// (an imported waveform of stamps 1 s and 1e7 s). Its band ends with the overview: dots beyond it would not show,
// and there were a thousand million of them.
TEST_F(StripChartPlotterTest, TheOverviewBandOfAnElementLongerThanTheOverviewEndsWithIt)
{
    CV7Substream* waves = run.GetRootFolder().AddSubstream(kWaveform, 0, "Imported");
    auto stamps = std::make_unique<CWaveformElement>();
    stamps->BeginPoints(1.0f, 1.0, -1.0, -1);
    stamps->AppendPoint(2.0f, 1e7);
    waves->AddElementID(Store(run, std::move(stamps)), 0, 0);
    waves->AddElementID(StoreWave(run, 5.0, 0.01, std::vector<float>(10, 1.0f)), 0, 0);
    Show({waves}, 0, 10);
    ASSERT_EQ(overview.GetPlotCount(), 2);
    EXPECT_GT(overview.GetPlotPointCount(2), 0);
    EXPECT_LE(overview.GetPlotPointCount(2), 1001);
    EXPECT_LE(overview.GetPlotPoint(2, overview.GetPlotPointCount(2) - 1).x, overview.GetAxisMaximum(CWAxis::X));
}

// A recording's notice extends the overview band of the stream it stored into, not those of every stream shown:
// a browser of a folder of thousands of streams would look at each of them at every store.
TEST_F(StripChartPlotterTest, ALiveStoreExtendsTheOverviewBandOfItsOwnStreamAlone)
{
    std::vector<CV7Substream*> shown;
    for (int k = 0; k < 5; ++k)
        shown.push_back(Text("Unit " + std::to_string(k), {1.0 + k}));
    CV7Substream* waves = Waves({{0.0, 20}});
    shown.push_back(waves);
    Show(shown, 0, 10);
    // Whether the overview has a dot at the time on the stream's band (the bands' rows count from 1 in the order
    // the streams are shown).
    const auto dotAt = [&](double t, const CV7Substream* s) {
        const auto displayed = context.GetDisplayed();
        const auto row = static_cast<double>(std::find(displayed.begin(), displayed.end(), s) - displayed.begin() + 1);
        for (int plot = 2; plot <= overview.GetPlotCount(); ++plot)
            for (int i = 0; i < overview.GetPlotPointCount(plot); ++i)
                if (const CWPoint p = overview.GetPlotPoint(plot, i); std::fabs(p.x - t) < 0.02 && p.y == row)
                    return true;
        return false;
    };
    struct Case
    {
        const char* what;
        std::function<void()> store;
        double time;
        const CV7Substream* stream;
    } cases[] = {
        {"a mark appended", [&] { Append(shown[2], 8.0); }, 8.0, shown[2]},
        {"a waveform grown",
         [&] {
             auto* wave = static_cast<CWaveformElement*>(waves->GetElement(0));
             const std::vector<float> more(400, 1.0f);
             wave->AppendSamples(more.data(), static_cast<int>(more.size()), false);
             plotter.OnDocChange(
                 CDocChange(DocChangeType::ElementModified, nullptr, nullptr, static_cast<int>(wave->GetID())));
             plotter.UpdatePlots();
         },
         4.1, waves},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(dotAt(c.time, c.stream));
        const int bands = plotter.GetBandUpdateCount();
        c.store();
        EXPECT_EQ(plotter.GetBandUpdateCount() - bands, 1);
        EXPECT_TRUE(dotAt(c.time, c.stream));
    }
}

TEST_F(StripChartPlotterTest, AWaveformWithoutSamplesBeepsAndAddsNothing)
{
    CV7Substream* empty = Waves({{1.0, 0}});
    Show({empty}, 0, 10);
    EXPECT_EQ(1, controls.beeps);
    EXPECT_EQ(0, plotter.GetPlots()[0].GetPoints().GetCount());
}

TEST_F(StripChartPlotterTest, TextElementIsABarFromBelowTheAxisUp)
{
    CV7Substream* marks = Text("Marks", {4.0});
    Show({marks}, 0, 10);
    const CPrePlotArray& points = plotter.GetPlots()[0].GetPoints();
    ASSERT_EQ(17, points.GetCount());
    EXPECT_NEAR(-0.1, points.GetValue(0), 1e-12);
    EXPECT_NEAR(0.65, points.GetValue(15), 1e-12);
    EXPECT_NEAR(-0.1, points.GetValue(16), 1e-12);
    EXPECT_EQ(0, plotter.GetPlots()[0].GetLines());
}

TEST_F(StripChartPlotterTest, SelectedElementsDrawOneRunPerConsecutiveStretch)
{
    CV7Substream* marks = Text("Marks", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Show({marks}, 0, 20);
    for (int i : {3, 4, 5, 9})
        context.m_selection.SetSelected(CStreamCursor(marks, marks->GetElementID(i)), true);
    plotter.DrawSelection();
    EXPECT_EQ(4u, plotter.GetSelectionRuns().size());
    EXPECT_TRUE(plotter.IsInSelectedRun(5.0));
    EXPECT_FALSE(plotter.IsInSelectedRun(8.0));
    EXPECT_TRUE(main.GetPlotStyle(1).visible);
}

TEST_F(StripChartPlotterTest, NiceRangeTable)
{
    struct Case
    {
        double lo, hi, niceLo, niceHi, step;
    } cases[] = {{2.0, 2.0, 1.0, 3.0, 0.1}, {-3.0, 47.0, -4.0, 48.0, 1.0}, {0.0, 0.5, -0.01, 0.51, 0.01}};
    for (Case c : cases)
    {
        double step = 0.0;
        CStripChartPlotter::NiceRange(c.lo, c.hi, step);
        EXPECT_NEAR(c.niceLo, c.lo, 1e-9);
        EXPECT_NEAR(c.niceHi, c.hi, 1e-9);
        EXPECT_NEAR(c.step, step, 1e-12);
    }
}
} // namespace

namespace
{
TEST_F(StripChartPlotterTest, AHistogramWithoutAPositiveBinWidthDrawsNoBins)
{
    CV7Substream* spikes = Text("Spikes", {0.5, 1.5}, PLOT_HISTOGRAM);
    CV7DisplaySettings d = spikes->GetDisplaySettings();
    d.m_dHistPeriod = 0.0;
    spikes->SetDisplaySettings(d, 0);
    Show({spikes}, 0, 10);
    EXPECT_TRUE(env.app.App().HasErrorLog()); // reported, once, and nothing else happens
    EXPECT_EQ(0, plotter.GetPlots()[plotter.FindPlotOf(spikes)].GetPoints().GetCount());
}
} // namespace

TEST_F(StripChartPlotterTest, TheValueAxisNamesTheUnitsOfWhatItShows)
{
    CV7Substream* waves = Waves({{0.0, 100}});
    CV7DisplaySettings d = waves->GetDisplaySettings();
    d.m_strUnits = "volts";
    waves->SetDisplaySettings(d, 0);
    CV7Substream* marks = Text("Marks", {1, 2});
    CV7Substream* rate = Text("Rate", {1, 2}, PLOT_FREQUENCY);
    CV7Substream* counts = Text("Counts", {1, 2}, PLOT_HISTOGRAM);
    CV7Substream* track = Text("Track", {1, 2}, PLOT_LATENCY);
    const struct
    {
        std::vector<CV7Substream*> shown;
        const char* caption;
    } cases[] = {
        {{waves}, "volts"},
        {{marks}, ""}, // text bars have an axis of their own
        {{waves, marks, counts, rate}, "volts, count, Hz"},
        {{rate, rate}, "Hz"},
        {{track}, "latency (s)"}, // a latency track's points are latencies, not times
        {{waves, track}, "volts, latency (s)"},
    };
    for (const auto& c : cases)
    {
        Show(c.shown, 0, 10);
        EXPECT_EQ(main.GetAxisCaption(CWAxis::Y), c.caption);
    }
    EXPECT_EQ(main.GetAxisCaption(CWAxis::X), "Time (s)");

    // Changed display settings name the new units.
    Show({waves}, 0, 10);
    d.m_strUnits = "mV";
    waves->SetDisplaySettings(d, 0);
    plotter.OnDocChange(CDocChange(DocChangeType::DisplayPropertiesChanged, waves, nullptr, 0));
    plotter.UpdatePlots();
    EXPECT_EQ(main.GetAxisCaption(CWAxis::Y), "mV");
}
