#include "RunDataTestSupport.h"
#include "run_data/LatencyDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivex_test;

namespace
{
struct Waves
{
    Waves() : runData("Root Folder") { substream = runData.GetRootFolder().AddSubstream(2, 0, "Waves"); }
    std::uint32_t Add(double start, const std::vector<float>& samples, double period = 0.001)
    {
        const std::uint32_t id = StoreWave(runData, start, period, samples);
        substream->AddElementID(id, 0, 0);
        return id;
    }
    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* substream;
};
} // namespace

TEST(SubstreamStatistics, AverageAndDeviationOfUnequalLengths)
{
    Waves w;
    w.Add(0.0, {1, 2, 3, 4});
    w.Add(1.0, {3, 2, 5, 6});
    w.Add(2.0, {2, 2});
    EXPECT_DOUBLE_EQ(w.substream->GetMeanSampleCount(), 10.0 / 3.0);
    EXPECT_EQ(w.substream->GetMinSampleCount(), 2);
    EXPECT_EQ(w.substream->GetMaxSampleCount(), 4);
    const CWaveformElement* average = w.substream->GetAverageWaveform();
    ASSERT_NE(average, nullptr);
    EXPECT_FLOAT_EQ(average->SampleValue(0), 2.0f);
    EXPECT_FLOAT_EQ(average->SampleValue(2), 4.0f); // only the two longer ones
    const CWaveformElement* sd = w.substream->GetSDWaveform();
    EXPECT_FLOAT_EQ(sd->SampleValue(1), 0.0f);            // all equal: exactly 0
    EXPECT_FLOAT_EQ(sd->SampleValue(2), std::sqrt(2.0f)); // n = 2
    EXPECT_TRUE(average->IsDerived());
    EXPECT_EQ(average->GetFixedPeriod(), 0.001);

    w.Add(3.0, {10, 10, 10, 10});
    EXPECT_FLOAT_EQ(w.substream->GetAverageWaveform()->SampleValue(3), 20.0f / 3.0f);
}

TEST(SubstreamStatistics, CommonPeriodAndCombining)
{
    Waves a;
    EXPECT_EQ(a.substream->GetCommonSamplePeriod(), -1.0); // empty
    a.Add(0.0, std::vector<float>(100, 1.0f));
    EXPECT_DOUBLE_EQ(a.substream->GetCommonSamplePeriod(), 0.001);
    a.Add(1.0, std::vector<float>(100, 1.0f), 0.002);
    EXPECT_EQ(a.substream->GetCommonSamplePeriod(), -1.0);
    EXPECT_TRUE(a.substream->AllFixedPeriod());

    CV7Substream* small = a.runData.GetRootFolder().AddSubstream(2, 0, "Small");
    small->AddElementID(StoreWave(a.runData, 0.0, 0.001, std::vector<float>(20, 1.0f)), 0, 0);
    EXPECT_FALSE(a.substream->CanCombineWith(*small)); // 100 against 20: ratio 5
    CV7Substream* quarter = a.runData.GetRootFolder().AddSubstream(2, 0, "Quarter");
    quarter->AddElementID(StoreWave(a.runData, 0.0, 0.001, std::vector<float>(25, 1.0f)), 0, 0);
    EXPECT_TRUE(a.substream->CanCombineWith(*quarter)); // ratio 4, overlapping values
    CV7Substream* higher = a.runData.GetRootFolder().AddSubstream(2, 0, "Higher");
    higher->AddElementID(StoreWave(a.runData, 0.0, 0.001, std::vector<float>(25, 9.0f)), 0, 0);
    EXPECT_FALSE(a.substream->CanCombineWith(*higher));
    CV7Substream* texts = a.runData.GetRootFolder().AddSubstream(3, 0, "Texts");
    EXPECT_FALSE(a.substream->CanCombineWith(*texts));
    EXPECT_TRUE(texts->CanCombineWith(*a.runData.GetRootFolder().AddSubstream(3, 0, "More")));
}

TEST(SubstreamStatistics, MedianDurationSamplesEveryThirdOf150)
{
    Waves w;
    for (int i = 0; i < 150; ++i)
        w.Add(i, std::vector<float>(i + 2, 0.0f)); // durations (i + 1) ms
    // Step 3: elements 0, 3, ..., 147; the 26th smallest is element 75.
    EXPECT_NEAR(w.substream->GetMedianDuration(0, 149), 0.076, 1e-9);
    EXPECT_EQ(w.substream->GetMedianDuration(5, 4), 0.0);
    EXPECT_EQ(w.substream->GetMedianDuration(0, 150), 0.0);
}

TEST(SubstreamStatistics, NoiseSamplingStaysInsideTheEnvelope)
{
    Waves w;
    w.Add(0.0, std::vector<float>(21, 2.0f), 1e-4);
    double mean = 0.0, sd = 0.0;
    std::mt19937 random(1);
    w.substream->SampleNoiseStatistics(200, random, mean, sd);
    EXPECT_GT(mean, 0.0);
    EXPECT_LE(mean, 2.0);
    EXPECT_FALSE(std::isnan(sd));
    EXPECT_FALSE(w.env.app.App().HasErrorLog());
}

