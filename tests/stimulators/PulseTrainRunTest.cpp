// The pulse-train controller against a scripted control routine and nerve: runs, switches, threshold tracking
// and the safety rules, end to end through the routine channels.
#include "stimulators/PulseTrainController.h"

#include "ScriptedStimRig.h"
#include "TestSupport.h"
#include "devices/MessagePair.h"
#include "devices/RoutineMessages.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace
{
struct RecordingView : IPulseTrainView
{
    CPulseTrainController* controller = nullptr;
    std::vector<std::string> progress;
    std::vector<std::string> status;
    std::vector<int> evaluated;
    int stopTimeouts = 0;
    int routineStops = 0;
    std::function<void()> onMainPulse;

    void OnRunStateChanged() override
    {
        if (controller && (progress.empty() || progress.back() != controller->GetProgressText()))
            progress.push_back(controller->GetProgressText());
    }
    void OnEvaluated(int d) override { evaluated.push_back(d); }
    void ShowStatusMessage(const std::string& text) override { status.push_back(text); }
    void OnStopTimedOut() override { ++stopTimeouts; }
    void OnRoutineStopped() override { ++routineStops; }
    void PlayClick() override
    {
        if (onMainPulse)
            onMainPulse();
    }
};

class PulseTrainRun : public ::testing::Test
{
protected:
    PulseTrainRun()
    {
        CV7RunData::SetLive(&live);
        PulseTrainEnvironment e;
        e.toolName = "Pulse";
        e.toolKey = "0_2_Pulse";
        e.shortcuts = [this](const std::string& f, const std::string& s, int type, const std::string& name) {
            return Shortcut(f, s, type, name);
        };
        e.experimentTime = [this] { return rig.now + experimentOffset; };
        e.absoluteTime = [this] { return rig.wall; };
        e.waitStep = [this] {
            rig.wall += 0.01;
            rig.Pump();
        };
        controller = std::make_unique<CPulseTrainController>(e, view);
        view.controller = controller.get();
        controller->SetChannels(&rig.control, &rig.analog);
        rig.drain = [this] { controller->ProcessDeviceMessages(); };
        PulseTrainSettings& s = controller->Settings();
        s.minVolts = 0.0;
        s.maxVolts = 10.0;
        s.sweepStartMs = 0;
        s.sweepEndMs = 20;
        s.niBox = true;
        rig.Idle(1.0);
    }
    ~PulseTrainRun() override
    {
        controller.reset();
        CV7RunData::SetLive(nullptr);
    }

    CStorageShortcut* Shortcut(const std::string& f, const std::string& s, int type, const std::string& name)
    {
        auto& p = shortcuts[name];
        if (!p)
            p = std::make_unique<CStorageShortcut>(f, s, type, name);
        return p.get();
    }

    CStimDef& Square(int i, double amp, double totDur = 0.4)
    {
        CStimDef& d = controller->Definitions()[i];
        d.MPType = 100;
        d.MPAmp = amp;
        d.MPWidth = 1;
        d.TotDur = totDur;
        d.LW = 2;
        d.RW = 10;
        return d;
    }

    std::vector<std::string> Texts(CStorageShortcut* shortcut)
    {
        std::vector<std::string> out;
        if (CV7Substream* s = shortcut ? shortcut->GetSubstream(false) : nullptr)
            for (int k = 0; k < s->GetElementCount(); ++k)
                out.push_back(static_cast<CTextElement*>(s->GetElement(k))->GetText());
        return out;
    }

    void ExpectAtRest(const char* what)
    {
        EXPECT_FALSE(rig.running) << what;
        EXPECT_EQ(rig.output, 0.0) << what;
        EXPECT_EQ(rig.lines, 0) << what;
        EXPECT_FALSE(controller->IsRunning()) << what;
        EXPECT_EQ(controller->GetCurrentDefinition(), -1) << what;
    }

    // The program's clock against the routine's (whose times the messages carry).
    double experimentOffset = 0.0;
    kivex_test::AppEnvironment env;
    CV7RunData live{"Live Data"};
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    CScriptedStimRig rig;
    RecordingView view;
    std::unique_ptr<CPulseTrainController> controller;
};

TEST_F(PulseTrainRun, ProgressionRunsTheRepetitionsThenTheNextDefinition)
{
    controller->Settings().progression = true;
    CStimDef& d = Square(1, 2.0);
    d.Repetitions = 3;
    d.NextStimDef = 4;
    Square(4, 2.0);
    controller->RequestDefinition(1);
    EXPECT_EQ(rig.Run(5), 5);
    EXPECT_EQ(rig.blocksStarted, (std::vector<int>{1, 1, 1, 4, 4}));
    std::vector<std::string> counts;
    for (const std::string& p : view.progress)
        if (!p.empty())
            counts.push_back(p.substr(0, 5));
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(counts.begin(), counts.begin() + 3),
              (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3"}));
    EXPECT_EQ(controller->GetCurrentDefinition(), 4);
    controller->StopRun();
    ExpectAtRest("stop");
    const auto starts = Texts(controller->GetStimDefStartsShortcut());
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], "Stim Def 2 Requested");
    EXPECT_EQ(starts[1], "Starting Def 2: 3 repetitions of 1 pulse every 0.4 sec");
    EXPECT_EQ(Texts(controller->GetPulsesShortcut()).size(), 5u);
}

