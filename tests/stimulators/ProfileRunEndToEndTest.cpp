// A profile run from the runner pane through the host-run stimulator control routine, on a clock that the test
// moves: every module the routine starts is stored once as "Start of ..." under the tool and the profile title,
// and does what it does on the computer, whether the stimulator has an output for the routine to write or not.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "devices/RoutineMessages.h"
#include "devices/StimulatorCtrl.h"
#include "modules/ModuleHost.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "stimulators/GenericStimConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace
{
class TestClock : public IRoutineClock
{
public:
    double Now() const override { return now; }
    double now = 50.0;
};

// An NI box (or a DAP board) with one analog output that a control routine drives, one analog input and
// digital lines.
class OutputDevice : public CKivexHostDevice
{
public:
    OutputDevice(std::shared_ptr<TestClock> clock, HostDeviceType type) : m_clock(std::move(clock)), m_type(type)
    {
        const CHostDeviceIOChannelInfo output(0, true, false, false); // Analog Output 1
        AddChannelInfo(output);
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, true, false)); // Analog Input 1
        control = AddRoutineChannel(RoutineKind::Control, output);
    }
    HostDeviceType GetDeviceType() const override { return m_type; }
    std::string GetDeviceName() const override { return "Output"; }
    void SetDigitalLines(int mask, int values) override
    {
        lines = (lines & ~mask) | (values & mask);
        lineWrites.push_back({mask, values});
    }
    bool Stop() override { return true; }
    double SetOutputValue(double volts, bool) override
    {
        outputs.push_back({m_clock->now, volts});
        return 1.0;
    }
    struct Output
    {
        double time;
        double volts;
    };
    CRoutineCommChannel* control;
    std::vector<Output> outputs;
    int lines = 0;
    std::vector<std::pair<int, int>> lineWrites; // mask and values

private:
    std::shared_ptr<TestClock> m_clock;
    HostDeviceType m_type;
};

// Counts the subject's message boxes and rating windows that modules open.
class SubjectCountingHost : public IModuleHost
{
public:
    SubjectCountingHost() { SetModuleHost(this); }
    ~SubjectCountingHost() override { SetModuleHost(nullptr); }
    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path&) override { return nullptr; }
    void ShowBlankScreen(HWND) override {}
    void HideBlankScreen() override {}
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string& text, HWND, std::function<void()>) override
    {
        messageBoxes.push_back(text);
        return std::make_unique<Window>();
    }
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase&) override
    {
        ++ratingWindows;
        return std::make_unique<Window>();
    }
    struct Window : ISubjectWindow
    {
        void DetachNotify() override {}
    };
    std::vector<std::string> messageBoxes;
    int ratingWindows = 0;
};

// The runner pane's run side and a control routine on one clock, connected as a stimulator window connects them.
class RunRig
{
public:
    RunRig(const CToolIdentity& identity, const std::string& profile,
           const std::function<void(CGenericStimConfig&)>& configure, HostDeviceType deviceType = HostDeviceType::NiBox)
        : device(clock, deviceType), m_identity(identity), m_editor(host)
    {
        CV7RunData::SetLive(&m_live);
        RoutineServices routineServices;
        routineServices.clock = clock;
        routineServices.showStatus = [this](const std::string& text) { status.push_back(text); };
        routineServices.fireLine = [this](int line) { firedLines.push_back(line); };
        m_routine = std::make_unique<CStimulatorCtrl>(device, *device.control, nullptr, 0, routineServices);

        inserted = m_editor.InsertProfileText(profile, true);
        m_editor.GetProfile().SetPathName(env.Home() + "/run.prf");
        ProfileRunServices services;
        services.clock = &m_paneClock;
        services.getShortcut = [this](const std::string& folder, const std::string& stream, int type,
                                      const std::string& name) {
            auto& slot = m_shortcuts[name];
            if (!slot)
                slot = std::make_unique<CStorageShortcut>(folder, stream, type, name);
            return slot.get();
        };
        m_runner = std::make_unique<CProfileRunner>(m_editor, host, identity, services);
        CGenericStimConfig config(identity);
        config.LoadSettings("none");
        configure(config);
        connected = m_runner->ConnectControlRoutine(&device, config.m_strCtrlPort);
        // What the window does when it connects: open, computer control on, the configuration.
        device.control->SetStatus(ChannelStatus::InUse);
        MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
        header.SetInt(16, 1);
        device.control->SendHeader(header);
        m_runner->SendConfiguration([&](CRoutineCommChannel& channel) { config.SendConfiguration(channel, &device); });
    }
    ~RunRig() { CV7RunData::SetLive(nullptr); }

