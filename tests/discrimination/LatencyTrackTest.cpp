// The latency-track search and the tracks it creates: preparation and its refusals, the track-correlation
// cells, following a drifting fibre, Auto-create and a track at a point, and the matrix files.
#include "DriftingFibre.h"
#include "TestSupport.h"

#include "discrimination/LatencyTrackMaker.h"
#include "discrimination/LatencyTrackSearch.h"
#include "platform/MessageBox.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/TextElement.h"
#include "run_data/V7Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <list>
#include <numeric>
#include <random>
#include <set>
#include <thread>

using namespace kivex_test;

namespace
{
// Counts the progress calls and checks that every show is balanced by a hide.
class CountingProgress : public ITrackSearchProgress
{
public:
    void ShowProgress(bool show) override { shown += show ? 1 : -1; }
    void SetProgress(int percent, const std::string& text) override
    {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        texts.push_back(text);
    }
    int shown = 0;
    std::vector<std::string> texts;
};

// n constant waveforms of the given duration in a substream "Flat".
struct FlatTraces
{
    FlatTraces(int n, int samples, double period = 5e-5) : runData("Root Folder")
    {
        focus = runData.GetRootFolder().AddSubstream(2, 0, "Flat");
        for (int i = 0; i < n; ++i)
            focus->AddElementID(StoreWave(runData, i * 1.0, period, std::vector<float>(samples, 1.0f)), 0, 0);
    }
    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus;
};

TrackMakerContext ContextFor(CV7Substream* focus, std::vector<int>* created = nullptr)
{
    TrackMakerContext context;
    context.focus = [focus] { return focus; };
    context.displayed = [focus] {
        std::vector<CV7Substream*> shown{focus};
        if (CV7Folder* tracks = dynamic_cast<CV7Folder*>(focus->GetParent()->GetChild("Tracks for Spikes")))
            tracks->CollectSubstreams(3, shown);
        return shown;
    };
    context.distinctColor = [] { return COLORREF(0x00FF00); };
    context.created = [created](int id) {
        if (created)
            created->push_back(id);
    };
    return context;
}

TEST(LatencyTrackSearchTest, PreparationRefusesWhatItCannotSearch)
{
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    EXPECT_EQ(search.Prepare(nullptr, 3, 1.5), PrepareResult::NoFocus);

    FlatTraces shortOnes(3, 1); // 0.05 ms: no whole tick
    EXPECT_EQ(search.Prepare(shortOnes.focus, 3, 1.5), PrepareResult::ShortWaveform);
    EXPECT_FALSE(search.IsPrepared());

    FlatTraces mixed(2, 100);
    mixed.focus->AddElementID(StoreWave(mixed.runData, 9.0, 1e-4, std::vector<float>(50, 1.0f)), 0, 0);
    EXPECT_EQ(search.Prepare(mixed.focus, 3, 1.5), PrepareResult::InconsistentPeriod);
    EXPECT_EQ(CLatencyTrackSearch::PrepareMessage(PrepareResult::InconsistentPeriod),
              "These stream elements do not have a consistent sample period.");
    EXPECT_EQ(CLatencyTrackSearch::PrepareMessage(PrepareResult::NoFocus), "No source stream is currently selected.");
}

TEST(LatencyTrackSearchTest, ShapeAndBoundsOfThePreparedSearch)
{
    FlatTraces flat(3, 42); // 2.1 ms: 21 ticks
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    ASSERT_EQ(search.Prepare(flat.focus, 40, 0.01), PrepareResult::Ok);
    EXPECT_EQ(search.GetRows(), 3);
    EXPECT_EQ(search.GetCols(), 21);
    EXPECT_EQ(search.GetRadius(), CLatencyTrackSearch::kMaxRadius);
    EXPECT_EQ(search.GetShiftRange(), 1); // at least 0.05 ms
    ASSERT_EQ(search.Prepare(flat.focus, 0, 1.5), PrepareResult::Ok);
    EXPECT_EQ(search.GetRadius(), CLatencyTrackSearch::kMinRadius);
    EXPECT_EQ(search.GetShiftRange(), 15);
    EXPECT_TRUE(search.IsPreparedFor(flat.focus));
    flat.focus->AddElementID(StoreWave(flat.runData, 9.0, 5e-5, std::vector<float>(41, 1.0f)), 0, 0);
    EXPECT_FALSE(search.IsPreparedFor(flat.focus));
}

// A shift the edit never allows (from a stored setting or a caller) is brought into range, never cast as is.
TEST(LatencyTrackSearchTest, TheShiftIsBroughtIntoItsRange)
{
    FlatTraces flat(3, 42);
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    const int widest = static_cast<int>(CLatencyTrackSearch::kMaxShiftMs * 10.0 + 0.5);
    struct Case
    {
        double shiftMs;
        int range;
    };
    for (const Case c : {Case{std::numeric_limits<double>::infinity(), 1}, Case{std::nan(""), 1}, Case{-1.0, 1},
                         Case{1e300, widest}, Case{214748.4, widest}, Case{200.0, widest}, Case{0.2, 2}})
    {
        ASSERT_EQ(search.Prepare(flat.focus, 3, c.shiftMs), PrepareResult::Ok) << c.shiftMs;
        EXPECT_EQ(search.GetShiftRange(), c.range) << c.shiftMs;
    }
}

// The largest shift the dialog allows on 200 traces: preparing and indexing take about a second here (order of
// magnitude only: a loaded machine is slower); 200 ms, which the edit once took, took minutes.
TEST(LatencyTrackSearchTest, TheWidestShiftEndsInSeconds)
{
    DriftingFibre fibre(200);
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(search.Prepare(fibre.focus, 3, CLatencyTrackSearch::kMaxShiftMs), PrepareResult::Ok);
    search.IndexTrackCandidates();
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST(LatencyTrackSearchTest, EqualMediansKeepTheMostNegativeSlope)
{
    // Fewer traces than 2K + 1: the lines shrink at the edges and never leave the traces.
    FlatTraces flat(4, 100);
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    ASSERT_EQ(search.Prepare(flat.focus, 3, 1.5), PrepareResult::Ok);
    for (int row = 0; row < 4; ++row)
        for (int col : {0, 25, 49})
        {
            EXPECT_DOUBLE_EQ(search.GetLatencyShift(row, col), -15.0);
            EXPECT_DOUBLE_EQ(search.GetTrackCorrelation(row, col), search.GetSignal(row, col));
        }
    // A flat signal has no peak anywhere: no start point, no track.
    EXPECT_EQ(search.FindBestInRow(1, 20, 0.0, false).column, -1);
    CLatencyTrack track;
    search.TraceTrack(1, 0.002, track, {}, false, true);
    EXPECT_TRUE(track.empty());
}

TEST(LatencyTrackSearchTest, LineFitAndThresholds)
{
    FlatTraces flat(3, 100);
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    ASSERT_EQ(search.Prepare(flat.focus, 3, 1.5), PrepareResult::Ok);
    const CLatencyTrack line{{2, 0.0010, -1}, {3, 0.0012, -1}, {4, 0.0014, -1}};
    double slope = 0, intercept = 0;
    ASSERT_TRUE(search.FitLatencyLine(line, 0, 2, slope, intercept));
    EXPECT_NEAR(slope, 2.0, 1e-9);
    EXPECT_NEAR(intercept, 6.0, 1e-9);
    EXPECT_DOUBLE_EQ(search.GetPointThreshold(-1.0), search.GetNoiseLevel());
    EXPECT_DOUBLE_EQ(search.GetPointThreshold(1.0), (1.0 + search.GetNoiseLevel()) / 2.0);
    // R = 15: within R/4 = 3 ticks of a track's point on the same trace.
    EXPECT_TRUE(search.IsNearExistingTrack(3, 15, {line}));
    EXPECT_FALSE(search.IsNearExistingTrack(3, 16, {line}));
    EXPECT_FALSE(search.IsNearExistingTrack(5, 14, {line}));
}

class DriftingTrackTest : public ::testing::Test
{
protected:
    DriftingFibre m_fibre{60};
    std::mt19937 m_random{0};
    CountingProgress m_progress;
};

TEST_F(DriftingTrackTest, AutoCreateFollowsTheDriftingFibre)
{
    std::vector<int> created;
    CLatencyTrackMaker maker(ContextFor(m_fibre.focus, &created), m_random, &m_progress);
    maker.Settings().tracksToCreate = 1;
    maker.Settings().excludeMissing = false;
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_EQ(maker.GetTracksMade(), 1);
    EXPECT_EQ(m_progress.shown, 0);
    auto* node = m_fibre.runData.GetRootFolder().FindNode("Root Folder/Recording/Tracks for Spikes/Track1");
    auto* track = dynamic_cast<CV7Substream*>(node);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(created, std::vector<int>{track->GetNodeID()});
    EXPECT_TRUE(track->IsLatencyTrack());
    EXPECT_EQ(track->GetDisplaySettings().m_nLatencyRefID, m_fibre.focus->GetNodeID());
    EXPECT_EQ(track->GetDisplaySettings().m_crPlotColor, COLORREF(0x00FF00));
    std::vector<CLatencyDescriptor> points;
    track->GetLatencyList(points);
    ASSERT_GE(points.size(), 50u);
    const int tolerance = maker.Search().GetShiftRange() / 4;
    for (const CLatencyDescriptor& p : points)
        EXPECT_LE(std::abs(p.GetLatencyTicks().value_or(-1000000) - static_cast<int>(m_fibre.truth[p.m_nIndex] / 1e-4 + 0.5)), tolerance)
            << "trace " << p.m_nIndex;
    // The fibre drifts by more than R/4 over the traces: a fixed latency would not have passed.
    EXPECT_GT(m_fibre.truth.back() - m_fibre.truth.front(), 0.001);

    // Its track exists now: Auto-create finds nothing more on this fibre, a point on it gives no question.
    maker.Settings().tracksToCreate = 5;
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_EQ(maker.GetTracksMade(), 0) << "the dialog says that nothing was found";
    EXPECT_EQ(created.size(), 1u);
    EXPECT_FALSE(maker.CreateTrackAt(30, m_fibre.truth[30]));
    EXPECT_TRUE(m_fibre.env.boxes.Texts().empty());
}

TEST_F(DriftingTrackTest, ArtifactWindowRefusesEarlyStartsUnlessCleared)
{
    CLatencyTrackMaker maker(ContextFor(m_fibre.focus), m_random, &m_progress);
    maker.Settings().excludeMissing = false;
    maker.Settings().artifactWindowMs = 30.0; // the response lies at about 20 ms
    EXPECT_FALSE(maker.CreateTrackAt(30, m_fibre.truth[30]));
    maker.Settings().excludeArtifacts = false;
    EXPECT_TRUE(maker.CreateTrackAt(30, m_fibre.truth[30]));
    EXPECT_NE(m_fibre.runData.GetRootFolder().FindNode("Root Folder/Recording/Tracks for Spikes/Track1"), nullptr);
    EXPECT_EQ(m_progress.shown, 0);
}

// Responses to a strong electrical pulse: each trace starts with the pulse itself, volts high, beside a fibre of a
// few hundred millivolts. The pulse lies inside the artifact window, so it must not hide the fibre from Auto-create.
TEST(LatencyTrackMakerTest, AutoCreateFindsTheFibreBesideAStimulusArtifact)
{
    DriftingFibre responses(20, 7, 0.5, 4.5);
    std::mt19937 random(0);
    std::vector<int> created;
    CLatencyTrackMaker maker(ContextFor(responses.focus, &created), random);
    maker.Settings().tracksToCreate = 1;
    maker.Settings().excludeMissing = false;
    ASSERT_TRUE(maker.AutoCreateTracks());
    ASSERT_EQ(maker.GetTracksMade(), 1);
    auto* track = dynamic_cast<CV7Substream*>(
        created.empty() ? nullptr : responses.runData.GetRootFolder().FindNodeByID(created[0]));
    ASSERT_NE(track, nullptr);
    std::vector<CLatencyDescriptor> points;
    track->GetLatencyList(points);
    EXPECT_GE(points.size(), 15u);
    for (const CLatencyDescriptor& p : points)
        EXPECT_NEAR(p.m_dLatency, responses.truth[p.m_nIndex], 0.0005) << "trace " << p.m_nIndex;
}

// Responses cut at the stimulus: the pulse picked up at 7-9 ms, inside the artifact window, two fibres at 25 and
// 40 ms, and now and then a stray spike just after the window, within a search's reach of the pulse. A track may
// start at such a spike but must take no point inside the window: the pulse is on every trace and would outrank both
// fibres.
struct ArtifactResponses
{
    static constexpr double kPeriod = 5e-5;
    static constexpr int kSamples = 1200; // 60 ms at 20 kHz
    static constexpr int kTraces = 20;

    ArtifactResponses() : runData("Root Folder")
    {
        focus = runData.GetRootFolder().AddFolder(0, "Recording")->AddSubstream(2, 0, "Spikes");
        std::mt19937 noise(3);
        std::normal_distribution<float> background(0.0f, 0.01f);
        for (int i = 0; i < kTraces; ++i)
        {
            std::vector<float> samples(kSamples);
            for (float& v : samples)
                v = background(noise);
            std::fill(samples.begin() + At(0.007), samples.begin() + At(0.009), 2.0f);
            Spike(samples, 0.025, 0.4f);
            Spike(samples, 0.040, 0.4f);
            if (i % 7 == 3)
                Spike(samples, 0.0108, 0.3f);
            focus->AddElementID(StoreWave(runData, i * 0.5, kPeriod, samples), 0, 0);
        }
    }
    static int At(double seconds) { return static_cast<int>(seconds / kPeriod + 0.5); }
    // A 1 ms biphasic spike centred on the time.
    static void Spike(std::vector<float>& samples, double time, float amplitude)
    {
        for (int k = -10; k < 10; ++k)
            samples[At(time) + k] += amplitude * static_cast<float>(std::sin(M_PI * (k + 10) / 10.0));
    }

    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus = nullptr;
};

TEST(LatencyTrackMakerTest, AutoCreateTakesNoPointInsideTheArtifactWindow)
{
    for (const std::uint32_t seed : {0u, 1u, 2u, 3u})
    {
        ArtifactResponses responses;
        std::mt19937 random(seed);
        std::vector<int> created;
        CLatencyTrackMaker maker(ContextFor(responses.focus, &created), random);
        maker.Settings().tracksToCreate = 2;
        maker.Settings().excludeMissing = false;
        maker.SetMaxShift(3.0);
        ASSERT_TRUE(maker.AutoCreateTracks());
        std::vector<double> latencies;
        for (const int id : created)
        {
            auto* track = dynamic_cast<CV7Substream*>(responses.runData.GetRootFolder().FindNodeByID(id));
            ASSERT_NE(track, nullptr);
            std::vector<CLatencyDescriptor> points;
            track->GetLatencyList(points);
            for (const CLatencyDescriptor& p : points)
                EXPECT_GE(p.m_dLatency, 0.010) << "seed " << seed << ", trace " << p.m_nIndex;
            if (!points.empty())
                latencies.push_back(points.front().m_dLatency);
        }
        std::sort(latencies.begin(), latencies.end());
        ASSERT_EQ(latencies.size(), 2u) << "seed " << seed;
        EXPECT_NEAR(latencies[0], 0.025, 0.001) << "seed " << seed;
        EXPECT_NEAR(latencies[1], 0.040, 0.001) << "seed " << seed;
    }
}

// The README's responses to 20 pulses a second apart, cut 500 ms long at 10 kHz: the pulse at each trace's start and
// two fibres that answer later with every pulse, one by 0.6 ms, the other by almost 3 ms at first. A track through
// either reaches the first and the last response, which have no trace before or after them to draw a line through.
TEST(LatencyTrackMakerTest, AutoCreateReachesEveryResponseOfBothFibresFirstAndLastToo)
{
    constexpr double kPeriod = 1e-4;
    constexpr int kSamples = 5000;
    constexpr int kTraces = 20;
    auto early = [](int i) { return 0.200 + 0.0006 * i; };
    auto late = [](int i) { return 0.350 + 0.0029 * i - 0.00005 * i * i; };
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Substream* focus = runData.GetRootFolder().AddFolder(0, "Recording")->AddSubstream(2, 0, "Spikes");
    std::mt19937 noise(5);
    std::normal_distribution<float> background(0.0f, 0.01f);
    auto spike = [&](std::vector<float>& samples, double time) {
        const int centre = static_cast<int>(time / kPeriod + 0.5);
        for (int k = -5; k < 5; ++k)
            samples[centre + k] += 0.4f * static_cast<float>(std::sin(M_PI * (k + 5) / 5.0));
    };
    for (int i = 0; i < kTraces; ++i)
    {
        std::vector<float> samples(kSamples);
        for (float& v : samples)
            v = background(noise);
        std::fill_n(samples.begin(), 20, 10.0f);
        spike(samples, early(i));
        spike(samples, late(i));
        focus->AddElementID(StoreWave(runData, 7.0 + i, kPeriod, samples), 0, 0);
    }
    std::mt19937 random(0);
    std::vector<int> created;
    CLatencyTrackMaker maker(ContextFor(focus, &created), random);
    maker.Settings().tracksToCreate = 2;
    maker.Settings().excludeMissing = false;
    maker.SetMaxShift(3.0);
    ASSERT_TRUE(maker.AutoCreateTracks());
    ASSERT_EQ(created.size(), 2u);
    for (const int id : created)
    {
        auto* track = dynamic_cast<CV7Substream*>(runData.GetRootFolder().FindNodeByID(id));
        ASSERT_NE(track, nullptr);
        std::vector<CLatencyDescriptor> points;
        track->GetLatencyList(points);
        ASSERT_FALSE(points.empty());
        const bool isEarly = points.front().m_dLatency < 0.3;
        std::vector<int> traces;
        for (const CLatencyDescriptor& p : points)
        {
            traces.push_back(p.m_nIndex);
            EXPECT_NEAR(p.m_dLatency, isEarly ? early(p.m_nIndex) : late(p.m_nIndex), 0.001) << "trace " << p.m_nIndex;
        }
        std::vector<int> every(kTraces);
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(traces, every) << (isEarly ? "the fibre at 200 ms" : "the fibre at 350 ms");
    }
}

// A track shown beside the traces marks each of 100,000 of them. Every command of the dialog gathers the shown
// tracks first, under the store's lock: in one pass of fixed work per mark, whatever the order the marks list them.
TEST(LatencyTrackMakerTest, ShownTracksOfAMarkPerTraceAreGatheredInOnePass)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kTraces = 10000;
#else
    constexpr int kTraces = 100000;
#endif
    FlatTraces traces(kTraces, 4);
    CV7Folder* folder = traces.runData.GetRootFolder().GetOrCreateSubfolder("Tracks for Spikes", 0);
    CV7Substream* track = folder->AddSubstream(3, 0, "Track1");
    CV7DisplaySettings settings = track->GetDisplaySettings();
    settings.m_nPlotType = PLOT_LATENCY;
    settings.m_nLatencyRefID = traces.focus->GetNodeID();
    track->SetDisplaySettings(settings, 0);
    std::list<std::uint32_t> marks;
    for (int i = kTraces - 1; i >= 0; --i) // later marks first: their IDs run against their times
    {
        auto mark = std::make_unique<CTextElement>(i * 1.0 + 0.0001 * (i % 7), "");
        mark->SetReferenceID(static_cast<int>(traces.focus->GetElementID(i)));
        marks.push_back(Store(traces.runData, std::move(mark)));
    }
    ASSERT_EQ(track->AddElementIDs(marks, 0, 0), kTraces);
    TrackMakerContext context = ContextFor(traces.focus);
    context.displayed = [&] { return std::vector<CV7Substream*>{traces.focus, track}; };
    std::mt19937 random(0);
    const CLatencyTrackMaker maker(context, random);
    CStoreLock lock = traces.runData.GetStore().Lock(__LINE__, "test");
    const double began = ThreadCpuSeconds();
    const std::vector<CLatencyTrack> shown = maker.CollectExistingTracks(&lock);
    const double took = ThreadCpuSeconds() - began;
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), static_cast<std::size_t>(kTraces));
    for (int i = 0; i < kTraces; ++i)
    {
        ASSERT_EQ(shown[0][i].m_nIndex, i);
        ASSERT_NEAR(shown[0][i].m_dLatency, 0.0001 * (i % 7), 1e-9) << i;
    }
    // Each mark went in after a walk from the list's start: 5 s under the lock at this size.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(took, 1.0);
    }
}

