// The pulse-train controller with the program's own host-run control routine on a manual clock: whichever way
// a run ends, the subject's output returns to the stimulus-off value through the routine's conversion (never a
// bare 0 when Stimoff is not 0) and the digital lines go low; a frozen window stops the run.
#include "stimulators/PulseTrainController.h"

#include "TestSupport.h"
#include "devices/KivexHostDevice.h"
#include "devices/MessagePair.h"
#include "devices/RoutineClock.h"
#include "devices/StimConfigTag.h"
#include "devices/StimulatorCtrl.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
// Differs from the device's initial 0, so a rest check passes only if the routine wrote the value,
// and lies below kThreshold, so resting does not count as a stimulus.
constexpr double kStimoff = 0.25;
constexpr double kThreshold = 1.0;

// Time moves only when a test changes now, so runs do not depend on the computer's speed.
class ManualClock : public IRoutineClock
{
public:
    double now = 0.0;
    double Now() const override { return now; }
};

// The stimulator output and digital lines as the routine drives them.
class PulseOutputDevice : public CKivexHostDevice
{
public:
    explicit PulseOutputDevice(const ManualClock& clock) : m_clock(clock) {}
    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "NI DAQ"; }
    bool Stop() override { return true; }
    // Changes only the lines in the mask: with lines at 10, mask 2 and values 0 leave 8.
    void SetDigitalLines(int mask, int values) override { lines = (lines & ~mask) | (values & mask); }
    double SetOutputValue(double volts, bool) override
    {
        // Logs upward crossings only, so rewriting 3 V at every control step adds one entry, while
        // a pulse that drops to rest and comes back adds a second. The old output must be compared
        // before it is overwritten.
        if (volts > kThreshold && output <= kThreshold)
            pulses.emplace_back(m_clock.now, volts);
        output = volts;
        return m_clock.now;
    }

    double output = 0.0;
    int lines = 0;
    std::vector<std::pair<double, double>> pulses; // onset time and level of each stimulus above threshold

private:
    const ManualClock& m_clock;
};

// Joins a real controller and a real control routine through the control channel, while the
// fixture plays the board, the input routine and the clock. Advance is what moves everything, so
// nothing happens between calls to it except what the controller does at once or while it waits.
class RoutineRun : public ::testing::Test
{
protected:
    RoutineRun()
    {
        CV7RunData::SetLive(&live);
        control.SetStatus(ChannelStatus::InUse);
        input.SetStatus(ChannelStatus::InUse);
        RoutineServices rs;
        rs.clock = clockPtr;
        rs.showStatus = [this](const std::string& text) { status.push_back(text); };
        rs.fireLine = [](int) {};
        routine = std::make_unique<CStimulatorCtrl>(device, control, nullptr, 0, rs);
        PulseTrainEnvironment e;
        e.toolName = "Pulse";
        e.toolKey = "0_2_Pulse";
        e.shortcuts = [this](const std::string& f, const std::string& s, int type, const std::string& name) {
            // Keyed by name alone and owned by the map: a repeated request gets the same pointer,
            // which stays valid for the fixture's life.
            auto& p = shortcuts[name];
            if (!p)
                p = std::make_unique<CStorageShortcut>(f, s, type, name);
            return p.get();
        };
        e.experimentTime = [this] { return clock.now; };
        e.absoluteTime = [this] { return clock.now; };
        // Used while the controller waits for the routine to confirm a stop. The clock and the
        // routine must both move on or the wait could not end normally; draining is left to the
        // controller, which is itself in the wait.
        e.waitStep = [this] { Advance(0.001, false); };
        controller = std::make_unique<CPulseTrainController>(e, view);
        controller->SetChannels(&control, &input);
        controller->Settings().niBox = true;
        controller->Settings().minVolts = -10;
        controller->Settings().maxVolts = 10;
        CStimDef& d = controller->Definitions()[0];
        d.MPType = 100;
        d.MPAmp = 3.0;
        d.MPWidth = 20; // a long pulse, so that a stop can fall inside it
        // Short enough for a one-shot block to finish within the 0.5 s that its test case allows.
        d.TotDur = 0.3;
        d.DigOut1 = 1;
        d.LW = 2;
        d.RW = 15;
    }
    ~RoutineRun() override
    {
        // The controller goes while the live document is still set.
        controller.reset();
        CV7RunData::SetLive(nullptr);
    }