    // Runs the whole profile, 10 ms a step, for up to the seconds given.
    void RunAll(double seconds)
    {
        m_runner->RunAll();
        for (int step = 0; step < static_cast<int>(seconds * 100.0) && m_runner->IsRunInProgress(); ++step)
        {
            m_routine->Step();
            m_runner->ProcessRoutineMessages();
            if (step % 20 == 0)
                m_runner->OnTimer();
            clock->now += 0.01;
        }
        m_runner->OnTimer();
    }
    // Starts a run with the runner's button, lets the routine run for the seconds given, 1 ms a step, and stops
    // it with the Stop button; the routine steps while the runner waits for its answer. The time of the stop.
    double RunAndStop(const std::function<void(CProfileRunner&)>& run, double seconds)
    {
        const auto step = [this] {
            clock->now += 0.001;
            m_routine->Step();
        };
        run(*m_runner);
        for (int i = 0; i < static_cast<int>(seconds * 1000.0 + 0.5); ++i)
        {
            step();
            m_runner->ProcessRoutineMessages();
        }
        const double stopped = clock->now;
        m_paneClock.onSleep = step;
        m_runner->OnStopButton();
        m_paneClock.onSleep = nullptr;
        m_runner->OnTimer();
        return stopped;
    }
    void Select(int first, int last) { m_editor.SelectLines(first, last); }
    // Steps the routine without the runner looking at its reports.
    void StepRoutine(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * 1000.0 + 0.5); ++i)
        {
            clock->now += 0.001;
            m_routine->Step();
        }
    }
    // Steps the routine and the runner, 1 ms a step, until the condition holds or the seconds have passed.
    bool StepUntil(const std::function<bool()>& condition, double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * 1000.0 + 0.5) && !condition(); ++i)
        {
            clock->now += 0.001;
            m_routine->Step();
            m_runner->ProcessRoutineMessages();
        }
        return condition();
    }
    CProfileRunner& Runner() { return *m_runner; }
    bool IsRunInProgress() const { return m_runner->IsRunInProgress(); }
    // What the device does with its routine as it stops.
    void ShutDownRoutine() { m_routine->Shutdown(); }

    // The "Start of ..." texts stored for the profile, with their times.
    std::vector<std::pair<std::string, double>> StartTexts() const
    {
        std::vector<std::pair<std::string, double>> texts;
        const auto found = m_shortcuts.find(m_identity.GetKey() + "run.prf");
        if (found == m_shortcuts.end())
            return texts;
        EXPECT_EQ(found->second->GetFolderPath(), m_identity.m_strName);
        EXPECT_EQ(found->second->GetStreamName(), "run.prf");
        for (std::uint32_t id : found->second->GetSubstream(true)->GetElementIDs())
        {
            const auto* text = static_cast<const CTextElement*>(m_live.GetStore().GetElement(id));
            texts.emplace_back(text->GetText(), text->GetStartTime());
        }
        return texts;
    }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    RecordingPaneHost host;
    SubjectCountingHost subject;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    OutputDevice device;
    std::vector<std::string> status;
    std::vector<int> firedLines;
    bool inserted = false;
    bool connected = false;

private:
    CToolIdentity m_identity;
    CV7RunData m_live{"Live Data"};
    std::map<std::string, std::unique_ptr<CStorageShortcut>> m_shortcuts;
    std::unique_ptr<CStimulatorCtrl> m_routine;
    CProfileEditor m_editor;
    SteppedClock m_paneClock;
    std::unique_ptr<CProfileRunner> m_runner;
};

void OnAnalogOutput(CGenericStimConfig& config) { config.m_strCtrlPort = "Analog Output 1"; }
} // namespace

