// The configuration dialog over the channels of a running host device, its calibration files and Cancel.
#include "stimulators/GenericStimConfigDlg.h"
#include "FileDialogAnswer.h"
#include "TestSupport.h"
#include "app_core/KivexApp.h"
#include "devices/HostDeviceAdapter.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "res/ProfileResource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <string>

namespace
{
// A host device with a fixed list of channels, whose running state is chosen when it is made. The
// dialog fills its lists from these channels, so the entries expected in the tests follow from the
// constructor below.
class ListedDevice : public CKivexHostDevice
{
public:
    explicit ListedDevice(bool running) : m_bRunning(running)
    {
        // The arguments are the channel number counted from zero, then whether it is analog, an
        // input and buffered: (1, true, true, false) is listed as Analog Input 2. The order of the
        // calls is the order in the lists.
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, false, true));   // Analog Output 1 (buffered)
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, false, false));  // Analog Output 1
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, true, true));    // Analog Input 1 (buffered)
        AddChannelInfo(CHostDeviceIOChannelInfo(1, true, true, false));   // Analog Input 2
        AddChannelInfo(CHostDeviceIOChannelInfo(2, false, false, false)); // Digital Output 3
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "Listed"; }
    bool Stop() override { return true; }
    bool IsRunning() const override { return m_bRunning; }
    bool m_bRunning;
};

class ConfigDlgTest : public ::testing::Test
{
protected:
    // Must run before OnInitDialog, which looks at the device. The factory outlives this call, so
    // it captures the flag by value.
    void Install(bool running)
    {
        env.App().SetHostDeviceFactory([running](int) -> IKivexHostDevice* {
            return new CHostDeviceAdapter(std::make_unique<ListedDevice>(running));
        });
        // Asks for the device under the number that the identity carries as its third value.
        env.App().GetHostDevice(2);
    }
    QComboBox* List(int id) { return platform::FindControl<QComboBox>(&dialog, id); }
    // Keeps the order on screen, so a comparison also checks that the entry for no channel comes
    // first.
    QStringList Entries(int id)
    {
        QStringList entries;
        for (int i = 0; i < List(id)->count(); ++i)
            entries << List(id)->itemText(i);
        return entries;
    }

    // The order of these members matters: the application environment and the box responder exist
    // before the dialog and outlive it, and the identity is ready when the dialog's constructor
    // takes its key.
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CToolIdentity identity{"Stim 1", 2, 2, 0};
    CGenericStimConfigDlg dialog{identity, identity.GetKey()};
};
} // namespace

TEST_F(ConfigDlgTest, ListsComeFromTheDeviceAndNamesSelectByTheirBeginning)
{
    Install(true);
    // In lower case and without its ending, this name begins both "Analog Output 1 (buffered)" and
    // "Analog Output 1". The first in the list is selected, although the second matches in full.
    // The input name below begins no entry at all.
    KivexApp().WriteSettingString(identity.GetKey(), "CtrlPort", "analog output 1");
    KivexApp().WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 9");
    dialog.OnInitDialog();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Entries(IDC_CFG_OUTPUT_PORT),
              QStringList({"No Output Control", "Analog Output 1 (buffered)", "Analog Output 1", "Digital Output 3"}));
    EXPECT_EQ(Entries(IDC_CFG_ANALOG_INPUT),
              QStringList({"No Analog Input", "Analog Input 1 (buffered)", "Analog Input 2"}));
    // Only digital outputs can be the active line, whereas the output port list above takes analog
    // and digital outputs alike.
    EXPECT_EQ(Entries(IDC_CFG_ACTIVE_LINE), QStringList({"Disabled", "Digital Output 3"}));
    EXPECT_EQ(List(IDC_CFG_OUTPUT_PORT)->currentText(), "Analog Output 1 (buffered)");
    // The names are read after accept, which takes over what the lists show.
    dialog.accept();
    EXPECT_EQ(dialog.GetOutputPortName(), "Analog Output 1 (buffered)");
    // A name the device no longer offers becomes none.
    EXPECT_EQ(dialog.GetAnalogInputName(), "");
}

