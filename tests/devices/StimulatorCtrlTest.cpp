// The host-run stimulator control routine on a recording device and a manual clock.
#include "devices/StimulatorCtrl.h"

#include "RoutineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
namespace msg = routine_msg;

class StimulatorCtrlTest : public ::testing::Test
{
public:
    StimulatorCtrlTest() { MakeRoutine(HostDeviceType::PeakTech); }

    void MakeRoutine(HostDeviceType type)
    {
        ctrl.reset();
        device = std::make_unique<RecordingDevice>(clock, type);
        RoutineServices services;
        services.clock = clock;
        services.showStatus = [this](const std::string& text) { statuses.push_back(text); };
        services.fireLine = [this](int line) { firings.emplace_back(line, clock->Now()); };
        ctrl = std::make_unique<CStimulatorCtrl>(*device, channel, inputs, 2, services);
    }
    // Steps the routine every millisecond up to the time.
    void RunTo(double t)
    {
        for (double now = clock->Now(); now <= t + 1e-9; now += 0.001)
        {
            clock->Set(now);
            ctrl->Step();
            window.Drain();
        }
    }
    void StepNow()
    {
        ctrl->Step();
        window.Drain();
    }
    void StartPlateau(double value, double seconds, STIM_CONFIG_TAG config = TestConfig())
    {
        window.Connect(config);
        window.SendBlock({Trial(ModuleType::Plateau, seconds, {value})});
        window.Command(msg::StartRun);
        StepNow();
    }
    // A run of buffered output on a new routine for the device: the window connects, sends the block and starts.
    void StartBuffered(HostDeviceType type, STIM_CONFIG_TAG config, std::vector<TRIAL_TAG> block)
    {
        MakeRoutine(type);
        config.bufferedOut = 1;
        window.Connect(config);
        window.SendBlock(std::move(block));
        window.Command(msg::StartRun);
    }
    bool HasStatus(const std::string& text) const
    {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }

    std::shared_ptr<ManualRoutineClock> clock = std::make_shared<ManualRoutineClock>();
    CRoutineCommChannel channel{RoutineKind::Control};
    WindowSide window{channel};
    double inputs[2] = {0.0, 0.0};
    std::unique_ptr<RecordingDevice> device;
    std::unique_ptr<CStimulatorCtrl> ctrl;
    std::vector<std::string> statuses;
    std::vector<std::pair<int, double>> firings;
};

TEST_F(StimulatorCtrlTest, PlateauDrivesTheOutputForItsDurationThenStimoff)
{
    clock->Set(10.0);
    StartPlateau(2.0, 1.0);
    ASSERT_FALSE(device->writes.empty());
    EXPECT_DOUBLE_EQ(device->writes.front().volts, 2.0);
    EXPECT_DOUBLE_EQ(device->writes.front().time, 10.0);
    ASSERT_NE(window.Last(msg::ModuleStarted), nullptr);
    EXPECT_DOUBLE_EQ(window.Last(msg::ModuleStarted)->time, 10.0);
    RunTo(10.999);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 2.0);
    EXPECT_TRUE(ctrl->IsRunning());
    RunTo(11.002);
    EXPECT_FALSE(ctrl->IsRunning());
    EXPECT_DOUBLE_EQ(device->LastVolts(), 0.5);
    EXPECT_EQ(window.Count(msg::RunStopped), 1);
}