TEST_F(DriftingTrackTest, ChangingRadiusOrShiftPreparesAgain)
{
    CLatencyTrackMaker maker(ContextFor(m_fibre.focus), m_random);
    maker.Settings().tracksToCreate = 0;
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_TRUE(maker.Search().IsPrepared());
    EXPECT_TRUE(maker.Search().HasCandidates());
    EXPECT_EQ(m_fibre.folder->GetChild("Tracks for Spikes"), nullptr);
    maker.SetRadius(5);
    EXPECT_FALSE(maker.Search().IsPrepared());
    EXPECT_FALSE(maker.Search().HasCandidates());
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_EQ(maker.Search().GetRadius(), 5);
    maker.SetMaxShift(1.0);
    EXPECT_FALSE(maker.Search().IsPrepared());
}

TEST(LatencyTrackMakerTest, NoFocusIsRefusedWithAMessage)
{
    RunDataEnvironment env;
    std::mt19937 random(0);
    TrackMakerContext context;
    context.focus = [] { return static_cast<CV7Substream*>(nullptr); };
    CLatencyTrackMaker maker(context, random);
    EXPECT_FALSE(maker.AutoCreateTracks());
    EXPECT_FALSE(maker.CreateTrackAt(0, 0.02));
    ASSERT_EQ(env.boxes.Texts().size(), 2u);
    EXPECT_EQ(env.boxes.Texts()[0], "No source stream is currently selected.");
}