TEST_F(ConfigDlgTest, ChoosingAnOutputPortSetsBufferedOutput)
{
    Install(true);
    dialog.OnInitDialog();
    auto* buffered = platform::FindControl<QCheckBox>(&dialog, IDC_CFG_BUFFERED_OUT);
    // Entry 1 is the buffered output and entry 2 the plain one. Going back to 1 shows that the
    // tick is set again as well as cleared, and is not just left from the start.
    for (const auto& [index, ticked] : {std::pair{1, true}, std::pair{2, false}, std::pair{1, true}})
    {
        List(IDC_CFG_OUTPUT_PORT)->setCurrentIndex(index);
        dialog.OnSelchangeOutputPort();
        EXPECT_EQ(buffered->isChecked(), ticked) << index;
        // The configuration follows at once, without waiting for accept.
        EXPECT_EQ(dialog.GetConfig().m_bBufferedOut, ticked ? 1 : 0);
    }
}

TEST_F(ConfigDlgTest, FreshDefaultsAndRatesAboveZero)
{
    Install(true);
    dialog.OnInitDialog();
    // A reference to the dialog's own configuration, so the checks after accept below see the
    // accepted values.
    const CGenericStimConfig& c = dialog.GetConfig();
    EXPECT_EQ(c.m_dT[1], 1.0);
    EXPECT_EQ(c.m_dV[1], 1.0);
    EXPECT_EQ(c.m_dMinVolts, -10.0);
    EXPECT_EQ(c.m_dMaxVolts, 10.0);
    EXPECT_EQ(c.m_nControlType, 1);
    EXPECT_EQ(c.m_dSampleRate, 100.0);
    EXPECT_EQ(c.m_bBufferedIn, 1);
    EXPECT_EQ(c.m_bAutoStimoff, 1);
    // Zero is typed into both rates. Accepting must replace it with something positive; which
    // value it becomes is left open here.
    for (int id : {IDC_CFG_SAMPLE_RATE, IDC_CFG_CONTROL_RATE})
        platform::FindControl<CCWNumEdit>(&dialog, id)->SetValue(0.0);
    dialog.accept();
    EXPECT_GT(c.m_dSampleRate, 0.0);
    EXPECT_GT(c.m_dControlRate, 0.0);
}

TEST_F(ConfigDlgTest, MinAboveMaxIsRefusedAndTheDialogStaysOpenWithTheValues)
{
    Install(true);
    dialog.OnInitDialog();
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MIN_VOLTS)->SetValue(5.0);
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MAX_VOLTS)->SetValue(1.0);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Output Limits: Min = 5 is above Max = 1."});
    // The refused number stays in its control, so the user can correct it instead of typing both
    // limits again.
    EXPECT_EQ(platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MIN_VOLTS)->GetValue(), 5.0);

    // Equal limits are a fixed output, which the routines take.
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MAX_VOLTS)->SetValue(5.0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Still the one box from the refused attempt, as the responder is not cleared in between: the
    // second accept raised none.
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(ConfigDlgTest, CalibrationFilesAndCancel)
{
    Install(true);
    dialog.OnInitDialog();
    // Typed into the control only and never accepted. Finding 2.5 again after the load below shows
    // that saving takes its values from the controls.
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_T1)->SetValue(2.5);
    const std::string cal = env.Home() + "/arm.cal";
    dialog.SaveCalibration(cal);
    EXPECT_EQ(dialog.windowTitle(), "Stimulator Calibration: arm.cal");

    // A damaged file changes no value.
    const std::string damaged = env.Home() + "/damaged.cal";
    kivex_test::WriteFile(damaged, "not|a\ncalibration\nfile");
    // A marker that is neither the default 1.0 nor the saved 2.5, so a failed load that reset the
    // values or wrote some of them would show.
    dialog.GetConfig().m_dT[1] = 7.0;
    dialog.LoadCalibration(damaged);
    EXPECT_EQ(dialog.GetConfig().m_dT[1], 7.0);
    EXPECT_EQ(dialog.GetConfig().m_dMaxVolts, 10.0);

    dialog.LoadCalibration(cal);
    EXPECT_EQ(dialog.GetConfig().m_dT[1], 2.5);
    // Cancel gives back what the opening showed, loaded calibration and all.
    dialog.reject();
    // The value went from 1.0 at the opening to 2.5 typed, 7.0 set directly and 2.5 loaded; Cancel
    // goes back past all of these to 1.0.
    EXPECT_EQ(dialog.GetConfig().m_dT[1], 1.0);
}

