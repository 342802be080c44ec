// The browser's views show what the user set, without a rebuild from elsewhere: a stream hidden in a window leaves
// it at once and comes back when shown again, and the Tracks types' dots of another stream follow the paging.
#include "../../discrimination/DriftingFibre.h"
#include "ShownBrowser.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "displays/StripChartPlotter.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/cw/CWGraph.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7RunData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kivex_test;

namespace
{
// Marks of a text substream beside the fibre's, one in each trace.
CV7Substream* AddMarks(DriftingFibre& fibre)
{
    CV7Substream* marks = fibre.folder->AddSubstream(3, 0, "Marks");
    for (int i = 0; i < 30; ++i)
        marks->AddElementID(StoreText(fibre.runData, i * DriftingFibre::kInterval + 0.02, "Pulse"), 0, 0);
    return marks;
}

class ShownAsSetTest : public ::testing::Test
{
protected:
    ShownAsSetTest() { EXPECT_TRUE(m_browser.IsExposed()); }
    CV7WaterfallChild& Waterfall() { return m_browser.Waterfall(); }
    CV7StripChartChild& StripChart() { return m_browser.StripChart(); }
    bool Replotted() { return m_browser.Replotted(); }
    // "Set Plot Properties..." of a window, its hide box set for the marks, then OK.
    void HideMarks(CV7BrowserChild& window, bool hide)
    {
        QTimer::singleShot(0, [this, hide] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* streams = platform::FindControl<QComboBox>(dialog, 1498);
            streams->setCurrentIndex(streams->findText(platform::ToQString(m_marks->GetName())));
            platform::FindControl<QCheckBox>(dialog, 1036)->setChecked(hide);
            dialog->accept();
        });
        window.OnCommand(ID_SET_PLOT_PROPERTIES);
    }

    DriftingFibre m_fibre{30};
    CV7Substream* m_marks = AddMarks(m_fibre);
    ShownBrowser m_browser{m_fibre.runData, m_fibre.folder, m_fibre.focus};
    CV7BrowserDlg* m_dialog = &m_browser.Dialog();
};

TEST_F(ShownAsSetTest, AStreamHiddenInAWindowLeavesItAtOnceAndComesBack)
{
    ASSERT_TRUE(Replotted());
    CStripChartPlotter& plotter = StripChart().GetPlotter();
    ASSERT_GE(plotter.FindPlotOf(m_marks), 0);
    HideMarks(StripChart(), true);
    EXPECT_LT(plotter.FindPlotOf(m_marks), 0);
    EXPECT_GE(plotter.FindPlotOf(m_fibre.focus), 0);
    HideMarks(StripChart(), false);
    EXPECT_GE(plotter.FindPlotOf(m_marks), 0);

    const auto drawnInWaterfall = [this] {
        const auto& plots = Waterfall().GetPlot().GetPlots();
        return std::any_of(plots.begin(), plots.end(),
                           [this](const CWFPlotDescriptor& d) { return d.m_cursor.GetSubstream() == m_marks; });
    };
    ASSERT_TRUE(drawnInWaterfall());
    HideMarks(Waterfall(), true);
    ASSERT_TRUE(Replotted());
    EXPECT_FALSE(drawnInWaterfall());
    HideMarks(Waterfall(), false);
    ASSERT_TRUE(Replotted());
    EXPECT_TRUE(drawnInWaterfall());
    // The strip chart keeps showing it: the hiding was the waterfall's.
    EXPECT_GE(plotter.FindPlotOf(m_marks), 0);
}

// In a Tracks type another stream's elements are dots on the traces they fall in: paged on, the dots move to the
// traces now shown.
TEST_F(ShownAsSetTest, OtherStreamsDotsFollowThePaging)
{
    ASSERT_TRUE(Replotted());
    platform::FindControl<QComboBox>(&Waterfall(), CV7WaterfallChild::IDC_TYPE)
        ->setCurrentIndex(static_cast<int>(WaterfallType::TracksLow));
    ASSERT_TRUE(Replotted());
    CCWGraph& graph = Waterfall().GetMainGraph();
    for (int page = 0; page <= 2; ++page)
    {
        SCOPED_TRACE(page);
        if (page > 0)
            QTest::keyClick(&graph, Qt::Key_PageDown);
        ASSERT_TRUE(Replotted());
        const int first = m_dialog->GetContext().GetCurrentElement();
        ASSERT_EQ(first, 10 * page);
        const int plot = Waterfall().GetPlot().FindSubstreamDescriptor(m_marks->GetNodeID()) + 1;
        ASSERT_GT(plot, 0);
        std::set<double> rows, shown;
        for (int i = 0; i < 10; ++i)
            shown.insert(Waterfall().GetPlot().GetTraceBaseline(first + i));
        for (int i = 0; i < graph.GetPlotPointCount(plot); ++i)
            rows.insert(graph.GetPlotPoint(plot, i).y);
        EXPECT_EQ(rows, shown);
    }
}

} // namespace
