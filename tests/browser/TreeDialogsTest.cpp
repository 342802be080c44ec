/*
 * Drives the tree's dialogs and its hover popup from code and checks what they hand back. A test
 * fills in the dialog's public members, lets it build its controls, works those controls as a user
 * would, and then accepts; the results are read from the same members or from the application
 * settings. The stream tests share a fixture whose small folder tree stands in for a document. One
 * test adds a second thread that keeps storing, so there the order of lock, wait and join matters.
 */
#include "../run_data/RunDataTestSupport.h"
#include "TestSupport.h"
#include "browser/BrowserResource.h"
#include "browser/ElementInfo.h"
#include "browser/PasteTargetDlg.h"
#include "browser/RootPropertiesDlg.h"
#include "browser/SaveSubsetDlg.h"
#include "browser/SelectMoveAction.h"
#include "browser/SelectStreams.h"
#include "platform/qt/Controls.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
TEST(SelectMoveActionTest, OpensWithTheChoiceMadeLastTime)
{
    kivex_test::AppEnvironment env;
    {
        CSelectMoveAction dialog;
        // The first dialog finds no earlier choice and starts on insert; accepting it writes the
        // setting that the second dialog below starts from.
        EXPECT_TRUE(platform::FindControl<QRadioButton>(&dialog, IDC_INSERT_STREAM)->isChecked());
        platform::FindControl<QRadioButton>(&dialog, IDC_COMBINE_STREAMS)->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.m_nAction, CSelectMoveAction::kCombine);
    }
    CSelectMoveAction again;
    EXPECT_TRUE(platform::FindControl<QRadioButton>(&again, IDC_COMBINE_STREAMS)->isChecked());
    EXPECT_EQ(env.App().GetSettingInt("GENERAL", "MoveCombine", 0), 1);
}

TEST(ElementInfoTest, PopupGoesLeftOfThePointerNearTheMainWindowsEdge)
{
    // A text 200 pixels wide makes a window of 160; the pointer 50 pixels from the edge.
    EXPECT_EQ(CElementInfo::PopupLeft(1000, 160, 1050), 1000 - 160 - 125 + 75);
    // Here 100 + 75 = 175, and 175 + 160 = 335 stays inside 1050, so the popup sits 75 right of
    // the pointer. In the case above, 1075 + 160 = 1235 would pass the edge, so the result is 790
    // instead.
    EXPECT_EQ(CElementInfo::PopupLeft(100, 160, 1050), 175);
}

TEST(ElementInfoTest, TheWholeTextShows)
{
    kivex_test::AppEnvironment env;
    CElementInfo info(1, 1);
    for (const char* text : {"Def 1: 1 pulse every 0.5 sec",
                             "Def 3: 5 repetitions of 2 pulses (100 Hz) every 1 sec with 1 cond. pulse 100 ms prior "
                             "to main pulse"})
    {
        info.ShowTextAt(text, 1.0, QPoint(100, 100));
        const auto* label = info.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        // Measured in the label's own font, so the check holds whatever font the platform picks.
        EXPECT_GE(info.width(), QFontMetrics(label->font()).horizontalAdvance(text)) << text;
        EXPECT_LE(label->geometry().right(), info.rect().right()) << text;
    }
}

TEST(ElementInfoTest, SameTextAtTheSamePlaceKeepsTheTimerAndZeroHides)
{
    kivex_test::AppEnvironment env;
    CElementInfo info(1, 1);
    info.ShowTextAt("3 folder items", 10.0, QPoint(100, 100));
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(info.y(), 100 + CElementInfo::kLineHeight);
    // Same text and place: the running 10 second timer is kept, so more than 5000 ms remain
    // although this call asks for 5.
    info.ShowTextAt("3 folder items", 5.0, QPoint(100, 100));
    EXPECT_GT(info.GetRemainingTime(), 5000);
    // A new position counts as a new popup and restarts the timer with the 5 seconds given.
    info.ShowTextAt("3 folder items", 5.0, QPoint(300, 100));
    EXPECT_LE(info.GetRemainingTime(), 5000);
    EXPECT_EQ(info.x(), 375);
    info.ShowTextAt("3 folder items", 0.0, QPoint(120, 100));
    // Polled, since the popup need not be gone at the moment the call returns.
    EXPECT_TRUE(kivex_test::WaitFor([&] { return !info.isVisible(); }));
}