// The live document: a storing thread stores into "Marks" before the command and while each of its message
// boxes is up. A box shown under the store's lock would hold that thread off (its lock times out).
class StoringThread : public platform::IMessageBoxBackend
{
public:
    explicit StoringThread(CV7RunData& runData)
        : m_runData(runData), m_marks(runData.GetRootFolder().AddSubstream(3, 0, "Marks"))
    {
        Store();
        m_previous = platform::SetMessageBoxBackend(this);
    }
    ~StoringThread() override { platform::SetMessageBoxBackend(m_previous); }

    int Show(const std::string& text, UINT flags, const std::string&) override
    {
        texts.push_back(text);
        Store();
        return flags == MB_YESNO ? IDYES : IDOK;
    }
    void Store()
    {
        std::thread([this] {
            const CStoreLock lock = m_runData.GetStore().Lock(__LINE__, "test");
            if (lock.owns_lock())
                m_marks->AddElementID(StoreText(m_runData, ++stored), 0, 0);
        }).join();
    }

    std::vector<std::string> texts;
    int stored = 0;

private:
    CV7RunData& m_runData;
    CV7Substream* m_marks;
    platform::IMessageBoxBackend* m_previous = nullptr;
};

TrackMakerContext LockingContext(CV7RunData& runData, CV7Substream* focus)
{
    TrackMakerContext context = ContextFor(focus);
    context.lock = [&runData] { return runData.GetStore().Lock(__LINE__, "test"); };
    return context;
}

