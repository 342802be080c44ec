// Whatever ends or pauses the stimulus reaches the output within one control step, buffered or not, on the
// simulated NI box and on the simulated DAP board's control routine, both on a manual clock.
#include "OutputRigs.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace msg = routine_msg;
using kivex_test::WaitFor;

constexpr double kPeriod = kRigPeriod;
constexpr double kStimoff = 0.25;
constexpr int kTriggerLine = 3;

enum class Expect
{
    Stimoff, // output at stimoff, the run goes on
    Held,    // output held where it was, the routine reports the pause
    Stopped, // output at stimoff, the routine reports the end of the run
};

struct HaltCase
{
    const char* name;
    std::function<void(OutputRig&)> act;
    Expect expect;
};

void FireAction(OutputRig& rig, int action)
{
    rig.Runner().Command(msg::TriggerAction, kTriggerLine, action);
    rig.Step();
    rig.FireLine(kTriggerLine);
}

const HaltCase kCases[] = {
    {"stimulus off (53)", [](OutputRig& rig) { rig.Runner().Command(msg::StimulusOff); }, Expect::Stimoff},
    {"trigger action Shutdown (7)", [](OutputRig& rig) { FireAction(rig, 7); }, Expect::Stimoff},
    {"pause (35)", [](OutputRig& rig) { rig.Runner().Command(msg::Pause); }, Expect::Held},
    {"trigger action Pause (4)", [](OutputRig& rig) { FireAction(rig, 4); }, Expect::Held},
    {"stop (52)", [](OutputRig& rig) { rig.Runner().Command(msg::StopRun); }, Expect::Stopped},
    {"disconnect (73)", [](OutputRig& rig) { rig.Runner().Command(msg::WindowConnected, 0); }, Expect::Stopped},
    // What a closing window sends its routine.
    {"window closed (60)", [](OutputRig& rig) { rig.Runner().Command(msg::OpenClose, 0); }, Expect::Stopped},
};

// What plays when the stimulus is acted on.
enum class Scene
{
    Ramp,           // one second into a 4 s ramp from 0 to 4 V
    PulseTrainLeft, // a StimOff block after a repeating pulse train, left as on a change of definition
};

void StartRun(OutputRig& rig, const std::vector<TRIAL_TAG>& block, bool repeat)
{
    WindowSide& runner = rig.Runner();
    runner.SendBlock(block, repeat);
    runner.Command(msg::StartRun);
    runner.received.clear();
    ASSERT_TRUE(WaitFor([&] {
        rig.Pass(kPeriod);
        return runner.Count(msg::ModuleStarted) >= 1;
    })) << "the run did not start";
}

void PlayScene(OutputRig& rig, Scene scene)
{
    if (scene == Scene::Ramp)
    {
        StartRun(rig, {Trial(ModuleType::Dramp, 4.0, {4.0})}, false);
        rig.Pass(1.0);
        return;
    }
    // 3 V for 2 ms every 50 ms, between pulses at stimoff.
    StartRun(rig, {Trial(ModuleType::Plateau, 0.002, {3.0}), Trial(ModuleType::Plateau, 0.048, {kStimoff})}, true);
    rig.Pass(0.3);
    // What the pulse window sends when the user picks another definition during a run.
    rig.Runner().SendBlock({Trial(ModuleType::StimOff, 5.0)}, false, true);
    rig.Runner().Command(msg::DontRepeatBlock);
    rig.Pass(0.1);
}

class StimulusHaltTest : public ::testing::TestWithParam<bool>
{
protected:
    // Each case on a fresh device, in each scene.
    void Run(bool niBox)
    {
        for (const Scene scene : {Scene::Ramp, Scene::PulseTrainLeft})
            for (const HaltCase& c : kCases)
            {
                SCOPED_TRACE(std::string(c.name) + (GetParam() ? ", buffered" : ", single values") +
                             (scene == Scene::Ramp ? ", ramp" : ", pulse train left"));
                const std::unique_ptr<OutputRig> rig = MakeOutputRig(niBox, services);
                ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
                RunCase(*rig, niBox ? 2 : 1, scene, c);
                if (HasFatalFailure())
                    return;
            }
    }