TEST(RootPropertiesDlgTest, ShowsTheFactsOfTheDocument)
{
    kivex_test::AppEnvironment env;
    CKVXDoc document(nullptr, [](const std::string&) { return std::optional<std::string>(); });
    document.m_nFileVersion = 24;
    document.m_strBuildInformation = "Kivex 8.0";
    document.m_strRecordingStart = "Tuesday";
    document.m_creationTime = 0; // not stored in the file
    document.m_strNotes = "run 3";
    document.m_strSecondNotes = "log";
    CRootPropertiesDlg dialog(&document);
    auto text = [&](int id) { return platform::FindControl<QLabel>(&dialog, id)->text().toStdString(); };
    // With a creation time of 0 the label falls back to the recording start text.
    EXPECT_EQ(text(IDC_PROPERTIES_CREATED), "Tuesday");
    EXPECT_EQ(text(IDC_PROPERTIES_VERSION), "24  Kivex 8.0");
    EXPECT_EQ(text(IDC_PROPERTIES_RUN_LOG), "run 3   log");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "File Properties");

    // A known creation time is shown in the long form, as stored (local wall-clock time), fraction dropped.
    document.m_creationTime = 991404309.75; // 2001-06-01 14:05:09
    // The recording start is still "Tuesday", so this also shows that a known creation time wins
    // over it.
    CRootPropertiesDlg known(&document);
    EXPECT_EQ(platform::FindControl<QLabel>(&known, IDC_PROPERTIES_CREATED)->text().toStdString(),
              "Friday, June 01, 2001 2:05:09 PM");
}

// Root: F (folder: w1 wave, t1 text, G (folder: w2 wave)), w0 wave.
class StreamChooserTest : public ::testing::Test
{
protected:
    // A node added later comes before its earlier siblings, so the nodes are added in reverse of
    // the order given above. Kind 2 makes a wave stream, kind 3 a text stream.
    StreamChooserTest()
    {
        CV7Folder& root = m_runData.GetRootFolder();
        m_w0 = root.AddSubstream(2, 0, "w0");
        m_f = root.AddFolder(0, "F");
        m_g = m_f->AddFolder(0, "G");
        m_w2 = m_g->AddSubstream(2, 0, "w2");
        m_t1 = m_f->AddSubstream(3, 0, "t1");
        m_w1 = m_f->AddSubstream(2, 0, "w1");
    }

    // Returns null when the tree has no such item, which the filter test relies on. Names are
    // unique in the fixture, so the first match is the only one.
    static QTreeWidgetItem* Find(CSelectStreams& dialog, const char* name)
    {
        const auto items = dialog.GetTree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }

    kivex_test::AppEnvironment m_env;
    CV7RunData m_runData{"Root Folder"};
    // These point into the tree under m_runData and are valid only as long as it is.
    CV7Folder* m_f;
    CV7Folder* m_g;
    CV7Substream* m_w0;
    CV7Substream* m_w1;
    CV7Substream* m_w2;
    CV7Substream* m_t1;
};

TEST_F(StreamChooserTest, AFolderTicksItsOwnSubstreamsButIsNeverChosen)
{
    CSelectStreams dialog;
    dialog.m_pRunData = &m_runData;
    dialog.m_Selected = {m_w0};
    // Builds the tree from the members set above, so run data, filter and preselection must be in
    // place before this call.
    dialog.OnInitDialog();
    QTreeWidgetItem* folder = Find(dialog, "F");
    folder->setCheckState(0, Qt::Checked);
    // Setting the check state alone does not reach the children; the click handler passes the tick
    // on to w1 and t1, but not into the subfolder G.
    dialog.OnItemClicked(folder);
    EXPECT_EQ(Find(dialog, "G")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Find(dialog, "w2")->checkState(0), Qt::Unchecked);
    dialog.accept();
    // The result follows tree order, with the preselected w0 last, and leaves out F itself
    // although it is ticked.
    EXPECT_EQ(dialog.m_Selected, (std::list<CV7TreeNode*>{m_w1, m_t1, m_w0}));

    CSelectStreams again;
    again.m_pRunData = &m_runData;
    again.OnInitDialog();
    // Without the click handler only G is ticked, not w2, so nothing but a folder is left to
    // choose and the result is empty.
    Find(again, "G")->setCheckState(0, Qt::Checked);
    again.accept();
    EXPECT_TRUE(again.m_Selected.empty());
}

TEST_F(StreamChooserTest, TheWaveformFilterDropsTextStreams)
{
    CSelectStreams dialog("Select Bins to Use for Sorting");
    dialog.m_pRunData = &m_runData;
    dialog.m_nKindFilter = CSelectStreams::kListWaveforms;
    // t1 is preselected but filtered out, so accepting must drop it and not carry it over unseen.
    dialog.m_Selected = {m_t1, m_w1};
    dialog.OnInitDialog();
    EXPECT_EQ(Find(dialog, "t1"), nullptr);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Select Bins to Use for Sorting");
    dialog.accept();
    EXPECT_EQ(dialog.m_Selected, std::list<CV7TreeNode*>{m_w1});
}

