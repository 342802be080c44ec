/*
 * Checks the elements of a recorded stream: how they get their IDs, how text marks and waveforms
 * keep time, and how waveforms are indexed, cut, measured, matched and averaged. MakeWaveform
 * takes a start, a sample period and the samples, from which the expected times follow. The ID
 * counter is shared by all elements, so the ID tests compare against its current value instead of
 * fixed numbers. The last test covers the conversion of a time to a whole number of steps.
 */
#include "RunDataTestSupport.h"
#include "run_data/AverageWaveform.h"
#include "run_data/CheckedTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <thread>

using kivex_test::MakeWaveform;
using kivex_test::RunDataEnvironment;

TEST(ElementIDs, ConsecutiveElementsTakeConsecutiveIDsAndTheCounterIsOnlyRaised)
{
    RunDataEnvironment env;
    CTextElement a(0.0, "a");
    CWaveformElement b;
    // Holds only while no other element is created between the two.
    EXPECT_EQ(b.GetID(), a.GetID() + 1);
    EXPECT_EQ(a.GetReferenceID(), -1);

    // Opening a file raises the counter to its largest ID + 1; the next element gets one more.
    const std::uint32_t before = CStreamElement::GetIDCounter();
    CStreamElement::SetIDCounter(before + 5000);
    // The counter holds the last ID given and is raised before each use: from before + 5000 the
    // next ID is before + 5001, and the counter stays there. The temporary element's ID remains
    // spent after it is destroyed.
    EXPECT_EQ(CTextElement(0.0, "c").GetID(), before + 5001);
    // A file whose largest ID is below the counter leaves it where it is: IDs are never given twice.
    CStreamElement::SetIDCounter(before + 100);
    EXPECT_EQ(CStreamElement::GetIDCounter(), before + 5001);
}

TEST(ElementIDs, CountersTakenFromManyThreadsNeverRepeat)
{
    RunDataEnvironment env;
    std::vector<std::uint32_t> ids[4];
    std::vector<std::thread> threads;
    for (auto& list : ids)
        threads.emplace_back([&list] {
            // Each thread fills a list of its own, so the counter is the one thing they share.
            for (int i = 0; i < 2000; ++i)
                list.push_back(CStreamElement::TakeNewID());
        });
    // The lists may be read only once their writers have finished, and destroying a thread that
    // was not joined would end the program.
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint32_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // A set drops duplicates, so 4 lists of 2000 IDs reach 8000 only if no ID was given twice.
    EXPECT_EQ(all.size(), 8000u);
}

TEST(TextElement, EndTimeIsTheStartAndTheStoredEndKeepsTheCreationTime)
{
    RunDataEnvironment env;
    CTextElement mark(2.0, "mark");
    mark.SetTimes(2.0, 5.0); // a loaded record with another end time
    EXPECT_EQ(mark.GetEndTime(), 2.0);
    // Moves the instant, which is both start and end, and leaves the stored end at 5.0.
    mark.SetTime(3.0);
    EXPECT_EQ(mark.GetStartTime(), 3.0);
    EXPECT_EQ(mark.GetEndTime(), 3.0);
    EXPECT_EQ(mark.GetStoredEndTime(), 5.0);
    EXPECT_EQ(mark.GetStorageSize(), 4 + 4 + 8);
    // The value window is ignored; only the instant counts.
    EXPECT_TRUE(mark.IsInWindow(2.5, 3.5, 100.0, 200.0));
    // The mark stands at 3.0, just before the window opens at 3.1, so even the widest range of
    // values does not admit it.
    EXPECT_FALSE(mark.IsInWindow(3.1, 3.5, -1e9, 1e9));
    // Clone hands over a new object that the caller must delete, hence the unique_ptr. True keeps
    // the ID and false takes a new one; the stored end is copied in the second case as well.
    std::unique_ptr<CStreamElement> same(mark.Clone(true));
    std::unique_ptr<CStreamElement> fresh(mark.Clone(false));
    EXPECT_EQ(same->GetID(), mark.GetID());
    EXPECT_NE(fresh->GetID(), mark.GetID());
    EXPECT_EQ(static_cast<CTextElement&>(*fresh).GetStoredEndTime(), 5.0);
}

