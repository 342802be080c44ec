// Latency tracks whose traces are cut, made as a user makes them: 20 responses to a pulse a second, cut 500 ms long
// at 10 kHz, two fibres answering after about 200 and 350 ms, two tracks by "Auto-create". Six rows cut from the
// waterfall leave their marks without a latency: drawn nowhere, exported as no number, and so saved and reopened;
// Undo and Paste bring the latencies back with the traces.
#include "../../run_data/RunDataTestSupport.h"
#include "ShownBrowser.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/CopyEngine.h"
#include "browser/V7BrowserDlg.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/dap/NerveModel.h"
#include "platform/qt/Controls.h"
#include "run_data/ExperimentFile.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using namespace kivex_test;

namespace
{
// The responses of README step 8 as the pulse stimulator stores them under "Pulse 1\Responses".
struct PulseResponses
{
    static constexpr double kPeriod = 1e-4;
    static constexpr double kSweep = 0.5;
    static constexpr int kCount = 20;

    PulseResponses() : runData("Root Folder")
    {
        CV7Folder* folder = runData.GetRootFolder().AddFolder(0, "Pulse 1")->AddFolder(0, "Responses");
        focus = folder->AddSubstream(2, 0, "All Responses");
        dapsim::NerveModelOptions options;
        options.spontaneous = false;
        dapsim::CNerveModel model(11, kPeriod, 0.0, options);
        std::vector<float> second(static_cast<int>(1.0 / kPeriod));
        for (int k = 0; k < kCount; ++k)
        {
            model.Stimulate(k * 1.0);
            model.Generate(second);
            // The 10 V, 2 ms pulse itself, picked up at the start of every response.
            std::fill_n(second.begin(), 20, 10.0f);
            const std::vector<float> sweep(second.begin(), second.begin() + static_cast<int>(kSweep / kPeriod));
            focus->AddElementID(StoreWave(runData, k * 1.0, kPeriod, sweep), 0, 0);
        }
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus = nullptr;
};

// Each mark's latency by its ID (-1: none), measured as every view and export measures it.
std::map<std::uint32_t, double> Latencies(const CV7Substream& track)
{
    std::map<std::uint32_t, double> latencies;
    for (int i = 0; i < track.GetElementCount(); ++i)
    {
        int index = -1;
        const double latency = track.GetElement(i)->GetLatency(track, &index);
        latencies[track.GetElement(i)->GetID()] = index < 0 ? -1.0 : latency;
    }
    return latencies;
}

int CountWithout(const std::map<std::uint32_t, double>& latencies)
{
    return static_cast<int>(
        std::count_if(latencies.begin(), latencies.end(), [](const auto& l) { return l.second < 0; }));
}

class CutTracesTest : public ::testing::Test
{
protected:
    CutTracesTest() { EXPECT_TRUE(m_browser.IsExposed()); }
    CV7WaterfallChild& Waterfall() { return m_browser.Waterfall(); }
    CV7StripChartChild& StripChart() { return m_browser.StripChart(); }
    bool Replotted() { return m_browser.Replotted(); }
    // Every response in the waterfall, as "Show All" shows them.
    bool ShowAll()
    {
        QTest::mouseClick(platform::FindControl<QPushButton>(&Waterfall(), CV7WaterfallChild::IDC_SHOW_ALL),
                          Qt::LeftButton);
        return Replotted() && m_dialog->GetContext().GetCurrentRangeSize() == PulseResponses::kCount;
    }
    // Two tracks by "Auto-create", with a maximum shift of 3 ms per stimulus.
    std::vector<CV7Substream*> AutoCreate()
    {
        m_dialog->OnCommand(ID_CREATE_LATENCY_TRACKS);
        QWidget* dialog = m_dialog->GetLatencyTracks();
        platform::FindControl<CCWNumEdit>(dialog, CCreateLatencyTrackDlg::IDC_TRACKS)->SetValue(2);
        platform::FindControl<CCWNumEdit>(dialog, CCreateLatencyTrackDlg::IDC_MAX_SHIFT)->SetValue(3);
        QTest::mouseClick(platform::FindControl<QPushButton>(dialog, CCreateLatencyTrackDlg::IDC_AUTO_CREATE),
                          Qt::LeftButton);
        std::vector<CV7Substream*> tracks;
        if (auto* folder = dynamic_cast<CV7Folder*>(m_data.focus->GetParent()->GetChild("Tracks for All Responses")))
            folder->CollectSubstreams(3, tracks);
        return tracks;
    }
    // A rectangle dragged over whole rows of the waterfall, from the first trace to the last.
    void SelectRows(int first, int last)
    {
        CCWGraph& graph = Waterfall().GetMainGraph();
        const double s = Waterfall().GetTraceSpacing();
        const auto at = [&](double ms, double y) {
            const CWMapping m = graph.Mapping();
            return QPoint(static_cast<int>(m.PixelX(ms) + 0.5), static_cast<int>(m.PixelY(y) + 0.5));
        };
        const QPoint from = at(2.0, -(first + 0.05) * s), to = at(495.0, -(last + 0.95) * s);
        QTest::mouseMove(&graph, from);
        QTest::mousePress(&graph, Qt::LeftButton, {}, from);
        QTest::mouseMove(&graph, (from + to) / 2);
        QTest::mouseMove(&graph, to);
        QTest::mouseRelease(&graph, Qt::LeftButton, {}, to);
    }
    // The latencies (ms) the waterfall draws for a track, and the finite values (s) the strip chart draws.
    std::vector<double> WaterfallLatencies(const CV7Substream& track)
    {
        std::vector<double> x;
        const int index = Waterfall().GetPlot().FindSubstreamDescriptor(track.GetNodeID());
        CCWGraph& graph = Waterfall().GetMainGraph();
        for (int i = 0; index >= 0 && i < graph.GetPlotPointCount(index + 1); ++i)
            x.push_back(graph.GetPlotPoint(index + 1, i).x);
        return x;
    }
    std::vector<double> StripChartLatencies(const CV7Substream& track)
    {
        std::vector<double> y;
        const int index = StripChart().GetPlotter().FindPlotOf(&track);
        CCWGraph& graph = StripChart().GetMainGraph();
        for (int i = 0; index >= 0 && i < graph.GetPlotPointCount(index + 2); ++i)
            if (const double v = graph.GetPlotPoint(index + 2, i).y; std::isfinite(v))
                y.push_back(v);
        return y;
    }
    // The track's export file: its lines after the time, split at the comma.
    std::vector<std::string> Export(CV7Substream& track, const std::filesystem::path& file)
    {
        CCopyEngine engine(m_data.runData, {[](const std::string&, unsigned) { return IDOK; },
                                            [&](const std::string&) { return file.string(); },
                                            [](const std::string&) { return true; }});
        engine.SetSubstreams({&track});
        if (engine.BeginExport(CCopyOptions{}))
            while (!engine.Step(100))
            {
            }
        std::ifstream in(file);
        std::vector<std::string> values;
        for (std::string line; std::getline(in, line);)
        {
            const std::size_t comma = line.find(',');
            values.push_back(
                comma == std::string::npos ? "?" : line.substr(comma + 1, line.find(',', comma + 1) - comma - 1));
        }
        return values;
    }