TEST_F(PulseTrainRun, OneShotRunsOneBlockAndEndsWith63)
{
    Square(0, 2.0);
    controller->RequestDefinition(0);
    EXPECT_EQ(rig.Run(5), 1);
    EXPECT_EQ(rig.blocksStarted, (std::vector<int>{0}));
    EXPECT_FALSE(rig.Step());
    ExpectAtRest("natural end");
    EXPECT_EQ(rig.Count(52), 0);
    // The response was cut, measured and its amplitude stored.
    EXPECT_EQ(controller->GetHistory(0).GetCount(), 1);
}

// A window held up for the whole block (a busy computer) drains it all at once after the run ended: the input's
// blocks first, then the pulses and the end of the run. The samples that came first still hold the response.
TEST_F(PulseTrainRun, AWindowThatDrainsOnlyAfterTheRunEndedKeepsTheResponse)
{
    Square(0, 2.0);
    rig.drain = nullptr;
    controller->RequestDefinition(0);
    EXPECT_EQ(rig.Run(5), 1);
    controller->ProcessDeviceMessages();
    ExpectAtRest("late drain");
    EXPECT_EQ(controller->GetHistory(0).GetCount(), 1);
    EXPECT_EQ(controller->GetResult(0).m_nResponses, 1);
    EXPECT_TRUE(controller->GetResult(0).m_bMeasured);
    EXPECT_EQ(view.evaluated, std::vector<int>{0});
}

// The input's samples reach the window after the routine reported the end of the run: the input routine sends
// them a tenth of a second or more at a time, and a busy computer delays them further. The last pulse's response is
// still cut, and the block evaluated once with it, whether the block ended by itself or the user stopped it.
class LateInputRun : public PulseTrainRun, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Ends, LateInputRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stop" : "OwnEnd"; });

TEST_P(LateInputRun, TheLastResponseIsCutAndEvaluatedWhenItsSamplesCome)
{
    const bool stop = GetParam();
    controller->Settings().progression = stop;
    controller->Settings().measurePeakToPeak = true;
    Square(0, 2.0);
    // Later than the rest of the 0.4 s block after the response window.
    rig.inputDelay = 0.5;
    controller->RequestDefinition(0);
    EXPECT_EQ(rig.Run(1), 1);
    if (stop)
        controller->StopRun();
    else
        EXPECT_FALSE(rig.Step());
    ExpectAtRest("end of the run");
    EXPECT_EQ(controller->GetResult(0).m_nResponses, 0);
    EXPECT_TRUE(view.evaluated.empty());
    rig.Idle(1.0);
    EXPECT_EQ(controller->GetResult(0).m_nResponses, 1);
    EXPECT_TRUE(controller->GetResult(0).m_bMeasured);
    EXPECT_NEAR(controller->GetResult(0).m_dPeakToPeak, 1.0, 0.05);
    EXPECT_EQ(view.evaluated, std::vector<int>{0});
}

