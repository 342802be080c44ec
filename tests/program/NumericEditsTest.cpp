// Every numeric edit of the program's windows fed what users type and paste (FeedEdits.h).
#include "../discrimination/DriftingFibre.h"
#include "FeedEdits.h"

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
#include "profile/ProfileChild.h"
#include "profile/PulseTrainBuilderDlg.h"
#include "res/ProfileResource.h"
#include "shell/StorageShortcuts.h"
#include "shell/prefs/PreferencesSheet.h"
#include "stimulators/DAPStimulator.h"
#include "stimulators/GenericStimConfigDlg.h"
#include "stimulators/StimStatusDlg.h"
#include "stimulators/WaveformGraphChild.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivex_test;

namespace
{
// Opens the browser views, analysis dialogs, preferences and stimulator windows and hands each one
// to FeedEveryEdit under a label, which does the typing. Where a value can be read back, the call
// also pairs the edit's id with a lambda returning what the program now holds for it. Some windows
// keep that value current, while others need a save or accept first, which the lambda then
// performs. The static hooks and storage shortcuts used on the way are cleared at the end of the
// test that needed them.
class NumericEdits : public ::testing::Test
{
protected:
    // Declared first, so the application environment exists before the responder and outlives it;
    // both are new for each test.
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
};

// The browser's windows on a recording of responses: the waterfall, the strip chart and Create Latency Tracks.
TEST_F(NumericEdits, BrowserWindows)
{
    // Outlives the browser, which is given a pointer to its runData.
    DriftingFibre fibre(12);
    InstallStripChart();
    InstallWaterfall();
    auto browser = std::make_unique<CV7BrowserDlg>(&fibre.runData, fibre.folder);
    browser->GetContext().SetFocusNode(fibre.focus);
    browser->RefreshViews(0);
    ASSERT_TRUE(browser->OnCommand(ID_CREATE_LATENCY_TRACKS));
    // dynamic_cast gives null for a missing view as well as for one of another type, so the single
    // assertion below covers both cases for all three windows.
    auto* waterfall = dynamic_cast<QWidget*>(browser->GetWaterfall());
    auto* stripChart = dynamic_cast<QWidget*>(browser->GetStripChart());
    auto* tracks = dynamic_cast<CCreateLatencyTrackDlg*>(browser->GetLatencyTracks());
    ASSERT_TRUE(waterfall && stripChart && tracks);

    FeedEveryEdit(*waterfall, "waterfall",
                  {{CV7WaterfallChild::IDC_COUNT, [&] { return browser->GetContext().GetCurrentCount(); }}});
    FeedEveryEdit(*stripChart, "strip chart");
    // Turns a pointer to a double member into a reader for it. The inner lambda copies tracks and
    // field because it is called after this one has returned.
    const auto setting = [tracks](double TrackMakerSettings::*field) {
        return [tracks, field] {
            // Saving first makes the returned setting reflect the edit's present text rather than
            // the last saved value.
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
                        // Read separately with a cast, since the helper above takes only pointers
                        // to double members.
                        tracks->SaveSettings();
                        return static_cast<double>(tracks->GetMaker().Settings().tcRadius);
                    }}});
    // The browser goes first, while the recording and the hooks still exist. The hooks are static
    // and would otherwise carry over into later tests in the same process.
    browser.reset();
    CStripChartView::SetFactory(nullptr);
    CWaterfallView::SetFactory(nullptr);
    CV7BrowserDlg::SetToolOpeners(nullptr, nullptr);
}

TEST_F(NumericEdits, AnalysisDialogs)
{
    CLatencyDlg latency;
    // Nothing is saved or accepted here: the limits are read straight from the measurement, so
    // typing alone has to update them.
    FeedEveryEdit(latency, "Latency",
                  {{CLatencyDlg::IDC_COUNT_EDIT, [&] { return latency.GetMeasurement().GetLimits().count; }},
                   {CLatencyDlg::IDC_TIME_EDIT, [&] { return latency.GetMeasurement().GetLimits().seconds; }}});

    CSONParamDlg network;
    // Filled in before OnInitDialog, which is called by hand because the dialog is never executed.
    // Samples 0 to 199, both included, at 5e-5 each span 200 * 5e-5 = 0.01.
    network.m_nFirstSample = 0;
    network.m_nLastSample = 199;
    network.m_dSamplePeriod = 5e-5;
    network.OnInitDialog();
    FeedEveryEdit(network, "Neural Network Classification Parameters",
                  {{CSONParamDlg::IDC_BINS, [&] {
                        // The bin count is read from a member, so the dialog is accepted before
                        // every read.
                        network.accept();
                        return static_cast<double>(network.m_nBins);
                    }}});

    CV7WaterfallPropertiesDlg properties;
    constexpr int kNumPlots = 220; // "N"
    FeedEveryEdit(properties, "Additional Settings",
                  {{kNumPlots, [&] {
                        properties.accept();
                        return static_cast<double>(properties.m_settings.m_nNumPlots);
                    }}});
}

TEST_F(NumericEdits, Preferences)
{
    // Written before the sheet is built, so the setting is in place when its pages are created.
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
    // The builder is found as a child of the pane after the command that opens it; the pane keeps
    // ownership, so it is not deleted here.
    auto* builder = pane.findChild<CPulseTrainBuilderDlg*>();
    ASSERT_NE(builder, nullptr);
    // Takes a member of any type convertible to double, so an integer 5 comes back as 5.0.
    // ReadControls is called anew on every read, with no save beforehand.
    const auto read = [builder](auto PulseTrainBuilderSettings::*field) {
        return [builder, field] { return static_cast<double>(builder->ReadControls().*field); };
    };
    FeedEveryEdit(*builder, "Pulse Train Builder",
                  {{IDC_PTB_FORCE, read(&PulseTrainBuilderSettings::touchForce)},
                   {IDC_PTB_INITIAL, read(&PulseTrainBuilderSettings::initialVoltage)},
                   {IDC_PTB_IPI, read(&PulseTrainBuilderSettings::interval)},
                   {IDC_PTB_WIDTH, read(&PulseTrainBuilderSettings::pulseWidth)},
                   {IDC_PTB_PPS, read(&PulseTrainBuilderSettings::pulsesPerStep)},
                   {IDC_PTB_STEP, read(&PulseTrainBuilderSettings::voltageStep)},
                   {IDC_PTB_STEPS, read(&PulseTrainBuilderSettings::numSteps)},
                   {IDC_PTB_REPS, read(&PulseTrainBuilderSettings::repetitions)}});
    CWaveformGraphChild graph(identity, HWND{}, {});
    FeedEveryEdit(graph, "stimulator graph");

    CGenericStimConfigDlg configuration(identity, identity.GetKey());
    FeedEveryEdit(configuration, "stimulator configuration", {}, true);

    // The answer has to be set before Shutdown, which may ask about the profile.
    boxes.Answer(IDNO); // a profile left modified is not saved
    // The window is deleted only once it agrees to shut down.
    if (window->Shutdown(1))
        delete window;
    // Comes last because the window was opened with a callback that looks shortcuts up here.
    StorageShortcuts().DeleteStorageShortcuts();
}
} // namespace