    void RunCase(OutputRig& rig, int hostType, Scene scene, const HaltCase& c)
    {
        WindowSide& runner = rig.Runner();
        STIM_CONFIG_TAG config = TestConfig(hostType);
        config.bufferedOut = GetParam() ? 1 : 0;
        config.controlRate = 1.0 / kPeriod;
        config.stimoff = kStimoff;
        runner.Connect(config);
        PlayScene(rig, scene);
        if (HasFatalFailure())
            return;
        const double acted = rig.Now();
        const double before = rig.VoltsAt(acted);
        if (scene == Scene::Ramp)
        {
            ASSERT_GT(before, 0.5);
        }
        c.act(rig);
        const double commanded = rig.Now();
        rig.Pass(kPeriod);
        const double expected = c.expect == Expect::Held ? before : kStimoff;
        EXPECT_NEAR(rig.VoltsAt(rig.Now()), expected, 0.005) << "one control period after";
        rig.Pass(0.5);
        EXPECT_LT(rig.LargestDeviation(commanded + kPeriod, rig.Now(), expected), 0.005) << "in the half second after";
        // What the routine reports: the pause or the end of the run, at the time the output changed.
        const int reported = c.expect == Expect::Held ? msg::PauseBegan : msg::RunStopped;
        if (c.expect != Expect::Stimoff)
        {
            ASSERT_TRUE(WaitFor([&] {
                runner.Drain();
                return runner.Last(reported) != nullptr;
            }));
            EXPECT_NEAR(runner.Last(reported)->time, acted, 3 * kPeriod);
        }
        EXPECT_EQ(runner.Count(msg::RunStopped), c.expect == Expect::Stopped ? 1 : 0);
        // The run ends and the output stays at stimoff.
        if (c.expect != Expect::Stopped)
        {
            runner.Command(msg::StopRun);
            ASSERT_TRUE(WaitFor([&] {
                rig.Pass(kPeriod);
                return runner.Count(msg::RunStopped) == 1;
            }));
        }
        EXPECT_NEAR(rig.VoltsAt(rig.Now()), kStimoff, 1e-9);
    }

    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
};

