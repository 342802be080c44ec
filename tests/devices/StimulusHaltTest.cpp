// Whatever ends or pauses the stimulus reaches the output within one control step, buffered or not, on the
// simulated NI box and on the simulated DAP board's control routine, both on a manual clock.
#include "devices/DapRoutineParams.h"
#include "devices/NIUSBStimulator.h"
#include "devices/SimBoardControlRoutine.h"
#include "devices/StimulatorCtrl.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "SharedClocks.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/dap/SimDapBoard.h"
#include "platform/nidaq/SimNiBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <random>
#include <string>

namespace
{
namespace msg = routine_msg;
using kivex_test::WaitFor;

constexpr double kPeriod = 0.001; // the control rate of these runs: 1 kHz
constexpr double kStimoff = 0.25;
constexpr int kTriggerLine = 3;

// A run on a device whose time the test moves on one control period at a time.
class OutputRig
{
public:
    virtual ~OutputRig() = default;
    virtual WindowSide& Runner() = 0;
    // Moves the time on by one control period and lets the routine step.
    virtual void Step() = 0;
    virtual double Now() const = 0;
    virtual double VoltsAt(double time) const = 0;
    virtual void FireLine(int line) = 0;

    void Pass(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds / kPeriod + 0.5); ++i)
        {
            Step();
            Runner().Drain();
        }
    }
    // The largest distance from the volts of the output over the times, looked at every 0.1 ms.
    double LargestDeviation(double from, double to, double volts) const
    {
        double largest = 0.0;
        for (double t = from; t <= to; t += 0.0001)
            largest = std::max(largest, std::fabs(VoltsAt(t) - volts));
        return largest;
    }
};

// The NI box's device with its control routine stepped by the test; a buffer's start waits for the box's first
// block while the clock moves on.
class NiRig : public OutputRig
{
    class Device : public CNIUSBStimulator
    {
    public:
        Device(RoutineServices services, NiRig& rig) : CNIUSBStimulator(std::move(services)), m_rig(rig) {}
        bool IsRunning() const override { return true; }
        double WriteBufferedOutput(const double* values, int count, bool repeat) override
        {
            auto result = std::async(std::launch::async,
                                     [&] { return CNIUSBStimulator::WriteBufferedOutput(values, count, repeat); });
            while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                m_rig.Tick();
            return result.get();
        }

    private:
        NiRig& m_rig;
    };

public:
    NiRig()
    {
        nisim::SimNiOptions options;
        options.clock = m_clock;
        m_box = std::make_shared<nisim::CSimNiBox>(options);
        nisim::InstallBox(m_box);
        m_clock->Advance(1.0);
        RoutineServices services{m_clock, [](const std::string&) {}, [](int) {}};
        m_device = std::make_unique<Device>(services, *this);
        m_ctrl = std::make_unique<CStimulatorCtrl>(*m_device, m_channel, nullptr, 0, services);
    }
    ~NiRig() override
    {
        m_ctrl.reset();
        m_device.reset();
        nisim::InstallBox(nullptr);
    }
    WindowSide& Runner() override { return m_runner; }
    void Step() override
    {
        Tick();
        m_ctrl->Step();
    }
    double Now() const override { return m_clock->Now(); }
    double VoltsAt(double time) const override { return m_box->AoAt(0, time); }
    // As the device queues a firing on each of its channels.
    void FireLine(int line) override
    {
        MessageHeader header = MessageHeader::Make(routine_msg::SoftTrigger);
        header.time = Now();
        header.SetInt(16, line);
        m_channel.SendHeader(header);
    }
    void Tick()
    {
        m_clock->Advance(kPeriod);
        m_box->Sync();
    }

private:
    std::shared_ptr<SharedManualClock> m_clock = std::make_shared<SharedManualClock>();
    std::shared_ptr<nisim::CSimNiBox> m_box;
    CRoutineCommChannel m_channel{RoutineKind::Control};
    WindowSide m_runner{m_channel};
    std::unique_ptr<Device> m_device;
    std::unique_ptr<CStimulatorCtrl> m_ctrl;
};