TEST_F(DriftingTrackTest, CommandsReadTheLiveDocumentUnderTheLockAndLetItGoForBoxes)
{
    StoringThread producer(m_fibre.runData);
    const int unlocked = CV7Stream::UnlockedReads();
    CLatencyTrackMaker maker(LockingContext(m_fibre.runData, m_fibre.focus), m_random);
    maker.Settings().tracksToCreate = 1;
    maker.Settings().excludeMissing = false;
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_TRUE(producer.texts.empty());

    CV7Substream* shortOnes = nullptr;
    {
        const CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
        EXPECT_NE(m_fibre.folder->GetChild("Tracks for Spikes"), nullptr);
        shortOnes = m_fibre.folder->AddSubstream(2, 0, "Short");
        for (int i = 0; i < 3; ++i) // 0.05 ms each: no whole tick, cannot be prepared
            shortOnes->AddElementID(StoreWave(m_fibre.runData, i * 1.0, 5e-5, std::vector<float>(1, 1.0f)), 0, 0);
    }
    CLatencyTrackMaker refused(LockingContext(m_fibre.runData, shortOnes), m_random);
    EXPECT_FALSE(refused.AutoCreateTracks());
    ASSERT_EQ(producer.texts.size(), 1u);
    EXPECT_EQ(producer.stored, 2); // the store while the box was up went through
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
}

