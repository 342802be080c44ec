// How one substream is drawn and exported: a value record carried by every substream and storage shortcut.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

// Plot types.
constexpr int PLOT_NORMAL = 0;
constexpr int PLOT_FREQUENCY = 1;
constexpr int PLOT_HISTOGRAM = 2;
constexpr int PLOT_LATENCY = 3;

// Latency units.
constexpr int LATENCY_UNITS_MS = 0;
constexpr int LATENCY_UNITS_SECONDS = 1;
constexpr int LATENCY_UNITS_HZ = 2;

class CV7DisplaySettings
{
public:
    // Storage-size estimate of the record.
    static constexpr int kStorageSize = 80;
    // A histogram has at most this many bins, drawn or copied: more would make a meaningless plot and a
    // table or staircase of gigabytes.
    static constexpr std::int64_t kMaxHistogramBins = 1 << 20;
    // The bin widths a user may choose, seconds: a millisecond bin still fills no more than kMaxHistogramBins
    // across a view of a quarter of an hour, and counts spikes finer than a rater or a fibre's latency shows.
    static constexpr double kMinHistogramPeriod = 1e-3;
    static constexpr double kMaxHistogramPeriod = 1e6;
    // Where a histogram's bins start, seconds: any time a recording's stamps reach.
    static constexpr double kMinHistogramStart = -1e12;
    static constexpr double kMaxHistogramStart = 1e12;
    // A colour is its red, green and blue bytes.
    static constexpr int kMaxPlotColor = 0xFFFFFF;

    // Equality compares the nine stored fields; the per-window hide flag is ignored.
    bool operator==(const CV7DisplaySettings& other) const;

    // Reads and writes the registry values of the given settings section.
    void Load(const std::string& section);
    void Save(const std::string& section) const;

    int m_nPlotType = PLOT_NORMAL;
    double m_dHistPeriod = 1.0;
    double m_dHistStart = 0.0;
    int m_nLatencyUnits = LATENCY_UNITS_MS;
    // Node ID of the latency reference substream; 0 for none.
    int m_nLatencyRefID = 0;
    std::string m_strUnits;
    COLORREF m_crPlotColor = 0xFFFFFF;
    int m_nPointStyle = 21;
    // Used only by the display settings dialog while it runs; never stored, never compared.
    int m_bHide = 0;
    int m_bAutoOpen = 0;
};