// However control of a run ends, the output ends at stimoff; only the normal end of the last block follows the
// AutoStimoff flag.
TEST_F(StimulatorCtrlTest, EveryEndOfControlPutsTheOutputAtStimoff)
{
    struct Case
    {
        const char* name;
        std::function<void(StimulatorCtrlTest&)> end;
        bool followsAutoStimoff;
    };
    const Case cases[] = {
        {"last block ends", [](StimulatorCtrlTest& t) { t.RunTo(2.0); }, true},
        {"stop 52",
         [](StimulatorCtrlTest& t) {
             t.window.Command(msg::StopRun);
             t.StepNow();
         },
         false},
        {"stop 72",
         [](StimulatorCtrlTest& t) {
             t.window.Command(msg::StopRunAlt);
             t.StepNow();
         },
         false},
        {"disconnect",
         [](StimulatorCtrlTest& t) {
             t.window.Command(msg::WindowConnected, 0);
             t.StepNow();
         },
         false},
        {"device stops",
         [](StimulatorCtrlTest& t) {
             t.ctrl->Shutdown();
             t.window.Drain();
         },
         false},
        {"communication fault",
         [](StimulatorCtrlTest& t) {
             t.window.answerChecks = false;
             t.RunTo(0.9);
         },
         false},
        {"output refused",
         [](StimulatorCtrlTest& t) {
             t.device->refuseOutput = true;
             t.window.SendBlock({Trial(ModuleType::Plateau, 5.0, {3.0})}, false, true);
             t.window.Command(msg::NextModule);
             t.RunTo(0.3);
             t.device->refuseOutput = false;
             t.window.Command(msg::StopRun); // the stimoff of the stop itself, once the device takes values again
             t.StepNow();
         },
         false},
    };
    for (const Case& c : cases)
        for (int autoStimoff : {0, 1})
        {
            SCOPED_TRACE(std::string(c.name) + (autoStimoff ? " with AutoStimoff" : " without AutoStimoff"));
            clock->Set(0.0);
            MakeRoutine(HostDeviceType::PeakTech);
            window.received.clear();
            window.answerChecks = true;
            STIM_CONFIG_TAG config = TestConfig();
            config.autoStimoff = static_cast<std::int16_t>(autoStimoff);
            config.errorTolerance = 0.2;
            StartPlateau(2.0, 1.0, config);
            RunTo(0.1);
            c.end(*this);
            EXPECT_FALSE(ctrl->IsRunning());
            EXPECT_GE(window.Count(msg::RunStopped), 1);
            const double expected = (!c.followsAutoStimoff || autoStimoff) ? 0.5 : 2.0;
            EXPECT_DOUBLE_EQ(device->LastVolts(), expected);
        }
}

TEST_F(StimulatorCtrlTest, RefusedOutputStopsTheRunWithItsMessage)
{
    window.Connect(TestConfig());
    window.SendBlock({Trial(ModuleType::Plateau, 1.0, {2.0}), Trial(ModuleType::Plateau, 1.0, {3.0})});
    window.Command(msg::StartRun);
    RunTo(0.5);
    device->refuseOutput = true;
    RunTo(1.1);
    ASSERT_NE(window.Last(msg::ModuleError), nullptr);
    EXPECT_EQ(window.Last(msg::ModuleError)->text, "Profile stopped. The stimulator did not accept a new value.");
    EXPECT_FALSE(ctrl->IsRunning());
}

// A fault the device met (a TTL's lines, a failed read) ends the run before the next value goes out, in the
// middle of a module as at its start: the only write after it is stimoff.
TEST_F(StimulatorCtrlTest, APendingFaultEndsTheRunBeforeTheNextWrite)
{
    window.Connect(TestConfig());
    window.SendBlock({Trial(ModuleType::Plateau, 1.0, {2.0}), Trial(ModuleType::Dramp, 1.0, {4.0})});
    window.Command(msg::StartRun);
    RunTo(0.5);
    device->pendingFault = true;
    const std::size_t before = device->writes.size();
    RunTo(0.52);
    ASSERT_GE(device->writes.size(), before + 1);
    for (std::size_t i = before; i < device->writes.size(); ++i)
        EXPECT_EQ(device->writes[i].volts, 0.5) << "write " << i - before << " after the fault";
    EXPECT_FALSE(ctrl->IsRunning());
    EXPECT_NE(window.Last(msg::RunStopped), nullptr);
}