TEST_F(PulseTrainRun, SwitchDeliversExactlyTheRequestedBlocks)
{
    controller->Settings().progression = true;
    Square(0, 2.0);
    CStimDef& c = Square(2, 2.0, 0.6);
    c.CPType = 100;
    c.CPNum = 1;
    c.CPStart = 100;
    c.CPAmp = 1.0;
    controller->RequestDefinition(0);
    rig.Run(2);
    controller->RequestDefinition(2);
    rig.Run(5);
    // The running block of 0 finishes, the transition keeps the rhythm, then only 2.
    EXPECT_EQ(rig.blocksStarted, (std::vector<int>{0, 0, 14, 2, 2, 2, 2}));
    EXPECT_EQ(controller->GetCurrentDefinition(), 2);
    // Switching back: a transition of the current definition (2 + 14), then 0.
    controller->RequestDefinition(0);
    rig.Run(3);
    EXPECT_EQ(std::vector<int>(rig.blocksStarted.end() - 3, rig.blocksStarted.end()), (std::vector<int>{16, 0, 0}));
    controller->StopRun();
    ExpectAtRest("stop after switching");
}

TEST_F(PulseTrainRun, EveryEndOfARunLeavesTheOutputAtRest)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int blocksBeforeStop; // -1: the run is ended inside act
    };
    Square(0, 3.0);
    controller->Settings().progression = true;
    const Case cases[] = {
        {"stop right after the click, before the routine reports anything", [&] { controller->StopRun(); }, 0},
        {"stop during a block",
         [&] {
             rig.Run(2);
             controller->StopRun();
         },
         2},
        {"stop at the main pulse",
         [&] {
             view.onMainPulse = [&] { controller->StopRun(); };
             rig.Run(2);
             view.onMainPulse = nullptr;
         },
         1},
        {"module error",
         [&] {
             rig.Run(1);
             rig.SendToWindow(66, rig.now, {}, "Contact not found");
             EXPECT_EQ(view.status.back(), "Module Error: Contact not found");
         },
         1},
    };
    for (const Case& c : cases)
    {
        rig.received.clear();
        rig.blocksStarted.clear();
        controller->RequestDefinition(0);
        EXPECT_TRUE(controller->IsRunning()) << c.name;
        c.act();
        ExpectAtRest(c.name);
        EXPECT_EQ(rig.Count(52), 1) << c.name;
        EXPECT_EQ(static_cast<int>(rig.blocksStarted.size()), c.blocksBeforeStop) << c.name;
        EXPECT_FALSE(rig.Step()) << c.name;
    }
}

TEST_F(PulseTrainRun, SecondClickBeforeTheFirstBlockQueuesWithoutAnotherStart)
{
    controller->Settings().progression = true;
    Square(0, 2.0);
    Square(3, 2.0);
    controller->RequestDefinition(0);
    controller->RequestDefinition(3);
    EXPECT_EQ(rig.Count(28), 0); // not yet taken by the routine
    rig.Pump();
    EXPECT_EQ(rig.Count(28), 1);
    EXPECT_EQ(rig.Count(81), 1);
    rig.Run(2);
    EXPECT_EQ(rig.blocksStarted, (std::vector<int>{3, 3}));
    controller->StopRun();
    ExpectAtRest("stop");
}

TEST_F(PulseTrainRun, CommunicationCheckIsAnsweredAndARoutineEndIsFollowed)
{
    controller->Settings().progression = true;
    Square(0, 2.0);
    controller->RequestDefinition(0);
    rig.Run(1);
    rig.SendToWindow(79, rig.now, {{16, 7}});
    rig.Pump();
    EXPECT_EQ(rig.commChecksAnswered, 1);
    // The routine ends the run by itself (a check it did not get back in time): the window goes idle.
    rig.running = false;
    rig.SendToWindow(63, rig.now);
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(controller->GetCurrentDefinition(), -1);
}

