// Whatever ends or pauses the stimulus reaches the output within one control step, buffered or not, on the
// simulated NI box and on the simulated DAP board's control routine, both on a manual clock.
#include "OutputRigs.h"
#include "devices/StimulatorCtrlRecords.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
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

// What a random run checks, the failures counted per family (what was checked, and on which rig), with the
// figures of the runs: a run at scale reports them.
struct HaltFigures
{
    int halts = 0;
    std::map<std::string, int> faults;  // failed calls the device told, each checked for its rest, by call
    int quietFaults = 0;                // failed calls the device left untold (a stop of a task that played nothing)
    std::map<std::string, int> lengths; // modules whose length was checked, by type
    double longestPass = 0.0;           // the most processor time one pass of the NI box's hub took, seconds
    std::string longestPassRun;         // the run and the time of that pass
    std::map<std::string, int> failures;
};

// The last things a random run did and heard, told with its first failure of a family.
class RunTrace
{
public:
    void Note(double time, const std::string& what)
    {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%9.4f ", time);
        m_lines.push_back(stamp + what);
        if (m_lines.size() > kKept)
            m_lines.pop_front();
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : m_lines)
            text += "\n  " + line;
        return text;
    }

private:
    static constexpr std::size_t kKept = 60;
    std::deque<std::string> m_lines;
};

const char* TypeName(const TRIAL_TAG& record)
{
    static const std::map<ModuleType, const char*> kNames = {
        {ModuleType::Plateau, "Plateau"}, {ModuleType::Dramp, "Dramp"},
        {ModuleType::SRamp, "SRamp"},     {ModuleType::Idle, "Idle"},
        {ModuleType::StimOff, "StimOff"}, {ModuleType::DTI, "DTI"},
        {ModuleType::Sine, "Sine"},       {ModuleType::TriggerOut, "TriggerOut"},
        {ModuleType::TTL, "TTL"},         {ModuleType::ThreshTrack, "ThreshTrack"},
        {ModuleType::Wait, "Wait"},
    };
    const auto it = kNames.find(static_cast<ModuleType>(record.moduleType));
    return it == kNames.end() ? "?" : it->second;
}

std::string Describe(const TRIAL_TAG& record)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %.4f s (%.3g, %.3g)", TypeName(record), record.duration, record.params[0],
                  record.params[1]);
    return text;
}

// Modules that end when their time is up, unless the window acts: their next module starts then, or with the
// first sample of its buffer, at the control step after.
bool EndsByTime(const TRIAL_TAG& record)
{
    switch (static_cast<ModuleType>(record.moduleType))
    {
    case ModuleType::Plateau:
    case ModuleType::Dramp:
    case ModuleType::SRamp:
    case ModuleType::Sine:
    case ModuleType::StimOff:
    case ModuleType::ThreshTrack:
    case ModuleType::Wait:
    case ModuleType::TriggerOut: return record.duration > 0.0;
    default: return false;
    }
}

// The driver calls an NI box's fault is made in: stops, writes and starts.
const char* const kFaultCalls[] = {"DAQmxStopTask", "DAQmxWriteAnalogF64", "DAQmxWriteDigitalLines", "DAQmxStartTask"};

// Random runs of what the pulse window and the profile runner send a control routine: repeating pulse trains,
// profile segments, changes of definition, next-module and resume requests and every kind of stop, at random
// times. After each stop the output must be at rest within one control period and stay there: at stimoff after
// stimulus off until another block starts, held after a pause until it ends, at stimoff after a stop. The lines
// TTL modules raised go low with the stimulus and stay low; a pause holds them. An Idle or a ThreshTrack waits
// now and then on the line whose firing is the Shutdown or the pause: the firing acts as that, not as the
// module's line.
// On the NI box a driver call fails now and then (a stop, a write, a start): the device puts the outputs to rest
// in the pass that met it and says so in one message, and they stay at rest until the next run starts; no pass of
// its hub takes more than kLongestPass of processor time. On both devices a module that ends by its time lasts
// its duration while the window leaves the run alone.
class RandomRun
{
public:
    // name: the kind of run and its seed.
    RandomRun(OutputRig& rig, const STIM_CONFIG_TAG& config, unsigned seed, std::string name,
              const platform::MessageBoxResponder& boxes, HaltFigures& figures)
        : m_rig(rig), m_runner(rig.Runner()), m_ni(dynamic_cast<NiRig*>(&rig)), m_config(config), m_random(seed),
          m_name(std::move(name)), m_boxes(boxes), m_figures(figures)
    {
    }

    // At most this much processor time for one pass of the hub, which load does not stretch: twenty control
    // periods, an order of magnitude beyond what a pass that writes the longest buffer takes. (A sanitizer's
    // build is not held to it.)
    static constexpr double kLongestPass = 0.02;

