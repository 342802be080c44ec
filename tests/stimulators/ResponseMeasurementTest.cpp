#include "stimulators/ResponseMeasurement.h"

#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
// An average starting at start (s) with 1 ms samples.
std::unique_ptr<CWaveformElement> Average(double start, const std::vector<float>& values)
{
    auto w = std::make_unique<CWaveformElement>();
    w->SetTimebase(start, 0.001, -1.0, 0.0, -1);
    w->AppendSamples(values.data(), static_cast<int>(values.size()), false);
    return w;
}

CStimDef Windows(double lw, double rw)
{
    CStimDef d;
    d.LW = lw;
    d.RW = rw;
    return d;
}

TEST(ResponseMeasurement, PeaksBaselineAndLatency)
{
    // -9 ms .. 10 ms; baseline samples at -6..-3 ms average 0.5
    std::vector<float> v(20, 0.0f);
    for (int k = 3; k <= 6; ++k)
        v[k] = 0.5f;
    v[12] = 1.0f; // 3 ms
    v[13] = 2.5f; // 4 ms: maximum
    v[15] = -1.0f;
    const auto holder = Average(-0.009, v);
    const CWaveformElement& avg = *holder;
    MeasureOptions o;
    o.measure = true;
    o.sweepStartMs = -9;
    o.latencyPercent = 50;
    CStimDefResult r;
    MeasureResponse(avg, 1, Windows(1, 8), o, r);
    ASSERT_TRUE(r.m_bMeasured);
    EXPECT_FLOAT_EQ(r.m_dMax, 2.5);
    EXPECT_FLOAT_EQ(r.m_dMin, -1.0);
    EXPECT_NEAR(r.m_dMaxTime, 4.0, 1e-9);
    EXPECT_NEAR(r.m_dMinTime, 6.0, 1e-9);
    EXPECT_FLOAT_EQ(r.m_dPeakToPeak, 3.5);
    EXPECT_NEAR(r.m_dZeroStart, -6.0, 1e-9);
    EXPECT_NEAR(r.m_dZeroEnd, -3.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.m_dBaseline, 0.5);
    EXPECT_DOUBLE_EQ(r.m_dLevel, 1.5);
    EXPECT_NEAR(r.m_dLatency, 4.0, 1e-9); // 1.0 at 3 ms is below 1.5
}

TEST(ResponseMeasurement, EdgeCases)
{
    std::vector<float> v(21, 0.0f);
    v[5] = 2.0f;
    const auto holder = Average(0.0, v);
    const CWaveformElement& avg = *holder;
    MeasureOptions o;
    o.measure = true;

    CStimDefResult r;
    MeasureResponse(avg, 1, Windows(2, 40), o, r); // right edge beyond the sweep
    EXPECT_FALSE(r.m_bMeasured);
    EXPECT_TRUE(MeasurementMarks(Windows(2, 40), r, true).empty());

    // Axis from 0: baseline from the samples at 0 and 1 ms. 50 % of 2 V -> the first sample reaching 1 V.
    MeasureResponse(avg, 1, Windows(2, 10), o, r);
    ASSERT_TRUE(r.m_bMeasured);
    EXPECT_NEAR(r.m_dZeroStart, 0.0, 1e-12);
    EXPECT_NEAR(r.m_dZeroEnd, 1.0, 1e-9);
    EXPECT_NEAR(r.m_dLatency, 5.0, 1e-9);
    // Above 100 % the search ends one sample past the maximum.
    o.latencyPercent = 150;
    MeasureResponse(avg, 1, Windows(2, 10), o, r);
    EXPECT_NEAR(r.m_dLatency, 6.0, 1e-9);

    // No measuring: only the flag; an empty history changes nothing.
    CStimDefResult plain;
    MeasureResponse(avg, 1, Windows(2, 10), MeasureOptions{}, plain);
    EXPECT_TRUE(plain.m_bMeasured);
    EXPECT_EQ(plain.m_dPeakToPeak, 0.0);
    CStimDefResult none;
    MeasureResponse(avg, 0, Windows(2, 10), o, none);
    EXPECT_FALSE(none.m_bMeasured);
}