TEST(ProfileRunEndToEnd, EveryStartedModuleIsStoredOnceUntilTheRoutineEndsTheRun)
{
    RunRig rig({"Stim 1", 2, 2, 1}, "FileStorage(1)\nPlateau(0.5, 1, \"\")\nDTI()\nSRamp(0.5, 1, \"\")",
               OnAnalogOutput);
    ASSERT_TRUE(rig.inserted);
    ASSERT_TRUE(rig.connected);
    rig.RunAll(5.0);
    EXPECT_FALSE(rig.IsRunInProgress());
    EXPECT_TRUE(rig.status.empty()) << rig.status.front();
    EXPECT_EQ(rig.host.fileStorage, std::vector<bool>{true});
    EXPECT_FALSE(rig.device.outputs.empty());

    const auto texts = rig.StartTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].first, "Start of FileStorage(1)");
    EXPECT_EQ(texts[1].first, "Start of Plateau(0.5, 1, \"\")");
    EXPECT_EQ(texts[2].first, "Start of SRamp(0.5, 1, \"\")");
    EXPECT_NEAR(texts[2].second - texts[1].second, 0.5, 0.02);
}

// A stimulator with no output for the routine to write (a Null Stimulator) and one that follows a PID reference
// input itself run their modules as one with an output does: each starts, is stored, lasts its time and does
// what it does on the computer.
TEST(ProfileRunEndToEnd, EveryStimulatorRunsItsModulesWithOrWithoutAnOutputToWrite)
{
    const struct
    {
        const char* name;
        CToolIdentity identity;
        std::function<void(CGenericStimConfig&)> configure;
        std::optional<bool> writes; // whether the routine writes the output during the run
    } stimulators[] = {
        {"Null Stimulator",
         {"Null 1", 4, 2, 1},
         [](CGenericStimConfig& c) { c.m_strCtrlPort = "Null Channel"; },
         false},
        {"analog output", {"Stim 1", 2, 2, 1}, OnAnalogOutput, true},
        {"PID reference",
         {"Stim 1", 2, 2, 1},
         [](CGenericStimConfig& c) {
             OnAnalogOutput(c);
             c.m_strPIDRef = "Analog Input 1";
         },
         std::nullopt},
    };
    const struct
    {
        const char* statement;
        double lasts; // seconds until the next module starts
        std::function<void(const RunRig&)> check;
    } modules[] = {
        {"MessageBox(1, \"Hello subject\", \"\")", 1.0,
         [](const RunRig& rig) { EXPECT_EQ(rig.subject.messageBoxes, std::vector<std::string>{"Hello subject"}); }},
        {"ButtonSample(1, \"pain\", \"Rate the pain\", \"255\", \"Pain\", \"\")", 1.0,
         [](const RunRig& rig) { EXPECT_EQ(rig.subject.ratingWindows, 1); }},
        {"FileStorage(1)", 0.0, [](const RunRig& rig) { EXPECT_EQ(rig.host.fileStorage, std::vector<bool>{true}); }},
        {"Wait(1, \"\")", 1.0, [](const RunRig&) {}},
        // The module lasts until its later firing; the next one starts then.
        {"TriggerOut(3,100)", 0.1,
         [](const RunRig& rig) {
             EXPECT_EQ(rig.firedLines, (std::vector<int>{2, 2}));
         }},
    };
    for (const auto& s : stimulators)
        for (const auto& m : modules)
        {
            SCOPED_TRACE(std::string(s.name) + ": " + m.statement);
            RunRig rig(s.identity, std::string(m.statement) + "\nPlateau(1, 0.5, \"\")", s.configure);
            ASSERT_TRUE(rig.inserted);
            ASSERT_TRUE(rig.connected);
            rig.RunAll(5.0);
            EXPECT_FALSE(rig.IsRunInProgress());
            const auto texts = rig.StartTexts();
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[0].first, std::string("Start of ") + m.statement);
            EXPECT_EQ(texts[1].first, "Start of Plateau(1, 0.5, \"\")");
            EXPECT_NEAR(texts[1].second - texts[0].second, m.lasts, 0.02);
            m.check(rig);
            EXPECT_EQ(!rig.device.outputs.empty(), s.writes.value_or(!rig.device.outputs.empty()));
            EXPECT_TRUE(rig.status.empty()) << rig.status.front();
        }
}

