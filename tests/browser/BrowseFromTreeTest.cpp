// A user's way through the browser, starting in the tree view: Browse, zoom, select, drag to a second
// browser, export.
#include "../run_data/RunDataTestSupport.h"
#include "browser/BrowserResource.h"
#include "browser/CopyDlg.h"
#include "browser/TreeOpeners.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChart.h"
#include "platform/cw/CWGraph.h"
#include "run_data/V7Folder.h"
#include "run_data/V7UndoManager.h"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
std::vector<CV7BrowserDlg*> OpenBrowsers()
{
    std::vector<CV7BrowserDlg*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CV7BrowserDlg*>(w); b && b->isVisible())
            found.push_back(b);
    return found;
}

TEST(BrowseFromTreeTest, BrowseZoomSelectDragAndExport)
{
    RunDataEnvironment env;
    CV7RunData run("Root Folder");
    CV7Substream* spikes = run.GetRootFolder().AddSubstream(3, 0, "Spikes");
    for (int i = 0; i < 40; ++i)
        spikes->AddElementID(StoreText(run, 0.5 * i, "s"), 0, 0);
    CV7Substream* kept = run.GetRootFolder().AddSubstream(3, 0, "Kept");
    CV7TreeView::SetOpeners(MakeTreeOpeners());
    InstallStripChart();
    CV7TreeView view(run, nullptr);
    view.show();

    // Browse on "Spikes", then a second browser on "Kept".
    ASSERT_NE(nullptr, view.SelectNode(spikes));
    ASSERT_TRUE(view.OnCommand(ID_NODE_BROWSE));
    ASSERT_NE(nullptr, view.SelectNode(kept));
    ASSERT_TRUE(view.OnCommand(ID_NODE_BROWSE));
    std::vector<CV7BrowserDlg*> browsers = OpenBrowsers();
    ASSERT_EQ(2u, browsers.size());
    CV7BrowserDlg* source = browsers[0]->GetContext().IsDisplayed(spikes) ? browsers[0] : browsers[1];
    CV7BrowserDlg* target = source == browsers[0] ? browsers[1] : browsers[0];

    // Zoom to 2..6 s: the main graph shows that window.
    auto& chart = *qobject_cast<CV7StripChartChild*>(source->GetStripChart());
    chart.ShowTimeWindow(2.0, 6.0, 1);
    EXPECT_DOUBLE_EQ(2.0, chart.GetMainGraph().GetAxisMinimum(CWAxis::X));
    EXPECT_DOUBLE_EQ(6.0, chart.GetMainGraph().GetAxisMaximum(CWAxis::X));

    // Select the elements from 3 to 4 s, as a selection rectangle would, and drop them on the other browser.
    std::list<CStreamCursor> rectangle;
    for (int i = 6; i <= 8; ++i)
        rectangle.emplace_back(spikes, spikes->GetElementID(i));
    chart.SendSelectElements(0, rectangle);
    ASSERT_EQ(3, source->GetContext().m_selection.GetCount());
    const std::list<CStreamCursor> dragged = source->GetContext().m_selection.GetCursorList();
    EXPECT_EQ(1, target->OnDrop(1, &dragged));
    EXPECT_EQ(3, kept->GetElementCount());
    EXPECT_EQ(37, spikes->GetElementCount());
    platform::PumpMessages();

    // Export "Kept" through "Copy to Excel...".
    const std::string file = env.app.Dir() / "kept.csv";
    CCopyDlg::SetFileChooser([&](const std::string&, QWidget*) { return file; });
    ASSERT_NE(nullptr, view.SelectNode(kept));
    ASSERT_TRUE(view.OnCommand(ID_COPY_TO_EXCEL));
    CCopyDlg* copy = CCopyDlg::Find(run);
    ASSERT_NE(nullptr, copy);
    copy->OnExport();
    ASSERT_TRUE(WaitFor([&] { return !copy->IsBusy(); }));
    EXPECT_EQ("3.0000,\"s\"\r\n3.5000,\"s\"\r\n4.0000,\"s\"\r\n", ReadFile(file));

    for (CV7BrowserDlg* b : OpenBrowsers())
        b->close();
    CCopyDlg::DeleteAll();
    CCopyDlg::SetFileChooser(nullptr);
    CV7TreeView::SetOpeners({});
}
} // namespace