// The long steps of a command (the noise level, the ranking of candidates) read only the search's copy of the
// signal: they run without the store's lock, so that a storing thread never waits seconds. What reads the
// stream holds it, in pieces, and reports its progress (a repaint) between them with the lock let go.
TEST_F(DriftingTrackTest, TheLongStepsAndEveryProgressRunWithoutTheStoreLock)
{
    CStoreMutex* mutex = nullptr;
    TrackMakerContext context = ContextFor(m_fibre.focus);
    context.lock = [&] {
        CStoreLock lock = m_fibre.runData.GetStore().Lock(__LINE__, "test");
        mutex = lock.mutex();
        return lock;
    };
    class Probe : public ITrackSearchProgress
    {
    public:
        explicit Probe(CStoreMutex*& mutex) : m_mutex(mutex) {}
        void ShowProgress(bool) override {}
        void SetProgress(int, const std::string& text) override
        {
            const std::string step = text.substr(0, text.find_first_of(":("));
            (m_mutex && m_mutex->HeldByThisThread() ? held : free).insert(step);
        }
        std::set<std::string> held, free;

    private:
        CStoreMutex*& m_mutex;
    } probe(mutex);
    CLatencyTrackMaker maker(context, m_random, &probe);
    maker.Settings().tracksToCreate = 1;
    maker.Settings().excludeMissing = false;
    ASSERT_TRUE(maker.AutoCreateTracks());
    EXPECT_EQ(probe.held, std::set<std::string>{});
    EXPECT_EQ(probe.free, (std::set<std::string>{"Computing background noise level ", "Finding signal peaks on trace",
                                                 "Indexing track quality", "Measuring signal "}));
}

