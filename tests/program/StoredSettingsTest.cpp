// Numbers kept in the settings, left at the extremes by a hand edit or damage, read where the program reads them
// at run time (StoredExtremes.h): the rating window's width, the autosave period, where the browser and the
// device windows stood, a stream's histogram bins, the waterfall's count and a stimulator graph's axes.
#include "../discrimination/DriftingFibre.h"
#include "StoredExtremes.h"

#include "app_core/ToolIdentity.h"
#include "browser/BrowseContext.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7WaterfallPropertiesDlg.h"
#include "devices/KivexDevice.h"
#include "modules/rating/SubjectMonitor.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/SubjectPointer.h"
#include "run_data/V7DisplaySettings.h"
#include "res/ProfileResource.h"
#include "shell/prefs/GeneralPrefs.h"
#include "stimulators/WaveformGraphChild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivex_test;

namespace
{
TEST(StoredSettings, EveryExtremeReadsAsAValueWithinItsDialogsRange)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    DriftingFibre fibre(2);
    // The browser opened on the fibre's folder keeps its place under the folder's name.
    const auto browserEdge = [&fibre](int (QRect::*edge)() const) {
        return [&fibre, edge] {
            CV7BrowserDlg browser(&fibre.runData, fibre.folder);
            return static_cast<double>((browser.geometry().*edge)());
        };
    };
    const auto devicePlace = [](bool top) {
        return [top] {
            const auto place = LoadDeviceWindowPosition("Stim 1");
            return place ? static_cast<double>(top ? place->first : place->second) : -1.0;
        };
    };
    const auto graphEdit = [](int id) {
        return [id] {
            CWaveformGraphChild graph(CToolIdentity{"Stim 1", static_cast<int>(ToolType::NullStimulator), 2, 1}, HWND{}, {});
            graph.LoadSettings("Graph");
            return platform::FindControl<CCWNumEdit>(&graph, id)->GetValue();
        };
    };
    const CKivexApp::SettingRange desktop = CKivexApp::kDesktopCoordinate;
    ReadEveryStoredExtreme(
        {{"VAS", "Width", true, {CGeneralPrefs::kMinWidth, CGeneralPrefs::kMaxWidth},
          [] {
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
} // namespace