TEST_P(StimulusHaltTest, OnTheNiBox)
{
    Run(true);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

TEST_P(StimulusHaltTest, OnTheDapBoard)
{
    Run(false);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

INSTANTIATE_TEST_SUITE_P(BufferedOrNot, StimulusHaltTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Buffered" : "SingleValues"; });

// Random runs of what the pulse window and the profile runner send a control routine: repeating pulse trains,
// profile segments, changes of definition, next-module and resume requests and every kind of stop, at random
// times. After each stop the output must be at rest within one control period and stay there: at stimoff after
// stimulus off until another block starts, held after a pause until it ends, at stimoff after a stop. The lines
// TTL modules raised go low with the stimulus and stay low; a pause holds them. An Idle or a ThreshTrack waits
// now and then on the line whose firing is the Shutdown or the pause: the firing acts as that, not as the
// module's line.
class RandomRun
{
public:
    RandomRun(OutputRig& rig, const STIM_CONFIG_TAG& config, unsigned seed)
        : m_rig(rig), m_runner(rig.Runner()), m_config(config), m_random(seed)
    {
    }

    void Play(double seconds)
    {
        const double end = m_rig.Now() + seconds;
        while (m_rig.Now() < end && !m_bFailed)
        {
            if (!m_bRunning)
                StartRun();
            else
                Act(Pick(11));
        }
    }
    int Halts() const { return m_nHalts; }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    double Between(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

    // Module indices tell the blocks apart: block b's records are numbered from b x 100 on.
    void SendBlock(const std::vector<TRIAL_TAG>& records, bool repeat, bool replace)
    {
        ++m_nBlock;
        m_runner.SendBlock(records, repeat, replace, m_nBlock * 100);
    }

    void SendPulseTrain(bool replace)
    {
        const double width = 0.001 * (1 + Pick(5));
        SendBlock({Trial(ModuleType::Plateau, width, {Between(1.0, 4.0)}),
                   Trial(ModuleType::Plateau, Between(0.02, 0.08), {kStimoff})},
                  true, replace);
    }
    // Mostly short modules; now and then one of up to the longest duration a module may have.
    double Duration() { return Pick(20) == 0 ? Between(0.4, kMaxModuleDuration) : Between(0.02, 0.4); }
    // The line an Idle or a ThreshTrack waits for: one nothing fires, or the Shutdown or pause line.
    double ModuleLine() { return Pick(3) ? kTriggerLine : 5.0; }
    // Threshold tracking, its pulses now and then of up to the longest a pulse may have.
    TRIAL_TAG ThreshTrack(double d)
    {
        const double pulse = Pick(20) == 0 ? Between(0.1, kMaxPulseDurationMs) : Between(0.1, 5.0);
        const double prePulse = Pick(2) ? 0.0 : Between(0.0, pulse);
        return Trial(
            ModuleType::ThreshTrack, d,
            {ModuleLine(), Between(0.0, 3.0), 0.2, prePulse, Between(-1.0, 1.0), pulse, Between(1.0, 100.0), -1.0});
    }
    // Blocks of output modules and of those a buffer cannot hold, repeating or not.
    void SendProfileSegment(bool replace)
    {
        std::vector<TRIAL_TAG> records;
        for (int i = 0, n = 1 + Pick(4); i < n; ++i)
        {
            const double d = Duration();
            switch (Pick(11))
            {
            case 0: records.push_back(Trial(ModuleType::Plateau, d, {Between(-2.0, 4.0)})); break;
            case 1: records.push_back(Trial(ModuleType::Dramp, d, {Between(-2.0, 4.0)})); break;
            case 2: records.push_back(Trial(ModuleType::SRamp, d, {Between(-5.0, 5.0) / d})); break;
            case 3: records.push_back(Trial(ModuleType::Sine, d, {Between(1.0, 40.0), 1.0, 1.0})); break;
            case 4: records.push_back(Trial(ModuleType::StimOff, d)); break;
            case 5: records.push_back(Trial(ModuleType::DTI, 0.0)); break;
            case 6:
            {
                const double last = Pick(2) ? 0.0 : std::min(d, 0.3);
                records.push_back(Trial(ModuleType::TriggerOut, last, {2.0, last * 1000.0, -1.0}));
                break;
            }
            case 7: records.push_back(Trial(ModuleType::TTL, 0.0, {1.0 + Pick(255), 1.0 * Pick(256)})); break;
            case 8: records.push_back(ThreshTrack(d)); break;
            case 9: records.push_back(Trial(ModuleType::Idle, d, {ModuleLine()})); break;
            default: records.push_back(Trial(ModuleType::Wait, d)); break;
            }
        }
        SendBlock(records, Pick(3) == 0, replace);
    }
    // A repeating block whose rounds take no time.
    void SendInstantRounds(bool replace)
    {
        SendBlock({Trial(ModuleType::TTL, 0.0, {3.0, 1.0 + Pick(3)}), Trial(ModuleType::TriggerOut, 0.0, {2.0, -1.0}),
                   Trial(ModuleType::DTI, 0.0)},
                  true, replace);
    }
    // A module waiting on the line that is also the Shutdown or pause line, then a Plateau that must not play
    // when the line fires.
    void SendWaitOnActionLine(bool replace)
    {
        const double d = Between(0.3, 1.0);
        SendBlock({Pick(3) ? ThreshTrack(d) : Trial(ModuleType::Idle, d, {ModuleLine()}),
                   Trial(ModuleType::Plateau, 0.5, {Between(1.0, 4.0)})},
                  false, replace);
    }
    void SendAnyBlock(bool replace)
    {
        switch (Pick(6))
        {
        case 5: SendWaitOnActionLine(replace); break;
        case 0:
        case 1: SendPulseTrain(replace); break;
        case 2: SendInstantRounds(replace); break;
        default: SendProfileSegment(replace); break;
        }
    }

    void StartRun()
    {
        SendAnyBlock(false);
        m_runner.Command(msg::StartRun);
        m_bRunning = true;
        m_rig.Pass(kPeriod);
    }

    void Act(int choice)
    {
        switch (choice)
        {
        case 0: // a change of definition
            SendAnyBlock(true);
            m_runner.Command(msg::DontRepeatBlock);
            break;
        case 1: SendAnyBlock(false); break; // the next segment of a profile
        case 2: m_runner.Command(msg::NextModule); break;
        case 3: m_runner.Command(msg::Resume); break;
        case 4: Halt(Expect::Stimoff, [this] { m_runner.Command(msg::StimulusOff); }); return;
        case 5: Halt(Expect::Stimoff, [this] { FireAction(m_rig, 7); }); return;
        case 6: Halt(Expect::Held, [this] { m_runner.Command(msg::Pause); }); return;
        case 7: Halt(Expect::Held, [this] { FireAction(m_rig, 4); }); return;
        case 8: Halt(Expect::Stopped, [this] { m_runner.Command(msg::StopRun); }); return;
        case 9:
            // The window closes; the next run is another window's, which connects anew.
            Halt(Expect::Stopped, [this] { m_runner.Command(msg::OpenClose, 0); });
            m_runner.Connect(m_config);
            return;
        default: break;
        }
        m_rig.Pass(kPeriod * (1 + Pick(120)));
        Track();
    }

    void Halt(Expect expect, const std::function<void()>& command)
    {
        ++m_nHalts;
        Track();
        const int block = m_nCurrentBlock;
        command();
        const double commanded = m_rig.Now();
        m_rig.Pass(kPeriod);
        const double rest = expect == Expect::Held ? m_rig.VoltsAt(m_rig.Now()) : kStimoff;
        const int lines = expect == Expect::Held ? m_rig.LinesAt(m_rig.Now()) : 0;
        const std::size_t seen = m_runner.received.size();
        m_rig.Pass(kPeriod * (20 + Pick(300)));
        // Stimulus off lasts until another block starts, if one was queued. The routine's report of that start
        // may reach the window after the output changed (the DAP board's reports travel on the worker's thread):
        // the output is judged once the reports have caught up with it.
        const double end = m_rig.Now();
        double until = end;
        const auto atRest = [&] {
            m_runner.Drain();
            until = end;
            for (std::size_t i = seen; i < m_runner.received.size(); ++i)
            {
                const WindowSide::Received& r = m_runner.received[i];
                if (expect == Expect::Stimoff && r.type == msg::ModuleStarted && r.slot16 / 100 != block)
                {
                    until = std::min(until, r.time - kPeriod);
                    break;
                }
            }
            return m_rig.LargestDeviation(commanded + kPeriod, until, rest) < 0.005 &&
                   FirstLinesChange(commanded + kPeriod, until, lines) > until;
        };
        if (!WaitFor(atRest))
        {
            m_bFailed = true;
            const char* kinds[] = {"stimulus off", "pause", "stop"};
            EXPECT_LT(m_rig.LargestDeviation(commanded + kPeriod, until, rest), 0.005)
                << kinds[static_cast<int>(expect)] << " at " << commanded << " s, rest " << rest << " V, at "
                << m_rig.VoltsAt(commanded + kPeriod) << " V one period after";
            const double changed = FirstLinesChange(commanded + kPeriod, until, lines);
            EXPECT_GT(changed, until) << kinds[static_cast<int>(expect)] << " at " << commanded << " s: lines "
                                      << std::hex << m_rig.LinesAt(changed) << " at " << changed << " s, not " << lines;
        }
        m_bRunning = expect != Expect::Stopped;
        Track();
    }

    // The first time from `from` to `to`, a period apart, at which the lines are not at their levels; later
    // than `to` when none.
    double FirstLinesChange(double from, double to, int levels) const
    {
        double t = from;
        while (t <= to && m_rig.LinesAt(t) == levels)
            t += kPeriod;
        return t;
    }

    // Follows the routine's reports: the block playing, and whether the run goes on.
    void Track()
    {
        for (const WindowSide::Received& r : m_runner.received)
        {
            if (r.type == msg::ModuleStarted)
                m_nCurrentBlock = r.slot16 / 100;
            if (r.type == msg::RunStopped)
                m_bRunning = false;
        }
        m_runner.received.clear();
    }

    OutputRig& m_rig;
    WindowSide& m_runner;
    STIM_CONFIG_TAG m_config;
    std::mt19937 m_random;
    int m_nBlock = 0;
    int m_nCurrentBlock = 0;
    bool m_bRunning = false;
    bool m_bFailed = false;
    int m_nHalts = 0;
};

struct HaltRun
{
    bool niBox;
    bool buffered;
    unsigned seed;
};

// The cases, and for a run at scale each one's kind again with further seeds: KIVEX_HALT_SEEDS=N gives seeds 101
// to 100 + N, KIVEX_HALT_SEEDS=A-B seeds A to B. A failure names its seed, which replays it.
std::vector<HaltRun> WithExtraSeeds(std::vector<HaltRun> runs)
{
    const char* text = std::getenv("KIVEX_HALT_SEEDS");
    char* rest = nullptr;
    const unsigned long first = text ? std::strtoul(text, &rest, 10) : 0;
    const bool range = rest && *rest == '-';
    const unsigned long low = range ? first : 101;
    const unsigned long high = range ? std::strtoul(rest + 1, nullptr, 10) : 100 + first;
    const std::size_t cases = runs.size();
    for (std::size_t i = 0; i < cases; ++i)
        for (unsigned long seed = low; seed <= high && high - low < 100000; ++seed)
            runs.push_back({runs[i].niBox, runs[i].buffered, static_cast<unsigned>(seed)});
    return runs;
}

TEST(StimulusHaltProperty, EveryStopRestsTheOutputInRandomRuns)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    const std::vector<HaltRun> cases = WithExtraSeeds({
        {true, true, 1},
        {true, true, 2},
        {true, false, 3},
        {false, true, 1},
        {false, true, 2},
        {false, false, 3},
    });
    const bool atScale = cases.size() > 6;
    int halts = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.niBox ? "NI box" : "DAP board") + (c.buffered ? ", buffered" : ", single values") +
                     ", seed " + std::to_string(c.seed));
        const std::unique_ptr<OutputRig> rig = MakeOutputRig(c.niBox, services);
        ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
        STIM_CONFIG_TAG config = TestConfig(c.niBox ? 2 : 1);
        config.bufferedOut = c.buffered ? 1 : 0;
        config.controlRate = 1.0 / kPeriod;
        config.stimoff = kStimoff;
        rig->Runner().Connect(config);
        RandomRun run(*rig, config, c.seed);
        run.Play(2.0);
        halts += run.Halts();
        if (HasFailure() && !atScale)
            return;
    }
    RecordProperty("halts", halts);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}
} // namespace
