#include "stimulators/ResponseRecorder.h"

#include "TestSupport.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 10000.0;

class Recorder : public ::testing::Test
{
protected:
    Recorder()
    {
        CV7RunData::SetLive(&live);
        recorder = std::make_unique<CResponseRecorder>(
            CResponseRecorder::Hooks{
                [this](int d) { return Shortcut("Tool\\Responses\\Individual", "Def " + std::to_string(d)); },
                [this](int d, std::unique_ptr<CWaveformElement> copy, double start) {
                    responses.push_back({d, start, std::move(copy)});
                }},
            &all, &continuous);
        recorder->SetSweep(-0.005, 0.050);
    }
    ~Recorder() override { CV7RunData::SetLive(nullptr); }

    CStorageShortcut* Shortcut(const std::string& folder, const std::string& name)
    {
        auto& p = shortcuts[name];
        if (!p)
            p = std::make_unique<CStorageShortcut>(folder, name, 2, name);
        return p.get();
    }

    // Samples [t, t + seconds) at 10 kHz; sample k of the whole input has value k, so times can be checked.
    void Feed(double t, double seconds, bool discontinuous = false)
    {
        const int first = static_cast<int>(std::lround(t * kRate));
        const int n = static_cast<int>(std::lround(seconds * kRate));
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            v[k] = static_cast<float>(first + k);
        recorder->OnDataBlock(first / kRate, kRate, discontinuous, v.data(), n);
    }

    // Feeds 0.05 s blocks from t up to end.
    void FeedUntil(double& t, double end)
    {
        while (t < end - 1e-9)
        {
            Feed(t, 0.05);
            t += 0.05;
        }
    }

    std::vector<const CWaveformElement*> Stored(CStorageShortcut* shortcut)
    {
        std::vector<const CWaveformElement*> out;
        if (CV7Substream* s = shortcut->GetSubstream(false))
            for (int k = 0; k < s->GetElementCount(); ++k)
                out.push_back(dynamic_cast<const CWaveformElement*>(s->GetElement(k)));
        return out;
    }

    struct Response
    {
        int definition;
        double start;
        std::unique_ptr<CWaveformElement> copy;
    };

    kivex_test::AppEnvironment env;
    CV7RunData live{"Live Data"};
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    CStorageShortcut all{"Tool\\Responses", "All Responses", 2, "all"};
    CStorageShortcut continuous{"Tool\\", "Continuous Recording", 2, "cont"};
    std::unique_ptr<CResponseRecorder> recorder;
    std::vector<Response> responses;
};

TEST_F(Recorder, WindowAroundTheMainPulse)
{
    double t = 99.0;
    FeedUntil(t, 100.0);
    recorder->AddPendingPulse(2, 100.0);
    EXPECT_EQ(recorder->GetRecordingOwner(), RecordingOwner::Recorder);
    FeedUntil(t, 100.1);
    ASSERT_EQ(responses.size(), 1u);
    const Response& r = responses[0];
    EXPECT_EQ(r.definition, 2);
    EXPECT_NEAR(r.copy->GetStartTime(), -0.005, 1e-12);
    EXPECT_FLOAT_EQ(r.copy->SampleValue(0), 999950.0f); // the sample at 99.995 s
    EXPECT_FLOAT_EQ(r.copy->SampleValue(r.copy->GetCount() - 1), 1000500.0f);
    const auto stored = Stored(Shortcut("", "Def 2"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0]->GetStartTime(), 99.995, 1e-9);
    EXPECT_NEAR(r.start, 99.995, 1e-9);
    EXPECT_LT(stored[0]->GetEndTime(), 100.050);
    EXPECT_EQ(Stored(&all).size(), 1u);
    EXPECT_EQ(Stored(&all)[0], stored[0]);
    EXPECT_TRUE(recorder->GetPendingPulses().empty());
    EXPECT_EQ(recorder->GetRecordingOwner(), RecordingOwner::Recorder);
}