TEST_F(ConfigDlgTest, WithoutARunningHostDeviceTheNamesKeepTheirStoredValues)
{
    Install(false);
    KivexApp().WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    dialog.OnInitDialog();
    // An assertion, since the next line reads the first text and needs it to exist.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("not running"), std::string::npos);
    dialog.accept();
    // With a running device, a name that matches no channel is emptied on accept. Here there is no
    // running device to check against, so accepting must not wipe the stored choice.
    EXPECT_EQ(dialog.GetOutputPortName(), "Analog Output 1 (buffered)");
}

// A calibration name typed without extension is checked as the ".cal" file it becomes: replacing one is asked.
TEST_F(ConfigDlgTest, SaveAsAsksBeforeReplacingTheCalibrationFileItWrites)
{
    Install(true);
    dialog.OnInitDialog();
    // The bare name "abc" typed below ends up in this folder with the extension added, so this is
    // the file the question has to be about.
    const std::string existing = env.App().GetInstallFolder() + "/CAL/abc.cal";
    std::filesystem::create_directories(std::filesystem::path(existing).parent_path());
    kivex_test::WriteFile(existing, "kept");
    auto* saveAs = platform::FindControl<QPushButton>(&dialog, IDC_CFG_SAVE_AS);
    {
        // The block ends this answer's life before the next one is made, so each counts only its
        // own questions.
        kivex_test::FileDialogAnswer user("abc", QMessageBox::No);
        saveAs->click();
        EXPECT_EQ(user.Questions(), std::vector<std::string>{"abc.cal already exists.\nDo you want to replace it?"});
        EXPECT_EQ(kivex_test::ReadFile(existing), "kept");
    }
    kivex_test::FileDialogAnswer user("abc", QMessageBox::Yes);
    saveAs->click();
    EXPECT_EQ(user.Questions().size(), 1u);
    // The placeholder text is no calibration, so any change to it shows that the Yes went through
    // to the write.
    EXPECT_NE(kivex_test::ReadFile(existing), "kept");
    EXPECT_EQ(dialog.windowTitle(), "Stimulator Calibration: abc.cal");
}

// A plain file or a dangling link where the calibration folder belongs: Load..., the first Save and Save As...
// say so and still let the user choose a file elsewhere.
TEST_F(ConfigDlgTest, AFolderThatCannotBeMadeIsReportedAndTheFileIsChosenElsewhere)
{
    Install(true);
    dialog.OnInitDialog();
    const std::string folder = env.App().GetInstallFolder() + "/CAL";
    // One way to occupy the folder's path, and the buttons to press while it is occupied.
    struct Case
    {
        std::function<void()> block;
        std::vector<int> buttons; // Save asks for a name only while no file is named
    };
    // Both cases share one dialog. The first Save names a file, so the second case leaves Save
    // out: it would no longer ask. Load comes last in each because it needs the file that the
    // saves before it wrote.
    const Case cases[] = {
        {[&] { kivex_test::WriteFile(folder, "not a folder"); }, {IDC_CFG_SAVE, IDC_CFG_SAVE_AS, IDC_CFG_LOAD}},
        {[&] { std::filesystem::create_symlink(env.Home() + "/gone", folder); }, {IDC_CFG_SAVE_AS, IDC_CFG_LOAD}},
    };
    for (const Case& c : cases)
    {
        // Clears what the previous case left. A link is removed itself, not its target, and a path
        // that does not exist is no error on the first pass.
        std::filesystem::remove(folder);
        c.block();
        for (int button : c.buttons)
        {
            SCOPED_TRACE(button);
            const std::string chosen = env.Home() + "/arm.cal";
            // Makes the count below concern this button alone.
            boxes.Clear();
            kivex_test::FileDialogAnswer user(QString::fromStdString(chosen), QMessageBox::Yes);
            platform::FindControl<QPushButton>(&dialog, button)->click();
            ASSERT_EQ(boxes.Count(), 1u);
            // Tests only how the message begins; the reason after the colon is left open.
            EXPECT_EQ(boxes.Texts()[0].rfind("Kivex cannot make the folder " + folder + ": ", 0), 0u)
                << boxes.Texts()[0];
            EXPECT_TRUE(std::filesystem::is_regular_file(chosen));
            EXPECT_EQ(dialog.windowTitle(), "Stimulator Calibration: arm.cal");
        }
    }
}

