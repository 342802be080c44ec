// The measurement of a definition's averaged response (peak-to-peak in the latency window, the baseline of the
// zero window, the latency at a percentage of the peak), the lines that show it, and the history report text.
// Pure functions over the average and the window settings; the window only draws what they return.
#pragma once

#include "platform/WinTypes.h"
#include "stimulators/StimDef.h"

#include <array>
#include <string>
#include <vector>

class CWaveformElement;

// The last measurement and tracking state of one definition.
struct CStimDefResult
{
    int m_bMeasured = 0;
    double m_dMax = 0, m_dMin = 0;
    double m_dMaxTime = 0, m_dMinTime = 0; // ms from the main pulse
    double m_dLatency = 0;
    double m_dLevel = 0;
    double m_dPeakToPeak = 0;
    double m_dTarget = 0, m_dError = 0, m_dStep = 0;
    double m_dBlockStart = 0;
    std::string m_strHistory; // newest first: '+', '-' or '='
    double m_dZeroStart = 0, m_dZeroEnd = 0;
    double m_dBaseline = 0;
    // The peak-to-peak the latency window's noise alone would show there; 0 when it cannot be told.
    double m_dNoise = 0;
    // Responses captured so far, and how many of them there were at the last tracking step: tracking steps
    // only on a response it has not used yet.
    long m_nResponses = 0;
    long m_nResponsesAtStep = 0;
    // The main pulse of the last event-tracking step: no new pulse, no new step.
    double m_dPulseAtStep = -1.0;
    // The polarity tracking keeps: that of the last non-zero amplitude it stepped from.
    int m_nTrackSign = 1;
};
using StimDefResults = std::array<CStimDefResult, CStimDef::kCount>;

struct MeasureOptions
{
    bool measure = false;    // "Measure Peak-to-Peak" checked or some definition tracks a response
    bool manualZero = false; // "Set zero window manually"
    double sweepStartMs = 0; // x-axis minimum, whole ms
    double latencyPercent = 50;
};

// Measures the average into the result; an empty average changes nothing.
void MeasureResponse(const CWaveformElement& average, int averageCount, const CStimDef& def,
                     const MeasureOptions& options, CStimDefResult& result);

struct MarkLine
{
    double x1, y1, x2, y2;
    COLORREF colour;
};
// Whether the measurement found a response: a peak-to-peak that shows as at least 0.1 V and that the latency
// window's noise alone would not show. Without one there is no latency to show, and no target is reached.
bool HasResponse(const CStimDefResult& result);
// The lines that show a measurement, in drawing order; none when there is nothing to show, and no latency line
// without a response.
std::vector<MarkLine> MeasurementMarks(const CStimDef& def, const CStimDefResult& result, bool measure);

// The amplitude in percent of the output range; false when the range is empty.
bool AmplitudePercent(double amplitude, double minVolts, double maxVolts, double& percent);
// The report of definition i beside the graph; for a definition tracking a response it says why the amplitude
// is held when it cannot move (gain P of 0, no response in the latency window).
std::string FormatHistoryReport(int i, const StimDefArray& defs, const StimDefResults& results, double minVolts,
                                double maxVolts, double propTerm);