    // Connects the window, then sends the configuration, and steps 10 ms so that the routine has
    // taken both before a test requests a definition. Only the frozen-window test passes a
    // non-zero tolerance.
    void Configure(double errorTolerance)
    {
        MessageHeader connected = MessageHeader::Make(routine_msg::WindowConnected);
        connected.SetInt(16, 1);
        control.SendHeader(connected);
        STIM_CONFIG_TAG tag{};
        tag.toolType = 5;
        tag.hostDeviceType = 2;
        tag.controlType = 1;
        tag.pidRefInput = -1;
        tag.analogInput = 0;
        tag.analogOutput = 0;
        tag.digitalOutput = -1;
        tag.bufferedIn = 1;
        tag.stimActiveLine = -1;
        tag.maxVolts = 10;
        tag.minVolts = -10;
        tag.sampleRate = 10000;
        tag.errorTolerance = errorTolerance;
        tag.stimoff = kStimoff;
        tag.autoStimoff = 1;
        // With the other coefficients zero from tag{}, the conversion is the identity: 3 V and the
        // 0.25 V stimoff reach the device unchanged.
        tag.outputPoly[1] = 1.0;
        tag.inputPoly[1] = 1.0;
        // Matches the 1 ms step of Advance.
        tag.controlRate = 1000;
        tag.averagePoints = 1;
        MessageHeader config = MessageHeader::Make(routine_msg::StimConfig);
        config.length = static_cast<std::uint16_t>(sizeof tag);
        control.SendHeader(config, &tag);
        Advance(0.01);
    }

    // Runs the routine in 1 ms steps; the window drains after each step unless it is frozen, and gets 10 kHz
    // input from a nerve that answers every stimulus above threshold 4 ms later.
    void Advance(double seconds, bool drain = true)
    {
        // Rounded, because a product just short of a whole number would lose a step if truncated.
        const int steps = static_cast<int>(std::lround(seconds * 1000.0));
        for (int k = 0; k < steps; ++k)
        {
            clock.now += 0.001;
            routine->Step();
            // A block goes out once its 50 ms have passed, so every pulse that can show in it is
            // already logged. The 1e-9 absorbs the rounding error of many added 0.001 s steps.
            if (clock.now >= dataT + 0.05 - 1e-9)
                EmitData();
            // Drains last, so the window sees this step's reports and input together.
            if (drain && !frozen)
                controller->ProcessDeviceMessages();
        }
    }
    void EmitData()
    {
        std::vector<float> v(500);
        for (int k = 0; k < 500; ++k)
        {
            const double s = dataT + k / 10000.0;
            // A 3 V pulse at 0.100 s answers with one sine cycle from 0.104 to 0.106 s, 2 V at its
            // peak. Onsets are absolute times, so a response that straddles two blocks continues
            // in the second.
            for (auto [tp, amp] : device.pulses)
                if (const double x = s - tp - 0.004; x >= 0 && x < 0.002)
                    v[k] += static_cast<float>((amp - kThreshold) * std::sin(2 * std::numbers::pi * x / 0.002));
        }
        MessageHeader h = MessageHeader::Make(routine_msg::DataBlock);
        h.time = dataT;
        h.SetDouble(16, 10000.0);
        // In bytes: 500 floats of 4 bytes.
        h.length = 2000;
        input.RoutineSend(h, v.data(), false);
        dataT += 0.05;
    }
    // Checks the routine and the board as well as the window's own state, which follows only after
    // a drain; callers therefore advance a little first.
    void ExpectAtRest(const std::string& what)
    {
        EXPECT_FALSE(routine->IsRunning()) << what;
        EXPECT_DOUBLE_EQ(device.output, kStimoff) << what;
        EXPECT_EQ(device.lines, 0) << what;
        EXPECT_FALSE(controller->IsRunning()) << what;
    }

    kivex_test::AppEnvironment env;
    CV7RunData live{"Live Data"};
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    // Must stay ahead of clock and device, which bind to it while the members are built in this
    // order.
    std::shared_ptr<ManualClock> clockPtr = std::make_shared<ManualClock>();
    ManualClock& clock = *clockPtr;
    PulseOutputDevice device{clock};
    CRoutineCommChannel control{RoutineKind::Control};
    CRoutineCommChannel input{RoutineKind::AnalogInput};
    std::unique_ptr<CStimulatorCtrl> routine;
    IPulseTrainView view;
    std::unique_ptr<CPulseTrainController> controller;
    std::vector<std::string> status;
    // Start time of the next input block; blocks follow each other without a gap.
    double dataT = 0.0;
    bool frozen = false;
};

