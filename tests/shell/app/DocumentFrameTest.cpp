#include "AppFakes.h"

#include "run_data/KVXArchive.h"
#include "shell/ConversionDlg.h"
#include "shell/KVXChildFrame.h"

#include <QTimer>
#include <gtest/gtest.h>

TEST(DocumentFrame, ChildFramesStartAtTheirSizeAndProgressFollowsTheArchive)
{
    kivex_test::AppEnvironment env;
    CKVXDoc doc(kivex_test::FakeContentFactory(), {});
    doc.OnNewDocument();
    CKVXChildFrame frame(&doc, {});
    EXPECT_EQ(frame.size(), QSize(CKVXChildFrame::kInitialWidth, CKVXChildFrame::kInitialHeight));
    EXPECT_EQ(frame.windowTitle().toStdString(), doc.GetTitle());

    const std::string bytes(400, 'x');
    CKVXArchive archive(false);
    archive.OpenImage(bytes, "image");
    CConversionDlg progress;
    EXPECT_TRUE(progress.isVisible());
    progress.SetProgress(archive);
    EXPECT_EQ(progress.GetProgress(), 0);
    archive.SetPosition(100);
    progress.SetProgress(archive);
    EXPECT_EQ(progress.GetProgress(), 25);
    archive.SetPosition(400);
    progress.SetProgress(archive);
    EXPECT_EQ(progress.GetProgress(), 100);

    // The read goes on while the bar moves: no queued call or close (one that could close the document being
    // read, or the program) runs in the middle of it.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    progress.SetProgress(archive);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return ran; }));
}
