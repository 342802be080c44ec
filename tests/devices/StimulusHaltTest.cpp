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

#include <functional>
#include <future>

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

class StimulusHaltTest : public ::testing::TestWithParam<bool>
{
protected:
    // Each case on a fresh device: a 4 s ramp from 0 to 4 V, acted on one second into it.
    void Run(const std::function<std::unique_ptr<OutputRig>()>& makeRig, int hostType)
    {
        for (const HaltCase& c : kCases)
        {
            SCOPED_TRACE(std::string(c.name) + (GetParam() ? ", buffered" : ", single values"));
            const std::unique_ptr<OutputRig> rig = makeRig();
            ASSERT_TRUE(rig) << (boxes.Count() ? boxes.Texts()[0] : "");
            RunCase(*rig, hostType, c);
            if (HasFatalFailure())
                return;
        }
    }

    void RunCase(OutputRig& rig, int hostType, const HaltCase& c)
    {
        WindowSide& runner = rig.Runner();
        STIM_CONFIG_TAG config = TestConfig(hostType);
        config.bufferedOut = GetParam() ? 1 : 0;
        config.controlRate = 1.0 / kPeriod;
        config.stimoff = kStimoff;
        runner.Connect(config);
        runner.SendBlock({Trial(ModuleType::Dramp, 4.0, {4.0})});
        runner.Command(msg::StartRun);
        runner.received.clear();
        ASSERT_TRUE(WaitFor([&] {
            rig.Pass(kPeriod);
            return runner.Count(msg::ModuleStarted) == 1;
        })) << "the run did not start";
        rig.Pass(1.0);
        const double acted = rig.Now();
        const double before = rig.VoltsAt(acted);
        ASSERT_GT(before, 0.5);
        c.act(rig);
        rig.Pass(kPeriod);
        const double expected = c.expect == Expect::Held ? before : kStimoff;
        EXPECT_NEAR(rig.VoltsAt(rig.Now()), expected, 0.005) << "one control period after";
        rig.Pass(0.5);
        EXPECT_NEAR(rig.VoltsAt(rig.Now()), expected, 0.005) << "half a second after";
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
} // namespace