// The DAP board's host device and its simulated board, whose control routine runs the host-run routine.
class DapRig : public OutputRig
{
public:
    explicit DapRig(TestDeviceServices& services) : m_services(services)
    {
        m_log = InstallSimBoardControlRoutine();
        dapsim::SimBoardOptions options;
        options.clock = m_clock;
        m_board = std::make_shared<dapsim::CSimDapBoard>(options);
        dapsim::InstallBoard(m_board);
        SaveDAPRoutineConfigs({RoutineParams(5, 0)});
        m_services.m_pDap = &m_dap;
        started = m_dap.Start();
        m_channel = m_dap.FindRoutineChannelByKind(RoutineKind::Control);
        if (m_channel)
            m_runner = std::make_unique<WindowSide>(*m_channel);
        started = started && m_channel && m_channel->Open(0, false);
    }
    ~DapRig() override
    {
        m_dap.Stop();
        m_services.m_pDap = nullptr;
        dapsim::InstallBoard(nullptr);
        dapsim::SetDefaultControlRoutineFactory(nullptr);
    }
    WindowSide& Runner() override { return *m_runner; }
    void Step() override
    {
        // The worker hands the window's records to the board before the board moves on.
        WaitFor([&] { return !m_channel->HasRoutineMessages(); });
        m_clock->Advance(kPeriod);
        m_board->Sync();
    }
    double Now() const override { return m_board->Now(); }
    double VoltsAt(double time) const override { return m_log->VoltsAt(time); }
    void FireLine(int line) override { m_dap.RequestSoftTrigger(line); }