TEST_F(Recorder, OverlappingWindowsAreShortenedAndCloseResponsesKeepTheirSamples)
{
    struct Case
    {
        const char* name;
        double gap;     // between the two pulses
        bool bothKnown; // the second pulse is reported before the first window's data arrives
    };
    double t = 10.0;
    for (const Case c : {Case{"30 ms apart", 0.030, true}, Case{"30 ms, second reported late", 0.030, false},
                         Case{"60 ms apart", 0.060, true}})
    {
        SCOPED_TRACE(c.name);
        responses.clear();
        t += 10.0;
        Feed(t, 0.05, true); // the input starts again after a pause
        t += 0.05;
        const double p1 = t + 0.5, p2 = p1 + c.gap;
        FeedUntil(t, p1);
        recorder->AddPendingPulse(0, p1);
        if (c.bothKnown)
            recorder->AddPendingPulse(0, p2);
        else
        {
            Feed(t, 0.02); // up to p1 + 20 ms: the first window is open, its end not yet known to be short
            t += 0.02;
            recorder->AddPendingPulse(0, p2);
        }
        FeedUntil(t, p2 + 0.2);
        ASSERT_EQ(responses.size(), 2u);
        const double firstEnd = std::min(p1 + 0.050, p2 - 0.005);
        const auto& a = *responses[0].copy;
        EXPECT_NEAR(a.GetStartTime() + (a.GetCount() - 1) / kRate, firstEnd - p1, 1e-9);
        EXPECT_FLOAT_EQ(a.SampleValue(a.GetCount() - 1), static_cast<float>(std::lround(firstEnd * kRate)));
        const auto& b = *responses[1].copy;
        EXPECT_FLOAT_EQ(b.SampleValue(0), static_cast<float>(std::lround((p2 - 0.005) * kRate)));
        EXPECT_EQ(b.GetCount(), 551);
        // The stored first response ends before the second window; the second starts at it.
        EXPECT_LT(std::abs(responses[1].start - (p2 - 0.005)), 1e-9);
        for (const CWaveformElement* w : Stored(&all))
            EXPECT_LE(w->GetEndTime(), w->GetStartTime() + 0.055);
    }
}

TEST_F(Recorder, PulsesCloserThanTheWindowReportedOneByOneAreAllKept)
{
    // 20 pulses a second with a 55 ms window, each pulse reported after the block that holds it, so that the
    // previous response is complete before the next pulse is known.
    double t = 50.0;
    FeedUntil(t, 51.0);
    for (int k = 0; k < 10; ++k)
    {
        Feed(t, 0.05);
        recorder->AddPendingPulse(0, t);
        t += 0.05;
    }
    FeedUntil(t, t + 0.1);
    ASSERT_EQ(responses.size(), 10u);
    for (const Response& r : responses)
        EXPECT_EQ(r.copy->GetCount(), 551); // the history copies keep the whole window
    const auto stored = Stored(Shortcut("", "Def 0"));
    ASSERT_EQ(stored.size(), 10u);
    for (std::size_t k = 1; k < stored.size(); ++k)
        EXPECT_GT(stored[k]->GetStartTime(), stored[k - 1]->GetEndTime()) << k;
}

TEST_F(Recorder, PulsesReportedAheadOfTheirDataGetTheSamplesAtTheirOwnTimes)
{
    // A busy user-interface thread learns of several pulses before the input that holds them: a response that
    // ends between two blocks must not leave the next ones dated from where the buffer stood before.
    struct Case
    {
        const char* name;
        double block; // seconds per input block
        double gap;   // between pulses
    };
    double t = 200.0;
    for (const Case c :
         {Case{"150 ms blocks, 250 ms apart", 0.15, 0.25}, Case{"50 ms blocks, 250 ms apart", 0.05, 0.25},
          Case{"150 ms blocks, 60 ms apart", 0.15, 0.06}})
    {
        SCOPED_TRACE(c.name);
        responses.clear();
        t += 10.0;
        Feed(t, c.block, true);
        t += c.block;
        const double first = t + 0.1;
        for (int k = 0; k < 4; ++k)
            recorder->AddPendingPulse(0, first + k * c.gap);
        while (t < first + 4 * c.gap + 0.1)
        {
            Feed(t, c.block);
            t += c.block;
        }
        ASSERT_EQ(responses.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            const CWaveformElement& r = *responses[k].copy;
            EXPECT_FLOAT_EQ(r.SampleValue(0), static_cast<float>(std::lround((first + k * c.gap - 0.005) * kRate)))
                << k;
            EXPECT_NEAR(responses[k].start, first + k * c.gap - 0.005, 1e-9) << k;
        }
    }
}