    void Play(double seconds)
    {
        const double end = m_rig.Now() + seconds;
        while (m_rig.Now() < end)
        {
            if (!m_bRunning)
                StartRun();
            else
                Act(Pick(12));
            CheckFaults();
            CheckPasses();
        }
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    double Between(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

    void Fail(const std::string& family, const std::string& text)
    {
        const bool first = m_told.insert(family).second;
        ++m_figures.failures[family];
        ADD_FAILURE() << family << ": " << text << (first ? "\nThe run's last steps:" + m_trace.Text() : "");
    }
    void Note(const std::string& what) { m_trace.Note(m_rig.Now(), what); }

    // Module indices tell the blocks apart: block b's records are numbered from b x 100 on.
    void SendBlock(const std::vector<TRIAL_TAG>& records, bool repeat, bool replace)
    {
        ++m_nBlock;
        m_runner.SendBlock(records, repeat, replace, m_nBlock * 100);
        std::string text =
            "block " + std::to_string(m_nBlock) + (repeat ? ", repeating" : "") + (replace ? ", replacing" : "") + ":";
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            m_records[m_nBlock * 100 + static_cast<int>(i)] = records[i];
            text += " " + Describe(records[i]) + ";";
        }
        Note(text);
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
        Note("start run");
        m_bRunning = true;
        m_rig.Pass(kPeriod);
        Track();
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
        case 2:
            Acted("next module");
            m_runner.Command(msg::NextModule);
            break;
        case 3:
            Acted("resume");
            m_runner.Command(msg::Resume);
            break;
        case 4: Halt(Expect::Stimoff, "stimulus off", [this] { m_runner.Command(msg::StimulusOff); }); return;
        case 5: Halt(Expect::Stimoff, "Shutdown line", [this] { FireAction(m_rig, 7); }); return;
        case 6: Halt(Expect::Held, "pause", [this] { m_runner.Command(msg::Pause); }); return;
        case 7: Halt(Expect::Held, "pause line", [this] { FireAction(m_rig, 4); }); return;
        case 8: Halt(Expect::Stopped, "stop", [this] { m_runner.Command(msg::StopRun); }); return;
        case 9:
            // The window closes; the next run is another window's, which connects anew.
            Halt(Expect::Stopped, "window closed", [this] { m_runner.Command(msg::OpenClose, 0); });
            m_runner.Connect(m_config);
            return;
        case 10: MakeAFault(); break;
        default: break;
        }
        m_rig.Pass(kPeriod * (1 + Pick(120)));
        Track();
    }

    // The window acts on the run: the module playing may end early or late.
    void Acted(const std::string& what)
    {
        Note(what);
        m_dLastActed = m_rig.Now();
    }

    // On the NI box, one of its driver calls fails, after some that succeed, unless a fault made earlier still
    // waits for its call.
    void MakeAFault()
    {
        const char* call = kFaultCalls[Pick(4)];
        const int after = Pick(6);
        if (!m_ni || m_nFaultsMade > m_ni->Box().FailedCalls().size())
            return;
        m_ni->Box().FailCall(call, after);
        ++m_nFaultsMade;
        Note(std::string("fault: ") + call + " fails after " + std::to_string(after) + " calls");
    }

