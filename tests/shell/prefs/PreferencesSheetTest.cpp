/*
 * Drives the preferences dialog as a user would: controls are found by resource id, edited and
 * clicked, and OK or Cancel is pressed. The results are read from the settings store, the
 * collected message boxes and the fake devices. Settings and fakes are set up before a sheet is
 * made, because the sheet shows what is stored when it opens. Answers to questions are queued
 * before the click that asks them, since the box is answered within that click. Fake devices are
 * indexed by host device number: 1 is the DAP board, 2 the NI box and 4 the PeakTech supply.
 */
#include "shell/prefs/PreferencesSheet.h"
#include "PrefsTestSupport.h"
#include "platform/RegistryStore.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "res/PreferencesResource.h"
#include "shell/MainFrame.h"
#include "shell/prefs/SerialConfigPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace
{
using kivex_test::FakeDevices;
using kivex_test::PrefsTest;

// Gives the tests short names for user actions. The helpers are static and take the sheet or page
// they work on, so a test can have two sheets open and a timer callback can use them without the
// fixture object.
class PreferencesSheetTest : public PrefsTest
{
protected:
    template <typename W>
    static W* Control(QWidget* page, int id)
    {
        // A missing control, or one of another class than W, is recorded as a failure with its id,
        // which names the culprit.
        W* control = platform::FindControl<W>(page, id);
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // Searches all descendants of the sheet, so a page can be edited without being the current
    // tab. Returns null if there is no such page.
    static QWidget* Page(CPreferencesSheet& sheet, int dialog)
    {
        return sheet.findChild<QWidget*>(platform::ControlName(dialog));
    }
    static QStringList Tabs(const CPreferencesSheet& sheet)
    {
        QStringList tabs;
        for (int i = 0; i < sheet.GetTabs()->count(); ++i)
            tabs << sheet.GetTabs()->tabText(i);
        return tabs;
    }
    // Works for check boxes, radio buttons and push buttons alike, as all are QAbstractButton. Qt
    // ignores click() on a disabled button.
    static void Click(QWidget* page, int id) { Control<QAbstractButton>(page, id)->click(); }
    static void Ok(CPreferencesSheet& sheet) { Control<QPushButton>(&sheet, IDOK)->click(); }
    static void Cancel(CPreferencesSheet& sheet) { Control<QPushButton>(&sheet, IDCANCEL)->click(); }
    // Both arguments are rows in the combo boxes. Type rows follow CDapRoutines::RoutineTypes: 0
    // is analog input, 1 control, 2 discriminator. For inputs the channel row equals the channel
    // number.
    static void AddRoutine(QWidget* page, int typeIndex, int channelIndex)
    {
        Control<QComboBox>(page, IDC_ROUTINE_TYPE)->setCurrentIndex(typeIndex);
        Control<QComboBox>(page, IDC_CHANNEL)->setCurrentIndex(channelIndex);
        Click(page, IDC_ADD_NEW);
    }
    // The tool gets whatever type and host device the page has selected at that moment.
    static void AddTool(QWidget* page, const QString& name)
    {
        Control<QLineEdit>(page, IDC_TOOL_NAME)->setText(name);
        Click(page, IDC_ADD_NEW);
    }
};

TEST_F(PreferencesSheetTest, DapTabsFollowTheCheckBoxAtOnce)
{
    CPreferencesSheet sheet;
    EXPECT_EQ(sheet.windowTitle(), "Preferences");
    EXPECT_EQ(Tabs(sheet), QStringList({"General", "Tool Menu Configuration"}));
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    Click(general, IDC_USE_DAP);
    EXPECT_EQ(Tabs(sheet), QStringList({"General", "Tool Menu Configuration", "DAP Routines", "DAP Digital Inputs"}));
    // The new tabs are added behind the others and must not pull the user away from the page with
    // the check box.
    EXPECT_EQ(sheet.GetTabs()->currentWidget(), general);
    Click(general, IDC_USE_DAP);
    EXPECT_EQ(Tabs(sheet), QStringList({"General", "Tool Menu Configuration"}));

    // The other way to get the tabs: the setting is already on when the sheet opens, without a
    // click.
    App().WriteSettingInt("GENERAL", "UseDap", 1);
    CPreferencesSheet withDap;
    EXPECT_EQ(Tabs(withDap).size(), 4);
}

TEST_F(PreferencesSheetTest, DigitalPageShowsDefaultsWithTriggerControlsDisabled)
{
    App().WriteSettingInt("GENERAL", "UseDap", 1);
    FakeDevices devices(App());
    CPreferencesSheet sheet;
    QWidget* digital = Page(sheet, IDD_DIGITAL_PROPERTIES);
    for (int line = 0; line < 8; ++line)
        EXPECT_TRUE(Control<QRadioButton>(digital, IDC_LINE_MODE0 + 3 * line + 1)->isChecked()) << line;
    EXPECT_FALSE(Control<QCheckBox>(digital, IDC_HF_TRIG_ACTIVE)->isChecked());
    auto* line = Control<CCWNumEdit>(digital, IDC_HF_TRIG_LINE);
    auto* threshold = Control<CCWNumEdit>(digital, IDC_HF_TRIG_THRESH);
    EXPECT_EQ(line->GetValue(), 1.0);
    EXPECT_EQ(threshold->GetValue(), 5.0);
    EXPECT_FALSE(line->isEnabled());
    EXPECT_FALSE(threshold->isEnabled());
    Click(digital, IDC_HF_TRIG_ACTIVE);
    EXPECT_TRUE(line->isEnabled());
    // The controls keep the line on the board and the frequency above 0.
    line->SetValue(0.0);
    threshold->SetValue(-2.0);
    EXPECT_EQ(line->GetValue(), 1.0);
    EXPECT_GT(threshold->GetValue(), 0.0);
    // A line is a whole number: the edit shows 3 for 2.7, and 3 is stored.
    line->SetValue(2.7);
    EXPECT_EQ(line->findChild<QLineEdit*>()->text(), "3");
    // The edit has already rounded 2.7 to 3 when OK saves it. CDigitalInputs on its own would cut
    // 2.7 to 2, so the stored line agrees with what the user saw.
    Ok(sheet);
    EXPECT_EQ(Int("GENERAL", "HFTrigLine"), 3);
    EXPECT_EQ(Int("GENERAL", "HFTrigActive"), 1);
}

TEST_F(PreferencesSheetTest, CancelAfterEditsOnEveryPageWritesNothing)
{
    App().WriteSettingInt("GENERAL", "UseDap", 1);
    App().WriteSettingString("GENERAL", "MI_Name0", "Kept");
    App().WriteSettingInt("GENERAL", "MI_HostDevice0", 1);
    App().WriteSettingInt("GENERAL", "MI_ToolType0", 5);
    App().WriteSettingInt("GENERAL", "MI_Num", 1);
    // Taken after the settings above are written, so that the comparison at the end sees just what
    // the sheet and the serial page did.
    const std::string before = StoreBytes();
    {
        CPreferencesSheet sheet;
        QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
        Control<QLineEdit>(general, IDC_VAS_WIDTH)->setText("50");
        Click(general, IDC_USE_NIDAQ);
        Click(general, IDC_ENABLE_AUTOSAVE);
        QWidget* tools = Page(sheet, IDD_MENU_CONFIG);
        AddTool(tools, "New");
        // The stored tool "Kept" is in row 0, so the new one lands in row 1 and there is a row
        // above to move it past.
        Control<QListWidget>(tools, IDC_ITEM_LIST)->setCurrentRow(1);
        Click(tools, IDC_MOVE_UP);
        Click(tools, IDC_DELETE_SELECTION);
        QWidget* routines = Page(sheet, IDD_DAP_ROUTINES);
        AddRoutine(routines, 0, 3);
        Click(routines, IDC_USE_DIG_EXPANSION);
        Click(Page(sheet, IDD_DIGITAL_PROPERTIES), IDC_LINE_MODE0);
        Click(general, IDC_USE_DAP); // the DAP pages go away with their edits
        Cancel(sheet);
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    {
        // Goes out of scope without OnOK, which must discard the edit. Row 6 is a real change, as
        // the default baud rate is row 5.
        CSerialConfigPage serial;
        Control<QComboBox>(&serial, IDC_SERIAL_BAUD)->setCurrentIndex(6);
    }
    // Compared after both scopes have closed, so a write made while a page is being destroyed
    // would be caught too.
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(App().HasErrorLog());
}

TEST_F(PreferencesSheetTest, HiddenDapPagesAreWrittenAtOk)
{
    App().WriteSettingInt("GENERAL", "UseDap", 1);
    FakeDevices devices(App());
    CPreferencesSheet sheet;
    // Channel row 2 and the third mode of the first line are both changes from the defaults, so
    // they can be recognised in the store later.
    AddRoutine(Page(sheet, IDD_DAP_ROUTINES), 0, 2);
    Click(Page(sheet, IDD_DIGITAL_PROPERTIES), IDC_LINE_MODE0 + 2);
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    // The box starts checked, so three clicks go off, on, off. The edits have to survive the pages
    // being taken away, brought back and taken away again.
    Click(general, IDC_USE_DAP);
    Click(general, IDC_USE_DAP);
    Click(general, IDC_USE_DAP);
    Ok(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(Int("GENERAL", "UseDap"), 0);
    EXPECT_EQ(Int("GENERAL", "RC_Num"), 1);
    EXPECT_EQ(Int("GENERAL", "RC_ChanNum0"), 2);
    EXPECT_EQ(Int("GENERAL", "Line1"), 2);
    // The added routine calls for a restart even though the board is now switched off. The board
    // itself must not be started for the sake of its new settings.
    EXPECT_TRUE(sheet.IsRestartNeeded());
    EXPECT_EQ(devices[1].m_starts, 0);
}

TEST_F(PreferencesSheetTest, RestoreDefaultsYesThenCancelChangesOnlyTheResetFlag)
{
    App().WriteSettingInt("VAS", "Width", 70);
    const std::string before = StoreBytes();
    {
        // What the store holds when only the flag was added.
        kivex_test::TempDir dir;
        kivex_test::WriteFile(dir / "expected.txt", before);
        // The expected bytes come from a second store opened on a copy of the file, so the
        // comparison covers the file format as well as the values.
        platform::RegistryStore expected(dir.Path() / "expected.txt");
        expected.SetDword("GENERAL", "Reset Registry", 1);
        m_boxes.Answer(IDNO);
        CPreferencesSheet refused;
        Click(Page(refused, IDD_KIVEX_PROPERTIES), IDC_RESTORE_DEFAULTS);
        // Answering No leaves even the reset flag unwritten.
        EXPECT_EQ(StoreBytes(), before);

        // Drops the question asked by the first sheet; the list compared below belongs to the
        // second one alone.
        m_boxes.Clear();
        m_boxes.Answer(IDYES);
        CPreferencesSheet sheet;
        Click(Page(sheet, IDD_KIVEX_PROPERTIES), IDC_RESTORE_DEFAULTS);
        // The flag is written at the moment of answering Yes, so Cancel does not take it back. No
        // other setting changes yet, and the width stays 70.
        Cancel(sheet);
        EXPECT_EQ(m_boxes.Texts(),
                  (std::vector<std::string>{IDS_RESTORE_DEFAULTS_QUESTION, IDS_RESTORE_DEFAULTS_DONE}));
        EXPECT_EQ(StoreBytes(), kivex_test::ReadFile(dir / "expected.txt"));
    }
}

TEST_F(PreferencesSheetTest, WidthOutsideItsRangeRefusesOk)
{
    const std::string before = StoreBytes();
    CPreferencesSheet sheet;
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    // 24 and 101 lie just outside the range, and text that is no number gets the same message.
    for (const char* width : {"24", "101", "abc"})
    {
        m_boxes.Clear();
        Control<QLineEdit>(general, IDC_VAS_WIDTH)->setText(width);
        Ok(sheet);
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{IDS_WIDTH_RANGE}) << width;
        // The sheet stays open with the store untouched, so the same sheet can be corrected and
        // accepted below. The smallest width, 25, then passes.
        EXPECT_NE(sheet.result(), QDialog::Accepted) << width;
        EXPECT_EQ(StoreBytes(), before) << width;
    }
    Control<QLineEdit>(general, IDC_VAS_WIDTH)->setText("25");
    Control<CCWNumEdit>(general, IDC_AUTOSAVE_PERIOD)->SetValue(2.9);
    Ok(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(Int("VAS", "Width"), 25);
    // Unlike the trigger line, the autosave period is truncated: 2.9 is stored as 2.
    EXPECT_EQ(Int("GENERAL", "Autosave Period"), 2);
}

TEST_F(PreferencesSheetTest, BoardEnabledAndReconfiguredAtOnceStartsWithTheNewRoutines)
{
    FakeDevices devices(App());
    CPreferencesSheet sheet;
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    // Has to come first, because checking the box brings up the routines page that is used next.
    Click(general, IDC_USE_DAP);
    AddRoutine(Page(sheet, IDD_DAP_ROUTINES), 2, 4); // a discriminator on Input 5
    Ok(sheet);
    // The fake records the routines it finds when started. Finding the new one proves that OK
    // saves the settings before it starts the board; the other way round the list would be empty.
    ASSERT_EQ(devices[1].m_starts, 1);
    ASSERT_EQ(devices[1].m_routinesAtStart.size(), 1u);
    EXPECT_EQ(devices[1].m_routinesAtStart[0].m_nType, 3);
    EXPECT_EQ(devices[1].m_routinesAtStart[0].m_nChannel, 4);
    EXPECT_TRUE(devices[1].m_running);
}

TEST_F(PreferencesSheetTest, NewlyCheckedNiBoxStartsWithTheRetryQuestion)
{
    FakeDevices devices(App());
    // The fake refuses to start, which brings up the retry question. Yes leads to a second attempt
    // and No ends it, hence two starts and two boxes.
    devices[2].m_startWorks = false;
    m_boxes.Answer(IDYES);
    m_boxes.Answer(IDNO);
    CPreferencesSheet sheet;
    Click(Page(sheet, IDD_KIVEX_PROPERTIES), IDC_USE_NIDAQ);
    Ok(sheet);
    EXPECT_EQ(devices[2].m_starts, 2);
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_NE(m_boxes.Texts()[0].find("NI DAQ"), std::string::npos);
    // A device that would not start does not keep the dialog open.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(PreferencesSheetTest, RunningDevicesSwitchedOffOrMovedGiveOneNoticeAndKeepRunning)
{
    // COM1 must resolve to /dev/ttyUSB0, the file the fake supply is given below, or the case that
    // stays on COM1 would count as a move.
    unsetenv("KIVEX_SERIAL_COM1");
    unsetenv("KIVEX_SERIAL_COM2");
    struct Case
    {
        const char* what;
        int control; // clicked on the general page
        bool notice;
    };
    const Case cases[] = {
        {"board switched off", IDC_USE_DAP, true},       {"supply switched off", IDC_USE_PEAKTECH, true},
        {"supply moved to COM2", IDC_PT_COM1 + 1, true}, {"supply kept on COM1", IDC_PT_COM1, false},
        {"autosave only", IDC_ENABLE_AUTOSAVE, false},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own settings and message boxes, so a notice from one case cannot be
        // counted in the next.
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        env.App().WriteSettingInt("GENERAL", "UseDap", 1);
        env.App().WriteSettingInt("GENERAL", "UsePeakTech", 1);
        FakeDevices devices(env.App());
        devices.Run(env.App(), 1);
        devices.Run(env.App(), 4);
        // The port is compared by this path, not by its COM name, so it has to be set for the move
        // to COM2 to be noticed.
        devices[4].m_serialDevice = "/dev/ttyUSB0";
        CPreferencesSheet sheet;
        Click(Page(sheet, IDD_KIVEX_PROPERTIES), c.control);
        Ok(sheet);
        EXPECT_EQ(boxes.Texts(), c.notice ? std::vector<std::string>{IDS_RESTART_NOTICE} : std::vector<std::string>{})
            << c.what;
        // The notice just informs: the running devices are left alone until the program is started
        // again.
        EXPECT_TRUE(devices[1].m_running && devices[4].m_running) << c.what;
        // This flag is about changed routines. Switching a device off or moving it is covered by
        // the notice and leaves the flag false.
        EXPECT_FALSE(sheet.IsRestartNeeded()) << c.what;
    }
}

TEST_F(PreferencesSheetTest, BoardSwitchedOffWithChangedRoutinesGivesBothNoticesInOrder)
{
    App().WriteSettingInt("GENERAL", "UseDap", 1);
    FakeDevices devices(App());
    devices.Run(App(), 1);
    // RunPreferences does not return until its modal sheet closes, so the user's actions are
    // queued here and run once the sheet's event loop is going.
    QTimer::singleShot(0, [] {
        auto* sheet = qobject_cast<CPreferencesSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        // The routine is added before the box is cleared, because clearing it takes the routines
        // page away.
        AddRoutine(Page(*sheet, IDD_DAP_ROUTINES), 0, 0);
        Click(Page(*sheet, IDD_KIVEX_PROPERTIES), IDC_USE_DAP);
        Ok(*sheet);
    });
    EXPECT_TRUE(RunPreferences());
    // The notice about the running board comes while OK is handled, the one about the changed
    // routines after it. Swapping them would fail this comparison.
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{IDS_RESTART_NOTICE, IDS_RESTART_REQUIRED}));
    EXPECT_TRUE(devices[1].m_running);
}

TEST_F(PreferencesSheetTest, SerialPageShowsDefaultsAndWritesIndicesAtOk)
{
    CSerialConfigPage page;
    QStringList shown;
    for (int id : {IDC_SERIAL_PORT, IDC_SERIAL_BAUD, IDC_SERIAL_DATA_BITS, IDC_SERIAL_PARITY, IDC_SERIAL_STOP_BITS})
        shown << Control<QComboBox>(&page, id)->currentText();
    // These are the texts of the default choices; data bits show 8 when nothing is stored.
    EXPECT_EQ(shown, QStringList({"COM1", "4800", "8", "None", "1"}));
    page.OnOK();
    // Positions are stored, not texts: 4800 is row 5 of the baud rates and None is row 2 of the
    // parities.
    EXPECT_EQ(Int("SerialComm", "Baud"), 5);
    EXPECT_EQ(Int("SerialComm", "Parity"), 2);
    Control<QComboBox>(&page, IDC_SERIAL_PARITY)->setCurrentIndex(1);
    Control<QComboBox>(&page, IDC_SERIAL_PORT)->setCurrentIndex(3);
    page.OnOK();
    EXPECT_EQ(Int("SerialComm", "Parity"), 1);
    EXPECT_EQ(Int("SerialComm", "CommPort"), 3);
}

TEST_F(PreferencesSheetTest, GeneralPortButtonsNameTheirDeviceFiles)
{
    // COM2 gets its file from the variable and COM1, left unset, falls back to /dev/ttyUSB0. The
    // labels show the file that would really be opened.
    kivex_test::ScopedEnv com2("KIVEX_SERIAL_COM2", "/dev/pts/9");
    unsetenv("KIVEX_SERIAL_COM1");
    CPreferencesSheet sheet;
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    EXPECT_EQ(Control<QRadioButton>(general, IDC_PT_COM1)->text(), "COM1 (/dev/ttyUSB0)");
    EXPECT_EQ(Control<QRadioButton>(general, IDC_PT_COM1 + 1)->text(), "COM2 (/dev/pts/9)");
}

TEST_F(PreferencesSheetTest, ToolsMenuShowsNewToolsAndRefusesToOpenABadStoredName)
{
    FakeDevices devices(App());
    // The Tools menu lists tools of running host devices, so without this both tools below would
    // be missing from it.
    devices.Run(App(), 4);
    App().WriteSettingInt("GENERAL", "MI_Num", 1);
    // Written straight into the settings, so the bad name does not pass through the page.
    App().WriteSettingString("GENERAL", "MI_Name0", "Old/Name");
    App().WriteSettingInt("GENERAL", "MI_HostDevice0", 4);
    App().WriteSettingInt("GENERAL", "MI_ToolType0", 2);
    {
        CPreferencesSheet sheet;
        QWidget* tools = Page(sheet, IDD_MENU_CONFIG);
        // A new tool is offered on a host device whose tools reach the Tools menu.
        EXPECT_EQ(Control<QComboBox>(tools, IDC_CHANNEL)->currentText(), "DAP Board");
        Control<QComboBox>(tools, IDC_CHANNEL)->setCurrentIndex(3); // PeakTech 1885
        AddTool(tools, "Supply");
        Ok(sheet);
    }
    // Declared before the hook and the frame, since the hook keeps a reference to it for as long
    // as the frame may call it.
    std::vector<std::string> opened;
    FrameHooks hooks;
    hooks.openTool = [&opened](const CToolIdentity& tool, QWidget*) -> IDeviceWindow* {
        opened.push_back(tool.m_strName);
        return nullptr;
    };
    CMainFrame frame(nullptr, hooks);
    frame.BuildToolsMenu();
    // The tool with the bad name is still listed, in front of the new one. It is refused when
    // opened, not left out of the menu.
    ASSERT_EQ(frame.GetToolList().size(), 2u);
    EXPECT_EQ(frame.GetToolList()[1].m_strName, "Supply");
    m_boxes.Clear();
    // Command ids follow the list: the first id opens entry 0 and the next one entry 1.
    frame.OnToolCommand(kFirstToolCommand);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{IDS_TOOL_NAME_FORBIDDEN});
    frame.OnToolCommand(kFirstToolCommand + 1);
    // Holding just "Supply" also shows that the hook was not called for the refused tool.
    EXPECT_EQ(opened, std::vector<std::string>{"Supply"});
}

} // namespace

// The sheet keeps its width whichever pages it shows and whichever is current: the board's pages appearing do not
// widen it under the user's pointer.
TEST_F(PreferencesSheetTest, TheSheetKeepsItsWidthBetweenPages)
{
    CPreferencesSheet sheet;
    sheet.show();
    // A window gets its final size when the show and layout events are handled, so they are
    // processed before the width is taken as the reference.
    QApplication::processEvents();
    const int width = sheet.width();
    QWidget* general = Page(sheet, IDD_KIVEX_PROPERTIES);
    Click(general, IDC_USE_DAP);
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), width) << "the board's pages appeared";
    // The box is checked by now, so the loop visits the board's pages as well as the first two.
    for (int i = 0; i < sheet.GetTabs()->count(); ++i)
    {
        sheet.GetTabs()->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(sheet.width(), width) << sheet.GetTabs()->tabText(i).toStdString();
    }
}