TEST(Waveform, SampleIndexAtTimeFollowsHalfAPeriodRule)
{
    RunDataEnvironment env;
    auto w = MakeWaveform(10.0, 0.001, std::vector<float>(10, 0.0f));
    struct Case
    {
        double t;
        bool strict;
        int index;
    } cases[] = {{10.0004, true, 0}, {10.0006, true, 1},  {9.9996, true, 0},   {9.9994, true, -1},
                 {9.9994, false, 0}, {10.0096, true, -1}, {10.0096, false, 9}, {10.0094, true, 9}};
    // Samples lie at 10.000 to 10.009, and each answers for half a period, 0.0005, on either side.
    // 9.9996 is 0.4 of a period before the first and still belongs to it; 9.9994 is 0.6 before,
    // which gives -1 when strict and otherwise the nearest end, 0. 10.0096 does the same past the
    // last sample.
    for (const Case& c : cases)
        EXPECT_EQ(w->SampleIndexAtTime(c.t, c.strict), c.index) << c.t << " strict " << c.strict;

    CWaveformElement points;
    points.BeginPoints(1.0f, 1.0, -1.0, -1);
    points.AppendPoint(2.0f, 2.0);
    EXPECT_EQ(points.SampleIndexAtTime(1.5, true), 1); // the later sample wins a tie
    EXPECT_EQ(points.SampleIndexAtTime(1.2, true), 0);
    EXPECT_EQ(points.GetEndTime(), 2.0);

    CWaveformElement empty;
    empty.SetTimebase(5.0, 0.5, -1.0, 0.0, -1);
    // The end is the start plus count - 1 periods, so with no samples it falls one period before
    // the start: 5.0 - 0.5.
    EXPECT_EQ(empty.GetEndTime(), 4.5);
    // With no sample to fall back on, even the lenient search gives -1.
    EXPECT_EQ(empty.SampleIndexAtTime(5.0, false), -1);
}

TEST(Waveform, AStoredSpikeHoldsExactlyItsSamplesAndOnlyAGrowingWaveformKeepsRoom)
{
    RunDataEnvironment env;
    // Spikes of 3.2 ms at 20 kHz, 2 ms at 20 kHz (333 samples) and at 333 kHz.
    for (const int samples : {64, 150, 333, 667})
        EXPECT_EQ(MakeWaveform(0.0, 0.001, std::vector<float>(samples, 1.0f))->GetCapacity(), samples);

    auto w = MakeWaveform(0.0, 0.001, std::vector<float>(150, 1.0f));
    // Starts at 0.15, one period after the last sample at 0.149, so the two join without a gap.
    auto more = MakeWaveform(0.15, 0.001, {7.0f, 8.0f});
    w->AppendFrom(*more);
    EXPECT_EQ(w->GetCount(), 152);
    // Twice the new count of 152, not twice the old capacity of 150.
    EXPECT_EQ(w->GetCapacity(), 304); // growing: doubled
    EXPECT_EQ(w->SampleValue(151), 8.0f);
    EXPECT_NEAR(w->GetEndTime(), 0.151, 1e-12);
    EXPECT_EQ(w->GetStorageSize(), 4 + 4 * 152 + 8 + 28);

    w->PrependSamples(std::vector<float>{5.0f, 6.0f}.data(), 2);
    // Two samples put in front move the start back by two periods, so the samples already there
    // keep their times.
    EXPECT_NEAR(w->GetStartTime(), -0.002, 1e-12);
    EXPECT_EQ(w->SampleValue(0), 5.0f);
    w->FitCapacity();
    // 152 samples and the 2 in front; the spare room is given up and the samples stay.
    EXPECT_EQ(w->GetCapacity(), 154);
    EXPECT_EQ(w->SampleValue(153), 8.0f);
}