    PulseResponses m_data;
    ShownBrowser m_browser{m_data.runData, m_data.focus, m_data.focus};
    CV7BrowserDlg* m_dialog = &m_browser.Dialog();
};

TEST_F(CutTracesTest, MarksOfCutTracesHaveNoLatencyUntilTheirTracesComeBack)
{
    ASSERT_TRUE(Replotted());
    ASSERT_TRUE(ShowAll());
    const std::vector<CV7Substream*> tracks = AutoCreate();
    ASSERT_EQ(tracks.size(), 2u);
    std::vector<std::map<std::uint32_t, double>> made;
    for (CV7Substream* track : tracks)
    {
        made.push_back(Latencies(*track));
        ASSERT_GE(track->GetElementCount(), 15);
        for (const auto& [id, latency] : made.back())
            ASSERT_TRUE(latency > 0.1 && latency < 0.45) << latency;
    }
    ASSERT_TRUE(Replotted());

    // Rows 6 to 11 cut.
    SelectRows(6, 11);
    ASSERT_EQ(m_dialog->GetContext().m_selection.GetCount(), 6);
    ASSERT_TRUE(m_dialog->OnCommand(ID_BROWSER_CUT));
    ASSERT_EQ(m_data.focus->GetElementCount(), 14);
    ASSERT_TRUE(Replotted());
    m_dialog->RefreshViews(0);
    for (std::size_t k = 0; k < tracks.size(); ++k)
    {
        const std::map<std::uint32_t, double> now = Latencies(*tracks[k]);
        EXPECT_GE(CountWithout(now), 5) << "track " << k;
        for (const auto& [id, latency] : now)
        {
            if (latency >= 0)
            {
                EXPECT_DOUBLE_EQ(latency, made[k].at(id)) << "track " << k;
            }
        }
        for (const double x : WaterfallLatencies(*tracks[k]))
            EXPECT_LT(x, 450.0) << "track " << k;
        for (const double y : StripChartLatencies(*tracks[k]))
            EXPECT_LT(y, 0.45) << "track " << k;
        // Exported, the marks of the cut rows have an empty latency.
        const std::vector<std::string> exported = Export(*tracks[k], m_data.env.app.Dir() / "track.csv");
        ASSERT_EQ(static_cast<int>(exported.size()), tracks[k]->GetElementCount());
        EXPECT_EQ(std::count(exported.begin(), exported.end(), ""), CountWithout(now)) << "track " << k;
        for (const std::string& value : exported)
        {
            if (!value.empty())
            {
                EXPECT_LT(std::stod(value), 0.45) << "track " << k;
            }
        }
    }

    // Undo brings the traces and their latencies back, drawn.
    ASSERT_TRUE(m_dialog->OnCommand(ID_BROWSER_UNDO));
    ASSERT_EQ(m_data.focus->GetElementCount(), 20);
    m_dialog->RefreshViews(0);
    ASSERT_TRUE(Replotted());
    for (std::size_t k = 0; k < tracks.size(); ++k)
    {
        EXPECT_EQ(Latencies(*tracks[k]), made[k]) << "track " << k;
        EXPECT_EQ(WaterfallLatencies(*tracks[k]).size(), made[k].size()) << "track " << k;
    }

    // Cut again and pasted back: the same.
    SelectRows(6, 11);
    ASSERT_TRUE(m_dialog->OnCommand(ID_BROWSER_CUT));
    ASSERT_TRUE(m_dialog->OnCommand(ID_BROWSER_PASTE));
    ASSERT_EQ(m_data.focus->GetElementCount(), 20);
    for (std::size_t k = 0; k < tracks.size(); ++k)
        EXPECT_EQ(Latencies(*tracks[k]), made[k]) << "track " << k;
}

// Saved after the cut and opened again, the marks of the cut rows still have no latency.
TEST_F(CutTracesTest, MarksOfCutTracesStayWithoutLatencyInTheSavedFile)
{
    ASSERT_TRUE(Replotted());
    ASSERT_TRUE(ShowAll());
    const std::vector<CV7Substream*> tracks = AutoCreate();
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_TRUE(Replotted());
    SelectRows(6, 11);
    ASSERT_TRUE(m_dialog->OnCommand(ID_BROWSER_CUT));
    std::vector<std::map<double, double>> cut; // by mark time, which the file keeps
    for (CV7Substream* track : tracks)
    {
        cut.emplace_back();
        for (const auto& [id, latency] : Latencies(*track))
            cut.back()[m_data.runData.GetStore().GetElement(id)->GetStartTime()] = latency;
    }
    const std::filesystem::path file = m_data.env.app.Dir() / "cut.kvx";
    std::string error;
    ASSERT_TRUE(SaveExperimentFile(file, m_data.runData, ExperimentTexts{}, nullptr, error)) << error;

    CV7RunData reopened("Root Folder");
    ExperimentTexts texts;
    ASSERT_TRUE(LoadExperimentFile(file, reopened, texts, error)) << error;
    for (std::size_t k = 0; k < tracks.size(); ++k)
    {
        auto* track =
            dynamic_cast<CV7Substream*>(reopened.GetRootFolder().FindNode("Root Folder" + tracks[k]->GetPath()));
        ASSERT_NE(track, nullptr);
        std::map<double, double> read;
        for (const auto& [id, latency] : Latencies(*track))
            read[reopened.GetStore().GetElement(id)->GetStartTime()] = latency;
        ASSERT_EQ(read.size(), cut[k].size());
        for (auto a = read.begin(), b = cut[k].begin(); a != read.end(); ++a, ++b)
        {
            EXPECT_DOUBLE_EQ(a->first, b->first);
            EXPECT_NEAR(a->second, b->second, 1e-9) << "track " << k << " mark at " << a->first;
        }
    }

    // Browsed again, the responses come with their tracks, drawn at once without the marks of the cut rows.
    auto* responses =
        dynamic_cast<CV7Substream*>(reopened.GetRootFolder().FindNode("Root Folder" + m_data.focus->GetPath()));
    ASSERT_NE(responses, nullptr);
    CV7BrowserDlg browser(&reopened, responses);
    browser.GetContext().SetFocusNode(responses);
    browser.RefreshViews(0);
    auto* waterfall = dynamic_cast<CV7WaterfallChild*>(browser.GetWaterfall());
    ASSERT_NE(waterfall, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !waterfall->IsReplotRunning() && !waterfall->GetPlot().GetPlots().empty(); }));
    for (std::size_t k = 0; k < tracks.size(); ++k)
    {
        auto* track =
            dynamic_cast<CV7Substream*>(reopened.GetRootFolder().FindNode("Root Folder" + tracks[k]->GetPath()));
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(browser.GetContext().IsDisplayed(track)) << "track " << k;
        const int plot = waterfall->GetPlot().FindSubstreamDescriptor(track->GetNodeID());
        ASSERT_GE(plot, 0) << "track " << k;
        const std::map<std::uint32_t, double> latencies = Latencies(*track);
        EXPECT_EQ(waterfall->GetMainGraph().GetPlotPointCount(plot + 1),
                  static_cast<int>(latencies.size()) - CountWithout(latencies))
            << "track " << k;
    }
}
} // namespace