TEST_F(StimulatorCtrlTest, UnsoundConfigurationsAreRefusedByField)
{
    struct Case
    {
        const char* field;
        std::function<void(STIM_CONFIG_TAG&)> spoil;
    };
    const Case cases[] = {
        {"MinVolts", [](STIM_CONFIG_TAG& c) { c.minVolts = 11.0; }},
        {"ControlRate", [](STIM_CONFIG_TAG& c) { c.controlRate = 0.0; }},
        {"ControlRate", [](STIM_CONFIG_TAG& c) { c.controlRate = 10000.5; }},
        {"SampleRate", [](STIM_CONFIG_TAG& c) { c.sampleRate = -1.0; }},
        {"AveragePoints", [](STIM_CONFIG_TAG& c) { c.averagePoints = 0; }},
        {"AveragePoints", [](STIM_CONFIG_TAG& c) { c.averagePoints = 1001; }},
        {"Stimoff", [](STIM_CONFIG_TAG& c) { c.stimoff = std::nan(""); }},
        {"T1", [](STIM_CONFIG_TAG& c) { c.outputPoly[1] = INFINITY; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        MakeRoutine(HostDeviceType::PeakTech);
        statuses.clear();
        STIM_CONFIG_TAG config = TestConfig();
        c.spoil(config);
        window.Connect(config);
        StepNow();
        EXPECT_FALSE(ctrl->IsActive());
        EXPECT_TRUE(HasStatus(std::string("Error: Invalid stimulator configuration: ") + c.field));
    }
    // The sound edges pass.
    STIM_CONFIG_TAG edge = TestConfig();
    edge.controlRate = 10000.0;
    edge.averagePoints = 1000;
    edge.minVolts = edge.maxVolts = 1.0;
    window.Connect(edge);
    StepNow();
    EXPECT_TRUE(ctrl->IsActive());
}

TEST_F(StimulatorCtrlTest, ModuleValues)
{
    struct Case
    {
        const char* name;
        std::vector<TRIAL_TAG> block;
        double at;
        double volts;
    };
    const Case cases[] = {
        {"sine at a quarter period", {Trial(ModuleType::Sine, 1.0, {2.0, 1.0, 0.0})}, 0.125, 1.0},
        {"sine at its start", {Trial(ModuleType::Sine, 1.0, {2.0, 1.0, 0.0})}, 0.0, 0.0},
        {"plateau above the limit", {Trial(ModuleType::Plateau, 1.0, {12.0})}, 0.5, 10.0},
        {"dramp half way from 1 to 3",
         {Trial(ModuleType::Plateau, 0.5, {1.0}), Trial(ModuleType::Dramp, 1.0, {3.0})},
         1.0,
         2.0},
        {"sramp of 2 per second",
         {Trial(ModuleType::Plateau, 0.5, {1.0}), Trial(ModuleType::SRamp, 1.0, {2.0})},
         1.0,
         2.0},
        {"stimoff module", {Trial(ModuleType::Plateau, 0.5, {1.0}), Trial(ModuleType::StimOff, 1.0)}, 1.0, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        clock->Set(0.0);
        MakeRoutine(HostDeviceType::PeakTech);
        STIM_CONFIG_TAG config = TestConfig();
        config.controlRate = 1000.0;
        window.Connect(config);
        window.SendBlock(c.block);
        window.Command(msg::StartRun);
        RunTo(c.at);
        EXPECT_NEAR(device->LastVolts(), c.volts, 0.01);
    }
}

TEST_F(StimulatorCtrlTest, CommandErrorsAreReported)
{
    window.Connect(TestConfig());
    window.Command(msg::StartRun);
    window.Command(msg::NextModule);
    window.Command(msg::DontRepeatBlock);
    window.Command(200);
    StepNow();
    EXPECT_TRUE(HasStatus("Error: No trials have been loaded to run."));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                         "Error: Cannot go to the next module when a run is not in progress."),
              2);
    EXPECT_TRUE(HasStatus("Error: Invalid message received by CStimulatorCtrl"));
    window.SendBlock({Trial(ModuleType::Plateau, 1.0, {1.0})});
    window.Command(msg::StartRun);
    StepNow();
    window.Command(msg::StartRun);
    StepNow();
    EXPECT_TRUE(HasStatus("Error: Unable to start a run while another one is in progress"));
}

TEST_F(StimulatorCtrlTest, IdleWaitsForResumeOrItsTriggerLine)
{
    window.Connect(TestConfig());
    window.SendBlock({Trial(ModuleType::Idle, 0.5, {-1.0}), Trial(ModuleType::Idle, 0.5, {3.0}),
                      Trial(ModuleType::Plateau, 0.5, {1.0})});
    window.Command(msg::StartRun);
    RunTo(2.0);
    EXPECT_TRUE(ctrl->IsPaused());
    EXPECT_EQ(window.Count(msg::PauseBegan), 1);
    window.Command(msg::Resume);
    RunTo(3.0);
    // The second Idle waits for line 3; a firing on another line does not end it.
    EXPECT_TRUE(ctrl->IsPaused());
    window.Command(msg::SoftTrigger, 2, 0, 3.0);
    RunTo(3.1);
    EXPECT_TRUE(ctrl->IsPaused());
    window.Command(msg::SoftTrigger, 3, 0, 3.1);
    RunTo(3.2);
    EXPECT_FALSE(ctrl->IsPaused());
    EXPECT_DOUBLE_EQ(device->LastVolts(), 1.0);
}

TEST_F(StimulatorCtrlTest, ResumedModuleEndMovesByTheWholePause)
{
    StartPlateau(2.0, 1.0);
    RunTo(0.4);
    window.Command(msg::Pause);
    RunTo(1.4);
    window.Command(msg::Resume);
    RunTo(2.0);
    ASSERT_NE(window.Last(msg::PauseEnded), nullptr);
    // 0.4 s played, 1 s paused (up to the resume at 1.4): 0.6 s remain.
    EXPECT_TRUE(ctrl->IsRunning());
    RunTo(2.003);
    EXPECT_FALSE(ctrl->IsRunning());
    EXPECT_NEAR(window.Last(msg::RunStopped)->time, 2.0, 0.002);
}

// A TriggerOut fires its line at once and again at each listed time (ms, in any order) up to the list's
// terminator, -1; a time of 0 ms is the firing at the start, not a second one. The later firings come from later
// steps, and the next module starts at the last one.
TEST_F(StimulatorCtrlTest, TriggerOutFiresItsLaterTimesFromLaterSteps)
{
    const struct
    {
        const char* what;
        std::vector<double> params;
        std::vector<double> fired;
    } cases[] = {
        {"times in any order, one of 0 ms", {4.0, 100.0, 0.0, 50.0, -1.0, -1.0, -1.0, -1.0}, {0.0, 0.05, 0.1}},
        {"0 ms alone", {4.0, 0.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0}, {0.0}},
        {"the terminator ends the list", {4.0, 250.0, -1.0, 30.0, -1.0, -1.0, -1.0, -1.0}, {0.0, 0.25}},
        {"no times", {4.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0}, {0.0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clock->Set(0.0);
        firings.clear();
        MakeRoutine(HostDeviceType::PeakTech);
        window.Connect(TestConfig());
        // The module lasts until its largest time, as its dialog writes it.
        const double last = c.fired.back();
        window.SendBlock({Trial(ModuleType::TriggerOut, last, c.params), Trial(ModuleType::Plateau, 1.0, {1.0})});
        window.Command(msg::StartRun);
        StepNow();
        ASSERT_EQ(firings.size(), last > 0.0 ? 1u : c.fired.size());
        EXPECT_EQ(device->LastVolts() == 1.0, last == 0.0) << "the Plateau plays before the last firing";
        if (last > 0.0)
        {
            RunTo(last - 0.002);
            EXPECT_NE(device->LastVolts(), 1.0);
        }
        RunTo(0.3);
        const auto plateau = std::find_if(device->writes.begin(), device->writes.end(),
                                          [](const OutputWrite& w) { return w.volts == 1.0; });
        ASSERT_NE(plateau, device->writes.end());
        EXPECT_NEAR(plateau->time, last, 0.0015);
        ASSERT_EQ(firings.size(), c.fired.size());
        for (std::size_t i = 0; i < firings.size(); ++i)
        {
            EXPECT_EQ(firings[i].first, 4);
            EXPECT_NEAR(firings[i].second, c.fired[i], 0.0015);
        }
        window.Command(msg::StopRun);
        StepNow();
    }
}

TEST_F(StimulatorCtrlTest, ThreshTrackCountsFiringsAndStepsTheStimulus)
{
    window.Connect(TestConfig());
    // Line 1 events; step 0.5; pulse 10 ms at 10 Hz; fires line 6 at each pulse.
    window.SendBlock({Trial(ModuleType::ThreshTrack, 1.0, {1.0, 0.0, 0.5, 0.0, 0.0, 10.0, 10.0, 6.0})});
    window.Command(msg::StartRun);
    RunTo(0.05);
    EXPECT_DOUBLE_EQ(ctrl->GetTrackedValue(), 0.5); // no response yet: up
    window.Command(msg::SoftTrigger, 1, 0, 0.05);
    RunTo(0.06);
    EXPECT_EQ(ctrl->GetThreshEventCount(), 1);
    RunTo(0.15);
    EXPECT_DOUBLE_EQ(ctrl->GetTrackedValue(), 0.0); // a response: down
    EXPECT_EQ(window.Count(msg::ThresholdChanged), 2);
    EXPECT_GE(std::count_if(firings.begin(), firings.end(), [](auto f) { return f.first == 6; }), 2);
}

// The ThreshTrack's response line is also the line of a Shutdown (7) or a pause (4): a firing is that action, not a
// response. The output goes to stimoff (a pause holds no pulse either), and the tracking counts nothing.
TEST_F(StimulatorCtrlTest, AFiringOnAShutdownOrPauseLineIsNoThreshTrackResponse)
{
    for (const int action : {7, 4})
    {
        SCOPED_TRACE(action);
        clock->Set(0.0);
        MakeRoutine(HostDeviceType::PeakTech);
        window.Connect(TestConfig());
        window.Command(msg::TriggerAction, 3, action);
        // Line 3 events; from 2 V in steps of 0.5; 2 ms pulses at 20 Hz.
        window.SendBlock({Trial(ModuleType::ThreshTrack, 1.0, {3.0, 2.0, 0.5, 0.0, 0.0, 2.0, 20.0, -1.0}),
                          Trial(ModuleType::Plateau, 0.5, {2.0})});
        window.Command(msg::StartRun);
        RunTo(0.3);
        window.Command(msg::SoftTrigger, 3, 0, 0.3);
        RunTo(0.302);
        const std::size_t after = device->writes.size();
        RunTo(1.2);
        EXPECT_EQ(ctrl->GetThreshEventCount(), 0);
        for (std::size_t i = after; i < device->writes.size(); ++i)
            ASSERT_EQ(device->writes[i].volts, 0.5) << "at " << device->writes[i].time << " s";
        window.Command(msg::StopRun);
        StepNow();
    }
}

TEST_F(StimulatorCtrlTest, ThreshTrackWithoutPulseFrequencyStopsTheRun)
{
    window.Connect(TestConfig());
    window.SendBlock({Trial(ModuleType::ThreshTrack, 1.0, {1.0, 0.0, 0.5, 0.0, 0.0, 10.0, 0.0, -1.0})});
    window.Command(msg::StartRun);
    RunTo(0.01);
    EXPECT_FALSE(ctrl->IsRunning());
    ASSERT_NE(window.Last(msg::ModuleError), nullptr);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 0.5);
}

// Without an output (a Null Stimulator) no control step computes a Contact or a ThreshTrack: the run stops at
// it with a message instead of idling there without a word.
TEST_F(StimulatorCtrlTest, ContactAndThreshTrackWithoutAnOutputStopTheRunWithAMessage)
{
    for (const ModuleType type : {ModuleType::Contact, ModuleType::ThreshTrack})
    {
        SCOPED_TRACE(static_cast<int>(type));
        clock->Set(0.0);
        MakeRoutine(HostDeviceType::PeakTech);
        window.received.clear();
        STIM_CONFIG_TAG config = TestConfig();
        config.analogOutput = -1;
        window.Connect(config);
        window.SendBlock({Trial(ModuleType::Wait, 0.1), Trial(type, 1.0, {1.0, 0.0, 0.5, 0.0, 0.0, 10.0, 5.0, -1.0}),
                          Trial(ModuleType::Wait, 0.1)});
        window.Command(msg::StartRun);
        RunTo(0.05);
        EXPECT_TRUE(ctrl->IsRunning());
        RunTo(0.2);
        EXPECT_FALSE(ctrl->IsRunning());
        ASSERT_NE(window.Last(msg::ModuleError), nullptr);
        EXPECT_EQ(window.Last(msg::ModuleError)->text,
                  "Profile stopped. Contact and ThreshTrack modules drive a stimulator output, and this stimulator "
                  "has none (a Null Stimulator).");
        EXPECT_EQ(window.Last(msg::ModuleError)->slot16, 1);
        EXPECT_TRUE(device->writes.empty());
    }
}

TEST_F(StimulatorCtrlTest, ContactSearchGrowsOverNineSecondsAfterTheBaseline)
{
    STIM_CONFIG_TAG config = TestConfig();
    config.pidRefInput = 0;
    config.controlRate = 1000.0;
    window.Connect(config);
    window.SendBlock({Trial(ModuleType::Contact, 20.0, {9.0, 1.0})});
    window.Command(msg::StartRun);
    // A working sensor near 0 during the baseline second.
    for (double t = 0.0; t < 1.0; t += 0.1)
    {
        inputs[0] = (static_cast<int>(t * 10) % 2) ? 0.2 : 0.0;
        RunTo(t);
    }
    inputs[0] = 0.1;
    RunTo(5.5);
    EXPECT_TRUE(ctrl->IsRunning());
    EXPECT_NEAR(ctrl->GetCurrentValue(), 9.0 * 4.5 / 9.0, 0.01);
    RunTo(10.1);
    EXPECT_FALSE(ctrl->IsRunning());
    EXPECT_EQ(window.Last(msg::ModuleError)->text, "Profile stopped. Contact not found.");
}

TEST_F(StimulatorCtrlTest, TrialBlocksRepeatSkipReplaceAndRefuse)
{
    window.Connect(TestConfig());
    window.SendBlock({Trial(ModuleType::Plateau, 0.1, {1.0})}, true);
    window.Command(msg::StartRun);
    StepNow();
    // Blocks sent during a run queue behind the current one.
    window.SendBlock({Trial(ModuleType::Plateau, 0.1, {2.0})});
    RunTo(0.35);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 1.0); // the first block repeats
    window.Command(msg::DontRepeatBlock);
    RunTo(0.45);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 2.0);
    // Replacing keeps the block being played and writes after it.
    window.SendBlock({Trial(ModuleType::Plateau, 0.1, {3.0})}, false, true);
    RunTo(0.55);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 3.0);
    // Nine more blocks fit in the ring; a tenth would overwrite the one playing.
    window.SendBlock({Trial(ModuleType::Plateau, 5.0, {4.0})}, false, true);
    RunTo(0.6);
    for (int i = 0; i < 9; ++i)
        window.SendBlock({Trial(ModuleType::Plateau, 0.1, {5.0})});
    StepNow();
    EXPECT_TRUE(statuses.empty());
    window.SendBlock({Trial(ModuleType::Plateau, 0.1, {6.0}), Trial(ModuleType::Plateau, 0.1, {6.0})});
    StepNow();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                            [](const std::string& s) { return s.find("Trial block refused") != std::string::npos; }));
    EXPECT_DOUBLE_EQ(device->LastVolts(), 4.0);
}