    void Halt(Expect expect, const char* kind, const std::function<void()>& command)
    {
        ++m_figures.halts;
        Track();
        const int block = m_nCurrentBlock;
        // Stimulus off leaves the modules' times as they were; a pause moves them, a stop ends them.
        if (expect == Expect::Stimoff)
            Note(kind);
        else
            Acted(kind);
        command();
        const double commanded = m_rig.Now();
        m_rig.Pass(kPeriod);
        const double rest = expect == Expect::Held ? m_rig.VoltsAt(m_rig.Now()) : kStimoff;
        const int lines = expect == Expect::Held ? m_rig.LinesAt(m_rig.Now()) : 0;
        const std::size_t seen = m_runner.received.size();
        m_rig.Pass(kPeriod * (20 + Pick(300)));
        // Stimulus off lasts until another block starts, if one was queued; a fault's rest takes over from the
        // failed call on. The routine's report of that start may reach the window after the output changed (the
        // DAP board's reports travel on the worker's thread): the output is judged once the reports have caught
        // up with it.
        const double end = std::min(m_rig.Now(), NextFault(commanded));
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
            return IsAtRest(commanded, until, rest, lines);
        };
        if (!WaitFor(atRest))
            ExpectAtRest(kind, commanded, until, rest, lines);
        m_bRunning = expect != Expect::Stopped;
        Track();
    }

    bool IsAtRest(double from, double until, double volts, int lines) const
    {
        return m_rig.LargestDeviation(from + kPeriod, until, volts) < 0.005 &&
               FirstLinesChange(from + kPeriod, until, lines) > until;
    }
    void ExpectAtRest(const std::string& kind, double from, double until, double volts, int lines)
    {
        const double deviation = m_rig.LargestDeviation(from + kPeriod, until, volts);
        if (deviation >= 0.005)
            Fail(kind + ": volts", At(from) + ", rest " + Volts(volts) + ", " + Volts(m_rig.VoltsAt(from + kPeriod)) +
                                       " one period after, " + Volts(deviation) + " from it at most until " +
                                       At(until));
        const double changed = FirstLinesChange(from + kPeriod, until, lines);
        if (changed <= until)
            Fail(kind + ": lines", At(from) + ": lines " + std::to_string(m_rig.LinesAt(changed)) + " at " +
                                       At(changed) + ", not " + std::to_string(lines));
    }
    static std::string At(double time) { return std::to_string(time) + " s"; }
    static std::string Volts(double volts) { return std::to_string(volts) + " V"; }

    // The first time from `from` to `to`, a period apart, at which the lines are not at their levels; later
    // than `to` when none.
    double FirstLinesChange(double from, double to, int levels) const
    {
        double t = from;
        while (t <= to && m_rig.LinesAt(t) == levels)
            t += kPeriod;
        return t;
    }

    // The time of the first call that failed from `from` on; later than now when none.
    double NextFault(double from) const
    {
        if (!m_ni)
            return m_rig.Now() + 1.0;
        for (const nisim::CSimNiBox::FailedCall& call : m_ni->Box().FailedCalls())
            if (call.time >= from)
                return call.time;
        return m_rig.Now() + 1.0;
    }

    // Each call that failed since the last look: the device told it in one message and put the outputs to rest,
    // where they stayed; or it left untold a call that changed nothing (the stop of a task that played nothing).
    void CheckFaults()
    {
        if (!m_ni)
            return;
        const std::vector<nisim::CSimNiBox::FailedCall> failed = m_ni->Box().FailedCalls();
        std::string told;
        for (; m_nBoxesSeen < m_boxes.Count(); ++m_nBoxesSeen)
        {
            const std::string text = m_boxes.Texts()[m_nBoxesSeen];
            Note("message: " + text);
            if (text.find("Simulated failure of ") == std::string::npos)
                Fail("a message without a fault", text);
            told += text;
        }
        for (; m_nFailedSeen < failed.size(); ++m_nFailedSeen)
        {
            const nisim::CSimNiBox::FailedCall& call = failed[m_nFailedSeen];
            m_trace.Note(call.time, call.operation + " failed");
            if (told.find("Simulated failure of " + call.operation + ".") == std::string::npos)
            {
                ++m_figures.quietFaults;
                continue;
            }
            ++m_figures.faults[call.operation];
            m_dLastActed = std::max(m_dLastActed, call.time);
            ExpectAtRest("fault of " + call.operation, call.time, m_rig.Now(), kStimoff, 0);
        }
    }

    void CheckPasses()
    {
        if (!m_ni)
            return;
        const NiRig::LongestPass longest = m_ni->TakeLongestPass();
        if (longest.seconds > m_figures.longestPass)
        {
            m_figures.longestPass = longest.seconds;
            m_figures.longestPassRun = m_name + " at " + At(longest.time);
        }
        if (kivex_test::kTimeBoundsHold && longest.seconds > kLongestPass)
            Fail("pass time", "a pass of the hub at " + At(longest.time) + " took " +
                                  std::to_string(longest.seconds * 1000.0) + " ms of processor time");
    }

    // Follows the routine's reports: the block playing, whether the run goes on, and how long each module lasted
    // that the window left alone.
    void Track()
    {
        for (const WindowSide::Received& r : m_runner.received)
        {
            if (r.type == msg::ModuleStarted)
            {
                m_nCurrentBlock = r.slot16 / 100;
                // Rounds that take no time start a period apart: the trace keeps the modules that last.
                if (const auto record = m_records.find(r.slot16);
                    record == m_records.end() || !stimulator_ctrl::IsInstant(record->second))
                    m_trace.Note(r.time, "module " + std::to_string(r.slot16) + " started");
                CheckLength(r.time);
                m_started = {r.slot16, r.time};
            }
            if (r.type == msg::PauseBegan || r.type == msg::PauseEnded)
                m_trace.Note(r.time, r.type == msg::PauseBegan ? "pause began" : "pause ended");
            if (r.type == msg::RunStopped)
            {
                m_trace.Note(r.time, "run stopped");
                m_bRunning = false;
                m_started.reset();
            }
        }
        m_runner.received.clear();
    }

    // The module that started before the one starting now lasted its duration, up to the control step after it.
    void CheckLength(double next)
    {
        if (!m_started || m_dLastActed >= m_started->time - kPeriod)
            return;
        const auto record = m_records.find(m_started->index);
        if (record == m_records.end() || !EndsByTime(record->second))
            return;
        ++m_figures.lengths[TypeName(record->second)];
        const double lasted = next - m_started->time;
        const double duration = record->second.duration;
        if (lasted < duration - 1e-6 || lasted > duration + kPeriod + 1e-6)
            Fail(std::string(TypeName(record->second)) + " length",
                 "module " + std::to_string(m_started->index) + ", " + Describe(record->second) + ", started at " +
                     At(m_started->time) + ", lasted " + std::to_string(lasted * 1000.0) + " ms");
    }

    OutputRig& m_rig;
    WindowSide& m_runner;
    NiRig* m_ni; // the NI box's rig, whose driver calls can fail; null on the DAP board
    STIM_CONFIG_TAG m_config;
    std::mt19937 m_random;
    std::string m_name;
    const platform::MessageBoxResponder& m_boxes;
    HaltFigures& m_figures;
    RunTrace m_trace;
    std::set<std::string> m_told;       // the families of the failures met
    std::map<int, TRIAL_TAG> m_records; // by module index
    struct Started
    {
        int index;
        double time;
    };
    std::optional<Started> m_started; // the module playing, as reported
    double m_dLastActed = -1.0;       // when the window last acted on the run, or a fault ended it
    int m_nBlock = 0;
    int m_nCurrentBlock = 0;
    bool m_bRunning = false;
    std::size_t m_nFaultsMade = 0;
    std::size_t m_nFailedSeen = 0;
    std::size_t m_nBoxesSeen = 0;
};

