// The display settings dialog and the browser dialogs that no command opens yet.
#include "../run_data/RunDataTestSupport.h"
#include "FeedEdits.h"
#include "FeedTexts.h"
#include "browser/BrowserResource.h"
#include "browser/CopyDlg.h"
#include "browser/SaveSubsetDlg.h"
#include "browser/SmallBrowserDialogs.h"
#include "browser/V7DisplaySettingsDlg.h"
#include "browser/V7WaterfallPropertiesDlg.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7Folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kivex_test;
using platform::FindControl;

namespace
{
// The tests build the dialog over two streams of one run, work its controls by numeric id, call
// accept() or reject(), and then read the outcome from the streams' own display settings. Nothing
// is read from the dialog's internals except its hidden list and its reference stream.
class DisplaySettingsDlgTest : public ::testing::Test
{
protected:
    DisplaySettingsDlgTest()
    {
        // The first argument sets the kind of stream: the tests treat 2 as a waveform stream and 3
        // as a text stream, and the dialog enables different controls for the two.
        waves = run.GetRootFolder().AddSubstream(2, 0, "Waves");
        marks = run.GetRootFolder().AddSubstream(3, 0, "Marks");
    }
    // Builds a shown dialog over both streams. The order given to m_Streams is the order of the
    // stream list, control 1498, so the tests pick Waves with index 0 and Marks with index 1. The
    // caller owns the dialog, which must go before the fixture's run does.
    std::unique_ptr<CV7DisplaySettingsDlg> Make(bool fromBrowser, std::vector<CV7Substream*> hidden = {})
    {
        auto dialog = std::make_unique<CV7DisplaySettingsDlg>(&run, hidden, fromBrowser);
        dialog->m_Streams = {waves, marks};
        dialog->show();
        return dialog;
    }
    // Messages are pumped first so that notifications still queued reach the log window before its
    // record is taken. Calling this and dropping the result discards what a test's own preparation
    // caused.
    std::vector<std::uint16_t> Changes()
    {
        platform::PumpMessages();
        return window.TakeTypes();
    }