TEST(LatencyLists, SortedInsertAndMatching)
{
    RunDataEnvironment env;
    std::vector<CLatencyDescriptor> list;
    for (int index : {5, 1, 3})
        InsertSortedLatency(list, {index, 0.001 * index, -1.0});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].m_nIndex, 3);
    InsertSortedLatency(list, {3, 1.0, -1.0});
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].m_dLatency, 0.003);
    EXPECT_TRUE(env.app.App().HasErrorLog());

    const std::vector<CLatencyDescriptor> reference = {{1, 0.0010, -1}, {3, 0.0020, -1}, {5, 0.0030, -1}};
    EXPECT_FALSE(LatencyListsMatch(reference, {{2, 0.0020, -1}}, 100.0)); // index 2 not in the reference
    EXPECT_FALSE(LatencyListsMatch(reference, {{3, 0.0021, -1}}, 1.0));   // mean difference equals the limit
    EXPECT_TRUE(LatencyListsMatch(reference, {{3, 0.0021, -1}}, 1.5));
    EXPECT_FALSE(LatencyListsMatch(reference, {{6, 0.0030, -1}}, 100.0));
    // A mark 2.2e5 s from its waveform lies beyond an int of ticks: it matches nothing.
    EXPECT_FALSE(LatencyListsMatch(reference, {{3, 2.2e5, -1}}, 1e300));
    EXPECT_FALSE(LatencyListsMatch({{3, -2.2e5, -1}}, {{3, 0.002, -1}}, 1e300));
}

namespace
{
// A main substream of waveforms with a negative peak at 5 ms and a latency track marking each at 4 ms.
struct Track
{
    explicit Track(int waveforms)
    {
        main = w.substream;
        for (int i = 0; i < waveforms; ++i)
        {
            std::vector<float> samples(100, 0.0f); // 10 ms at 0.1 ms
            for (int k = 45; k <= 55; ++k)
                samples[k] = static_cast<float>(std::abs(k - 50) - 6) * (1.0f + 0.1f * i);
            w.Add(10.0 + i, samples, 1e-4);
        }
        track = w.runData.GetRootFolder().AddSubstream(3, 0, "Latency");
        std::vector<CLatencyDescriptor> points;
        for (int i = 0; i < waveforms; ++i)
            points.push_back({i, 0.004, -1.0});
        track->BuildLatencyTrack(points, *main);
        CV7DisplaySettings settings = track->GetDisplaySettings();
        settings.m_nPlotType = PLOT_LATENCY;
        settings.m_nLatencyRefID = main->GetNodeID();
        track->SetDisplaySettings(settings, 0);
    }
    Waves w;
    CV7Substream* main;
    CV7Substream* track;
};
} // namespace

TEST(LatencyTracks, BuildAlignAndReset)
{
    Track t(8);
    ASSERT_EQ(t.track->GetElementCount(), 8);
    const CStreamElement* first = t.track->GetElement(0);
    EXPECT_DOUBLE_EQ(first->GetStartTime(), 10.004);
    EXPECT_EQ(first->GetReferenceID(), static_cast<int>(t.main->GetElementID(0)));
    EXPECT_TRUE(t.track->IsLatencyTrack());
    EXPECT_TRUE(static_cast<const CWaveformElement*>(t.main->GetElement(0))->IsMarkedInTrack(*t.track));
    std::vector<CLatencyDescriptor> list;
    t.track->GetLatencyList(list);
    ASSERT_EQ(list.size(), 8u);
    EXPECT_NEAR(list[3].m_dLatency, 0.004, 1e-9);

    t.track->AlignTrack(1, *t.main); // negative maximum at sample 50: 5 ms
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.track->GetElement(i)->GetStartTime(), 10.005 + i, 1e-9);
    t.track->AlignTrack(0, *t.main);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.track->GetElement(i)->GetStartTime(), 10.004 + i, 1e-9);

    t.w.env.boxes.Answer(IDYES);
    t.track->AlignTrack(4, *t.main);
    EXPECT_EQ(t.w.env.boxes.Texts().back(), "Copy template to clipboard?");
    EXPECT_EQ(std::count(t.w.env.host.clipboard.begin(), t.w.env.host.clipboard.end(), '\n'), 29);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.track->GetElement(i)->GetStartTime(), 10.005 + i, 2e-4);
}

TEST(LatencyTracks, MarksOnAWaveformWithoutSamplesStayWhereTheyAre)
{
    Track t(0);
    t.w.Add(10.0, {}, 1e-4);
    t.track->BuildLatencyTrack({{0, 0.004, -1.0}}, *t.main);
    ASSERT_EQ(t.track->GetElementCount(), 1);
    for (int method : {1, 2, 3})
    {
        t.track->AlignTrack(method, *t.main);
        EXPECT_DOUBLE_EQ(t.track->GetElement(0)->GetStartTime(), 10.004) << method;
    }
}