// A run of one kind: the device and whether it buffers its output, and the seed of its random choices.
struct HaltRun
{
    bool niBox;
    bool buffered;
    unsigned seed;
};

// The cases, and for a run at scale every kind of run again with further seeds: KIVEX_HALT_SEEDS=N gives seeds
// 101 to 100 + N, KIVEX_HALT_SEEDS=A-B seeds A to B. A failure names its seed, which replays it.
std::vector<HaltRun> WithExtraSeeds(std::vector<HaltRun> runs)
{
    const char* text = std::getenv("KIVEX_HALT_SEEDS");
    char* rest = nullptr;
    const unsigned long first = text ? std::strtoul(text, &rest, 10) : 0;
    const bool range = rest && *rest == '-';
    const unsigned long low = range ? first : 101;
    const unsigned long high = range ? std::strtoul(rest + 1, nullptr, 10) : 100 + first;
    for (const bool niBox : {true, false})
        for (const bool buffered : {true, false})
            for (unsigned long seed = low; seed <= high && high - low < 100000; ++seed)
                runs.push_back({niBox, buffered, static_cast<unsigned>(seed)});
    return runs;
}

TEST(StimulusHaltProperty, EveryStopRestsTheOutputInRandomRuns)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    // clang-format off
    const std::vector<HaltRun> cases = WithExtraSeeds({
        {true, true, 1}, {true, true, 2}, {true, false, 3}, {false, true, 1}, {false, true, 2}, {false, false, 3},
    });
    // clang-format on
    HaltFigures figures;
    for (const auto& c : cases)
    {
        const std::string name = std::string(c.niBox ? "NI box" : "DAP board") +
                                 (c.buffered ? ", buffered" : ", single values") + ", seed " + std::to_string(c.seed);
        SCOPED_TRACE(name);
        const std::unique_ptr<OutputRig> rig = MakeOutputRig(c.niBox, services);
        ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
        STIM_CONFIG_TAG config = TestConfig(c.niBox ? 2 : 1);
        config.bufferedOut = c.buffered ? 1 : 0;
        config.controlRate = 1.0 / kPeriod;
        config.stimoff = kStimoff;
        rig->Runner().Connect(config);
        RandomRun run(*rig, config, c.seed, name, boxes, figures);
        run.Play(2.0);
        boxes.Clear();
    }
    RecordProperty("runs", static_cast<int>(cases.size()));
    RecordProperty("halts", figures.halts);
    for (const auto& [call, count] : figures.faults)
        RecordProperty("faults: " + call, count);
    RecordProperty("quiet faults", figures.quietFaults);
    for (const auto& [type, count] : figures.lengths)
        RecordProperty("lengths: " + type, count);
    RecordProperty("longest pass, microseconds", static_cast<int>(figures.longestPass * 1e6 + 0.5));
    RecordProperty("longest pass", figures.longestPassRun);
    for (const auto& [family, count] : figures.failures)
        RecordProperty("failed: " + family, count);
}
} // namespace