// The template's question, asked while Auto-create makes a track, lets any event run: the new track or the
// stream it marks may be deleted before it is answered. The track is then not made, and neither is read again.
TEST(LatencyTrackMakerTest, TheTrackOrItsStreamMayGoWhileTheTemplateQuestionIsUp)
{
    struct Case
    {
        const char* name;
        std::function<void(DriftingFibre&)> meanwhile;
    };
    const Case cases[] = {
        {"the new track is deleted",
         [](DriftingFibre& f) {
             auto* tracks = dynamic_cast<CV7Folder*>(f.folder->GetChild("Tracks for Spikes"));
             ASSERT_NE(tracks, nullptr);
             delete tracks->GetChildren().front();
         }},
        {"the stream is deleted", [](DriftingFibre& f) { delete std::exchange(f.focus, nullptr); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DriftingFibre fibre(60);
        TrackMakerContext context;
        context.focus = [&] { return fibre.focus; };
        context.displayed = [&] {
            return fibre.focus ? std::vector<CV7Substream*>{fibre.focus} : std::vector<CV7Substream*>{};
        };
        context.distinctColor = [] { return COLORREF(0x00FF00); };
        context.lock = [&] { return fibre.runData.GetStore().Lock(__LINE__, "test"); };
        RecordingWhileAsked boxes(fibre.runData.GetStore(), [] {});
        boxes.Answer(IDNO);
        boxes.meanwhile = [&] { c.meanwhile(fibre); };
        std::mt19937 random(0);
        CLatencyTrackMaker maker(context, random);
        maker.Settings().tracksToCreate = 1;
        maker.Settings().latencyAdjust = static_cast<int>(TrackAlignment::Template);
        maker.Settings().excludeMissing = true;
        EXPECT_TRUE(maker.AutoCreateTracks());
        EXPECT_EQ(maker.GetTracksMade(), 0);
        ASSERT_FALSE(boxes.Texts().empty());
        EXPECT_EQ(boxes.Texts().front(), "Copy template to clipboard?");
        EXPECT_FALSE(boxes.heldWhileAsked);
    }
}

TEST(LatencyTrackMakerTest, AlignmentChoicesMapOntoTheRunDataModes)
{
    EXPECT_EQ(CLatencyTrackMaker::AlignmentMode(0), -1);
    EXPECT_EQ(CLatencyTrackMaker::AlignmentMode(1), 2); // positive maximum
    EXPECT_EQ(CLatencyTrackMaker::AlignmentMode(2), 1); // negative maximum
    EXPECT_EQ(CLatencyTrackMaker::AlignmentMode(3), 3);
    EXPECT_EQ(CLatencyTrackMaker::AlignmentMode(4), 4);
}

TEST(LatencyTrackCacheTest, FilesHoldTheFullMatricesAsText)
{
    FlatTraces flat(3, 8); // 0.4 ms: 4 ticks
    std::mt19937 random(0);
    CLatencyTrackSearch search(random);
    ASSERT_EQ(search.Prepare(&*flat.focus, 3, 1.5), PrepareResult::Ok);
    std::filesystem::path tc, ls;
    CLatencyTrackSearch::GetMatrixFileNames(flat.env.app.Dir().Path() / "Exp1.kvx", "Flat", tc, ls);
    EXPECT_EQ(tc, flat.env.app.Dir().Path() / "Exp1_Flat_TC.CSV");
    EXPECT_EQ(ls, flat.env.app.Dir().Path() / "Exp1_Flat_LS.CSV");
    EXPECT_FALSE(CLatencyTrackSearch::MatrixFilesExist(tc, ls));
    std::string error;
    double now = 0.0;
    ASSERT_TRUE(search.StoreMatrices(
        tc, ls, [&] { return now += 0.01; }, error));
    // A constant 1.0 over 8 samples in a 20-sample RMS window: sqrt(0.4).
    const std::string tcRow = "0.632456,0.632456,0.632456,0.632456";
    EXPECT_EQ(ReadFile(tc.string()), tcRow + "\n" + tcRow + "\n" + tcRow);
    const std::string lsRow = "-15.000000,-15.000000,-15.000000,-15.000000";
    EXPECT_EQ(ReadFile(ls.string()), lsRow + "\n" + lsRow + "\n" + lsRow);

    CLatencyTrackSearch again(random);
    ASSERT_EQ(again.Prepare(flat.focus, 3, 1.5), PrepareResult::Ok);
    WriteFile(ls.string(), "1.5,2,3,4\r\n5,6,7,8\n9,10,11,12\n");
    ASSERT_TRUE(again.LoadMatrices(tc, ls, error)) << error;
    EXPECT_DOUBLE_EQ(again.GetLatencyShift(0, 0), 1.5);
    EXPECT_DOUBLE_EQ(again.GetLatencyShift(2, 3), 12.0);
    EXPECT_DOUBLE_EQ(again.GetTrackCorrelation(1, 1), 0.632456);

    struct Bad
    {
        const char* name;
        std::string text;
    };
    const Bad bad[] = {
        {"too few lines", "1,2,3,4\n5,6,7,8"},
        {"too few values", "1,2,3,4\n5,6,7\n9,10,11,12"},
        {"too many lines", "1,2,3,4\n5,6,7,8\n9,10,11,12\n13,14,15,16"},
        {"not a number", "1,2,3,4\n5,x,7,8\n9,10,11,12"},
    };
    for (const Bad& b : bad)
    {
        SCOPED_TRACE(b.name);
        WriteFile(ls.string(), b.text);
        error.clear();
        EXPECT_FALSE(again.LoadMatrices(tc, ls, error));
        EXPECT_FALSE(error.empty());
        EXPECT_DOUBLE_EQ(again.GetLatencyShift(2, 3), 12.0); // the matrices stay as they were
    }
    std::filesystem::remove(tc);
    EXPECT_FALSE(again.LoadMatrices(tc, ls, error));
    // A pipe of the matrix's name is refused, not waited on.
    const kivex_test::NamedPipe pipe(tc.string());
    EXPECT_FALSE(again.LoadMatrices(tc, ls, error));
    EXPECT_EQ(error, "Cannot open " + tc.string() + " (Not a regular file)");
    EXPECT_FALSE(pipe.WasWaitedOn());
}
} // namespace
