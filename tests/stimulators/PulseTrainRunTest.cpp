// The pulse-train controller against a scripted control routine and nerve: runs, switches, threshold tracking
// and the safety rules, end to end through the routine channels.
#include "stimulators/PulseTrainController.h"

#include "ScriptedStimRig.h"
#include "TestSupport.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace
{
struct RecordingView : IPulseTrainView
{
    CPulseTrainController* controller = nullptr;
    std::vector<std::string> progress;
    std::vector<std::string> status;
    std::vector<int> evaluated;
    int stopTimeouts = 0;
    std::function<void()> onMainPulse;

    void OnRunStateChanged() override
    {
        if (controller && (progress.empty() || progress.back() != controller->GetProgressText()))
            progress.push_back(controller->GetProgressText());
    }
    void OnEvaluated(int d) override { evaluated.push_back(d); }
    void ShowStatusMessage(const std::string& text) override { status.push_back(text); }
    void OnStopTimedOut() override { ++stopTimeouts; }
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
        e.experimentTime = [this] { return rig.now; };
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

TEST_F(PulseTrainRun, AStopTheRoutineNeverConfirmsIsReportedAfterTenSeconds)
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
    EXPECT_TRUE(controller->IsRunning());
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