// A routine that may still answer is waited for 10 s; after that the window can run again.
TEST_F(PulseTrainRun, AStopTheRoutineNeverConfirmsIsReportedAfterTenSecondsAndTheWindowRunsAgain)
{
    Square(0, 2.0);
    controller->Settings().progression = true;
    controller->RequestDefinition(0);
    rig.Run(1);
    rig.ignoreStop = true;
    const double before = rig.wall;
    controller->StopRun();
    EXPECT_EQ(view.stopTimeouts, 1);
    EXPECT_NEAR(rig.wall - before, CPulseTrainController::kStopTimeout, 0.05);
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(controller->GetCurrentDefinition(), -1);
    // The next run starts; the routine's report that it ended the old one comes only after that, and ends
    // nothing here: the new run is still the one a stop must reach.
    rig.ignoreStop = false;
    rig.running = false;
    const int starts = rig.Count(28);
    controller->RequestDefinition(0);
    rig.Pump();
    EXPECT_EQ(rig.Count(28), starts + 1);
    rig.SendToWindow(63, rig.now);
    EXPECT_TRUE(controller->IsRunning());
    EXPECT_GE(rig.Run(2), 1);
    controller->StopRun();
    ExpectAtRest("after the second run");
    EXPECT_EQ(view.routineStops, 0);
}

// The board's control routine stops during a train: the window ends the run at once, whether its drain finds it
// first (the routine's channel wakes the window) or the user's Stop does, says so once per try, and starts nothing
// on the routine that is gone.
class RoutineStoppedRun : public PulseTrainRun, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(FoundBy, RoutineStoppedRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Drain" : "Stop"; });

TEST_P(RoutineStoppedRun, EndsTheTrainAtOnceAndStartsNothing)
{
    Square(0, 2.0);
    controller->Settings().progression = true;
    controller->RequestDefinition(0);
    rig.Run(1);
    ASSERT_TRUE(controller->IsRunning());
    rig.ignoreStop = true;
    rig.control.MarkRoutineStopped();
    const double before = rig.wall;
    if (GetParam())
    {
        controller->ProcessDeviceMessages();
        EXPECT_FALSE(controller->IsRunning());
    }
    controller->StopRun();
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(controller->GetCurrentDefinition(), -1);
    EXPECT_EQ(rig.wall, before);
    EXPECT_EQ(view.stopTimeouts, 0);
    EXPECT_EQ(view.routineStops, 1);
    const int starts = rig.Count(28);
    controller->RequestDefinition(1);
    rig.Pump();
    EXPECT_EQ(rig.Count(28), starts);
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(view.routineStops, 2);
}

// Random definitions, sensible and wild (not a number, infinite, huge, negative), queued as they stand: every
// record that reaches the routine holds finite values, levels within the output range and durations within
// what the dialog allows; a definition the dialog could not hold sends nothing and says why.
TEST_F(PulseTrainRun, EveryQueuedValueIsFiniteAndInRange)
{
    std::mt19937 random(27);
    const double wild[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e9, -1e9, 1e300, -1.0, 0.0};
    const auto pick = [&](StimDefRange range) {
        if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
            return wild[std::uniform_int_distribution<std::size_t>(0, std::size(wild) - 1)(random)];
        return std::uniform_real_distribution<double>(range.minimum, range.maximum)(random);
    };
    const auto count = [&] {
        const double n =
            pick(std::uniform_int_distribution<int>(0, 3)(random) == 0 ? stimdef_range::kNum : StimDefRange{0.0, 20.0});
        return std::isfinite(n) && std::fabs(n) < 2e9 ? static_cast<int>(n) : 1000000000;
    };
    const auto type = [&] {
        const int types[] = {0, 100, 101, 501, 100, 100, 7, -1};
        return types[std::uniform_int_distribution<int>(0, 7)(random)];
    };
    int refused = 0;
    int sent = 0;
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        SCOPED_TRACE(iteration);
        PulseTrainSettings& settings = controller->Settings();
        settings.minVolts = -std::uniform_real_distribution<double>(0.0, 10.0)(random);
        settings.maxVolts = std::uniform_real_distribution<double>(0.0, 10.0)(random);
        const StimDefRange volts{settings.minVolts, settings.maxVolts};
        CStimDef& d = controller->Definitions()[0];
        d.Reset(0);
        d.TotDur = pick({0.05, 2.0});
        d.CPType = type();
        d.CPChannel = std::uniform_int_distribution<int>(0, 1)(random);
        d.CPNum = count();
        d.CPStart = pick({0.0, 200.0});
        d.CPAmp = pick(volts);
        d.CPWidth = pick({0.01, 5.0});
        d.CPFreq = pick({1.0, 1000.0});
        d.MPType = type();
        d.MPChannel = std::uniform_int_distribution<int>(0, 1)(random);
        d.MPNum = count();
        d.MPAmp = pick(volts);
        d.MPWidth = pick({0.01, 5.0});
        d.MPFreq = pick({1.0, 1000.0});
        d.Repetitions = std::uniform_int_distribution<int>(0, 9)(random) == 0 ? 0 : 1;
        const std::size_t statusBefore = view.status.size();
        const bool queued = controller->QueueDefinition(0, true);
        std::size_t records = 0;
        while (std::unique_ptr<CMessagePair> m = rig.control.GetRoutineMessage())
        {
            if (m->GetType() != routine_msg::TrialRecord)
                continue;
            ++records;
            TRIAL_TAG tag;
            std::memcpy(&tag, m->GetPayload(), sizeof tag);
            ASSERT_TRUE(std::isfinite(tag.duration) && tag.duration >= 0.0 && tag.duration <= 3600.0)
                << tag.moduleType << " lasting " << tag.duration;
            for (double p : tag.params)
                ASSERT_TRUE(std::isfinite(p)) << tag.moduleType;
            const auto moduleType = static_cast<ModuleType>(tag.moduleType);
            const double level = moduleType == ModuleType::Sine ? tag.params[1] : tag.params[0];
            if (moduleType == ModuleType::Plateau || moduleType == ModuleType::Dramp || moduleType == ModuleType::Sine)
            {
                ASSERT_TRUE(level >= settings.minVolts && level <= settings.maxVolts) << level;
            }
        }
        ASSERT_LE(records, 4u * 10000u + 20u);
        EXPECT_EQ(queued, records > 0);
        EXPECT_EQ(view.status.size(), statusBefore + (queued ? 0 : 1));
        (queued ? sent : refused) += 1;
    }
    // The generator reaches both sides.
    EXPECT_GT(sent, 20);
    EXPECT_GT(refused, 20);
}