TEST(Waveform, LoadedTriggerTimeFarFromTheStartIsDropped)
{
    RunDataEnvironment env;
    WaveformRecord record;
    record.samples = {1.0f, 2.0f};
    record.times = {10.0};
    record.period = 0.001;
    record.periodType = PT_FIXED;
    record.triggerTime = 16.0;
    CWaveformElement w;
    EXPECT_TRUE(w.LoadRecord(record));
    // The trigger is 6 s from the start. The record still loads, but the stored trigger becomes 0
    // and GetTriggerTime falls back to the start of the waveform.
    EXPECT_EQ(w.GetStoredTriggerTime(), 0.0);
    EXPECT_EQ(w.GetTriggerTime(), 10.0);
    EXPECT_EQ(w.GetCapacity(), 2);
    record.triggerTime = 10.0005;
    w.LoadRecord(record);
    EXPECT_EQ(w.GetTriggerTime(), 10.0005);

    // Timing that does not fit the samples is refused rather than trusted.
    record.periodType = PT_PER_SAMPLE; // one time for two samples
    EXPECT_FALSE(w.LoadRecord(record));
    // A refused record leaves the waveform empty, without the two samples of the load before it.
    // It can still be loaded again, as below.
    EXPECT_EQ(w.GetCount(), 0);
    EXPECT_EQ(w.SampleIndexAtTime(10.0, false), -1);
    record.periodType = 7;
    EXPECT_FALSE(w.LoadRecord(record));
    record.periodType = PT_PER_SAMPLE;
    record.times = {1.0, 2.0};
    EXPECT_TRUE(w.LoadRecord(record));
    EXPECT_EQ(w.SampleIndexAtTime(1.6, true), 1);
}

TEST(Waveform, CuttingAtTheEdges)
{
    RunDataEnvironment env;
    auto w = MakeWaveform(1.0, 0.1, {0, 1, 2, 3, 4});
    std::unique_ptr<CWaveformElement> head, tail;
    w->SplitAt(0.5, head, tail);
    EXPECT_FALSE(head);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->GetCount(), 5);
    // head and tail still hold the results of the previous cut, so SplitAt has to clear the side
    // that gets nothing.
    w->SplitAt(2.0, head, tail);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->GetCount(), 5);
    EXPECT_FALSE(tail);
    // Samples lie at 1.0 to 1.4, and the one exactly at the cut goes to the tail: 1.0 and 1.1
    // before it, 1.2 to 1.4 after. SplitAt leaves the source whole, as the count of 5 below shows.
    w->SplitAt(1.2, head, tail);
    ASSERT_TRUE(head && tail);
    EXPECT_EQ(head->GetCount(), 2);
    EXPECT_EQ(tail->GetCount(), 3);
    EXPECT_NEAR(tail->GetStartTime(), 1.2, 1e-12);
    EXPECT_NE(tail->GetID(), w->GetID());

    w->TrimBefore(1.0); // exactly the start: nothing changes
    EXPECT_EQ(w->GetCount(), 5);
    w->TrimBefore(1.1);
    EXPECT_EQ(w->GetCount(), 4);
    EXPECT_NEAR(w->GetStartTime(), 1.1, 1e-12);
    EXPECT_EQ(w->SampleValue(0), 1.0f);

    // Unlike SplitAt, this shortens the waveform itself. The sample at exactly 1.3 moves to the
    // new part, leaving those at 1.1 and 1.2; a time past the end moves nothing and returns null.
    std::unique_ptr<CWaveformElement> after = w->SplitOffAfter(1.3);
    ASSERT_TRUE(after);
    EXPECT_EQ(w->GetCount(), 2);
    EXPECT_EQ(after->SampleValue(0), 3.0f);
    EXPECT_FALSE(w->SplitOffAfter(5.0));
}

