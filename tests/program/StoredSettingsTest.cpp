// Numbers kept in the settings, left at the extremes by a hand edit or damage, read where the program reads them
// at run time (StoredExtremes.h): the rating window's width, the autosave period, where the browser and the
// device windows stood, a stream's display, the waterfall's choices, a stimulator graph's axes, the discriminator
// display, the latency limits, the profile's volume, the pulse-train builder, the preferences' choices, the tools
// and DAP routines configured, and the error ring's slot. scripts/check-setting-reads checks that every number
// the program reads from the settings is read with its range, and that the range is a row here.
#include "../discrimination/DriftingFibre.h"
#include "../profile/ProfileTestSupport.h"
#include "StoredExtremes.h"

#include "app_core/ToolIdentity.h"
#include "browser/BrowseContext.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7WaterfallPropertiesDlg.h"
#include "devices/DapRoutineParams.h"
#include "devices/KivexDevice.h"
#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/LatencyDlg.h"
#include "modules/rating/SubjectMonitor.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/cw/CWTypes.h"
#include "platform/qt/Controls.h"
#include "platform/qt/SubjectPointer.h"
#include "platform/serial/SerialPorts.h"
#include "profile/ProfileEditor.h"
#include "profile/PulseTrainText.h"
#include "run_data/V7DisplaySettings.h"
#include "res/ProfileResource.h"
#include "shell/prefs/DigitalInputs.h"
#include "shell/prefs/GeneralPrefs.h"
#include "stimulators/WaveformGraphChild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivex_test;

