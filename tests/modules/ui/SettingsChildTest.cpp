// The named-settings child as the rating-scale editor uses it: the list, the buttons and the messages.
#include "modules/SettingsChild.h"
#include "TestSupport.h"
#include "modules/SettingsNames.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "res/ProfileResource.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
// Stands in for the window that owns the settings child: it records each message it gets and
// replies with answer. The handle is registered for exactly as long as the object lives.
class Parent : public platform::IMessageTarget
{
public:
    Parent() : handle(platform::RegisterWindow(this)) {}
    ~Parent() override { platform::UnregisterWindow(handle); }
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        messages.push_back(message);
        return answer;
    }
    HWND handle;
    std::vector<UINT> messages;
    // 0 lets the child go on; the refusal test sets 2 to make it turn back.
    LRESULT answer = 0;
};

class SettingsChildTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so env is in place when the files are written,
    // and the files are there when OnInitDialog lists them.
    SettingsChildTest()
    {
        for (const char* name : {"Arm", "Leg", "Neck"})
            kivex_test::WriteFile(GetSettingsFolder(2, "") + "/" + name + ".vas", "");
        child.SetInitialName("leg");
        child.OnInitDialog();
    }
    QComboBox* List() { return platform::FindControl<QComboBox>(&child, IDC_SETTINGS_LIST); }
    bool Enabled(int id) { return platform::FindControl<QPushButton>(&child, id)->isEnabled(); }

    // The order matters: child takes parent.handle, so parent comes first, and child is destroyed
    // before that handle is unregistered.
    kivex_test::AppEnvironment env;
    Parent parent;
    CSettingsChild child{2, nullptr, parent.handle};
};
} // namespace

TEST_F(SettingsChildTest, TheInitialNameIsSelectedIgnoringCase)
{
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(child.GetSelectedName(), "Leg");
    EXPECT_TRUE(Enabled(IDC_SETTINGS_SAVE));
    // Selecting the initial name is no change by the user, so the parent is not asked.
    EXPECT_TRUE(parent.messages.empty());
}

TEST_F(SettingsChildTest, ARefusedChangeReturnsToThePreviousEntry)
{
    parent.answer = 2;
    // The entries are Arm, Leg, Neck, so this leaves Leg (1) for Neck (2).
    List()->setCurrentIndex(2);
    EXPECT_EQ(parent.messages, std::vector<UINT>{WM_SETTINGS_OPEN});
    EXPECT_EQ(child.GetSelectedName(), "Leg");
    parent.answer = 0;
    List()->setCurrentIndex(0);
    EXPECT_EQ(child.GetSelectedName(), "Arm");
}

TEST_F(SettingsChildTest, RefillingKeepsTheSelectionUntilItsFileIsGone)
{
    child.FillList("");
    EXPECT_EQ(child.GetSelectedName(), "Leg");
    std::filesystem::remove(GetSettingsFolder(2, "") + "/Leg.vas");
    child.FillList("");
    EXPECT_EQ(child.GetSelectedName(), "");
    // Saving and deleting need a selected name; saving under a new name does not.
    EXPECT_FALSE(Enabled(IDC_SETTINGS_SAVE));
    EXPECT_FALSE(Enabled(IDC_SETTINGS_DELETE));
    EXPECT_TRUE(Enabled(IDC_SETTINGS_SAVE_AS));
    // Qt ignores click() on a disabled button, so no message may reach the parent.
    platform::FindControl<QPushButton>(&child, IDC_SETTINGS_DELETE)->click();
    EXPECT_TRUE(parent.messages.empty());
}

TEST_F(SettingsChildTest, SaveAndDeleteTellTheParent)
{
    platform::FindControl<QPushButton>(&child, IDC_SETTINGS_SAVE)->click();
    platform::FindControl<QPushButton>(&child, IDC_SETTINGS_DELETE)->click();
    EXPECT_EQ(parent.messages, (std::vector<UINT>{WM_SETTINGS_SAVE, WM_SETTINGS_DELETE}));
}

TEST(SettingsNameDlg, RefusesNamesThatLeaveTheFolder)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    // A path separator, the parent folder, a colon and a blank name.
    for (const char* name : {"../x", "..", "a:b", " "})
    {
        CStimSettingsNameDlg dialog("VAS Name", "Enter a name to identify the current VAS settings", kRatingScaleName);
        platform::FindControl<QLineEdit>(&dialog, IDC_SETTINGS_NAME_EDIT)->setText(name);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << name;
    }
    EXPECT_EQ(boxes.Count(), 4u);
    EXPECT_EQ(boxes.Texts()[0], "The settings name must be a valid Windows file name.");
    CStimSettingsNameDlg dialog("VAS Name", "prompt", kRatingScaleName);
    // Spaces around the name are dropped, while an extension the user typed stays.
    platform::FindControl<QLineEdit>(&dialog, IDC_SETTINGS_NAME_EDIT)->setText("  Pain.vas ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetName(), "Pain.vas");
}