TEST_F(StreamChooserTest, SaveSubsetSwapsAReversedWindowAndTakesChosenStreams)
{
    CSaveSubsetDlg dialog(&m_runData);
    // Both times typed below lie beyond this end, and must still be taken as typed.
    dialog.m_Filter.m_dEndTime = 1.0;
    dialog.OnInitDialog();
    // The user types the times, the end before the start.
    for (const auto& [id, text] : {std::pair{IDC_SUBSET_START, "8"}, std::pair{IDC_SUBSET_END, "3"}})
    {
        auto* edit = platform::FindControl<QAbstractSpinBox>(&dialog, id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Return makes the spin box finish the edit, as it would for a user.
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Nobody clicked this button: typing a time switches to the limited range.
    EXPECT_TRUE(platform::FindControl<QRadioButton>(&dialog, IDC_LIMITED_TIME_RANGE)->isChecked());
    // Queued before OnSelectStreams, which blocks in the chooser's own event loop; the timer fires
    // inside that loop and closes the chooser.
    QTimer::singleShot(0, [this] {
        auto* chooser = qobject_cast<CSelectStreams*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        Find(*chooser, "w2")->setCheckState(0, Qt::Checked);
        chooser->accept();
    });
    dialog.OnSelectStreams();
    dialog.accept();
    EXPECT_EQ(dialog.m_Filter.m_bTimeRange, 1);
    EXPECT_DOUBLE_EQ(dialog.m_Filter.m_dStartTime, 3.0);
    EXPECT_DOUBLE_EQ(dialog.m_Filter.m_dEndTime, 8.0);
    EXPECT_EQ(dialog.m_Filter.m_bStreamSelection, 1);
    EXPECT_EQ(dialog.m_Filter.m_SelectedStreams, std::list<CNodeHandle<CV7Substream>>{m_w2});
}

// Save Subset offered on the document a recording stores into: the time window it offers is read under the
// store's lock while the recording goes on.
TEST_F(StreamChooserTest, SaveSubsetOffersTheRecordingsSpanReadUnderTheLock)
{
    // Elements from 0 to 19,999 * 0.005 = 99.995, stored before the second thread exists. The
    // recording continues from 100.0, so times only rise.
    for (int i = 0; i < 20'000; ++i)
        m_t1->AddElementID(kivex_test::StoreText(m_runData, i * 0.005), 0, 0);
    std::atomic<bool> recording{true};
    std::atomic<int> stored{0};
    std::thread producer([&] {
        for (int i = 0; recording; ++i)
        {
            {
                // Held for one element only; the inner block ends before the sleep, which gives
                // the dialog a chance to take the lock.
                const CStoreLock lock = m_runData.GetStore().Lock(__LINE__, "recording");
                m_t1->AddElementID(kivex_test::StoreText(m_runData, 100.0 + i * 0.001), 0, 0);
                ++stored;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Once one element at 100.0 is stored, every span offered below must end at 100 or later.
    while (stored == 0)
        std::this_thread::yield();
    // The counter is shared by all streams, so the test compares it with this starting value and
    // not with zero.
    const int unlocked = CV7Stream::UnlockedReads();
    double end = 0.0;
    for (int i = 0; i < 50; ++i)
    {
        CSaveSubsetDlg dialog(&m_runData);
        dialog.OfferRecordingSpan();
        EXPECT_DOUBLE_EQ(dialog.m_Filter.m_dStartTime, 0.0);
        // The recording only appends later times, so the end offered may grow from one dialog to
        // the next but never shrink.
        EXPECT_GE(dialog.m_Filter.m_dEndTime, end);
        end = dialog.m_Filter.m_dEndTime;
    }
    recording = false;
    // The thread must be joined before its object goes, or the process is terminated. The loop
    // above uses EXPECT, which does not return early, so a failed check still gets here.
    producer.join();
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_GE(end, 100.0);
    EXPECT_FALSE(m_env.App().HasErrorLog());
}

TEST_F(StreamChooserTest, PasteTargetListsByNameAndTakesTheFirst)
{
    CPasteTargetDlg dialog({m_w2, m_w0, m_w1});
    dialog.accept();
    // Given as w2, w0, w1 and accepted untouched: the list is sorted by name, and its first entry
    // is the default.
    EXPECT_EQ(dialog.m_pTarget, m_w0);
}
} // namespace