// A Stop takes effect however early in a run it comes, whichever button started the run: the output is at
// stimoff within one control period and stays there.
TEST(ProfileRunEndToEnd, AStopIsInForceHoweverEarlyItComes)
{
    const struct
    {
        const char* name;
        int first, last; // the lines selected
        std::function<void(CProfileRunner&)> run;
    } buttons[] = {
        {"Run All", 1, 1, [](CProfileRunner& runner) { runner.RunAll(); }},
        {"Run from Cursor", 1, 1, [](CProfileRunner& runner) { runner.RunFromCursor(); }},
        {"Run Selection", 0, 1, [](CProfileRunner& runner) { runner.RunSelection(); }},
    };
    constexpr double kPeriod = 0.001;
    constexpr double kStimoff = 0.25;
    for (const auto& b : buttons)
        for (const double after : {0.0, 0.01, 0.1, 1.0})
        {
            SCOPED_TRACE(std::string(b.name) + ", stopped after " + std::to_string(after) + " s");
            RunRig rig({"Stim 1", 2, 2, 1}, "Plateau(1, 2, \"\")\nPlateau(2, 2, \"\")\nPlateau(3, 2, \"\")",
                       [](CGenericStimConfig& c) {
                           OnAnalogOutput(c);
                           c.m_dControlRate = 1.0 / kPeriod;
                           c.m_dStimoff = kStimoff;
                       });
            ASSERT_TRUE(rig.inserted);
            rig.Select(b.first, b.last);
            const double stopped = rig.RunAndStop(b.run, after);
            EXPECT_FALSE(rig.IsRunInProgress());
            ASSERT_FALSE(rig.device.outputs.empty());
            EXPECT_DOUBLE_EQ(rig.device.outputs.back().volts, kStimoff);
            // Every value from one control period after the stop on is stimoff.
            const auto late = std::find_if(rig.device.outputs.begin(), rig.device.outputs.end(), [&](const auto& o) {
                return o.time > stopped + kPeriod + 1e-9 && o.volts != kStimoff;
            });
            EXPECT_EQ(late, rig.device.outputs.end()) << late->volts << " V at " << late->time;
        }
}

// A Stop clicked as the run ends by itself reaches the routine after the end: it leaves no report of a second
// end behind, which would have ended the next run in the runner's eyes and left its Stop unsent.
TEST(ProfileRunEndToEnd, AStopCrossingTheRunsEndLeavesTheNextRunStoppable)
{
    RunRig rig({"Stim 1", 2, 2, 1}, "Plateau(0.05, 1, \"\")\nPlateau(5, 2, \"\")", [](CGenericStimConfig& c) {
        OnAnalogOutput(c);
        c.m_dControlRate = 1000.0;
        c.m_dStimoff = 0.25;
    });
    ASSERT_TRUE(rig.inserted);
    rig.Select(0, 0);
    rig.RunAndStop([](CProfileRunner& runner) { runner.RunSelection(); }, 0.0);
    // The same, the routine ending the run before the stop reaches it.
    rig.RunAndStop(
        [&rig](CProfileRunner& runner) {
            runner.RunSelection();
            rig.StepRoutine(0.1);
        },
        0.0);
    EXPECT_FALSE(rig.IsRunInProgress());
    rig.Select(1, 1);
    const double stopped = rig.RunAndStop([](CProfileRunner& runner) { runner.RunFromCursor(); }, 1.0);
    EXPECT_FALSE(rig.IsRunInProgress());
    rig.StepRoutine(0.1);
    ASSERT_FALSE(rig.device.outputs.empty());
    EXPECT_DOUBLE_EQ(rig.device.outputs.back().volts, 0.25);
    EXPECT_LE(rig.device.outputs.back().time, stopped + 0.001 + 1e-9);
}

namespace
{
void ThousandStepsAtStimoff(CGenericStimConfig& c)
{
    OnAnalogOutput(c);
    c.m_dControlRate = 1000.0;
    c.m_dStimoff = 0.25;
}
} // namespace