// A pulse that went out before the input's first block reached the recorder, its run ended meanwhile: the pulse
// waits for that block, which holds its window or starts after it.
TEST_F(Recorder, APulseBeforeTheFirstInputWaitsForItAcrossTheRunsEnd)
{
    struct Case
    {
        const char* name;
        double pulse;
        double firstSample;
        bool responds;
    };
    for (const Case c : {Case{"the first block reaches back to the window", 100.0, 99.99, true},
                         Case{"the first block starts after the window's start", 200.0, 200.0, false}})
    {
        SCOPED_TRACE(c.name);
        recorder->Reset();
        responses.clear();
        recorder->AddPendingPulse(3, c.pulse);
        recorder->CutResponses();
        ASSERT_EQ(recorder->GetPendingPulses().size(), 1u);
        double t = c.firstSample;
        FeedUntil(t, c.pulse + 0.2);
        EXPECT_TRUE(recorder->GetPendingPulses().empty());
        ASSERT_EQ(responses.size(), c.responds ? 1u : 0u);
        if (c.responds)
        {
            EXPECT_EQ(responses[0].definition, 3);
            EXPECT_NEAR(responses[0].start, c.pulse - 0.005, 1e-9);
            EXPECT_FLOAT_EQ(responses[0].copy->SampleValue(0), static_cast<float>((c.pulse - 0.005) * kRate));
        }
    }
}

TEST_F(Recorder, ContinuousRecordingListsTheResponseInAllThreeStreams)
{
    recorder->SetContinuousWanted(true);
    double t = 5.0;
    FeedUntil(t, 6.0);
    EXPECT_TRUE(recorder->IsContinuousActive());
    EXPECT_EQ(recorder->GetRecordingOwner(), RecordingOwner::Continuous);
    recorder->AddPendingPulse(1, 6.0);
    FeedUntil(t, 6.5);
    ASSERT_EQ(responses.size(), 1u);
    const auto individual = Stored(Shortcut("", "Def 1"));
    const auto cont = Stored(&continuous);
    ASSERT_EQ(individual.size(), 1u);
    ASSERT_EQ(cont.size(), 3u);
    EXPECT_EQ(cont[1], individual[0]);
    EXPECT_EQ(Stored(&all)[0], individual[0]);
    EXPECT_NEAR(individual[0]->GetStartTime(), 5.995, 1e-9);
    EXPECT_NEAR(cont[0]->GetEndTime(), 5.995 - 1 / kRate, 1e-9); // ends at the window start
    EXPECT_NEAR(cont[2]->GetStartTime(), 6.050, 1e-9);
    // Every input sample is in exactly one continuous element.
    int samples = 0;
    for (const CWaveformElement* w : cont)
        samples += w->GetCount();
    EXPECT_EQ(samples, 15000);

    // Unticking takes effect only when nothing is pending.
    recorder->AddPendingPulse(1, 6.6);
    recorder->SetContinuousWanted(false);
    FeedUntil(t, 6.6);
    EXPECT_TRUE(recorder->IsContinuousActive());
    FeedUntil(t, 6.8);
    EXPECT_FALSE(recorder->IsContinuousActive());
}

TEST_F(Recorder, DiscontinuityDropsTheBuffersAndOwnBuffersStayBounded)
{
    double t = 0.0;
    FeedUntil(t, 30.0);
    EXPECT_LE(recorder->GetRecordingSeconds(), CResponseRecorder::kMaxBufferSeconds);
    EXPECT_LE(recorder->GetCaptureSeconds(), CResponseRecorder::kMaxBufferSeconds);
    EXPECT_GE(recorder->GetRecordingSeconds(), 4.9);
    Feed(40.0, 0.05, true);
    EXPECT_NEAR(recorder->GetRecordingSeconds(), 0.0499, 1e-3);
    EXPECT_NEAR(recorder->GetCaptureSeconds(), 0.0499, 1e-3);
    // A window that starts before the buffered data: its pulse is dropped. A later one (the next run's, reported
    // together with it) still gets its response from the samples after the gap.
    recorder->AddPendingPulse(0, 39.0);
    recorder->AddPendingPulse(1, 40.07);
    Feed(40.05, 0.05);
    ASSERT_EQ(recorder->GetPendingPulses().size(), 1u);
    EXPECT_EQ(recorder->GetPendingPulses().front().m_nStimDef, 1);
    EXPECT_TRUE(responses.empty());
    Feed(40.1, 0.05);
    EXPECT_TRUE(recorder->GetPendingPulses().empty());
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].definition, 1);
    EXPECT_NEAR(responses[0].start, 40.065, 1e-4);
}
} // namespace