TEST(Waveform, StatisticsFollowChangesAndCorrelation)
{
    RunDataEnvironment env;
    auto w = MakeWaveform(0.0, 0.001, {3.0f, -4.0f});
    EXPECT_EQ(w->GetMax(), 3.0f);
    EXPECT_EQ(w->GetMin(), -4.0f);
    EXPECT_DOUBLE_EQ(w->GetNorm(), 5.0);
    w->AppendSamples(std::vector<float>{12.0f}.data(), 1);
    // The norm was already read as 5, so a remembered value must be dropped when samples are
    // added: the root of 9 + 16 + 144 is 13.
    EXPECT_DOUBLE_EQ(w->GetNorm(), 13.0);
    w->Normalize();
    EXPECT_NEAR(w->GetNorm(), 1.0, 1e-6);

    auto x = MakeWaveform(0.0, 0.001, {1, 2, 3, 4});
    auto y = MakeWaveform(0.0, 0.001, {2, 4, 6, 8});
    auto z = MakeWaveform(0.0, 0.001, {4, 3, 2, 1});
    // y is x doubled: correlation ignores scale, so it is 1, while the reversed z gives -1.
    EXPECT_NEAR(x->CorrelationWith(*y, 4), 1.0, 1e-12);
    EXPECT_NEAR(x->CorrelationWith(*z, 4), -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(x->GetMeanOfFirst(2), 1.5);
    EXPECT_NEAR(PearsonCorrelation(x->GetSamples(), z->GetSamples(), 4), -1.0, 1e-12);
    // Divides by the count before taking the root, (9 + 16) / 2 = 12.5, where GetNorm does not.
    EXPECT_DOUBLE_EQ(RootMeanSquare(std::vector<float>{3, 4}.data(), 2), std::sqrt(12.5));
}

TEST(Waveform, EnvelopeWindowsPeaksAndEnergy)
{
    RunDataEnvironment env;
    // 0.1 ms period: 10-sample window; 2 ms of signal (21 samples) gives 20 steps.
    std::vector<float> samples(21, 0.0f);
    for (int i = 12; i <= 16; ++i)
        samples[i] = 1.0f;
    auto w = MakeWaveform(0.0, 1e-4, samples);
    const std::vector<double>& envelope = w->RmsEnvelope();
    ASSERT_EQ(envelope.size(), 20u);
    // Step i averages samples i - 5 to i + 4.
    EXPECT_NEAR(envelope[14], std::sqrt(5.0 / 10.0), 1e-12);
    // Step 8 covers samples 3 to 12 and meets just the first of the ones; step 14 covers 9 to 18
    // and holds all five.
    EXPECT_NEAR(envelope[8], std::sqrt(1.0 / 10.0), 1e-12);
    EXPECT_EQ(envelope[0], 0.0);

    std::vector<int> peaks;
    w->FindEnvelopePeaks(peaks, 0.5);
    ASSERT_EQ(peaks.size(), 1u);
    // Steps 12 to 17 all cover the five ones and share the maximum, yet they count as one peak.
    // Comparing the height, not the index, leaves open which of them is reported.
    EXPECT_EQ(envelope[peaks[0]], *std::max_element(envelope.begin(), envelope.end()));

    double energy = 0.0, time = 0.0;
    w->FindMaxEnergyWindow(0.0, 0.002, 0.0005, energy, time);
    EXPECT_GT(energy, 0.0);
    // The ones run from 1.2 to 1.6 ms, with their middle at 1.4 ms; the tolerance accepts 1.1 to
    // 1.7 ms.
    EXPECT_NEAR(time, 0.0014, 0.0003);
    EXPECT_FALSE(env.app.App().HasErrorLog());
    w->FindMaxEnergyWindow(0.0, 0.0003, 0.0005, energy, time); // shorter than the width
    // A search of 0.3 ms cannot hold a 0.5 ms window, which is logged as an error. The check
    // before the call shows that the entry comes from it.
    EXPECT_TRUE(env.app.App().HasErrorLog());
}

// An older file's waveform with a time per sample has no fixed step for an envelope: the waterfall's track types
// find no peaks in it, without an internal error.
TEST(Waveform, AWaveformTimedPerSampleHasNoEnvelope)
{
    RunDataEnvironment env;
    WaveformRecord record;
    record.samples = {0.0f, 1.0f, 1.0f, 0.0f};
    record.times = {1.0, 1.0001, 1.0003, 1.0004};
    record.periodType = PT_PER_SAMPLE;
    CWaveformElement w;
    ASSERT_TRUE(w.LoadRecord(record));
    EXPECT_TRUE(w.RmsEnvelope().empty());
    // Starts with an entry to show that the list is emptied and not merely left alone.
    std::vector<int> peaks{7};
    w.FindEnvelopePeaks(peaks, 0.5);
    EXPECT_TRUE(peaks.empty());
    EXPECT_FALSE(env.app.App().HasErrorLog());
}

TEST(Waveform, TemplateMatchFindsTheShape)
{
    RunDataEnvironment env;
    std::vector<float> samples(40, 0.0f);
    const std::vector<float> shape = {0, 1, 3, 1, 0, -1};
    std::copy(shape.begin(), shape.end(), samples.begin() + 20);
    auto w = MakeWaveform(0.0, 0.001, samples);
    double best = 0.0, time = 0.0;
    w->FindBestTemplateMatch(0.001, 0.038, shape.data(), static_cast<int>(shape.size()), best, time);
    EXPECT_NEAR(best, 1.0, 1e-9);
    // The time is that of the template's middle, half its 6 samples after the match at 20, and not
    // of its highest value, which lies at sample 22.
    EXPECT_NEAR(time, 0.001 * (20 + 3), 1e-9);
}

TEST(AverageWaveform, AddRemoveAndRestart)
{
    RunDataEnvironment env;
    CAverageWaveform average;
    auto a = MakeWaveform(1.0, 0.001, {1, 2, 3, 4});
    auto b = MakeWaveform(1.0, 0.001, {3, 4, 5, 6});
    average.Add(*a);
    average.Add(*b);
    EXPECT_EQ(average.GetAveragedCount(), 2);
    EXPECT_EQ(average.SampleValue(0), 2.0f);
    EXPECT_EQ(average.SampleValue(3), 5.0f);
    // Remove returns how many waveforms are left in the average, and the last sample goes back
    // from (4 + 6) / 2 = 5 to 4.
    EXPECT_EQ(average.Remove(*b), 1);
    EXPECT_EQ(average.SampleValue(3), 4.0f);

    // Three samples earlier: the start moves back three periods, the head is taken unaveraged.
    auto early = MakeWaveform(0.997, 0.001, {9, 9, 9, 1, 2, 3, 4});
    // Its fourth sample falls on the old start at 1.0, so the two overlap there and (1 + 1) / 2
    // stays 1. The three samples before it have no partner and remain 9, not half of it.
    average.Add(*early);
    EXPECT_NEAR(average.GetStartTime(), 0.997, 1e-12);
    EXPECT_EQ(average.GetCount(), 7);
    EXPECT_EQ(average.SampleValue(0), 9.0f);
    EXPECT_EQ(average.SampleValue(3), 1.0f);

    // The period differs by 0.2 microseconds. The average starts again from this waveform alone,
    // with its two samples, instead of mixing the two.
    auto other = MakeWaveform(1.0, 0.001 + 2e-7, {7, 7});
    average.Add(*other);
    EXPECT_EQ(average.GetAveragedCount(), 1);
    EXPECT_EQ(average.GetCount(), 2);
    EXPECT_EQ(average.SampleValue(1), 7.0f);
    // Taking out the last waveform leaves zeros of the same length, with no division by a count of
    // zero.
    EXPECT_EQ(average.Remove(*other), 0);
    EXPECT_EQ(average.GetCount(), 2);
    EXPECT_EQ(average.SampleValue(0), 0.0f);
}

// Times become counts and indices only where they fit: a number that is none, or lies past the range asked for
// (or past an int), is refused rather than converted.
TEST(CheckedTime, ConvertsOnlyWhatFits)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case
    {
        double seconds;
        double step;
        int lo, hi;
        // Empty stands for a refusal, which keeps it apart from a valid count of 0.
        std::optional<int> steps;
    };
    // The quotient is rounded to the nearest step, halves upwards, so -1.5 gives -1 and not -2.
    // The range is tested after rounding and includes its upper end: 2147483647.4 rounds to the
    // largest int and passes, while 2147483647.5 rounds past it. A negative step is refused
    // although its quotient of -10 would fit between -100 and 100.
    const Case cases[] = {
        {0.00049, 1e-4, 0, kMax, 5},
        {2.5, 1.0, 0, kMax, 3}, // halves round up
        {-1.5, 1.0, -10, 10, -1},
        {0.001, 1e-4, 0, 9, std::nullopt},
        {-0.0001, 1e-4, 0, 10, std::nullopt},
        {2.15e5, 1e-4, 0, kMax, std::nullopt}, // 2.15e9 steps
        {2147483647.4, 1.0, 0, kMax, kMax},
        {2147483647.5, 1.0, 0, kMax, std::nullopt},
        {1e308, 1e-4, std::numeric_limits<int>::min(), kMax, std::nullopt},
        {-1e308, 1e-4, std::numeric_limits<int>::min(), kMax, std::nullopt},
        {nan, 1e-4, 0, kMax, std::nullopt},
        {inf, 1e-4, 0, kMax, std::nullopt},
        {1e-3, 1e-300, 0, kMax, std::nullopt},
        {1e-3, 0.0, 0, kMax, std::nullopt},
        {1e-3, nan, 0, kMax, std::nullopt},
        {1e-3, -1e-4, -100, 100, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepsIn(c.seconds, c.step, c.lo, c.hi), c.steps) << c.seconds << " / " << c.step;
}