// The routine stamps its messages on its own clock, which may run hours apart from the program's: the time
// remaining counts down from the block's length all the same.
TEST_F(PulseTrainRun, TimeRemainingCountsDownOnTheProgramsClock)
{
    experimentOffset = 21147.0;
    controller->Settings().progression = true;
    Square(1, 2.0, 3.0).Repetitions = 2;
    controller->RequestDefinition(1);
    EXPECT_EQ(rig.Run(2), 2);
    int shown = 0;
    for (const std::string& text : view.progress)
    {
        int repetition = 0, count = 0, seconds = -1;
        if (std::sscanf(text.c_str(), "%d / %d %d seconds remaining", &repetition, &count, &seconds) != 3)
            continue;
        ++shown;
        EXPECT_GE(seconds, 0) << text;
        EXPECT_LE(seconds, 3) << text;
    }
    EXPECT_GT(shown, 0);
}

// A definition that is its own next counts its repetitions again: the progress line never runs past the count.
TEST_F(PulseTrainRun, ProgressCountsWithinTheRepetitions)
{
    controller->Settings().progression = true;
    CStimDef& d = Square(0, 2.0);
    d.Repetitions = 3;
    d.NextStimDef = 0;
    controller->RequestDefinition(0);
    rig.Run(10);
    std::vector<int> counts;
    for (const std::string& text : view.progress)
    {
        int n = 0;
        int of = 0;
        if (std::sscanf(text.c_str(), "%d / %d", &n, &of) == 2)
        {
            EXPECT_EQ(of, 3) << text;
            counts.push_back(n);
        }
    }
    controller->StopRun();
    const std::vector<int> expected = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
    EXPECT_EQ(counts, expected);
}

class Tracking : public PulseTrainRun
{
protected:
    // A text stream of the live document that tracking can look at.
    CStorageShortcut* EventStream() { return Shortcut("Disc", "Unit 1", 3, "events"); }
    std::string EventPath()
    {
        EventStream()->AddElement(std::make_unique<CTextElement>(0.0, "start"), 1);
        return "\\Live Data" + EventStream()->GetSubstream(true)->GetPath();
    }
};

