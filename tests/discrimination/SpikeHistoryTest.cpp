/*
 * Checks the two ranges a CSpikeHistory keeps: a ring of up to 250 stored spikes, and the shorter
 * window of the newest ones that GetCount() and the average cover. Changing the length moves only
 * the window, while Clear empties both. Flat spikes with distinct values let a test tell from one
 * sample which spikes remain.
 */
#include "discrimination/SpikeHistory.h"

#include "TestSupport.h"
#include "run_data/TextElement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A flat spike whose value names it.
std::unique_ptr<CStreamElement> Spike(float value)
{
    auto w = std::make_unique<CWaveformElement>();
    w->SetTimebase(0.0, 1e-3, 0.0, 0.0, 0);
    const float samples[2] = {value, value};
    w->AppendSamples(samples, 2, false);
    return w;
}

// Valid only for waveforms: the cast is unchecked, so a text element must not be passed.
float ValueOf(CStreamElement* e) { return static_cast<CWaveformElement*>(e)->SampleValue(0); }

// Index 0 is the newest spike, so counting down lists the window from oldest to newest.
std::vector<float> Window(CSpikeHistory& h)
{
    std::vector<float> v;
    for (int i = h.GetCount() - 1; i >= 0; --i)
        v.push_back(ValueOf(h.GetSpike(i)));
    return v;
}
} // namespace

TEST(SpikeHistory, WindowAverageAndRingFollowTheLength)
{
    kivex_test::AppEnvironment env;
    struct Step
    {
        const char* what;
        int length; // set before adding, 0 to leave it
        std::vector<float> add;
        int usedLength;
        std::vector<float> window;
        float average;
        int stored;
    };
    // One history runs through all the steps, so each row starts from the window the row before
    // left.
    const Step steps[] = {
        {"length 3, A B C D: B C D remain in the window", 3, {1, 2, 3, 4}, 3, {2, 3, 4}, 3.0f, 4},
        {"raising to 5 brings nothing back", 5, {}, 5, {2, 3, 4}, 3.0f, 4},
        {"new spikes fill the window up", 0, {5, 6}, 5, {2, 3, 4, 5, 6}, 4.0f, 6},
        {"lowering to 2 takes three out at once", 2, {}, 2, {5, 6}, 5.5f, 6},
        {"a length below 1 is clamped to 1", -7, {}, 1, {6}, 6.0f, 6},
        {"a length above 250 is clamped to 250", 999, {7}, 250, {6, 7}, 6.5f, 7},
    };
    CSpikeHistory h;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (s.length != 0)
            h.SetLength(s.length);
        for (float v : s.add)
            h.Add(Spike(v));
        EXPECT_EQ(h.GetLength(), s.usedLength);
        EXPECT_EQ(Window(h), s.window);
        ASSERT_EQ(h.GetAverage().GetCount(), 2);
        EXPECT_FLOAT_EQ(h.GetAverage().SampleValue(0), s.average);
        EXPECT_EQ(h.GetStoredCount(), s.stored);
    }
    // Seven spikes are stored and index 6 is the oldest, so GetSpike reaches past the window of
    // two into the ring.
    EXPECT_EQ(ValueOf(h.GetSpike(6)), 1.0f); // A is still held
    EXPECT_TRUE(env.App().HasErrorLog());    // the lengths outside the range were reported
}

TEST(SpikeHistory, TheRingHoldsAtMost250AndClearKeepsTheLength)
{
    CSpikeHistory h;
    h.SetLength(10);
    for (int i = 1; i <= 251; ++i)
        h.Add(Spike(static_cast<float>(i)));
    EXPECT_EQ(h.GetStoredCount(), 250);
    // The 251st spike pushed out the first, leaving 2 as the oldest.
    EXPECT_EQ(ValueOf(h.GetSpike(249)), 2.0f);
    // The window holds 242 to 251, whose mean is 246.5.
    EXPECT_FLOAT_EQ(h.GetAverage().SampleValue(0), 246.5f);

    h.Add(std::make_unique<CTextElement>(0.0, "text"));
    // The text takes the place of 242, leaving nine waveforms, 243 to 251, to average.
    EXPECT_EQ(h.GetCount(), 10);
    EXPECT_EQ(h.GetAverage().GetAveragedCount(), 9); // text counts in the window, never in the average

    h.Clear();
    EXPECT_EQ(h.GetStoredCount(), 0);
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_EQ(h.GetLength(), 10);
    EXPECT_EQ(h.GetAverage().GetAveragedCount(), 0);
}