    bool started = false;

private:
    TestDeviceServices& m_services;
    std::shared_ptr<dapsim::ManualClock> m_clock = std::make_shared<dapsim::ManualClock>();
    std::shared_ptr<CSimBoardOutputLog> m_log;
    std::shared_ptr<dapsim::CSimDapBoard> m_board;
    CVDAP m_dap;
    CRoutineCommChannel* m_channel = nullptr;
    std::unique_ptr<WindowSide> m_runner;
};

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
    void Run(const std::function<std::unique_ptr<OutputRig>()>& makeRig, int hostType)
    {
        for (const Scene scene : {Scene::Ramp, Scene::PulseTrainLeft})
            for (const HaltCase& c : kCases)
            {
                SCOPED_TRACE(std::string(c.name) + (GetParam() ? ", buffered" : ", single values") +
                             (scene == Scene::Ramp ? ", ramp" : ", pulse train left"));
                const std::unique_ptr<OutputRig> rig = makeRig();
                ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
                RunCase(*rig, hostType, scene, c);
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
    Run([] { return std::make_unique<NiRig>(); }, 2);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_P(StimulusHaltTest, OnTheDapBoard)
{
    Run(
        [this]() -> std::unique_ptr<OutputRig> {
            auto rig = std::make_unique<DapRig>(services);
            return rig->started ? std::move(rig) : nullptr;
        },
        1);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

INSTANTIATE_TEST_SUITE_P(BufferedOrNot, StimulusHaltTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Buffered" : "SingleValues"; });

// Random runs of what the pulse window and the profile runner send a control routine: repeating pulse trains,
// profile segments, changes of definition, next-module and resume requests and every kind of stop, at random
// times. After each stop the output must be at rest within one control period and stay there: at stimoff after
// stimulus off until another block starts, held after a pause until it ends, at stimoff after a stop.
class RandomRun
{
public:
    RandomRun(OutputRig& rig, unsigned seed) : m_rig(rig), m_runner(rig.Runner()), m_random(seed) {}

    void Play(double seconds)
    {
        const double end = m_rig.Now() + seconds;
        while (m_rig.Now() < end && !::testing::Test::HasFailure())
        {
            if (!m_bRunning)
                StartRun();
            else
                Act(Pick(10));
        }
    }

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
    void SendProfileSegment(bool replace)
    {
        std::vector<TRIAL_TAG> records;
        for (int i = 0, n = 1 + Pick(4); i < n; ++i)
        {
            const double d = Between(0.02, 0.4);
            switch (Pick(6))
            {
            case 0: records.push_back(Trial(ModuleType::Plateau, d, {Between(-2.0, 4.0)})); break;
            case 1: records.push_back(Trial(ModuleType::Dramp, d, {Between(-2.0, 4.0)})); break;
            case 2: records.push_back(Trial(ModuleType::SRamp, d, {Between(-5.0, 5.0)})); break;
            case 3: records.push_back(Trial(ModuleType::Sine, d, {Between(1.0, 40.0), 1.0, 1.0})); break;
            case 4: records.push_back(Trial(ModuleType::StimOff, d)); break;
            default: records.push_back(Trial(ModuleType::Wait, d)); break;
            }
        }
        SendBlock(records, false, replace);
    }
    void SendAnyBlock(bool replace)
    {
        if (Pick(2) == 0)
            SendPulseTrain(replace);
        else
            SendProfileSegment(replace);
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
        default: break;
        }
        m_rig.Pass(kPeriod * (1 + Pick(120)));
        Track();
    }

    void Halt(Expect expect, const std::function<void()>& command)
    {
        Track();
        const int block = m_nCurrentBlock;
        command();
        const double commanded = m_rig.Now();
        m_rig.Pass(kPeriod);
        const double rest = expect == Expect::Held ? m_rig.VoltsAt(m_rig.Now()) : kStimoff;
        const std::size_t seen = m_runner.received.size();
        m_rig.Pass(kPeriod * (20 + Pick(300)));
        // Stimulus off lasts until another block starts, if one was queued.
        double until = m_rig.Now();
        for (std::size_t i = seen; i < m_runner.received.size(); ++i)
        {
            const WindowSide::Received& r = m_runner.received[i];
            if (expect == Expect::Stimoff && r.type == msg::ModuleStarted && r.slot16 / 100 != block)
            {
                until = std::min(until, r.time - kPeriod);
                break;
            }
        }
        const char* kinds[] = {"stimulus off", "pause", "stop"};
        EXPECT_LT(m_rig.LargestDeviation(commanded + kPeriod, until, rest), 0.005)
            << kinds[static_cast<int>(expect)] << " at " << commanded << " s, rest " << rest << " V, at "
            << m_rig.VoltsAt(commanded + kPeriod) << " V one period after";
        m_bRunning = expect != Expect::Stopped;
        Track();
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
    std::mt19937 m_random;
    int m_nBlock = 0;
    int m_nCurrentBlock = 0;
    bool m_bRunning = false;
};

TEST(StimulusHaltProperty, EveryStopRestsTheOutputInRandomRuns)
{
    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    const struct
    {
        bool niBox;
        bool buffered;
        unsigned seed;
    } cases[] = {
        {true, true, 1}, {true, true, 2}, {true, false, 3}, {false, true, 1}, {false, true, 2}, {false, false, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.niBox ? "NI box" : "DAP board") + (c.buffered ? ", buffered" : ", single values") +
                     ", seed " + std::to_string(c.seed));
        std::unique_ptr<OutputRig> rig;
        if (c.niBox)
            rig = std::make_unique<NiRig>();
        else if (auto dap = std::make_unique<DapRig>(services); dap->started)
            rig = std::move(dap);
        ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
        STIM_CONFIG_TAG config = TestConfig(c.niBox ? 2 : 1);
        config.bufferedOut = c.buffered ? 1 : 0;
        config.controlRate = 1.0 / kPeriod;
        config.stimoff = kStimoff;
        rig->Runner().Connect(config);
        RandomRun(*rig, c.seed).Play(2.0);
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}
} // namespace