TEST_F(Tracking, EventStepsStayWithinTheMaximumAndTheOutputRange)
{
    struct Case
    {
        const char* name;
        double maxStim, minVolts, maxVolts;
        bool events;
        double expected;
        char symbol;
    };
    const Case cases[] = {
        {"no events: up to the user's maximum", 3.0, 0.0, 10.0, false, 3.0, '+'},
        {"no events: up to the output range", 10.0, 0.0, 2.2, false, 2.2, '+'},
        {"negative maximum counts by magnitude", -2.5, 0.0, 10.0, false, 2.5, '+'},
        {"events after every pulse: down to the range", 10.0, 0.5, 10.0, true, 0.5, '-'},
    };
    const std::string path = EventPath();
    controller->Settings().progression = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.mainPulseAmplitudes.clear();
        controller->Settings().minVolts = c.minVolts;
        controller->Settings().maxVolts = c.maxVolts;
        CStimDef& d = Square(0, 1.0);
        d.TTStimDefSource = CStimDef::kEventSource;
        d.TTEventSource = path;
        d.TTStimDelta = 0.25;
        d.TTMaxStim = c.maxStim;
        view.onMainPulse = [&] {
            if (c.events)
                EventStream()->AddElement(std::make_unique<CTextElement>(rig.now + 0.01, "spike"), 1);
        };
        controller->RequestDefinition(0);
        rig.Run(30);
        controller->StopRun();
        view.onMainPulse = nullptr;
        EXPECT_NEAR(d.MPAmp, c.expected, 1e-9);
        const double top = std::min(std::fabs(c.maxStim), c.maxVolts);
        for (double a : rig.mainPulseAmplitudes)
            EXPECT_LE(a, top + 1e-9);
        const std::string& history = controller->GetResult(0).m_strHistory;
        EXPECT_NE(history.find(c.symbol), std::string::npos);
        EXPECT_EQ(history.front(), '='); // at the limit nothing moves any more
    }
}

TEST_F(Tracking, NothingToGoOnHoldsTheAmplitude)
{
    struct Case
    {
        const char* name;
        std::function<void(CStimDef&)> setUp;
        bool cutInput;
    };
    const Case cases[] = {
        {"event stream missing",
         [](CStimDef& d) {
             d.TTStimDefSource = CStimDef::kEventSource;
             d.TTEventSource = "\\Live Data\\Disc\\No such unit";
         },
         false},
        {"no event stream chosen", [](CStimDef& d) { d.TTStimDefSource = CStimDef::kEventSource; }, false},
        {"response tracking after the input stopped",
         [](CStimDef& d) {
             d.TTStimDefSource = 0;
             d.TTPercent = 90;
         },
         true},
    };
    controller->Settings().progression = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStimDef& d = Square(0, 2.0);
        d.TTEventSource.clear();
        d.TTMaxStim = 10;
        c.setUp(d);
        controller->RequestDefinition(0);
        if (c.cutInput)
        {
            rig.Run(3); // a first response is measured
            rig.inputCut = true;
        }
        const double held = d.MPAmp;
        const std::size_t before = rig.mainPulseAmplitudes.size();
        rig.Run(50);
        controller->StopRun();
        rig.inputCut = false;
        EXPECT_EQ(d.MPAmp, held);
        for (std::size_t k = before; k < rig.mainPulseAmplitudes.size(); ++k)
            ASSERT_EQ(rig.mainPulseAmplitudes[k], held);
        EXPECT_EQ(controller->GetResult(0).m_strHistory.substr(0, 40), std::string(40, '='));
    }
}