// The latency window's noise: a window of noise alone shows no response however large its peak-to-peak, and a
// response it holds stands out from it, whether small or large.
TEST(ResponseMeasurement, AResponseIsOneTheWindowsNoiseAloneWouldNotShow)
{
    const struct
    {
        const char* name;
        double noiseSd;
        double response; // volts of a 2 ms answer at 5 ms
        bool found;
    } cases[] = {
        {"noise of 0.05 V alone", 0.05, 0.0, false},
        {"noise of 0.01 V alone", 0.01, 0.0, false},
        {"a 0.3 V answer in noise of 0.01 V", 0.01, 0.3, true},
        {"a 4 V answer in noise of 0.05 V", 0.05, 4.0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, static_cast<float>(c.noiseSd));
        // -150 .. 300 ms in 1 ms samples; the window 2-275 ms, the zero window -100..-50 ms.
        std::vector<float> v(451);
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k] = noise(random) + (k == 155 || k == 156 ? static_cast<float>(c.response) : 0.0f);
        const auto holder = Average(-0.15, v);
        MeasureOptions o;
        o.measure = true;
        o.sweepStartMs = -150;
        CStimDefResult r;
        MeasureResponse(*holder, 1, Windows(2, 275), o, r);
        ASSERT_TRUE(r.m_bMeasured);
        EXPECT_GE(r.m_dPeakToPeak, 0.05);
        EXPECT_NEAR(r.m_dNoise, 2.0 * c.noiseSd * std::sqrt(2.0 * std::log(274.0)), 0.3 * 7.0 * c.noiseSd);
        EXPECT_EQ(HasResponse(r), c.found) << r.m_dPeakToPeak << " V peak-to-peak, noise " << r.m_dNoise;
    }
}

// The noise is told from samples that hold no response: a clean response that fills half the latency window or
// more is one, with its latency, whether the sweep begins before the pulse or at it.
TEST(ResponseMeasurement, AResponseThatFillsTheWindowIsNoNoise)
{
    const struct
    {
        int window;   // samples of the latency window, from 2 ms
        int response; // samples of a 2 V half-sine at the window's start
    } shapes[] = {{20, 10}, {20, 16}, {50, 40}, {50, 50}};
    for (const auto& shape : shapes)
        for (const int sweepStart : {0, -30})
        {
            SCOPED_TRACE(std::to_string(shape.response) + " of " + std::to_string(shape.window) +
                         " samples, the sweep from " + std::to_string(sweepStart) + " ms");
            // 1 ms samples from sweepStart to 20 ms past the window; a 10 V pulse's own trace at 0-1 ms.
            std::vector<float> v(static_cast<std::size_t>(-sweepStart + 2 + shape.window + 20), 0.0f);
            const std::size_t zero = static_cast<std::size_t>(-sweepStart);
            v[zero] = v[zero + 1] = 10.0f;
            for (int k = 0; k < shape.response; ++k)
                v[zero + 2 + static_cast<std::size_t>(k)] =
                    static_cast<float>(2.0 * std::sin(std::numbers::pi * (k + 0.5) / shape.response));
            const auto holder = Average(sweepStart / 1000.0, v);
            MeasureOptions o;
            o.measure = true;
            o.sweepStartMs = sweepStart;
            CStimDefResult r;
            const CStimDef d = Windows(2, 2 + shape.window - 1);
            MeasureResponse(*holder, 1, d, o, r);
            ASSERT_TRUE(r.m_bMeasured);
            EXPECT_EQ(r.m_dNoise, 0.0);
            EXPECT_TRUE(HasResponse(r)) << r.m_dPeakToPeak << " V peak-to-peak, noise " << r.m_dNoise;
            const auto marks = MeasurementMarks(d, r, true);
            EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                    [&](const MarkLine& m) { return m.x1 == 0.0 && m.x2 == r.m_dLatency; }));
            StimDefArray defs;
            defs[0] = d;
            StimDefResults results;
            results[0] = r;
            EXPECT_NE(FormatHistoryReport(0, defs, results, 0.0, 10.0, 1.0).find("Latency:\t\t"), std::string::npos);
            EXPECT_EQ(FormatHistoryReport(0, defs, results, 0.0, 10.0, 1.0).find("Latency:\t\tN/A"), std::string::npos);
        }
}

TEST(ResponseMeasurement, MarksInDrawingOrder)
{
    CStimDefResult r;
    r.m_bMeasured = 1;
    r.m_dPeakToPeak = 1.0;
    CStimDef d = Windows(2, 10);
    EXPECT_EQ(MeasurementMarks(d, r, true).size(), 7u);
    d.TTStimDefSource = 3;
    const auto lines = MeasurementMarks(d, r, true);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6].colour, 0x969696u);
    EXPECT_EQ(lines[7].colour, 0x00FFFFu);
    EXPECT_TRUE(MeasurementMarks(d, r, false).empty());
}

