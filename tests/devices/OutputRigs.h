// A stimulator control routine on the simulated NI box and on the simulated DAP board's control routine, both on
// a manual clock that the test moves on one control period at a time, with the window's side of the routine.
#pragma once

#include "devices/DapRoutineParams.h"
#include "devices/NIUSBStimulator.h"
#include "devices/SimBoardControlRoutine.h"
#include "devices/StimulatorCtrl.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "SharedClocks.h"
#include "TestSupport.h"
#include "platform/dap/SimDapBoard.h"
#include "platform/nidaq/SimNiBox.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <time.h>

// The control rate of these runs: 1 kHz.
inline constexpr double kRigPeriod = 0.001;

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
    // The digital output lines' levels at a time, bit k for line k.
    virtual int LinesAt(double time) const = 0;

    void Pass(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds / kRigPeriod + 0.5); ++i)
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

// The NI box's device, its hub run by the test a pass per control period instead of on its thread, with the
// control routine on the device's channel. A buffer's start waits for nothing, so the clock stands still while it
// is written and the start it reports is where the box started the buffer.
class NiRig : public OutputRig
{
    class Device : public CNIUSBStimulator
    {
    public:
        using CNIUSBStimulator::CNIUSBStimulator;
        ~Device() override
        {
            if (m_bHub)
                EndHub();
        }
        bool IsRunning() const override { return true; }
        bool Begin()
        {
            m_bHub = PrepareHub();
            if (m_bHub)
                BeginHub();
            return m_bHub;
        }
        void Pass() { HubPass(); }

    private:
        bool m_bHub = false;
    };

public:
    NiRig()
    {
        nisim::SimNiOptions options;
        options.clock = m_clock;
        m_box = std::make_shared<nisim::CSimNiBox>(options);
        nisim::InstallBox(m_box);
        m_clock->Advance(1.0);
        m_device = std::make_unique<Device>(RoutineServices{m_clock, [](const std::string&) {}, [](int) {}});
        CRoutineCommChannel* channel = nullptr;
        if (m_device->Begin())
            channel =
                m_device->FindRoutineChannel(RoutineKind::Control, CHostDeviceIOChannelInfo(0, true, false, true));
        started = channel && channel->Open(0, false);
        if (started)
            m_runner.emplace(*channel);
    }
    ~NiRig() override
    {
        m_device.reset();
        nisim::InstallBox(nullptr);
    }
    WindowSide& Runner() override { return *m_runner; }
    void Step() override
    {
        m_clock->Advance(kRigPeriod);
        m_box->Sync();
        const double before = ThreadSeconds();
        m_device->Pass();
        const double spent = ThreadSeconds() - before;
        if (spent > m_longest.seconds)
            m_longest = {spent, Now()};
    }
    double Now() const override { return m_clock->Now(); }
    double VoltsAt(double time) const override { return m_box->AoAt(0, time); }
    int LinesAt(double time) const override
    {
        int levels = 0;
        for (const nisim::DoWrite& write : m_box->DoLog())
        {
            if (write.time > time + 1e-9)
                break;
            levels = 0;
            for (int k = 0; k < 8; ++k)
                levels |= write.lines[k] ? 1 << k : 0;
        }
        return levels;
    }
    void FireLine(int line) override { m_device->SendSoftTrigger(line, Now()); }
    nisim::CSimNiBox& Box() { return *m_box; }
    // The hub pass that took the most processor time (on the thread that ran it, which load does not stretch)
    // since the last call, and when it ran.
    struct LongestPass
    {
        double seconds = 0.0;
        double time = 0.0;
    };
    LongestPass TakeLongestPass() { return std::exchange(m_longest, {}); }

    // The device's hub runs, and its control routine's channel is open.
    bool started = false;

private:
    std::shared_ptr<SharedManualClock> m_clock = std::make_shared<SharedManualClock>();
    std::shared_ptr<nisim::CSimNiBox> m_box;
    std::unique_ptr<Device> m_device;
    std::optional<WindowSide> m_runner;
    LongestPass m_longest;

    static double ThreadSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }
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
        kivex_test::WaitFor([&] { return !m_channel->HasRoutineMessages(); });
        m_clock->Advance(kRigPeriod);
        m_board->Sync();
    }
    double Now() const override { return m_board->Now(); }
    double VoltsAt(double time) const override { return m_log->VoltsAt(time); }
    int LinesAt(double time) const override { return m_log->LinesAt(time); }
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

// A rig on the NI box or on the DAP board, its device started; null when it did not start.
inline std::unique_ptr<OutputRig> MakeOutputRig(bool niBox, TestDeviceServices& services)
{
    if (niBox)
    {
        auto ni = std::make_unique<NiRig>();
        return ni->started ? std::move(ni) : nullptr;
    }
    auto dap = std::make_unique<DapRig>(services);
    return dap->started ? std::move(dap) : nullptr;
}