// What Load refuses is not written: Min above Max leaves the file as it was.
TEST_F(ConfigDlgTest, MinAboveMaxIsNotSaved)
{
    Install(true);
    dialog.OnInitDialog();
    const std::string cal = env.Home() + "/limits.cal";
    kivex_test::WriteFile(cal, "kept");
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MIN_VOLTS)->SetValue(5.0);
    platform::FindControl<CCWNumEdit>(&dialog, IDC_CFG_MAX_VOLTS)->SetValue(1.0);
    dialog.SaveCalibration(cal);
    // The same sentence that accept shows for these limits, here behind a note that nothing was
    // saved.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The calibration was not saved: Output Limits: Min = 5 is above Max = 1."});
    EXPECT_EQ(kivex_test::ReadFile(cal), "kept");
}

// The PeakTech supply gives 0 to 99.9 V: limits beyond are refused where they are typed, so that no value the supply
// cannot give reaches it; a new tool on it starts within them.
TEST_F(ConfigDlgTest, ASuppliesLimitsStayWithinWhatItGives)
{
    const CToolIdentity supply{"Supply", 2, 4, 0};
    // Install asks for device 2, so the supply's device 4 is set up here. The listed device still
    // reports itself as an NI box, so the supply's limits cannot come from that type.
    env.App().SetHostDeviceFactory(
        [](int) -> IKivexHostDevice* { return new CHostDeviceAdapter(std::make_unique<ListedDevice>(true)); });
    env.App().GetHostDevice(4);
    // One row breaks the lower end, one the upper, one sits exactly on both ends, which are
    // allowed, and one lies inside.
    const struct
    {
        double minimum, maximum;
        bool taken;
    } cases[] = {{-3.0, 10.0, false}, {0.0, 120.0, false}, {0.0, 99.9, true}, {1.0, 30.0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.minimum) + " to " + std::to_string(c.maximum));
        boxes.Clear();
        CGenericStimConfigDlg supplyDialog(supply, supply.GetKey());
        supplyDialog.OnInitDialog();
        EXPECT_EQ(platform::FindControl<CCWNumEdit>(&supplyDialog, IDC_CFG_MIN_VOLTS)->GetValue(), 0.0);
        supplyDialog.accept();
        EXPECT_EQ(supplyDialog.result(), QDialog::Accepted) << "the defaults";
        // Accepting the defaults left the result at Accepted. Without this reset, a refusal of the
        // limits typed next would still read as accepted.
        supplyDialog.setResult(QDialog::Rejected);
        platform::FindControl<CCWNumEdit>(&supplyDialog, IDC_CFG_MIN_VOLTS)->SetValue(c.minimum);
        platform::FindControl<CCWNumEdit>(&supplyDialog, IDC_CFG_MAX_VOLTS)->SetValue(c.maximum);
        supplyDialog.accept();
        EXPECT_EQ(supplyDialog.result() == QDialog::Accepted, c.taken);
        // Limits that are taken raise no box, and refused ones exactly one, with the same text
        // whichever end is broken.
        EXPECT_EQ(boxes.Texts(), c.taken ? std::vector<std::string>{}
                                         : std::vector<std::string>{"Output Limits: the PeakTech 1885 gives 0 to "
                                                                    "99.9 V."});
    }
}