TEST_F(RoutineRun, EveryEndOfARunReturnsTheOutputToRest)
{
    struct Case
    {
        const char* name;
        std::function<void()> end;
        // False where the stop comes before the lead-in pause has passed, so no pulse was reached.
        bool stimulated;
    };
    const Case cases[] = {
        {"natural end of a one-shot block", [&] { Advance(0.5); }, true},
        {"stop during the main pulse",
         [&] {
             Advance(0.01); // the run starts: lines up, lead-in, then the 20 ms pulse
             while (device.output <= kThreshold)
                 Advance(0.001);
             controller->StopRun();
         },
         true},
        {"stop right after the click", [&] { controller->StopRun(); }, false},
        {"window closing mid-run: stop, then disconnected",
         [&] {
             // Past the 50 ms lead-in and into the 20 ms pulse.
             Advance(0.06);
             controller->StopRun();
             MessageHeader gone = MessageHeader::Make(routine_msg::WindowConnected);
             gone.SetInt(16, 0);
             control.SendHeader(gone);
             Advance(0.01);
         },
         true},
    };
    for (const Case& c : cases)
    {
        // Repeated for each case, since a case may leave the window disconnected.
        Configure(0.0);
        device.pulses.clear();
        controller->RequestDefinition(0);
        EXPECT_TRUE(controller->IsRunning()) << c.name;
        c.end();
        Advance(0.1);
        ExpectAtRest(c.name);
        EXPECT_EQ(!device.pulses.empty(), c.stimulated) << c.name;
        // Nothing starts again by itself.
        Advance(1.0);
        // A train that restarted would add about three pulses in this second, at 0.3 s a block.
        EXPECT_TRUE(device.pulses.size() <= 1u) << c.name;
        EXPECT_DOUBLE_EQ(device.output, kStimoff) << c.name;
    }
}

// A pause (a pause line's, the routine's message) that falls into a pulse puts the output at stimoff within a
// control step until it ends, rather than holding the pulse's level; the train goes on after it.
TEST_F(RoutineRun, APauseDuringAPulseRestsTheOutput)
{
    Configure(0.0);
    // Repeats the block, so that there is a train to go on after the pause.
    controller->Settings().progression = true;
    controller->RequestDefinition(0);
    Advance(0.01);
    // The time limit turns a pulse that never comes into a failed assertion below instead of an
    // endless loop.
    while (device.output <= kThreshold && clock.now < 5.0)
        Advance(0.001);
    // 5 ms into the 20 ms pulse, so the pause cuts it well before its own end.
    Advance(0.005);
    ASSERT_DOUBLE_EQ(device.output, 3.0);
    control.SendHeader(MessageHeader::Make(routine_msg::Pause));
    Advance(0.002);
    EXPECT_DOUBLE_EQ(device.output, kStimoff);
    const std::size_t pulses = device.pulses.size();
    // Four block lengths, checked at every millisecond: a pulse that broke through briefly would
    // be missed by a single check at the end.
    for (int k = 0; k < 1200; ++k)
    {
        Advance(0.001);
        ASSERT_DOUBLE_EQ(device.output, kStimoff) << k << " ms into the pause";
    }
    EXPECT_TRUE(routine->IsRunning());
    control.SendHeader(MessageHeader::Make(routine_msg::Resume));
    Advance(1.0);
    EXPECT_GT(device.pulses.size(), pulses);
    controller->StopRun();
    Advance(0.1);
    ExpectAtRest("after the pause");
}

TEST_F(RoutineRun, AFrozenWindowEndsTheRunAndTheWindowFollowsWhenItWakes)
{
    Configure(0.2);
    controller->Settings().progression = true;
    controller->RequestDefinition(0);
    Advance(1.0); // running, answering every check
    EXPECT_TRUE(routine->IsRunning());
    EXPECT_GE(device.pulses.size(), 3u);
    frozen = true;
    // The routine keeps stepping while its checks go unanswered, for longer than the 0.2
    // tolerance.
    Advance(0.5);
    EXPECT_FALSE(routine->IsRunning());
    EXPECT_DOUBLE_EQ(device.output, kStimoff);
    EXPECT_EQ(device.lines, 0);
    EXPECT_NE(std::find(status.begin(), status.end(), "Communication check fault"), status.end());
    frozen = false;
    // The report of the end has been waiting in the channel; the first drains let the controller
    // catch up and drop its current definition.
    Advance(0.01);
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(controller->GetCurrentDefinition(), -1);
}
} // namespace