// Buffered output runs on the device's 10 kHz clock, two channels on the NI box, and every module of the fill
// reports its start when its first value plays.
TEST_F(StimulatorCtrlTest, BufferedFillOnTheDeviceClockReportsEveryModule)
{
    STIM_CONFIG_TAG config = TestConfig(2);
    config.controlRate = 1000.0;
    TRIAL_TAG marked = Trial(ModuleType::Plateau, 1.0, {2.0});
    marked.marker = 1;
    StartBuffered(HostDeviceType::NiBox, config, {marked, Trial(ModuleType::Dramp, 0.5, {4.0})});
    StepNow();
    ASSERT_EQ(device->buffers.size(), 1u);
    const std::vector<double>& buffer = device->buffers[0];
    // The run ends with the ramp: the buffer ends on stimoff, on both outputs as a single value puts it.
    ASSERT_EQ(buffer.size(), 2u * (10000 + 5000 + 1));
    EXPECT_DOUBLE_EQ(buffer[2 * 15000], 0.5);
    EXPECT_DOUBLE_EQ(buffer[2 * 15000 + 1], 0.5);
    EXPECT_DOUBLE_EQ(buffer[0], 2.0);
    EXPECT_DOUBLE_EQ(buffer[1], 5.0);           // the marker, for 1 ms
    EXPECT_DOUBLE_EQ(buffer[21], 0.0);          // sample 10: after it
    EXPECT_NEAR(buffer[2 * 12500], 3.0, 0.001); // half way up the ramp
    EXPECT_EQ(window.Count(msg::ModuleStarted), 1);
    RunTo(1.001);
    EXPECT_EQ(window.Count(msg::ModuleStarted), 2);
    EXPECT_NEAR(window.Last(msg::ModuleStarted)->time, 1.0, 1e-9);
    EXPECT_EQ(device->buffers.size(), 1u);
    RunTo(1.6);
    EXPECT_FALSE(ctrl->IsRunning());
    EXPECT_GE(device->bufferStops, 1);
    EXPECT_DOUBLE_EQ(device->LastVolts(), 0.5);
}

