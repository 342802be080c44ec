// The strip chart's time window as the user types it into Start and Width, at the edits' limits: far from zero
// neighbouring doubles are further apart than the smallest width, and the chart must still paint, with a width
// it can show there, shown in the Width edit.
#include "../../discrimination/DriftingFibre.h"
#include "FeedEdits.h"
#include "ShownBrowser.h"

#include "platform/cw/CWGraph.h"
#include "run_data/V7Folder.h"

#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
TEST(StripChartTimeAxisTest, EveryStartAndWidthPaintsWithAWidthTheAxisCanShow)
{
    AppEnvironment env;
    // A focus stream with no element yet, as the live document's before anything is stored: no current element
    // moves the window the user types.
    DriftingFibre fibre(3);
    CV7Substream* empty = fibre.folder->AddSubstream(2, 0, "Empty");
    ShownBrowser browser(fibre.runData, fibre.folder, empty);
    ASSERT_TRUE(browser.IsExposed());
    CV7StripChartChild& chart = browser.StripChart();
    struct Case
    {
        const char* start;
        const char* width;
    };
    const Case cases[] = {{"1e12", "0.0001"}, {"270000000000", "0.0001"}, {"1e12", "1e12"},
                          {"999999999999.9", "0.0002"}, {"1000000", "0.0001"}, {"0", "0.0001"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.start) + " + " + c.width);
        Type(chart.GetStartEdit(), c.start);
        Type(chart.GetWidthEdit(), c.width);
        PaintWithin(browser.Dialog(), std::string("strip chart at ") + c.start + " + " + c.width);
        const double start = chart.GetStartEdit().GetValue();
        const double width = chart.GetWidthEdit().GetValue();
        EXPECT_EQ(start, QByteArray(c.start).toDouble());
        EXPECT_GE(width, QByteArray(c.width).toDouble());
        EXPECT_GE(width, CCWGraphCore::SmallestSpan(start) * 0.999);
        EXPECT_EQ(Shown(chart.GetWidthEdit()), width);
        // The graph shows what the edits say.
        const CWMapping m = chart.GetMainGraph().Mapping();
        EXPECT_EQ(m.xMin, start);
        EXPECT_NEAR(m.xMax - m.xMin, width, width * 1e-3);
        EXPECT_GE(CCWGraphCore::AxisTicks(m.xMin, m.xMax, 6).size(), 2u);
    }
}
} // namespace