TEST(LatencyTracks, TemplatesNeedFourMarksAndOnePeriod)
{
    Track few(3);
    int length = 0;
    EXPECT_EQ(few.track->CreateTemplate(*few.main, length), nullptr);
    EXPECT_EQ(few.w.env.boxes.Count(), 0u);

    Track eight(8);
    std::unique_ptr<float[]> templ = eight.track->CreateTemplate(*eight.main, length);
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(length, 30);
    // Ranks 2 to 6 by energy: waveforms 2 to 6 (scales 1.2 to 1.6), each from 1.5 ms before its energy time,
    // which rounding puts on one of two neighbouring samples.
    float sum = 0.0f;
    for (int j = 0; j < length; ++j)
        sum += templ[j];
    EXPECT_NEAR(sum, -36.0f * 1.4f, 1e-3); // every waveform's 11-sample dip lies whole in the window
    const float peak = *std::min_element(templ.get(), templ.get() + length);
    EXPECT_LT(peak, -6.0f * 1.2f);

    eight.w.Add(30.0, std::vector<float>(100, 0.0f), 2e-4);
    EXPECT_EQ(eight.track->CreateTemplate(*eight.main, length), nullptr);
    EXPECT_EQ(eight.w.env.boxes.Texts().back(),
              "There are multiple sample periods for this stream. No template can be created.");
}

TEST(LatencyTracks, PoorMatchesAreRemovedWithOneUndoRecord)
{
    Track t(8);
    // Flatten one waveform: nothing there correlates with the template.
    auto* flat = static_cast<CWaveformElement*>(t.main->GetElement(7));
    std::fill_n(flat->GetSamples(), flat->GetCount(), 0.0f);
    for (int k = 0; k < flat->GetCount(); k += 2)
        flat->GetSamples()[k] = 3.0f;
    t.track->RemovePoorMatches(0.9, *t.main);
    EXPECT_EQ(t.track->GetElementCount(), 7);
    EXPECT_EQ(t.w.runData.GetUndoManager().GetRecords().back().m_nKind, CEditInfo::kDelete);
}

// A mark far from its waveform (2.2e5 s after its start, past what the envelope's steps count in an int) finds no
// window of power there: alignment to power leaves it where it is and moves the others; the template is made of
// the others, and aligning to it moves every mark as the template match finds it.
TEST(LatencyTracks, AMarkFarFromItsWaveformStaysWhereItIs)
{
    Track t(8);
    CV7Substream* far = t.w.runData.GetRootFolder().AddSubstream(3, 0, "Far");
    std::vector<CLatencyDescriptor> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({i, i == 0 ? 2.2e5 : 0.004, -1.0});
    far->BuildLatencyTrack(points, *t.main);
    CV7DisplaySettings settings = far->GetDisplaySettings();
    settings.m_nPlotType = PLOT_LATENCY;
    settings.m_nLatencyRefID = t.main->GetNodeID();
    far->SetDisplaySettings(settings, 0);
    t.track->AlignTrack(3, *t.main);
    EXPECT_TRUE(far->AlignTrack(3, *t.main));
    ASSERT_EQ(far->GetElementCount(), 8);
    EXPECT_DOUBLE_EQ(far->GetElement(7)->GetStartTime(), 10.0 + 2.2e5);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(far->GetElement(i)->GetStartTime(), t.track->GetElement(i + 1)->GetStartTime(), 1e-9);
    int length = 0;
    EXPECT_NE(far->CreateTemplate(*t.main, length), nullptr);
    t.w.env.boxes.Answer(IDNO);
    EXPECT_TRUE(far->AlignTrack(4, *t.main));
    EXPECT_EQ(far->GetElementCount(), 8);
}

// A waveform whose envelope would not fit in memory (two samples 1e5 s apart would take 2e9 steps) has none, as
// one of per-sample timing has none: its peaks, energy and quantiles are empty.
TEST(LatencyTracks, AnEnvelopeThatWouldNotFitIsEmpty)
{
    Waves w;
    const auto* slow = AsWaveform(w.runData.GetStore().GetElement(w.Add(0.0, {1.0f, 2.0f}, 1e5)));
    ASSERT_NE(slow, nullptr);
    EXPECT_TRUE(slow->RmsEnvelope().empty());
    std::vector<int> peaks;
    slow->FindEnvelopePeaks(peaks, 0.0);
    EXPECT_TRUE(peaks.empty());
    double energy = 1.0, time = -1.0;
    EXPECT_FALSE(slow->FindMaxEnergyWindow(0.0, 10.0, 0.001, energy, time));
    EXPECT_EQ(energy, 0.0);
    EXPECT_EQ(time, -1.0);
    EXPECT_EQ(slow->EnvelopeAtFraction(0.5), 0.0);
    // One of a second at 10 kHz has its 10,000 steps.
    const auto* second = AsWaveform(w.runData.GetStore().GetElement(w.Add(1e5, std::vector<float>(10001, 1.0f), 1e-4)));
    EXPECT_EQ(second->RmsEnvelope().size(), 10000u);
}
