/*
 * Compares display records and moves them to and from a section of the application's settings.
 * Load and Save use the same nine value names, so a name changed in one must change in the other
 * or stored values are no longer found.
 */
#include "run_data/V7DisplaySettings.h"

#include "run_data/RunDataHost.h"
#include "app_core/KivexApp.h"

bool CV7DisplaySettings::operator==(const CV7DisplaySettings& o) const
{
    // The two doubles are compared exactly, with no tolerance: a period of 0.1 and one of
    // 0.1000001 make the records differ.
    return m_nPlotType == o.m_nPlotType && m_dHistPeriod == o.m_dHistPeriod &&
           m_dHistStart == o.m_dHistStart && m_nLatencyUnits == o.m_nLatencyUnits &&
           m_nLatencyRefID == o.m_nLatencyRefID && m_strUnits == o.m_strUnits &&
           m_nPointStyle == o.m_nPointStyle && m_crPlotColor == o.m_crPlotColor &&
           m_bAutoOpen == o.m_bAutoOpen;
}

void CV7DisplaySettings::Load(const std::string& section)
{
    CKivexApp& app = KivexApp();
    m_nPlotType = app.GetSettingInt(section, "Disp PlotType", PLOT_NORMAL, {PLOT_NORMAL, PLOT_LATENCY});
    m_dHistPeriod =
        app.GetSettingDouble(section, "Disp HistPeriod", 1.0, {kMinHistogramPeriod, kMaxHistogramPeriod});
    m_dHistStart = app.GetSettingDouble(section, "Disp HistST", 1.0, {kMinHistogramStart, kMaxHistogramStart});
    m_nLatencyUnits =
        app.GetSettingInt(section, "Disp LatencyUnits", LATENCY_UNITS_MS, {LATENCY_UNITS_MS, LATENCY_UNITS_HZ});
    m_nLatencyRefID = app.GetSettingInt(section, "Disp LatencyRefID", 0);
    // This default differs from the member's own: a record never loaded has empty units.
    m_strUnits = app.GetSettingString(section, "Disp Units", "volts");
    m_nPointStyle = app.GetSettingInt(section, "Disp PointStyle", 21);
    // The default colour is drawn whether or not one is stored, so successive new shortcuts get successive
    // colours of the table.
    const COLORREF next = RunDataHost().NextPlotColor();
    // The colour passes through a signed int without loss, since the largest one, 0xFFFFFF, is
    // 16777215.
    m_crPlotColor = static_cast<COLORREF>(
        app.GetSettingInt(section, "Disp PlotColor", static_cast<int>(next), {0, kMaxPlotColor}));
    m_bAutoOpen = app.GetSettingInt(section, "AutoOpen", 0);
}

void CV7DisplaySettings::Save(const std::string& section) const
{
    // The fields are written as they stand, with no range check here; the limits are given only
    // when Load reads them back.
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(section, "Disp PlotType", m_nPlotType);
    app.WriteSettingDouble(section, "Disp HistPeriod", m_dHistPeriod);
    app.WriteSettingDouble(section, "Disp HistST", m_dHistStart);
    app.WriteSettingInt(section, "Disp LatencyUnits", m_nLatencyUnits);
    app.WriteSettingInt(section, "Disp LatencyRefID", m_nLatencyRefID);
    app.WriteSettingString(section, "Disp Units", m_strUnits);
    app.WriteSettingInt(section, "Disp PointStyle", m_nPointStyle);
    app.WriteSettingInt(section, "Disp PlotColor", static_cast<int>(m_crPlotColor));
    app.WriteSettingInt(section, "AutoOpen", m_bAutoOpen);
}
