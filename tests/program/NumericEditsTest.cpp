// Every numeric edit of the program's windows, found by its identifier in the real window, fed what users type
// and paste: what the edit shows is the value it holds, that value lies in the edit's stated range, and where the
// table knows the window's reader, the reader gets the same value.
#include "../discrimination/DriftingFibre.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7WaterfallPropertiesDlg.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "discrimination/LatencyDlg.h"
#include "discrimination/SONParamDlg.h"
#include "displays/V7StripChart.h"
#include "displays/V7Waterfall.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWNumEdit.h"
#include "profile/ProfileChild.h"
#include "profile/PulseTrainBuilderDlg.h"
#include "res/ProfileResource.h"
#include "shell/StorageShortcuts.h"
#include "shell/prefs/PreferencesSheet.h"
#include "stimulators/DAPStimulator.h"
#include "stimulators/GenericStimConfigDlg.h"
#include "stimulators/StimStatusDlg.h"
#include "stimulators/WaveformGraphChild.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace kivex_test;

namespace
{
// What a user may type or paste: no number, an infinity, below and at the usual limits, beyond every range,
// just past an int and a 64-bit integer, and a fraction where whole numbers are meant.
const char* const kInputs[] = {"inf", "nan", "-inf", "-1", "0", "1e308", "2147483648", "9223372036854775808", "2.7"};

// Ranges wider than this are allowed only where a window stores single-precision values (the stimulator
// calibration); every other reader takes times, counts or levels well inside it.
constexpr double kWidestRange = 1e12;

using Readers = std::map<int, std::function<double()>>;

void Type(CCWNumEdit& edit, const char* text)
{
    edit.findChild<QLineEdit*>()->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
}

double Shown(CCWNumEdit& edit)
{
    bool ok = false;
    const double shown = edit.locale().toDouble(edit.findChild<QLineEdit*>()->text(), &ok);
    return ok ? shown : std::nan("");
}

// Feeds every input to every numeric edit of the window; wide lists the edits whose range may pass kWidestRange.
void FeedEveryEdit(QWidget& window, const char* name, const Readers& readers = {}, bool wide = false)
{
    const QList<CCWNumEdit*> edits = window.findChildren<CCWNumEdit*>();
    ASSERT_FALSE(edits.empty()) << name;
    for (CCWNumEdit* edit : edits)
    {
        bool numbered = false;
        const int id = edit->objectName().toInt(&numbered);
        SCOPED_TRACE(std::string(name) + " edit " + edit->objectName().toStdString());
        EXPECT_TRUE(numbered);
        if (!wide)
        {
            EXPECT_GE(edit->GetMinimum(), -kWidestRange);
            EXPECT_LE(edit->GetMaximum(), kWidestRange);
        }
        // The window may disable an edit until a box is ticked: the user can tick it.
        edit->setEnabled(true);
        for (const char* input : kInputs)
        {
            SCOPED_TRACE(input);
            Type(*edit, input);
            const double value = edit->GetValue();
            ASSERT_TRUE(std::isfinite(value));
            EXPECT_GE(value, edit->GetMinimum());
            EXPECT_LE(value, edit->GetMaximum());
            EXPECT_EQ(Shown(*edit), value);
            if (const auto reader = readers.find(id); reader != readers.end())
            {
                EXPECT_EQ(reader->second(), value);
            }
        }
    }
}

class NumericEdits : public ::testing::Test
{
protected:
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
};

// The browser's windows on a recording of responses: the waterfall, the strip chart and Create Latency Tracks.
TEST_F(NumericEdits, BrowserWindows)
{
    DriftingFibre fibre(12);
    InstallStripChart();
    InstallWaterfall();
    auto browser = std::make_unique<CV7BrowserDlg>(&fibre.runData, fibre.folder);
    browser->GetContext().SetFocusNode(fibre.focus);
    browser->RefreshViews(0);
    ASSERT_TRUE(browser->OnCommand(ID_CREATE_LATENCY_TRACKS));
    auto* waterfall = dynamic_cast<QWidget*>(browser->GetWaterfall());
    auto* stripChart = dynamic_cast<QWidget*>(browser->GetStripChart());
    auto* tracks = dynamic_cast<CCreateLatencyTrackDlg*>(browser->GetLatencyTracks());
    ASSERT_TRUE(waterfall && stripChart && tracks);

    FeedEveryEdit(*waterfall, "waterfall",
                  {{CV7WaterfallChild::IDC_COUNT, [&] { return browser->GetContext().GetCurrentCount(); }}});
    FeedEveryEdit(*stripChart, "strip chart");
    const auto setting = [tracks](double TrackMakerSettings::*field) {
        return [tracks, field] {
            tracks->SaveSettings();
            return tracks->GetMaker().Settings().*field;
        };
    };
    FeedEveryEdit(*tracks, "Create Latency Tracks",
                  {{CCreateLatencyTrackDlg::IDC_TRACKS, setting(&TrackMakerSettings::tracksToCreate)},
                   {CCreateLatencyTrackDlg::IDC_MAX_SHIFT, setting(&TrackMakerSettings::maxShiftMs)},
                   {CCreateLatencyTrackDlg::IDC_MATCH, setting(&TrackMakerSettings::matchPercent)},
                   {CCreateLatencyTrackDlg::IDC_ARTIFACT_WINDOW, setting(&TrackMakerSettings::artifactWindowMs)},
                   {CCreateLatencyTrackDlg::IDC_TC_RADIUS, [tracks] {
                        tracks->SaveSettings();
                        return static_cast<double>(tracks->GetMaker().Settings().tcRadius);
                    }}});
    browser.reset();
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
    CV7BrowserDlg::SetToolOpeners(nullptr, nullptr);
}

TEST_F(NumericEdits, AnalysisDialogs)
{
    CLatencyDlg latency;
    FeedEveryEdit(latency, "Latency",
                  {{CLatencyDlg::IDC_COUNT_EDIT, [&] { return latency.GetMeasurement().GetLimits().count; }},
                   {CLatencyDlg::IDC_TIME_EDIT, [&] { return latency.GetMeasurement().GetLimits().seconds; }}});

    CSONParamDlg network;
    network.m_nFirstSample = 0;
    network.m_nLastSample = 199;
    network.m_dSamplePeriod = 5e-5;
    network.OnInitDialog();
    FeedEveryEdit(network, "Neural Network Classification Parameters",
                  {{CSONParamDlg::IDC_BINS, [&] {
                        network.accept();
                        return static_cast<double>(network.m_nBins);
                    }}});

    CV7WaterfallPropertiesDlg properties;
    constexpr int kNumPlots = 220; // "N"
    FeedEveryEdit(properties, "Additional Settings", {{kNumPlots, [&] {
                                                          properties.accept();
                                                          return static_cast<double>(properties.m_settings.m_nNumPlots);
                                                      }}});
}

TEST_F(NumericEdits, Preferences)
{
    env.App().WriteSettingInt("GENERAL", "UseDap", 1); // the DAP pages, the digital inputs among them
    CPreferencesSheet sheet;
    FeedEveryEdit(sheet, "Preferences");
}

// A stimulator window: its graph, its configuration and the pulse train builder of its profile pane.
TEST_F(NumericEdits, StimulatorWindows)
{
    const CToolIdentity identity{"Stim 1", static_cast<int>(ToolType::NullStimulator), 2, 1};
    CDAPStimulator* window = OpenStimulatorWindow(
        identity,
        [](const std::string& folder, const std::string& stream, int type, const std::string& name) {
            return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
        },
        nullptr);
    ASSERT_NE(window, nullptr);
    CProfileChild& pane = *window->GetPane();
    pane.OnCommand(profile_cmd::BuildPulseTrain);
    auto* builder = pane.findChild<CPulseTrainBuilderDlg*>();
    ASSERT_NE(builder, nullptr);
    const auto read = [builder](auto PulseTrainSettings::*field) {
        return [builder, field] { return static_cast<double>(builder->ReadControls().*field); };
    };
    FeedEveryEdit(*builder, "Pulse Train Builder",
                  {{IDC_PTB_FORCE, read(&PulseTrainSettings::touchForce)},
                   {IDC_PTB_INITIAL, read(&PulseTrainSettings::initialVoltage)},
                   {IDC_PTB_IPI, read(&PulseTrainSettings::interval)},
                   {IDC_PTB_WIDTH, read(&PulseTrainSettings::pulseWidth)},
                   {IDC_PTB_PPS, read(&PulseTrainSettings::pulsesPerStep)},
                   {IDC_PTB_STEP, read(&PulseTrainSettings::voltageStep)},
                   {IDC_PTB_STEPS, read(&PulseTrainSettings::numSteps)},
                   {IDC_PTB_REPS, read(&PulseTrainSettings::repetitions)}});
    CWaveformGraphChild graph(identity, HWND{}, {});
    FeedEveryEdit(graph, "stimulator graph");

    CGenericStimConfigDlg configuration(identity, identity.GetKey());
    FeedEveryEdit(configuration, "stimulator configuration", {}, true);

    boxes.Answer(IDNO); // a profile left modified is not saved
    if (window->Shutdown(1))
        delete window;
    StorageShortcuts().DeleteStorageShortcuts();
}
} // namespace