    // Declaration order matters: the environment is built before the run and destroyed after it,
    // and the log window, which refers to the run, goes first.
    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CV7Substream* waves;
    CV7Substream* marks;
    LogWindow window{run, 0x800};
};

TEST_F(DisplaySettingsDlgTest, EditsOfEveryStreamApplyAndTheHiddenListComesBack)
{
    auto dialog = Make(true, {marks});
    auto* list = FindControl<QComboBox>(dialog.get(), 1498);
    auto* hide = FindControl<QCheckBox>(dialog.get(), 1036);
    EXPECT_FALSE(hide->isHidden());
    // This edit is left unconfirmed while the list moves to Marks and back. Finding the button
    // still checked on return shows that the dialog holds pending edits per stream until OK.
    FindControl<QRadioButton>(dialog.get(), 1500)->setChecked(true); // Waves: frequency
    list->setCurrentIndex(1);
    // Marks was passed in as hidden, so its box starts checked. Unchecking it here and checking
    // the box of Waves below turns the hidden list from {Marks} into {Waves}.
    EXPECT_TRUE(hide->isChecked());
    hide->setChecked(false);
    list->setCurrentIndex(0);
    EXPECT_TRUE(FindControl<QRadioButton>(dialog.get(), 1500)->isChecked());
    hide->setChecked(true);
    dialog->accept();
    EXPECT_EQ(PLOT_FREQUENCY, waves->GetDisplaySettings().m_nPlotType);
    EXPECT_EQ(std::vector<CV7Substream*>{waves}, dialog->GetHiddenList());

    // Cancelling gives back the list exactly as it was passed in.
    auto cancelled = Make(true, {marks});
    cancelled->reject();
    EXPECT_EQ(std::vector<CV7Substream*>{marks}, cancelled->GetHiddenList());
}

TEST_F(DisplaySettingsDlgTest, TextStreamsConfirmPointStyleMinusOneAndOnlyChangesNotify)
{
    CV7DisplaySettings old = marks->GetDisplaySettings(); // as a text stream may carry from an older file
    old.m_nPointStyle = 21;
    old.m_strUnits = "volts";
    marks->SetDisplaySettings(old, 0);
    // The SetDisplaySettings call above notifies too. Its message is dropped here, or the count at
    // the end would include it.
    Changes();
    auto dialog = Make(false);
    EXPECT_TRUE(FindControl<QCheckBox>(dialog.get(), 1036)->isHidden());
    FindControl<QComboBox>(dialog.get(), 1498)->setCurrentIndex(1);
    // The controls are disabled for a text stream, yet OK still rewrites the stored values behind
    // them: point style 21 becomes -1 and the units "volts" become empty.
    EXPECT_FALSE(FindControl<QComboBox>(dialog.get(), 1038)->isEnabled());
    EXPECT_FALSE(FindControl<QLineEdit>(dialog.get(), 1060)->isEnabled());
    dialog->accept();
    EXPECT_EQ(-1, marks->GetDisplaySettings().m_nPointStyle);
    EXPECT_EQ("", marks->GetDisplaySettings().m_strUnits);
    // The waveform stream was confirmed unchanged: one change only, the text stream's.
    EXPECT_EQ(std::vector<std::uint16_t>{0x800}, Changes());
}

// Every plot of a histogram with bins of no width would be refused; the dialog does not let one through: the
// edit takes none, and a stream whose stored settings (an older file's) have one is refused at OK.
TEST_F(DisplaySettingsDlgTest, AHistogramPeriodOfZeroOrLessIsRefused)
{
    for (double period : {0.0, -0.5})
    {
        SCOPED_TRACE(period);
        CV7DisplaySettings stored;
        stored.m_nPlotType = PLOT_HISTOGRAM;
        stored.m_dHistPeriod = period;
        marks->SetDisplaySettings(stored, 0);
        // The boxes of the previous round are cleared, since exactly one message is expected
        // below.
        env.boxes.Clear();
        auto dialog = Make(false);
        // OK is refused although no control was touched: the check covers stored settings as well
        // as typed ones, and it names the stream in its message.
        dialog->accept();
        EXPECT_NE(QDialog::Accepted, dialog->result());
        ASSERT_EQ(1u, env.boxes.Texts().size());
        EXPECT_NE(std::string::npos, env.boxes.Texts()[0].find("\"Marks\"")) << env.boxes.Texts()[0];
        EXPECT_EQ(1, FindControl<QComboBox>(dialog.get(), 1498)->currentIndex()); // back on the stream at fault
        // A refused OK leaves the stream's settings as they were.
        EXPECT_EQ(period, marks->GetDisplaySettings().m_dHistPeriod);
        auto* edit = FindControl<CCWNumEdit>(dialog.get(), 1499);
        // The edit itself replaces 0 or -0.5 with some positive value, so a bad period can come
        // only from stored settings.
        edit->SetValue(period);
        EXPECT_GT(edit->GetValue(), 0.0);

        // The same dialog stays usable after a refusal: with a valid period, the next OK goes
        // through.
        edit->SetValue(0.25);
        dialog->accept();
        EXPECT_EQ(QDialog::Accepted, dialog->result());
        EXPECT_EQ(PLOT_HISTOGRAM, marks->GetDisplaySettings().m_nPlotType);
        EXPECT_EQ(0.25, marks->GetDisplaySettings().m_dHistPeriod);
        marks->SetDisplaySettings(CV7DisplaySettings(), 0);
    }
}

// Bins as narrow as users type (a few microseconds) would be more than a histogram draws across the views a
// browser shows: the edit keeps the bins of a quarter of an hour within what the histogram draws.
TEST_F(DisplaySettingsDlgTest, TheNarrowestBinsLetAQuarterHourBeDrawn)
{
    auto dialog = Make(false);
    FindControl<QComboBox>(dialog.get(), 1498)->setCurrentIndex(1);
    FindControl<QRadioButton>(dialog.get(), 1494)->setChecked(true);
    for (const char* typed : {"0.00001", "0.000001", "1e-300"})
    {
        SCOPED_TRACE(typed);
        Type(*FindControl<CCWNumEdit>(dialog.get(), 1499), typed);
        dialog->accept();
        ASSERT_EQ(QDialog::Accepted, dialog->result());
        const double period = marks->GetDisplaySettings().m_dHistPeriod;
        // A quarter of an hour is 900 s, so a period of 0.00001 s taken as typed would need
        // 90,000,000 bins. The dialog accepts the entry but stores a wider period.
        EXPECT_LE(15 * 60 / period, static_cast<double>(CV7DisplaySettings::kMaxHistogramBins));
    }
}

// The histogram's period and start, fed what users type and paste (FeedEdits.h): OK gives the stream what the
// edits show, or refuses a period of no length with a message.
TEST_F(DisplaySettingsDlgTest, EveryNumericEditGivesTheStreamWhatItShows)
{
    auto dialog = Make(false);
    FindControl<QComboBox>(dialog.get(), 1498)->setCurrentIndex(1);
    FindControl<QRadioButton>(dialog.get(), 1494)->setChecked(true); // a histogram
    // Makes a reader for one field of the settings: it presses OK and returns what the stream then
    // holds, or nothing if the dialog refused. The field is a pointer to member, so one lambda
    // serves both edits.
    const auto held = [this, &dialog](double CV7DisplaySettings::*field) {
        return [this, &dialog, field]() -> std::optional<double> {
            env.boxes.Clear();
            // The dialog is reused for many inputs and keeps its last result. Without this reset,
            // a refusal after an earlier success would still look accepted.
            dialog->setResult(QDialog::Rejected);
            dialog->accept();
            if (dialog->result() != QDialog::Accepted)
            {
                EXPECT_EQ(env.boxes.Count(), 1u);
                return std::nullopt;
            }
            return marks->GetDisplaySettings().*field;
        };
    };
    FeedEveryEdit(*dialog, "Display Settings",
                  {{1499, held(&CV7DisplaySettings::m_dHistPeriod)}, {1501, held(&CV7DisplaySettings::m_dHistStart)}});
}

// The waveform's units, the dialog's one text field, go to the stream on OK: refused with a message or kept as
// typed.
TEST_F(DisplaySettingsDlgTest, TheUnitsAreRefusedOrKeptAsTyped)
{
    auto dialog = Make(false);
    // Waves is chosen because the units edit is disabled for a text stream.
    FindControl<QComboBox>(dialog.get(), 1498)->setCurrentIndex(0);
    const auto held = [this, &dialog]() -> std::optional<QString> {
        dialog->setResult(QDialog::Rejected);
        dialog->accept();
        if (dialog->result() != QDialog::Accepted)
            return std::nullopt;
        return platform::ToQString(waves->GetDisplaySettings().m_strUnits);
    };
    FeedEveryText(*dialog, "Display Settings", {{"1060", held}}, {}, env.boxes);
}

// Copy/Export, Save Subset and the small dialogs, fed what users type and paste.
TEST(BrowserDialogNumbers, EveryNumericEditHoldsWhatItShows)
{
    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CCopyDlg copy(run);
    FeedEveryEdit(copy, "Copy/Export");

    CSaveSubsetDlg subset(&run);
    // The window is kept in time order: either end holds what its edit shows.
    const auto end = [&subset](int id) {
        // Returns a reader for one end of the window. Comparing with both ends allows for a swap:
        // with 5 typed as the start and 2 as the end, the filter holds 2 to 5, and each edit still
        // finds its value.
        return [&subset, id] {
            subset.accept();
            const double shown = FindControl<CCWNumEdit>(&subset, id)->GetValue();
            const CKVXSubsetFilter& f = subset.m_Filter;
            // NaN equals nothing, not even itself, so a value found at neither end cannot pass as
            // a match.
            return f.m_dStartTime == shown || f.m_dEndTime == shown ? shown : std::nan("");
        };
    };
    FeedEveryEdit(subset, "Save Subset",
                  {{IDC_SUBSET_START, end(IDC_SUBSET_START)}, {IDC_SUBSET_END, end(IDC_SUBSET_END)}});

    CShiftStream shift;
    shift.show();
    FeedEveryEdit(shift, "Shift Text Stream", {{1552, [&shift] {
                                                    shift.accept();
                                                    return shift.m_dShift;
                                                }}});
    CImportDlg import;
    FeedEveryEdit(import, "Import Properties", {{1045, [&import] {
                                                     import.accept();
                                                     return import.m_dPeriod;
                                                 }}});
}

TEST_F(DisplaySettingsDlgTest, ChoosingAReferenceSwitchesToLatencyAndClearingItBack)
{
    auto dialog = Make(false);
    // Two streams are offered where one is allowed: the dialog warns, keeps the first and switches
    // to latency, button 1495.
    dialog->ApplyReferenceChoice({waves, marks});
    EXPECT_EQ(std::vector<std::string>{"Only one stream can be selected as a\nreference stream for a latency "
                                       "measurement."},
              env.boxes.Texts());
    EXPECT_EQ(waves, dialog->GetReference());
    EXPECT_TRUE(FindControl<QRadioButton>(dialog.get(), 1495)->isChecked());
    EXPECT_EQ("Waves", FindControl<QPushButton>(dialog.get(), 3)->text().toStdString());
    // An empty choice clears the reference and moves the plot type to button 1493, as latency
    // needs a reference.
    dialog->ApplyReferenceChoice({});
    EXPECT_TRUE(FindControl<QRadioButton>(dialog.get(), 1493)->isChecked());
    EXPECT_EQ("(select)", FindControl<QPushButton>(dialog.get(), 3)->text().toStdString());
}

TEST(UnopenedDialogsTest, WaterfallSettingsFromAnEmptySection)
{
    AppEnvironment app;
    CV7WaterfallPropertiesDlg dialog;
    dialog.show();
    auto* style = FindControl<QComboBox>(&dialog, 1504);
    auto* elements = FindControl<QComboBox>(&dialog, 1503);
    auto* count = FindControl<CCWNumEdit>(&dialog, 220);
    EXPECT_EQ("Overlapped", style->currentText().toStdString());
    EXPECT_EQ(1, elements->currentIndex());
    EXPECT_DOUBLE_EQ(10.0, count->GetValue());
    EXPECT_TRUE(count->isEnabled());
    // Index 0 disables the count but does not erase it: OK still writes the 10 to the settings.
    elements->setCurrentIndex(0);
    EXPECT_FALSE(count->isEnabled());
    dialog.accept();
    // The fallback of -1 differs from the expected values, so a setting that was not written fails
    // the test.
    EXPECT_EQ(0, app.App().GetSettingInt("DefaultWFSettings", "EltSel", -1));
    EXPECT_EQ(10, app.App().GetSettingInt("DefaultWFSettings", "NumPlots", -1));
}

TEST(UnopenedDialogsTest, MarkerDialogListsDiscriminatorsFirstAndClearIsItsOwnResult)
{
    AppEnvironment app;
    int a = 0;
    int b = 0;
    int c = 0;
    // The addresses merely give the entries distinct values. The input order is neither
    // alphabetical nor discriminators first, so the order checked below must come from the dialog.
    CSetMarkerDlg dialog({{"Zeta", &a}, {"Discriminator 2", &b}, {"Alpha", &c}});
    dialog.show();
    auto* list = FindControl<QComboBox>(&dialog, 1040);
    ASSERT_EQ(3, list->count());
    EXPECT_EQ("Discriminator 2", list->itemText(0).toStdString());
    EXPECT_EQ("Alpha", list->itemText(1).toStdString());
    FindControl<QPushButton>(&dialog, CSetMarkerDlg::kClearMarkers)->click();
    // Clearing has a result code apart from Accepted and Rejected, which lets a caller tell it
    // from both choosing a marker and cancelling.
    EXPECT_EQ(CSetMarkerDlg::kClearMarkers, dialog.result());
    EXPECT_NE(QDialog::Accepted, dialog.result());
    EXPECT_NE(QDialog::Rejected, dialog.result());
}

TEST(UnopenedDialogsTest, SmallDialogsGiveBackWhatWasTyped)
{
    AppEnvironment app;
    CShiftStream shift;
    // The value is set before show(), and the edit then starts from it.
    shift.m_dShift = -2.5;
    shift.show();
    EXPECT_DOUBLE_EQ(-2.5, FindControl<CCWNumEdit>(&shift, 1552)->GetValue());
    FindControl<CCWNumEdit>(&shift, 1552)->SetValue(4.0);
    shift.accept();
    EXPECT_DOUBLE_EQ(4.0, shift.m_dShift);
    // This dialog and the next are not shown at all: accept() copies the controls into the members
    // even so.
    CImportDlg import;
    FindControl<QLineEdit>(&import, 1236)->setText("Imported");
    FindControl<QCheckBox>(&import, 1054)->setChecked(true);
    import.accept();
    EXPECT_EQ("Imported", import.m_strName);
    EXPECT_EQ(1, import.m_bFirstIsTimeStamp);
    CNewNameDlg name;
    FindControl<QLineEdit>(&name, 1159)->setText("New");
    name.accept();
    EXPECT_EQ("New", name.m_strName);
}
} // namespace
