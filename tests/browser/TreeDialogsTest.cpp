#include "TestSupport.h"
#include "browser/BrowserResource.h"
#include "browser/ElementInfo.h"
#include "browser/RootPropertiesDlg.h"
#include "browser/SelectMoveAction.h"
#include "platform/qt/Controls.h"
#include "shell/KVXDoc.h"

#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
TEST(SelectMoveActionTest, OpensWithTheChoiceMadeLastTime)
{
    kivex_test::AppEnvironment env;
    {
        CSelectMoveAction dialog;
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
    EXPECT_EQ(CElementInfo::PopupLeft(100, 160, 1050), 175);
}

TEST(ElementInfoTest, SameTextAtTheSamePlaceKeepsTheTimerAndZeroHides)
{
    kivex_test::AppEnvironment env;
    CElementInfo info(1, 1);
    info.ShowTextAt("3 folder items", 10.0, QPoint(100, 100));
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(info.y(), 100 + CElementInfo::kLineHeight);
    info.ShowTextAt("3 folder items", 5.0, QPoint(100, 100));
    EXPECT_GT(info.GetRemainingTime(), 5000);
    info.ShowTextAt("3 folder items", 5.0, QPoint(300, 100));
    EXPECT_LE(info.GetRemainingTime(), 5000);
    EXPECT_EQ(info.x(), 375);
    info.ShowTextAt("3 folder items", 0.0, QPoint(120, 100));
    EXPECT_TRUE(kivex_test::WaitFor([&] { return !info.isVisible(); }));
}

TEST(RootPropertiesDlgTest, ShowsTheFactsOfTheDocument)
{
    kivex_test::AppEnvironment env;
    CKVXDoc document(nullptr, [] { return std::optional<std::string>(); });
    document.m_nFileVersion = 24;
    document.m_strBuildInformation = "Kivex 8.0";
    document.m_strRecordingStart = "Tuesday";
    document.m_creationTime = 0; // not stored in the file
    document.m_strNotes = "run 3";
    document.m_strSecondNotes = "log";
    CRootPropertiesDlg dialog(&document);
    auto text = [&](int id) { return platform::FindControl<QLabel>(&dialog, id)->text().toStdString(); };
    EXPECT_EQ(text(IDC_PROPERTIES_CREATED), "Tuesday");
    EXPECT_EQ(text(IDC_PROPERTIES_VERSION), "24  Kivex 8.0");
    EXPECT_EQ(text(IDC_PROPERTIES_RUN_LOG), "run 3   log");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "File Properties");
}
} // namespace