TEST(ResponseMeasurement, HistoryReport)
{
    StimDefArray defs;
    StimDefResults results;
    defs[1].MPAmp = 2.5;
    defs[1].TTStimDefSource = 0;
    results[1].m_bMeasured = 1;
    results[1].m_dError = -0.37;
    results[1].m_dLatency = 4.25;
    results[1].m_dPeakToPeak = 1.04;
    results[1].m_strHistory = "+-=+-=+-=+-=";
    results[0].m_bMeasured = 1;
    results[0].m_strHistory = std::string(1, '=');
    const std::string text = FormatHistoryReport(1, defs, results, 0.0, 10.0, 1.0);
    EXPECT_EQ(text, "        Stimulus Definition: 2\n\nStimulus Output:\t2.5 volts\n\t\t25%\nLatency:\t\t4.2 ms\n"
                    "Peak-to-Peak:\t1.0 volts\nError:\t\t-0.30 volts\n\n         History\n\n    1\t=\n"
                    "-> 2\t+-=+-=+-=+\n");
    // An empty output range has no percentage; an untracked definition no error.
    const std::string flat = FormatHistoryReport(0, defs, results, 5.0, 5.0, 1.0);
    EXPECT_NE(flat.find("\t\tN/A\nLatency"), std::string::npos);
    EXPECT_NE(flat.find("Error:\t\tN/A"), std::string::npos);
}

// A latency is shown only with a response, a tracking definition that cannot move says why instead of
// holding in silence, and once it has stepped it shows what it aims at and whether its last response got there.
TEST(ResponseMeasurement, ReportSaysWhatTheMeasurementFoundAndWhyTrackingHolds)
{
    struct Case
    {
        const char* name;
        double propTerm;
        double peakToPeak;          // of the tracking definition 2
        double referencePeakToPeak; // of definition 1, which it tracks
        bool latencyShown;
        const char* reason;           // the "Tracking:" line, or none
        long steps = 0;               // tracking steps taken so far
        const char* target = nullptr; // the target lines, or none (no step yet)
        double noise = 0.0;           // the peak-to-peak of the tracking definition's window noise
    };
    const char* const target = "\nTarget:\t\t0.8 volts (40% of definition 1)\nReached:\t";
    const Case cases[] = {
        {"responses on both sides", 1.0, 1.2, 2.0, true, nullptr},
        {"no response in either window", 1.0, 0.0, 0.04, false,
         "no response in the latency window: the amplitude is held"},
        {"no response of its own: tracking raises", 1.0, 0.0, 2.0, false, nullptr},
        {"gain 0", 0.0, 1.2, 2.0, true, "P = 0 in the I/O Settings: the amplitude is held"},
        {"target reached", 1.0, 0.9, 2.0, true, nullptr, 3, "yes"},
        {"short of the target", 1.0, 0.5, 2.0, true, nullptr, 3, "no"},
        {"no response toward the target", 1.0, 0.02, 2.0, false, nullptr, 3, "no"},
        // Noise at 0 V output reaches a target that lies within it: the measurement cannot say.
        {"the target within the noise", 1.0, 0.9, 2.0, false, nullptr, 3,
         "cannot tell: the target lies within the noise of the latency window (0.95 volts peak-to-peak)", 0.95},
        {"a response above the noise", 1.0, 0.9, 2.0, true, nullptr, 3, "yes", 0.3},
        // 0.76 V against 0.8 V shows as 0.8 against 0.8, an error of 0.00: the verdict follows what is shown.
        {"the target as shown", 1.0, 0.76, 2.0, true, nullptr, 3, "yes", 0.3},
        {"short of the target as shown", 1.0, 0.74, 2.0, true, nullptr, 3, "no", 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StimDefArray defs;
        StimDefResults results;
        defs[1].TTStimDefSource = 0;
        for (CStimDefResult& r : results)
            r.m_bMeasured = 1;
        results[1].m_dPeakToPeak = c.peakToPeak;
        results[1].m_dLatency = 4.5;
        results[0].m_dPeakToPeak = c.referencePeakToPeak;
        results[1].m_dTarget = 0.4 * c.referencePeakToPeak;
        results[1].m_nResponses = results[1].m_nResponsesAtStep = c.steps;
        results[1].m_dNoise = c.noise;
        const std::string text = FormatHistoryReport(1, defs, results, 0.0, 10.0, c.propTerm);
        if (c.target)
            EXPECT_NE(text.find(target + std::string(c.target)), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("Target:"), std::string::npos) << text;
        EXPECT_NE(text.find(c.latencyShown ? "Latency:\t\t4.5 ms\n" : "Latency:\t\tN/A\n"), std::string::npos) << text;
        const std::size_t line = text.find("Tracking:\t");
        if (c.reason)
            EXPECT_NE(text.find(std::string("\nTracking:\t") + c.reason + "\n"), std::string::npos) << text;
        else
            EXPECT_EQ(line, std::string::npos) << text;
        const auto marks = MeasurementMarks(defs[1], results[1], true);
        const bool latencyLine =
            std::any_of(marks.begin(), marks.end(), [](const MarkLine& m) { return m.x1 == 0.0 && m.x2 == 4.5; });
        EXPECT_EQ(latencyLine, c.latencyShown);
    }
}
} // namespace
