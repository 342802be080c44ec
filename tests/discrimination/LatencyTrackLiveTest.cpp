// The latency-track commands on a live document of 100,000 traces while a recording stores into the stream they
// read: no store waits long for them or is lost, each gives what it gives with no recording, and no box or
// progress is shown with the store's lock held.
#include "LiveTraces.h"

#include "discrimination/LatencyTrackMaker.h"
#include "platform/MessageBox.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <random>

using namespace kivex_test;

namespace
{
// A sanitizer runs the commands ten times slower: a tenth of the traces still takes seconds of work in pieces.
// The lock itself judges each hold by the holding thread's processor time; a store's wait, which load stretches,
// is bounded only at a thousand times a piece's: it catches a hold that waits for something instead of working.
#if defined(KIVEX_SANITIZED)
constexpr std::chrono::microseconds kLongestLiveStoreWait{10'000'000};
constexpr int kLiveTraces = 10'000;
#else
constexpr std::chrono::microseconds kLongestLiveStoreWait{1'000'000};
constexpr int kLiveTraces = 100'000;
#endif

// Runs the command with the store's lock held, as the windows run it, while the recording stores; then checks
// that no store was lost or held up and none was missed by the command's reads.
void RunWhileRecording(LiveTraces& live, const std::function<void(CStoreLock&)>& command)
{
    int before = 0;
    {
        const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
        before = live.focus->GetElementCount();
    }
    const int unlocked = CV7Stream::UnlockedReads();
    LiveRecording recording(live.runData, *live.focus);
    ASSERT_TRUE(recording.WaitForStores(2));
    {
        CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "command");
        ASSERT_TRUE(lock.owns_lock());
        command(lock);
    }
    recording.Stop();
    EXPECT_EQ(recording.Failed(), 0);
    EXPECT_LT(recording.LongestWait(), kLongestLiveStoreWait)
        << "the longest store waited " << recording.LongestWait().count() << " us";
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
    EXPECT_EQ(live.focus->GetElementCount(), before + recording.Stored());
}

// Paints the progress as the dialog does, at once (no event loop runs during the search), and notes whether the
// store's lock was held while it painted.
class PaintedProgress : public ITrackSearchProgress
{
public:
    explicit PaintedProgress(const CV7Stream& store) : m_store(store) { m_status.show(); }
    void ShowProgress(bool show) override { m_status.setVisible(show); }
    void SetProgress(int percent, const std::string& text) override
    {
        paintedWithLock = paintedWithLock || m_store.IsHeldByThisThread();
        m_status.setText(QString("%1% %2").arg(percent).arg(QString::fromStdString(text)));
        m_status.repaint();
    }
    bool paintedWithLock = false;

private:
    const CV7Stream& m_store;
    QLabel m_status;
};

// The same command with nothing else storing.
void RunAlone(LiveTraces& live, const std::function<void(CStoreLock&)>& command)
{
    CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "command");
    command(lock);
}

TEST(LatencyTrackLiveTest, AligningAHundredThousandMarksKeepsTheRecordingStoring)
{
    LiveTraces live(kLiveTraces, 333, true);
    const std::vector<double> original = live.MarkTimes();
    struct Case
    {
        const char* name;
        int method;
    };
    // The maxima and the power share the pass over the marks; the template adds its own pass and a question.
    const Case cases[] = {{"negative maximum", 1}, {"template", 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto align = [&](CStoreLock& lock) { EXPECT_TRUE(live.track->AlignTrack(c.method, *live.focus, &lock)); };
        const auto reset = [&](CStoreLock& lock) { live.track->AlignTrack(0, *live.focus, &lock); };
        RunAlone(live, align);
        const std::vector<double> alone = live.MarkTimes();
        ASSERT_NE(alone, original);
        RunAlone(live, reset);
        ASSERT_EQ(live.MarkTimes(), original);

        // The template's question, asked with the lock let go: the recording stores while it is up.
        RecordingWhileAsked asked(live.runData.GetStore(), [] {});
        RunWhileRecording(live, align);
        EXPECT_EQ(live.MarkTimes(), alone);
        EXPECT_FALSE(asked.heldWhileAsked);
        EXPECT_EQ(asked.Texts(),
                  c.method == 4 ? std::vector<std::string>{"Copy template to clipboard?"} : std::vector<std::string>{});
        RunAlone(live, reset);
    }
}

TEST(LatencyTrackLiveTest, AutoCreateOverAHundredThousandTracesKeepsTheRecordingStoring)
{
    // 2 ms traces: every start point lies in the artifact window, so the command reads the whole stream (the
    // signal and its peaks) and then makes no track.
    LiveTraces live(kLiveTraces, 40, false);
    TrackMakerContext context;
    context.focus = [&] { return live.focus; };
    context.displayed = [&] { return std::vector<CV7Substream*>{live.focus}; };
    context.lock = [&] { return live.runData.GetStore().Lock(__LINE__, "test"); };
    std::mt19937 aloneRandom(5), liveRandom(5);
    PaintedProgress progress(live.runData.GetStore());
    CLatencyTrackMaker alone(context, aloneRandom), whileRecording(context, liveRandom, &progress);
    // The maker takes the lock itself: the test's hold around it is the outer one a window's handler has.
    const auto autoCreate = [](CLatencyTrackMaker& maker) {
        return [&maker](CStoreLock& lock) {
            lock.unlock();
            EXPECT_TRUE(maker.AutoCreateTracks());
            lock.lock();
        };
    };
    RunAlone(live, autoCreate(alone));
    RunWhileRecording(live, autoCreate(whileRecording));

    // The recording stored before the command began: those spikes are traces of it too. Those it stores
    // meanwhile are not.
    const CLatencyTrackSearch& a = alone.Search();
    const CLatencyTrackSearch& b = whileRecording.Search();
    EXPECT_EQ(a.GetRows(), kLiveTraces);
    EXPECT_GE(b.GetRows(), kLiveTraces + 2);
    ASSERT_GT(a.GetCols(), 10);
    ASSERT_EQ(b.GetCols(), a.GetCols());
    bool same = true;
    for (int row = 0; row < a.GetRows() && same; ++row)
        for (int col = 0; col < a.GetCols() && same; ++col)
            same = a.GetSignal(row, col) == b.GetSignal(row, col);
    EXPECT_TRUE(same);
    EXPECT_GT(a.GetSignal(kLiveTraces - 1, 10), 0.0);
    EXPECT_EQ(whileRecording.GetTracksMade(), 0);
    EXPECT_FALSE(progress.paintedWithLock);
}
} // namespace
