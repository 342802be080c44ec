// A stream browser shown as a user sees it (offscreen), for the window tests: the strip chart and the waterfall
// installed, the browser opened on a node with a focus substream, 1200 x 900 pixels.
#pragma once

#include "TestSupport.h"
#include "browser/BrowseContext.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"

#include <QTest>

namespace kivex_test
{

class ShownBrowser
{
public:
    ShownBrowser(CV7RunData& runData, CV7TreeNode* node, CV7Substream* focus)
    {
        InstallStripChart();
        InstallWaterfall();
        m_dialog = new CV7BrowserDlg(&runData, node);
        m_dialog->GetContext().SetFocusNode(focus);
        m_dialog->RefreshViews(0);
        m_dialog->setGeometry(50, 50, 1200, 900);
        m_dialog->show();
        m_bExposed = QTest::qWaitForWindowExposed(m_dialog);
    }
    ~ShownBrowser()
    {
        delete m_dialog;
        CStripChartView::SetFactory(nullptr);
        CWaterfallView::SetFactory(nullptr);
        CV7BrowserDlg::SetToolOpeners(nullptr, nullptr);
    }
    ShownBrowser(const ShownBrowser&) = delete;
    ShownBrowser& operator=(const ShownBrowser&) = delete;

    bool IsExposed() const { return m_bExposed; }
    CV7BrowserDlg& Dialog() const { return *m_dialog; }
    CV7WaterfallChild& Waterfall() const { return *dynamic_cast<CV7WaterfallChild*>(m_dialog->GetWaterfall()); }
    CV7StripChartChild& StripChart() const { return *dynamic_cast<CV7StripChartChild*>(m_dialog->GetStripChart()); }
    // Waits until the waterfall has finished its replot with something drawn.
    bool Replotted() const
    {
        return WaitFor([this] { return !Waterfall().IsReplotRunning() && !Waterfall().GetPlot().GetPlots().empty(); });
    }

private:
    CV7BrowserDlg* m_dialog = nullptr;
    bool m_bExposed = false;
};

} // namespace kivex_test