// A discriminator's thread stores events into the tracked stream while the train runs: tracking counts them
// under the store's lock, and the events it sees step the pulse down.
TEST_F(Tracking, EventsStoredByAnotherThreadMeanwhileAreCountedUnderTheLock)
{
    const std::string path = EventPath();
    CStimDef& d = Square(0, 5.0);
    d.TTStimDefSource = CStimDef::kEventSource;
    d.TTEventSource = path;
    d.TTStimDelta = 0.25;
    d.TTMaxStim = 10;
    controller->Settings().progression = true;
    const int unlocked = CV7Stream::UnlockedReads();
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    CStorageShortcut* events = EventStream();
    std::thread producer([&] {
        for (int k = 0; !stop; ++k)
        {
            events->AddElement(std::make_unique<CTextElement>(1e6 + k, "spike"), 0);
            ++stored;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(kivex_test::WaitFor([&] { return stored > 0; }));
    controller->RequestDefinition(0);
    rig.Run(20);
    controller->StopRun();
    stop = true;
    producer.join();
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    EXPECT_LT(d.MPAmp, 5.0);
    EXPECT_NE(controller->GetResult(0).m_strHistory.find('-'), std::string::npos);
}

// Tracking moves the pulse's strength, never its polarity: with an output range on both sides of zero a step
// that would cross zero stops at zero, and raising a negative pulse makes it more negative.
TEST_F(Tracking, KeepsThePolarityTheDefinitionStartedWith)
{
    struct Case
    {
        const char* name;
        bool events;    // event tracking, else response tracking against definition 1
        double start;   // the tracked definition's amplitude
        bool tooStrong; // the response is above the target: lower
        double expected;
    };
    const Case cases[] = {
        {"response above target, positive", false, 3.0, true, 0.0},
        {"response above target, negative", false, -3.0, true, 0.0},
        {"response below target, positive", false, 3.0, false, 6.0},
        {"response below target, negative", false, -3.0, false, -6.0},
        {"events after the pulses, positive", true, 1.0, true, 0.0},
        {"events after the pulses, negative", true, -1.0, true, 0.0},
        {"no events, positive", true, 1.0, false, 6.0},
        {"no events, negative", true, -1.0, false, -6.0},
    };
    const std::string path = EventPath();
    controller->Settings().progression = true;
    controller->Settings().minVolts = -10.0;
    controller->Settings().maxVolts = 10.0;
    controller->Settings().propTerm = 4.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.mainPulseAmplitudes.clear();
        CStimDef& reference = Square(1, 5.0, 0.2); // response 4 V peak to peak
        reference.NextStimDef = 0;
        CStimDef& d = Square(0, c.start, 0.2);
        d.TTMaxStim = 6.0;
        d.TTEventSource.clear();
        if (c.events)
        {
            d.NextStimDef = 0;
            d.TTStimDefSource = CStimDef::kEventSource;
            d.TTEventSource = path;
            d.TTStimDelta = 0.5;
        }
        else
        {
            d.NextStimDef = 1;
            d.TTStimDefSource = 1;
            d.TTPercent = c.tooStrong ? 0.0 : 200.0; // target 0 V or 8 V
        }
        view.onMainPulse = [&] {
            if (c.events && c.tooStrong)
                EventStream()->AddElement(std::make_unique<CTextElement>(rig.now + 0.01, "spike"), 1);
        };
        controller->RequestDefinition(c.events ? 0 : 1);
        rig.Run(40);
        controller->StopRun();
        view.onMainPulse = nullptr;
        EXPECT_NEAR(d.MPAmp, c.expected, 1e-9);
        for (double a : rig.mainPulseAmplitudes)
            ASSERT_TRUE(a == 5.0 || a * c.start >= 0.0) << a;
        EXPECT_EQ(controller->GetResult(0).m_strHistory.front(), '=');
        EXPECT_NE(controller->GetResult(0).m_strHistory.find(c.tooStrong ? '-' : '+'), std::string::npos);
        d.TTStimDefSource = -1;
    }
}

TEST_F(Tracking, ResponseTrackingSettlesOnItsTarget)
{
    controller->Settings().progression = true;
    controller->Settings().propTerm = 0.5;
    CStimDef& reference = Square(0, 5.0); // response 4 V peak to peak
    reference.NextStimDef = 1;
    CStimDef& tracked = Square(1, 1.5);
    tracked.NextStimDef = 0;
    tracked.TTStimDefSource = 0;
    tracked.TTPercent = 50; // target 2 V: amplitude 3 V
    controller->RequestDefinition(0);
    rig.Run(60);
    controller->StopRun();
    EXPECT_NEAR(tracked.MPAmp, 3.0, 0.05);
    EXPECT_NEAR(controller->GetResult(1).m_dTarget, 2.0, 0.05);
    EXPECT_EQ(reference.MPAmp, 5.0);
    EXPECT_TRUE(controller->IsTrackingAnyResponse());
    EXPECT_NE(controller->GetHistoryReport(1).find("-> 2\t"), std::string::npos);
}
} // namespace