// A pause holds a steady module's level, but never a pulse: a ThreshTrack's 20 ms pulses rest at stimoff from one
// control period after the pause until it ends, on the DAP board's routine and the NI box's, and go on after it.
TEST(ProfileRunEndToEnd, APauseRestsAThreshTracksPulseAndHoldsAPlateau)
{
    const struct
    {
        const char* name;
        const char* profile;
        bool rests; // else held where it was
    } modules[] = {
        {"ThreshTrack", "ThreshTrack(5, 1, 0, 2.5, 0, 0, 20, 10, 0, \"\")", true}, // 2.5 V more each pulse
        {"Plateau", "Plateau(5, 3, \"\")", false},
    };
    for (const HostDeviceType type : {HostDeviceType::DapBoard, HostDeviceType::NiBox})
        for (const auto& m : modules)
        {
            SCOPED_TRACE(std::string(m.name) +
                         (type == HostDeviceType::DapBoard ? " on the DAP board" : " on the NI box"));
            RunRig rig({"Stim 1", 2, static_cast<int>(type), 1}, m.profile, ThousandStepsAtStimoff, type);
            ASSERT_TRUE(rig.inserted);
            ASSERT_TRUE(rig.connected);
            rig.Runner().RunAll();
            const auto volts = [&rig] { return rig.device.outputs.empty() ? 0.0 : rig.device.outputs.back().volts; };
            ASSERT_TRUE(rig.StepUntil([&] { return volts() > 2.0; }, 1.0)) << "no pulse";
            // Into the pulse, then the pause.
            rig.StepUntil([] { return false; }, 0.005);
            const double level = volts();
            ASSERT_GT(level, 2.0);
            rig.Runner().OnIdleButton();
            const double paused = rig.clock->now;
            rig.StepUntil([] { return false; }, 1.2);
            const double expected = m.rests ? 0.25 : level;
            const auto held = std::find_if(rig.device.outputs.begin(), rig.device.outputs.end(), [&](const auto& o) {
                return o.time > paused + 0.001 + 1e-9 && o.volts != expected;
            });
            EXPECT_EQ(held, rig.device.outputs.end())
                << held->volts << " V " << held->time - paused << " s into the pause";
            EXPECT_DOUBLE_EQ(volts(), expected);
            // After the pause the module goes on.
            rig.Runner().OnIdleButton();
            EXPECT_TRUE(rig.StepUntil([&] { return volts() > 2.0; }, 0.5));
            rig.RunAndStop([](CProfileRunner&) {}, 0.0);
            EXPECT_FALSE(rig.IsRunInProgress());
            EXPECT_TRUE(rig.status.empty()) << rig.status.front();
        }
}

// A profile that ends by itself leaves its lines as its TTL modules set them: a last TTL switches a line on for
// good. Whatever ends a run lowers them, during the run and after its end alike: Stop, stimulus off, a Shutdown
// line, the window closing, the routine shut down as its device stops.
TEST(ProfileRunEndToEnd, ARunsEndLeavesTheLinesAsTheProfileSetThem)
{
    const char* const profile = "TTL(3, 1)\nPlateau(0.5, 1, \"\")\nTTL(2, 2)";
    const auto send = [](RunRig& rig, std::uint16_t type, int slot16 = 0, int slot24 = 0) {
        MessageHeader header = MessageHeader::Make(type);
        header.SetInt(16, slot16);
        header.SetInt(24, slot24);
        rig.device.control->SendHeader(header);
    };
    const struct
    {
        const char* name;
        std::function<void(RunRig&)> act;
    } afterTheEnd[] = {
        {"Stop", [&](RunRig& rig) { send(rig, routine_msg::StopRun); }},
        {"stimulus off", [&](RunRig& rig) { send(rig, routine_msg::StimulusOff); }},
        {"a Shutdown line",
         [&](RunRig& rig) {
             send(rig, routine_msg::TriggerAction, 4, 7);
             send(rig, routine_msg::SoftTrigger, 4);
         }},
        {"the window closes", [&](RunRig& rig) { send(rig, routine_msg::OpenClose, 0); }},
        {"the routine shuts down", [](RunRig& rig) { rig.ShutDownRoutine(); }},
    };
    for (const auto& c : afterTheEnd)
    {
        SCOPED_TRACE(std::string(c.name) + " after the run ended by itself");
        RunRig rig({"Stim 1", 2, 2, 1}, profile, ThousandStepsAtStimoff);
        ASSERT_TRUE(rig.inserted);
        rig.RunAll(5.0);
        EXPECT_FALSE(rig.IsRunInProgress());
        EXPECT_EQ(rig.device.lines, 3);
        ASSERT_FALSE(rig.device.lineWrites.empty());
        EXPECT_EQ(rig.device.lineWrites.back(), std::make_pair(2, 2));
        c.act(rig);
        rig.StepRoutine(0.01);
        EXPECT_EQ(rig.device.lines, 0);
    }
    {
        SCOPED_TRACE("Stop during the run");
        RunRig rig({"Stim 1", 2, 2, 1}, profile, ThousandStepsAtStimoff);
        rig.RunAndStop([](CProfileRunner& runner) { runner.RunAll(); }, 0.2);
        EXPECT_FALSE(rig.IsRunInProgress());
        EXPECT_EQ(rig.device.lines, 0);
    }
}