namespace
{
// The rows are declared as functions, not values: each reader builds its window or loads its
// settings when it is called, so it sees whatever number is in the settings at that moment. A
// reader that returned a value taken while the table was being built would give the same answer
// for each extreme.
TEST(StoredSettings, EveryExtremeReadsAsAValueWithinItsDialogsRange)
{
    // The environment is declared first and so destroyed last, after the fibre and the other
    // locals that may still use the application.
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    // The browser readers refer to this object instead of copying it, so it has to stay in scope
    // until ReadEveryStoredExtreme has returned.
    DriftingFibre fibre(2);
    // The browser opened on the fibre's folder keeps its place under the folder's name.
    const auto browserEdge = [&fibre](int (QRect::*edge)() const) {
        // The pointer to the edge function is captured by value because this inner function is
        // called after browserEdge has returned, when its parameter no longer exists.
        return [&fibre, edge] {
            CV7BrowserDlg browser(&fibre.runData, fibre.folder);
            // The edge is taken from the open window, so the test covers what the browser does
            // with the stored number, not just the read. Qt's right() and bottom() name the last
            // pixel inside: a window at left 100 and 400 wide has its right edge at 499.
            return static_cast<double>((browser.geometry().*edge)());
        };
    };
    // One helper serves both coordinates: true picks the top and false the left.
    const auto devicePlace = [](bool top) {
        return [top] {
            // The pair holds the top first and the left second, the reverse of the usual x, y
            // order. When no place is returned the reader gives -1 instead of dereferencing an
            // empty result.
            const auto place = LoadDeviceWindowPosition("Stim 1");
            return place ? static_cast<double>(top ? place->first : place->second) : -1.0;
        };
    };
    // The number is read from the edit control after LoadSettings, so it has passed through both
    // the graph's loading and the control. The section given to LoadSettings must match the
    // "Graph" of the rows below.
    const auto graphEdit = [](int id) {
        return [id] {
            CWaveformGraphChild graph(CToolIdentity{"Stim 1", static_cast<int>(ToolType::NullStimulator), 2, 1}, HWND{}, {});
            graph.LoadSettings("Graph");
            return platform::FindControl<CCWNumEdit>(&graph, id)->GetValue();
        };
    };
    // The four browser edges and the two device coordinates share this range, since each is a
    // position on the desktop.
    const CKivexApp::SettingRange desktop = CKivexApp::kDesktopCoordinate;
    // Each row gives a section, a key, the range the result must stay within and the reader that
    // fetches it. Limits come from the program's own constants where it has them, so a changed
    // constant moves its row too. Recording_percentage is a fraction in spite of its key: 0.1 to
    // 0.75 of the split.
    ReadEveryStoredExtreme(
        {{"VAS", "Width", true, {CGeneralPrefs::kMinWidth, CGeneralPrefs::kMaxWidth},
          [] {
              // The width is turned back into a percentage of the primary monitor. The window is a
              // whole number of pixels wide, so the quotient is rounded: on a 1920-pixel monitor
              // 33 % is 633.6 pixels, and 633 (32.97 %) and 634 (33.02 %) both give 33.
              const QRect monitor = SubjectPointer().PrimaryMonitor();
              return std::round(GetSubjectMonitorRect().width() * 100.0 / monitor.width());
          }},
         {"GENERAL", "Autosave Period", true, CGeneralPrefs::kAutosaveMinutes,
          [] {
              CGeneralPrefs prefs;
              prefs.Load();
              return static_cast<double>(prefs.m_dAutosavePeriod);
          }},
         {"PRESETS", "Recording_left", true, desktop, browserEdge(&QRect::left)},
         {"PRESETS", "Recording_right", true, desktop, browserEdge(&QRect::right)},
         {"PRESETS", "Recording_top", true, desktop, browserEdge(&QRect::top)},
         {"PRESETS", "Recording_bottom", true, desktop, browserEdge(&QRect::bottom)},
         {"PRESETS", "Recording_percentage", false, {0.1, 0.75},
          [&fibre] { return CV7BrowserDlg(&fibre.runData, fibre.folder).GetSplitFraction(); }},
         {"Stim 1", "Top", true, desktop, devicePlace(true)},
         {"Stim 1", "Left", true, desktop, devicePlace(false)},
         {"Spikes", "Disp HistPeriod", false,
          {CV7DisplaySettings::kMinHistogramPeriod, CV7DisplaySettings::kMaxHistogramPeriod}, [] {
              CV7DisplaySettings settings;
              settings.Load("Spikes");
              return settings.m_dHistPeriod;
          }},
         {"DefaultWFSettings", "NumPlots", true, {1, CBrowseContext::kMaxShownCount},
          [] { return static_cast<double>(CV7WaterfallPropertiesDlg().m_settings.m_nNumPlots); }},
         {"Graph", "YMax", false, {-1000, 1000}, graphEdit(IDC_GRAPH_YMAX)},
         {"Graph", "YMin", false, {-1000, 1000}, graphEdit(IDC_GRAPH_YMIN)},
         {"Graph", "Sweep", false, {0.1, 3600}, graphEdit(IDC_GRAPH_SWEEP)}});
}

// The windows and models that read their numbers once when they open: each reader opens (or loads) them as the
// program does and returns the number they use.
TEST(StoredSettings, WindowsOpenWithEveryStoredNumberWithinItsRange)
{
    // As above, the environment comes first so that it outlives the objects made after it.
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    using Disc = CDiscrimChildDlg;
    // The caller passes a function that picks one number from the opened display. The parameter is
    // generic because those functions return both whole and fractional numbers, and the cast to
    // double brings them to the one type the table takes.
    const auto discriminator = [](auto use) {
        return [use] {
            // The display is given the address of these settings, so they are declared before it
            // and destroyed after it.
            CV7DisplaySettings settings;
            Disc display(true, &settings, [](UINT, WPARAM) {}, nullptr);
            display.LoadSettings("Disc");
            return static_cast<double>(use(display));
        };
    };
    // No load is called here: the dialog has to have put the stored limits into its edits by the
    // time its constructor returns.
    const auto latency = [](int id) {
        return [id] {
            CLatencyDlg dialog;
            return platform::FindControl<CCWNumEdit>(&dialog, id)->GetValue();
        };
    };
    // Loads a model from the settings and gives one of its members.
    const auto loaded = [](auto member, auto load) {
        // Both arguments are captured by value, as the reader runs after this helper has returned.
        // Each call loads a fresh model, so nothing is carried over from the extreme before it. A
        // double holds 32-bit integers exactly, so a colour such as 0xFFFFFF comes through
        // unchanged.
        return [member, load] {
            auto model = load();
            return static_cast<double>(model.*member);
        };
    };
    // The member's type is left open, since the builder's rows name members of different types;
    // the helpers below that take a fixed member type refuse any other at compile time.
    const auto builder = [&loaded](auto member) {
        return loaded(member, [] {
            PulseTrainBuilderSettings settings;
            settings.Load();
            return settings;
        });
    };
    // The section loaded here has to be the "Spikes" that the stream rows name, or the readers
    // would look past the number under test.
    const auto stream = [&loaded](auto member) {
        return loaded(member, [] {
            CV7DisplaySettings settings;
            settings.Load("Spikes");
            return settings;
        });
    };
    const auto preferences = [&loaded](int CGeneralPrefs::*member) {
        return loaded(member, [] {
            CGeneralPrefs prefs;
            prefs.Load();
            return prefs;
        });
    };
    // Both members are doubles, the trigger line included, although a line is a whole number.
    const auto digital = [&loaded](double CDigitalInputs::*member) {
        return loaded(member, [] {
            CDigitalInputs inputs;
            inputs.Load();
            return inputs;
        });
    };
    const auto waterfall = [&loaded](int CWaterfallSettings::*member) {
        // The dialog loads the waterfall's choices while it is constructed. The function returns
        // them by value, so they are taken out before the temporary dialog is destroyed.
        return loaded(member, [] { return CV7WaterfallPropertiesDlg().m_settings; });
    };
    const auto tool = [&loaded](int CToolIdentity::*member) {
        return loaded(member, [] {
            CToolIdentity identity;
            // Index 0 matches the 0 at the end of MI_HostDevice0 and MI_ToolType0; another index
            // would read keys that have no row here.
            identity.Load(0);
            return identity;
        });
    };
    const auto routine = [&loaded](int CDapRoutineParams::*member) {
        return loaded(member, [] {
            CDapRoutineParams params;
            // As for the tools, index 0 goes with the keys RC_Type0 and RC_ChanNum0.
            params.Load(0);
            return params;
        });
    };
    using Builder = PulseTrainBuilderSettings;
    // The builder's limits have a type of their own, so this turns them into a setting's range.
    // The rows thus hold the stored numbers to the limits declared in pulse_train_range without
    // repeating them.
    const auto edit = [](const PulseTrainRange& r) { return CKivexApp::SettingRange{r.minimum, r.maximum}; };
    namespace pulses = pulse_train_range;
    // Shared by the discriminator's vertical axis and the height of its cursor, which are measured
    // on the same scale.
    const CKivexApp::SettingRange level{-100, 100};
    // Shared by the horizontal axis's start and the cursor's position along it; both may be
    // negative.
    const CKivexApp::SettingRange time{-1e6, 1e6};
    // Unlike the cursor's time, the edges of the latency window start at zero.
    const CKivexApp::SettingRange latencyWindow{0, 1e6};
    // LWTrigger is stored one higher than the line in the latency record, so the reader adds 1:
    // lines -1 to 6 answer to stored numbers 0 to 7. PTComPort counts from zero, so its largest
    // value is one less than the number of ports. History starts at 1, which keeps at least one
    // spike.
    ReadEveryStoredExtreme(
        {{"Disc", "YMin", false, level, discriminator([](Disc& d) { return d.Graph().GetAxisMinimum(CWAxis::Y); })},
         {"Disc", "YMax", false, level, discriminator([](Disc& d) { return d.Graph().GetAxisMaximum(CWAxis::Y); })},
         {"Disc", "Offset", false, time, discriminator([](Disc& d) { return d.Graph().GetAxisMinimum(CWAxis::X); })},
         {"Disc", "Sweep", false, {0, 1000}, discriminator([](Disc& d) { return d.GetSweep(); })},
         {"Disc", "History", true, {1, CSpikeHistory::kCapacity},
          discriminator([](Disc& d) { return d.Display().GetHistoryLength(); })},
         {"Disc", "Volume", true, CKivexApp::kVolume,
          discriminator([](Disc& d) { return d.findChild<CCWSlide*>()->GetValue(); })},
         {"Disc", "LWTrigger", true, {0, 7}, discriminator([](Disc& d) { return d.GetLatencyRecord().line + 1; })},
         {"Disc", "LWMin", false, latencyWindow, discriminator([](Disc& d) { return d.GetLatencyRecord().minimum; })},
         {"Disc", "LWMax", false, latencyWindow, discriminator([](Disc& d) { return d.GetLatencyRecord().maximum; })},
         {"Disc", "Csr3x", false, time, discriminator([](Disc& d) { return d.Cursors().GetCursorX(3); })},
         {"Disc", "Csr3y", false, level, discriminator([](Disc& d) { return d.Cursors().GetCursorY(3); })},
         {"Latency", "Count Limit", false, {1, LatencyLimits::kMaxCount}, latency(CLatencyDlg::IDC_COUNT_EDIT)},
         {"Latency", "Time Limit", false, {0, LatencyLimits::kMaxSeconds}, latency(CLatencyDlg::IDC_TIME_EDIT)},
         {"Profile", "Volume", true, CKivexApp::kVolume,
          [] {
              RecordingPaneHost host;
              CProfileEditor editor(host);
              return static_cast<double>(editor.LoadSettings("Profile").volume);
          }},
         {"PulseTrainBuilder", "PulseType", true, {Builder::Square, Builder::Sine}, builder(&Builder::pulseType)},
         {"PulseTrainBuilder", "PulseUnit", true, {Builder::RampDuration, Builder::RampSlope},
          builder(&Builder::pulseUnit)},
         {"PulseTrainBuilder", "TouchForce", false, edit(pulses::kTouchForce), builder(&Builder::touchForce)},
         {"PulseTrainBuilder", "InitialVoltage", false, edit(pulses::kInitialVoltage),
          builder(&Builder::initialVoltage)},
         {"PulseTrainBuilder", "IPI", false, edit(pulses::kInterval), builder(&Builder::interval)},
         {"PulseTrainBuilder", "PulseDuration", false, edit(pulses::kPulseWidth), builder(&Builder::pulseWidth)},
         {"PulseTrainBuilder", "PPS", true, edit(pulses::kPulsesPerStep), builder(&Builder::pulsesPerStep)},
         {"PulseTrainBuilder", "VoltageStep", false, edit(pulses::kVoltageStep), builder(&Builder::voltageStep)},
         {"PulseTrainBuilder", "NumSteps", true, edit(pulses::kNumSteps), builder(&Builder::numSteps)},
         {"PulseTrainBuilder", "NumReps", true, edit(pulses::kRepetitions), builder(&Builder::repetitions)},
         {"Spikes", "Disp PlotType", true, {PLOT_NORMAL, PLOT_LATENCY}, stream(&CV7DisplaySettings::m_nPlotType)},
         {"Spikes", "Disp HistST", false, {-1e12, 1e12}, stream(&CV7DisplaySettings::m_dHistStart)},
         {"Spikes", "Disp LatencyUnits", true, {LATENCY_UNITS_MS, LATENCY_UNITS_HZ},
          stream(&CV7DisplaySettings::m_nLatencyUnits)},
         {"Spikes", "Disp PlotColor", true, {0, 0xFFFFFF}, stream(&CV7DisplaySettings::m_crPlotColor)},
         {"VAS", "Left or Right", true, {0, 1}, preferences(&CGeneralPrefs::m_nLeftOrRight)},
         {"VAS", "Input Device", true, {0, 1}, preferences(&CGeneralPrefs::m_nInputDevice)},
         {"GENERAL", "PTComPort", true, {0, platform::kSerialPortCount - 1}, preferences(&CGeneralPrefs::m_nPTComPort)},
         {"GENERAL", "TimeStampFormat", true, {0, 2}, preferences(&CGeneralPrefs::m_nTimeStampFormat)},
         {"GENERAL", "HFTrigLine", true, {CDigitalInputs::kMinTriggerLine, CDigitalInputs::kMaxTriggerLine},
          digital(&CDigitalInputs::m_dTriggerLine)},
         {"GENERAL", "HFTrigThresh", false, {CDigitalInputs::kMinThreshold, CDigitalInputs::kMaxThreshold},
          digital(&CDigitalInputs::m_dThreshold)},
         {"DefaultWFSettings", "DisStyle", true, {0, 1}, waterfall(&CWaterfallSettings::m_nDisplayStyle)},
         {"DefaultWFSettings", "EltSel", true, {0, 2}, waterfall(&CWaterfallSettings::m_nElementSel)},
         {"GENERAL", "MI_HostDevice0", true, {1, 4}, tool(&CToolIdentity::m_nHostDevice), -1},
         {"GENERAL", "MI_ToolType0", true, {1, 5}, tool(&CToolIdentity::m_nToolType), -1},
         {"GENERAL", "RC_Type0", true, {2, 5}, routine(&CDapRoutineParams::m_nType), -1},
         {"GENERAL", "RC_ChanNum0", true, {-1, CDapRoutineParams::kMaxChannel},
          routine(&CDapRoutineParams::m_nChannel)},
         {"Debug", "Number", true, {1, 20}, [] {
              // Logging comes before the read because it is the logging that has to bring a
              // damaged slot back into range; the read below passes no range of its own. Its
              // default of 0 lies outside 1 to 20, so a missing number would fail the row too.
              KivexApp().LogAssertion(__FILE__, __LINE__);
              return static_cast<double>(KivexApp().GetSettingInt("Debug", "Number", 0));
          }}});
}
} // namespace