// A finite buffer holds its last sample until the next step: it ends on stimoff where the stimulus ends there,
// and leaves the value to the next module where that one goes on from it.
TEST_F(StimulatorCtrlTest, AFiniteBufferEndsOnStimoffWhereTheStimulusEnds)
{
    const struct
    {
        const char* what;
        std::vector<TRIAL_TAG> block;
        bool autoStimoff;
        bool endsOnStimoff;
    } cases[] = {
        {"the run's end", {Trial(ModuleType::Plateau, 0.1, {2.0})}, true, true},
        {"the run's end without automatic stimoff", {Trial(ModuleType::Plateau, 0.1, {2.0})}, false, false},
        {"a StimOff module", {Trial(ModuleType::Plateau, 0.1, {2.0}), Trial(ModuleType::StimOff, 0.1)}, false, true},
        {"an Idle module, which holds the value",
         {Trial(ModuleType::Plateau, 0.1, {2.0}), Trial(ModuleType::Idle, 0.1)},
         true,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        STIM_CONFIG_TAG config = TestConfig(1);
        config.autoStimoff = c.autoStimoff ? 1 : 0;
        StartBuffered(HostDeviceType::DapBoard, config, c.block);
        StepNow();
        ASSERT_EQ(device->buffers.size(), 1u);
        const std::vector<double>& buffer = device->buffers[0];
        ASSERT_EQ(buffer.size(), c.endsOnStimoff ? 1001u : 1000u);
        EXPECT_DOUBLE_EQ(buffer.back(), c.endsOnStimoff ? 0.5 : 2.0);
        window.Command(msg::StopRun);
        StepNow();
    }
}

// A pause halts a playing buffer at the value it plays and writes nothing more until it ends, while the routine
// sleeps between its steps as it does when it writes.
TEST_F(StimulatorCtrlTest, APausedBufferHoldsItsValue)
{
    STIM_CONFIG_TAG config = TestConfig(2);
    config.controlRate = 1000.0;
    StartBuffered(HostDeviceType::NiBox, config, {Trial(ModuleType::Dramp, 1.0, {4.0})});
    RunTo(0.5);
    ASSERT_EQ(device->buffers.size(), 1u);
    window.Command(msg::Pause);
    RunTo(0.8);
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_TRUE(device->writes[0].force);
    EXPECT_NEAR(device->writes[0].volts, 2.0, 0.01);
    EXPECT_GT(ctrl->GetNextDueTime(), clock->Now());
    window.Command(msg::Resume);
    RunTo(0.85);
    ASSERT_GT(device->writes.size(), 1u);
    EXPECT_NEAR(device->LastVolts(), 2.2, 0.01);
    window.Command(msg::StopRun);
    StepNow();
}

TEST_F(StimulatorCtrlTest, TrialRecordsMustBeWhole)
{
    window.Connect(TestConfig());
    MessageHeader header = MessageHeader::Make(msg::TrialRecord);
    header.length = 40;
    const std::vector<std::uint8_t> shortRecord(40, 0);
    channel.SendHeader(header, shortRecord.data());
    StepNow();
    EXPECT_TRUE(HasStatus("Error: Invalid message received by CStimulatorCtrl"));
}
} // namespace
