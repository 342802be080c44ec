// The NI USB box's host device on the simulated box "Dev1", reached directly and through the stand-in driver
// that the program loads as it loads the vendor's.
#include "devices/NIUSBStimulator.h"

#include "DeviceTestSupport.h"
#include "RoutineTestSupport.h"
#include "SharedClocks.h"
#include "StandInDriver.h"
#include "TestSupport.h"
#include "app_core/ToolIdentity.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/SimNiBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
namespace msg = routine_msg;
using kivex_test::AppEnvironment;
using kivex_test::kHang;
using kivex_test::NiBackendKind;
using kivex_test::WaitFor;

const char* const kInputStopped = "The analog input stopped: check the box, then use the window's Settings to try "
                                  "again.";

// The text the stand-in driver gives for a failure it was told to make.
std::string DriverText(const std::string& call) { return call + ": the device was removed (stand-in driver)."; }

// Makes the call fail once where the backend makes its errors: in the simulated box, or in the driver.
void FailCall(nisim::CSimNiBox& box, kivex_test::CStandInDriver* driver, const std::string& call, int after = 0)
{
    if (driver)
        driver->FailCall(call, after, -88705, DriverText(call));
    else
        box.FailCall(call, after);
}

// The device's ring and tasks without its hub thread, which would stop acquisition that no routine uses.
class RingProbe : public CNIUSBStimulator
{
public:
    using CNIUSBStimulator::CNIUSBStimulator;
    bool IsRunning() const override { return true; }
    using CNIUSBStimulator::StartBufferedInput;
};

// Guards the statuses that the device's threads show.
std::mutex g_statusMutex;

template <typename Clock>
RoutineServices ServicesOn(std::shared_ptr<Clock> clock, std::vector<std::string>* statuses)
{
    RoutineServices services;
    services.clock = clock;
    services.showStatus = [statuses](const std::string& text) {
        std::lock_guard lock(g_statusMutex);
        statuses->push_back(text);
    };
    services.fireLine = [](int) {};
    return services;
}

// The simulated box on the test's clock as the program's NI backend, and the device on it, which the test makes.
template <typename Clock, typename Device>
class NiBoxTest : public ::testing::TestWithParam<NiBackendKind>
{
public:
    NiBoxTest()
    {
        nisim::SimNiOptions options;
        options.clock = clock;
        box = std::make_shared<nisim::CSimNiBox>(options);
        nisim::InstallBox(box);
        driver = kivex_test::UseNiBackend(GetParam());
    }
    ~NiBoxTest() override
    {
        device.reset();
        driver.reset();
        nisim::InstallBox(nullptr);
    }
    void MakeDevice() { device = std::make_unique<Device>(ServicesOn(clock, &statuses)); }

    AppEnvironment env;
    TestDeviceServices services;
    platform::MessageBoxResponder boxes;
    std::vector<std::string> statuses;
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    std::shared_ptr<nisim::CSimNiBox> box;
    std::unique_ptr<kivex_test::CStandInDriver> driver;
    std::unique_ptr<Device> device;
};

class NiRingTest : public NiBoxTest<SharedManualClock, RingProbe>
{
public:
    NiRingTest()
    {
        clock->Advance(1.0);
        MakeDevice();
    }
    void FailCall(const std::string& call, int after = 0) { ::FailCall(*box, driver.get(), call, after); }
    // Runs an operation that waits for the first block while the clock moves on.
    template <typename Operation>
    double WhileTimePasses(Operation operation)
    {
        auto result = std::async(std::launch::async, operation);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        {
            clock->Advance(0.01);
            box->Sync();
        }
        return result.get();
    }
    void Pass(double seconds)
    {
        clock->Advance(seconds);
        box->Sync();
    }
    // Starts acquisition while no time passes: the box acquires from the clock's time, no block has come yet.
    std::future<double> StartWithoutABlock()
    {
        auto start = std::async(std::launch::async, [this] { return device->StartBufferedInput(); });
        EXPECT_TRUE(WaitFor([this] { return device->IsInputRunning(); }));
        return start;
    }
    STIM_CONFIG_TAG Input(int channel)
    {
        STIM_CONFIG_TAG config = TestConfig(2);
        config.analogInput = static_cast<std::int16_t>(channel);
        config.active = 1;
        return config;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, NiRingTest,
                         ::testing::Values(NiBackendKind::SimulatedBox, NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST(NiRingIndexTest, SamplesOfBothInputsInterleaveByBlock)
{
    const struct
    {
        std::int64_t sample;
        int channel;
        int index;
    } cases[] = {{600, 1, 1600}, {49999, 0, 99499}, {50000, 0, 0}, {0, 1, 500}, {499, 0, 499}};
    for (const auto& c : cases)
        EXPECT_EQ(CNIUSBStimulator::RingIndex(c.sample, c.channel), c.index) << c.sample << "/" << c.channel;
}

TEST_P(NiRingTest, FirstReadOverrunAndOnlyTwoInputs)
{
    const double start = WhileTimePasses([this] { return device->StartBufferedInput(); });
    ASSERT_GT(start, 0.0);
    Pass(0.1);
    const std::int64_t written = device->GetSamplesWritten();
    ASSERT_GE(written, 1000);
    std::vector<double> ring(500);
    double first = -1.0;
    int contiguous = -1;
    STIM_CONFIG_TAG config = Input(1);
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    EXPECT_EQ(contiguous, 0);
    EXPECT_DOUBLE_EQ(first, static_cast<double>(written - 500) / 10000.0 + start);
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 0);
    // 49,500 behind: still in the ring.
    Pass(4.95);
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    EXPECT_EQ(contiguous, 1);
    EXPECT_TRUE(statuses.empty());
    // Exactly 50,000 behind: the oldest block is the next one overwritten.
    Pass(5.0 - 0.05);
    const std::int64_t now = device->GetSamplesWritten();
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    EXPECT_EQ(contiguous, 0);
    EXPECT_DOUBLE_EQ(first, static_cast<double>(now - 500) / 10000.0 + start);
    EXPECT_EQ(statuses, std::vector<std::string>{"Error reading NI box: Buffer Overrun"});
    EXPECT_EQ(services.Log(), std::vector<std::string>{"Error reading NI box: Buffer Overrun"});
    // The box has two inputs.
    STIM_CONFIG_TAG third = Input(2);
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &third, &first, &contiguous), 0);
}

// A reader that has read half a block and then falls 49,750 samples behind would read the oldest samples while the
// box writes the next block over them: an overrun, as a whole ring behind is.
TEST_P(NiRingTest, AReaderBehindByMoreThanTheRingLessABlockOverruns)
{
    const double start = WhileTimePasses([this] { return device->StartBufferedInput(); });
    ASSERT_GT(start, 0.0);
    Pass(0.1);
    std::vector<double> ring(500);
    double first = -1.0;
    int contiguous = -1;
    STIM_CONFIG_TAG config = Input(1);
    ASSERT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    Pass(0.05);
    ASSERT_EQ(device->ReadBufferedInput(ring.data(), 250, &config, &first, &contiguous), 250);
    Pass(4.95);
    const std::int64_t now = device->GetSamplesWritten();
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    EXPECT_EQ(contiguous, 0);
    EXPECT_DOUBLE_EQ(first, static_cast<double>(now - 500) / 10000.0 + start);
    EXPECT_EQ(statuses, std::vector<std::string>{"Error reading NI box: Buffer Overrun"});
}

TEST_P(NiRingTest, ALateFirstCallbackLeavesTheSampleTimesWhereTheBoxTookThem)
{
    // The box acquires from the start; the first block's callback comes 0.35 s late, as on a busy computer.
    const double acquired = clock->Now();
    auto start = StartWithoutABlock();
    Pass(0.35);
    ASSERT_EQ(start.wait_for(kHang), std::future_status::ready);
    EXPECT_NEAR(start.get(), acquired, 1e-9);
    std::vector<double> ring(500);
    double first = -1.0;
    int contiguous = -1;
    STIM_CONFIG_TAG config = Input(0);
    ASSERT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
    EXPECT_NEAR(first, acquired + static_cast<double>(device->GetSamplesWritten() - 500) / 10000.0, 1e-9);
}

// The reader asked before the first block came, and three blocks come at once before it asks again (a busy
// computer): it reads the acquisition from its first sample, unlike a reader that joins a running acquisition.
TEST_P(NiRingTest, AReaderWaitingForTheFirstBlockReadsFromTheFirstSample)
{
    const double acquired = clock->Now();
    auto start = StartWithoutABlock();
    ASSERT_EQ(start.wait_for(kHang), std::future_status::ready);
    std::vector<double> ring(2000);
    double first = -1.0;
    int contiguous = -1;
    STIM_CONFIG_TAG config = Input(1);
    ASSERT_EQ(device->ReadBufferedInput(ring.data(), 2000, &config, &first, &contiguous), 0);
    Pass(0.15);
    ASSERT_EQ(device->GetSamplesWritten(), 1500);
    EXPECT_EQ(device->ReadBufferedInput(ring.data(), 2000, &config, &first, &contiguous), 1500);
    EXPECT_NEAR(first, acquired, 1e-9);
    EXPECT_EQ(contiguous, 0);
}

TEST_P(NiRingTest, SingleValuesLeaveAcquisitionRunning)
{
    WhileTimePasses([this] { return device->StartBufferedInput(); });
    STIM_CONFIG_TAG config = Input(1);
    std::vector<double> ring(500);
    double first = 0.0;
    int contiguous = 0;
    // The start does not wait for the first block.
    Pass(0.05);
    device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous);
    for (int i = 0; i < 5; ++i)
    {
        device->SetOutputValue(1.0 + i, false);
        Pass(0.05);
        ASSERT_EQ(device->ReadBufferedInput(ring.data(), 500, &config, &first, &contiguous), 500);
        EXPECT_EQ(contiguous, 1);
        // ai1 is looped back from ao0.
        EXPECT_DOUBLE_EQ(ring[499], 1.0 + i);
    }
    EXPECT_TRUE(device->IsInputRunning());
    // An unchanged value is not written again.
    const std::size_t writes = box->AoLog().size();
    device->SetOutputValue(5.00005, false);
    EXPECT_EQ(box->AoLog().size(), writes);
}

TEST_P(NiRingTest, BufferedOutputRemembersTheStimulusOutputsLastValue)
{
    // Output 0 then output 1 per sample: the stimulus ends at 2 V, the marker at 5 V.
    const double values[] = {1.0, 5.0, 2.0, 5.0};
    ASSERT_GE(WhileTimePasses([this, &values] { return device->WriteBufferedOutput(values, 4, false); }), 0.0);
    const std::size_t writes = box->AoLog().size();
    EXPECT_TRUE(device->IsBufferedOutputPlaying());
    // A value ends the buffer even where it equals the buffer's last one: a buffer may repeat, or not have
    // played out yet.
    device->SetOutputValue(2.0, false);
    EXPECT_FALSE(device->IsBufferedOutputPlaying());
    EXPECT_EQ(box->AoLog().size(), writes + 2); // the buffer is held where it stopped, then the new value
    device->SetOutputValue(2.0, false);
    EXPECT_EQ(box->AoLog().size(), writes + 2);
    device->SetOutputValue(5.0, false);
    EXPECT_EQ(box->AoLog().size(), writes + 3);
}

TEST_P(NiRingTest, ASingleScanIsHeldForTheDriversLeastBuffer)
{
    // One sample per output: the driver refuses a timed write of fewer than two samples per channel.
    const double values[] = {1.5, 0.5};
    for (const bool repeat : {false, true})
    {
        SCOPED_TRACE(repeat);
        ASSERT_GE(WhileTimePasses([&] { return device->WriteBufferedOutput(values, 2, repeat); }), 0.0);
        const nisim::AoWrite played = box->AoLog().back();
        ASSERT_TRUE(played.timed);
        EXPECT_EQ(played.ao0, (std::vector<double>{1.5, 1.5}));
        EXPECT_EQ(played.ao1, (std::vector<double>{0.5, 0.5}));
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_P(NiRingTest, EveryFailingCallIsReportedAndClearsTheTasks)
{
    struct Case
    {
        const char* call;
        int after;
        std::function<double(NiRingTest&)> operation;
        bool startsInput = true;
        // The start trigger's terminal is looked up quietly: its absence fails the call that needs it.
        const char* reported = nullptr;
    };
    const auto startInput = [](NiRingTest& t) {
        return t.WhileTimePasses([&t] { return t.device->StartBufferedInput(); });
    };
    const auto buffered = [](NiRingTest& t) {
        return t.WhileTimePasses([&t] {
            const std::vector<double> values(200, 1.0);
            return t.device->WriteBufferedOutput(values.data(), 200, false);
        });
    };
    const auto single = [](NiRingTest& t) { return t.device->SetOutputValue(3.0, true); };
    const Case cases[] = {
        {"DAQmxCreateTask", 0, startInput},
        {"DAQmxCreateAIVoltageChan", 1, startInput},
        {"DAQmxCfgSampClkTiming", 0, startInput},
        {"DAQmxRegisterEveryNSamplesEvent", 0, startInput},
        {"DAQmxStartTask", 0, startInput},
        {"DAQmxCreateTask", 1, buffered},
        {"DAQmxCreateAOVoltageChan", 0, buffered},
        {"DAQmxGetTaskNumDevices", 0, buffered, true, "DAQmxCfgDigEdgeStartTrig"},
        {"DAQmxGetNthTaskDevice", 0, buffered, true, "DAQmxCfgDigEdgeStartTrig"},
        {"DAQmxGetDevProductCategory", 0, buffered, true, "DAQmxCfgDigEdgeStartTrig"},
        {"DAQmxCfgDigEdgeStartTrig", 0, buffered},
        {"DAQmxCfgSampClkTiming", 1, buffered},
        {"DAQmxWriteAnalogF64", 0, buffered},
        {"DAQmxStartTask", 1, buffered},
        {"DAQmxCreateAOVoltageChan", 0, single, false},
        {"DAQmxWriteAnalogF64", 0, single, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.after));
        device->StopBufferedIO();
        device->SetOutputValue(0.0, true);
        device->StopBufferedIO();
        boxes.Clear();
        FailCall(c.call, c.after);
        EXPECT_EQ(c.operation(*this), -1.0);
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string reported = c.reported ? c.reported : c.call;
        EXPECT_EQ(boxes.Texts()[0].rfind("NI USB X Error: " + reported, 0), 0u) << boxes.Texts()[0];
        // The driver's own text, as it gave it.
        if (driver && !c.reported)
        {
            EXPECT_EQ(boxes.Texts()[0], "NI USB X Error: " + DriverText(c.call));
        }
        if (c.startsInput)
        {
            EXPECT_FALSE(device->IsInputRunning());
        }
        device->StopBufferedIO();
        EXPECT_EQ(box->OpenTaskCount(), 0);
    }
    // Digital lines: the one-off task is cleared after a failure too.
    boxes.Clear();
    FailCall("DAQmxWriteDigitalLines");
    device->SetDigitalLines(0x05, 0x01);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(box->OpenTaskCount(), 0);
    device->SetDigitalLines(0x04, 0x04);
    EXPECT_EQ(device->GetDigitalLineStates(), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
    ASSERT_FALSE(box->DoLog().empty());
    EXPECT_EQ(box->DoLog().back().lines[2], 1);
}

// The stop of the buffer that plays fails as the next one is written: nothing new is started before the outputs
// rest, which the hub does at the end of its pass.
TEST_P(NiRingTest, AFailedStopOfThePlayingBufferStartsNoOther)
{
    const std::vector<double> first(200, 1.0);
    const std::vector<double> next(200, 2.0);
    ASSERT_GE(device->WriteBufferedOutput(first.data(), 200, false), 0.0);
    const auto timedWrites = [this] {
        const auto log = box->AoLog();
        return std::count_if(log.begin(), log.end(), [](const nisim::AoWrite& write) { return write.timed; });
    };
    const auto played = timedWrites();
    FailCall("DAQmxStopTask");
    EXPECT_EQ(device->WriteBufferedOutput(next.data(), 200, false), -1.0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("NI USB X Error: DAQmxStopTask", 0), 0u) << boxes.Texts()[0];
    Pass(0.1);
    EXPECT_EQ(timedWrites(), played);
    EXPECT_FALSE(device->IsBufferedOutputPlaying());
    EXPECT_FALSE(device->IsInputRunning());
    EXPECT_EQ(box->OpenTaskCount(), 0);
}

TEST(NiDeviceTest, NoDeviceIsReported)
{
    AppEnvironment env;
    for (const NiBackendKind kind : {NiBackendKind::SimulatedBox, NiBackendKind::StandInDriver})
    {
        SCOPED_TRACE(static_cast<int>(kind));
        platform::MessageBoxResponder boxes;
        auto box = std::make_shared<nisim::CSimNiBox>();
        box->SetPresent(false);
        nisim::InstallBox(box);
        const auto driver = kivex_test::UseNiBackend(kind);
        {
            CNIUSBStimulator device;
            EXPECT_FALSE(device.Start());
            EXPECT_FALSE(device.Start());
            EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"No NI device found.", "No NI device found."}));
            // Channels are registered once across retries.
            EXPECT_EQ(device.GetRoutineChannels().size(), 3u);
            // A library that cannot list its devices has none to offer either.
            box->SetPresent(true);
            FailCall(*box, driver.get(), "DAQmxGetSysDevNames");
            EXPECT_FALSE(device.Start());
            EXPECT_EQ(boxes.Texts().back(), "No NI device found.");
        }
        nisim::InstallBox(nullptr);
    }
}

TEST(NiDeviceTest, OfTwoListedDevicesTheSettingsOneOrTheFirstIsUsedAndAFailureAtStartIsOneMessage)
{
    const struct
    {
        const char* box;       // the device the simulated box answers to
        const char* preferred; // GENERAL "NIDevice"
        const char* used;
        bool starts;
    } cases[] = {
        {"Dev1", "", "Dev1", true},
        {"Dev2", "Dev2", "Dev2", true},
        {"Dev1", "Dev7", "Dev1", true},
        // The first listed device is not the box: the start says so once, and at once.
        {"Dev2", "", "Dev1", false},
    };
    for (const NiBackendKind kind : {NiBackendKind::SimulatedBox, NiBackendKind::StandInDriver})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.box) + " " + c.preferred +
                         (kind == NiBackendKind::StandInDriver ? " driver" : ""));
            AppEnvironment env;
            platform::MessageBoxResponder boxes;
            env.App().WriteSettingString("GENERAL", "NIDevice", c.preferred);
            nisim::SimNiOptions options;
            options.deviceName = c.box;
            options.listed = {"Dev1", "Dev2"};
            auto box = std::make_shared<nisim::CSimNiBox>(options);
            nisim::InstallBox(box);
            const auto driver = kivex_test::UseNiBackend(kind);
            {
                CNIUSBStimulator device;
                const auto started = std::chrono::steady_clock::now();
                EXPECT_EQ(device.Start(), c.starts);
                EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
                if (c.starts)
                {
                    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
                    // The lines were put to rest on the device used.
                    ASSERT_EQ(box->DoLog().size(), 1u);
                    if (driver)
                    {
                        EXPECT_EQ(device.GetBackendText(), std::string("NI-DAQmx 24.5.0, ") + c.used);
                    }
                    EXPECT_TRUE(device.Stop());
                }
                else
                {
                    ASSERT_EQ(boxes.Count(), 1u);
                    EXPECT_EQ(boxes.Texts()[0].rfind(std::string("Unable to start the NI device \"") + c.used +
                                                         "\".\nNI USB X Error: ",
                                                     0),
                              0u)
                        << boxes.Texts()[0];
                    EXPECT_FALSE(device.IsRunning());
                }
            }
            nisim::InstallBox(nullptr);
        }
}

// The box, its hub thread running the routines as a runner and a waveform graph use them.
template <typename Clock>
class NiHub : public NiBoxTest<Clock, CNIUSBStimulator>
{
protected:
    NiHub() { this->MakeDevice(); }
    CRoutineCommChannel& Channel(RoutineKind kind, int index)
    {
        return *this->device->FindRoutineChannel(
            kind, CHostDeviceIOChannelInfo(index, true, kind == RoutineKind::AnalogInput, true));
    }
    // Opens a routine channel of the started device for a window: the pulse runner's control channel, whose side
    // `runner` then is, or a waveform graph's analog input `index`, `input`, whose side `graph` then is.
    bool OpenRunner() { return Open(Channel(RoutineKind::Control, 0), runner); }
    bool OpenGraph(int index)
    {
        input = &Channel(RoutineKind::AnalogInput, index);
        return Open(*input, graph);
    }
    static bool Open(CRoutineCommChannel& channel, std::optional<WindowSide>& side)
    {
        if (!channel.Open(0, false))
            return false;
        side.emplace(channel);
        return true;
    }
    // A pulse runner's configuration: buffered output of the box, at rest on 0.25 V.
    static STIM_CONFIG_TAG RunnerConfig()
    {
        STIM_CONFIG_TAG config = TestConfig(2);
        config.bufferedOut = 1;
        config.stimoff = 0.25;
        return config;
    }
    // A waveform graph's configuration: the input of that index at 10 kHz.
    static STIM_CONFIG_TAG GraphConfig(int index, STIM_CONFIG_TAG config = TestConfig(2))
    {
        config.analogInput = static_cast<std::int16_t>(index);
        config.sampleRate = 10000.0;
        return config;
    }

    CRoutineCommChannel* input = nullptr;
    std::optional<WindowSide> runner;
    std::optional<WindowSide> graph;
};

// On the real clock.
class NiHubTest : public NiHub<SharedRealClock>
{
protected:
    // The runner and a graph of input 1 set up, the graph's first samples in.
    void SetUpRunnerAndGraph()
    {
        ASSERT_TRUE(device->Start());
        ASSERT_TRUE(OpenRunner());
        ASSERT_TRUE(OpenGraph(1));
        runner->Connect(RunnerConfig());
        graph->Connect(GraphConfig(1));
        ASSERT_TRUE(WaitFor([&] { return device->GetSamplesWritten() > 0 && device->IsInputRunning(); }, kHang));
    }
    // Holds the box's deliveries from just after a block came; the box time before that block, from which the
    // samples held are counted at the latest.
    double HoldDeliveriesAfterABlock()
    {
        const double from = box->Now();
        const std::int64_t taken = device->GetSamplesWritten();
        EXPECT_TRUE(WaitFor([&] { return device->GetSamplesWritten() > taken; }, kHang));
        box->HoldDeliveries(true);
        return from;
    }
    bool RunStopped()
    {
        runner->Drain();
        graph->Drain();
        return runner->Count(msg::RunStopped) > 0;
    }
    // The one message the fault gave: what failed, and that the input stopped.
    void ExpectBehindMessage(double heldFrom)
    {
        ASSERT_TRUE(WaitFor([&] { return boxes.Count() > 0; }, kHang));
        EXPECT_GE(box->Now() - heldFrom, 1.0);
        const std::string text = boxes.Texts()[0];
        EXPECT_EQ(text.rfind("NI USB X Error: the computer did not keep up with the box: its samples waited in "
                             "the driver for ",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find(kInputStopped), std::string::npos) << text;
        ASSERT_TRUE(WaitFor([&] { return RunStopped(); }, kHang));
        EXPECT_DOUBLE_EQ(box->AoAt(0, box->Now()), 0.25);
        EXPECT_FALSE(device->IsInputRunning());
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, NiHubTest,
                         ::testing::Values(NiBackendKind::SimulatedBox, NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

// A buffered plateau of 2 V for a second, with the looped-back input recorded from before the run to after.
TEST_P(NiHubTest, BufferedPlateauPutsItsVoltsOnTheLoopedBackInputThenStimoff)
{
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenRunner());
    ASSERT_TRUE(OpenGraph(1));
    STIM_CONFIG_TAG config = RunnerConfig();
    config.controlRate = 1000.0;
    runner->Connect(config);
    graph->Connect(GraphConfig(1, config));
    // The run reports its start and its end; the graph takes every data block.
    double started = -1.0;
    double stopped = -1.0;
    std::vector<float> samples;
    double lastSample = -1.0;
    const auto collect = [&] {
        for (auto& record : runner->Drain())
        {
            if (record->GetType() == msg::ModuleStarted)
                started = record->Header().time;
            if (record->GetType() == msg::RunStopped)
                stopped = record->Header().time;
        }
        while (auto block = input->GetMessage())
            if (block->GetType() == msg::DataBlock)
            {
                const auto* p = reinterpret_cast<const float*>(block->GetPayload());
                samples.insert(samples.end(), p, p + block->GetLength() / 4);
                lastSample = block->Header().time + (block->GetLength() / 4) / block->Header().GetDouble(16);
            }
    };
    // The graph shows the input before the run starts, as in a session.
    ASSERT_TRUE(WaitFor([&] {
        collect();
        return !samples.empty();
    }));
    runner->SendBlock({Trial(ModuleType::Plateau, 1.0, {2.0})});
    runner->Command(msg::StartRun);
    ASSERT_TRUE(WaitFor(
        [&] {
            collect();
            // Until the input has delivered what followed the end of the run.
            return stopped > 0 && lastSample > stopped + 0.15;
        },
        kHang));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    ASSERT_GT(started, 0.0);
    // The buffer plays whole on the box's clock; the end is seen with the hub's next step, which a busy computer
    // may delay by some milliseconds.
    const double lasted = stopped - started;
    EXPECT_GE(lasted, 1.0 - 1e-6);
    EXPECT_LT(lasted, 1.5);
    // On the box: 2 V for one second from the output's start, then stimoff.
    EXPECT_DOUBLE_EQ(box->AoAt(0, started + 0.001), 2.0);
    EXPECT_DOUBLE_EQ(box->AoAt(0, started + 0.999), 2.0);
    EXPECT_DOUBLE_EQ(box->AoAt(0, stopped + 0.01), 0.25);
    // The looped-back input holds 2 V for exactly the second, every sample of it delivered, and returns to stimoff
    // on the box's clock, however late the hub's step that ends the run comes.
    const auto isHigh = [](float v) { return std::fabs(v - 2.0f) < 1e-6f; };
    const auto high = std::find_if(samples.begin(), samples.end(), isHigh);
    const auto low = std::find_if_not(high, samples.end(), isHigh);
    EXPECT_EQ(low - high, 10000);
    ASSERT_NE(low, samples.end());
    EXPECT_EQ(*low, 0.25f);
    EXPECT_EQ(std::find_if(low, samples.end(), isHigh), samples.end());

    runner->Command(msg::WindowConnected, 0);
    graph->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// Every stop of a task takes the driver 80 ms, as a box's USB may.
class NiSlowStopTest : public NiHubTest
{
};

INSTANTIATE_TEST_SUITE_P(Driver, NiSlowStopTest, ::testing::Values(NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

// A train of 2 ms pulses puts each one out as a buffer of its own, whose start stops the output that played and the
// acquisition that ran (160 ms of the driver's time): that time is no silence of the box, and the healthy train
// goes on with every pulse recorded on the looped-back input. Pauses of 90 to 130 ms put the stop of the old
// acquisition at points 10 ms apart between two of its blocks.
TEST_P(NiSlowStopTest, TheDriversStopOfTheOldAcquisitionIsNoSilence)
{
    driver->SlowCall("DAQmxStopTask", 0.08);
    SetUpRunnerAndGraph();
    std::vector<TRIAL_TAG> train;
    for (const double pause : {0.09, 0.1, 0.11, 0.12, 0.13})
    {
        train.push_back(Trial(ModuleType::Plateau, 0.002, {3.0}));
        train.push_back(Trial(ModuleType::StimOff, pause));
    }
    runner->SendBlock(train, true);
    runner->Command(msg::StartRun);
    // Pulses recorded: runs of 3 V samples, each of the pulse's 20.
    int recorded = 0;
    int high = 0;
    const auto recordedOrStopped = [&] {
        for (const auto& block : graph->Drain())
            if (block->GetType() == msg::DataBlock)
            {
                const auto* p = reinterpret_cast<const float*>(block->GetPayload());
                for (const float v : std::vector<float>(p, p + block->GetLength() / 4))
                {
                    high = std::fabs(v - 3.0f) < 1e-6f ? high + 1 : 0;
                    recorded += high == 20 ? 1 : 0;
                }
            }
        runner->Drain();
        return recorded >= 6 || runner->Count(msg::RunStopped) > 0 || boxes.Count() > 0;
    };
    ASSERT_TRUE(WaitFor(recordedOrStopped, kHang));
    // A run that ended says why once its outputs rest.
    if (runner->Count(msg::RunStopped) > 0)
        WaitFor([&] { return boxes.Count() > 0; }, kHang);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_EQ(runner->Count(msg::RunStopped), 0);
    EXPECT_GE(recorded, 6);
    EXPECT_TRUE(device->IsInputRunning());
    const auto writes = box->AoLog();
    EXPECT_GE(std::count_if(writes.begin(), writes.end(), [](const nisim::AoWrite& w) { return w.timed; }), 6)
        << "each pulse is a buffer of its own";
    EXPECT_TRUE(device->Stop());
}

TEST_P(NiHubTest, StopMidPlateauReturnsToStimoffAndStopRacesTheHub)
{
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenRunner());
    runner->Connect(RunnerConfig());
    runner->SendBlock({Trial(ModuleType::Plateau, 5.0, {2.0})});
    runner->Command(msg::StartRun);
    ASSERT_TRUE(WaitFor([&] {
        runner->Drain();
        return runner->Count(msg::ModuleStarted) == 1;
    }));
    // The live document closing stops buffered I/O from the UI thread while the hub works.
    for (int i = 0; i < 20; ++i)
    {
        device->StopBufferedIO();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    runner->Command(msg::StopRun);
    ASSERT_TRUE(WaitFor([&] {
        runner->Drain();
        return runner->Count(msg::RunStopped) == 1;
    }));
    EXPECT_DOUBLE_EQ(box->AoAt(0, clock->Now()), 0.25);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(device->Stop());
}

// While a buffer plays, the box goes on acquiring when our threads do not take its samples (a busy computer that
// does not run the driver's thread): a few tenths of a second of that cost nothing, and only once the samples have
// waited longer than a second in the driver does the computer no longer keep up, which ends the run.
TEST_P(NiHubTest, WhileABufferPlaysALateCallbackIsAFaultOnlyOnceTheComputerNoLongerKeepsUp)
{
    SetUpRunnerAndGraph();
    runner->SendBlock({Trial(ModuleType::Plateau, 100.0, {1.0})});
    runner->Command(msg::StartRun);
    const auto playing = [&] {
        runner->Drain();
        return runner->Count(msg::ModuleStarted) == 1 && box->AoAt(0, box->Now()) == 1.0 &&
               device->GetSamplesWritten() > 0;
    };
    ASSERT_TRUE(WaitFor(playing, kHang));
    // Three times the old rule's 100 ms, and well within the second.
    const double heldAt = HoldDeliveriesAfterABlock();
    ASSERT_TRUE(WaitFor([&] { return box->Now() >= heldAt + 0.3; }, kHang));
    const std::int64_t before = device->GetSamplesWritten();
    box->HoldDeliveries(false);
    // What waited is taken, and the box goes on.
    ASSERT_TRUE(WaitFor([&] { return device->GetSamplesWritten() >= before + 10000 || RunStopped(); }, kHang));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_FALSE(RunStopped());

    ExpectBehindMessage(HoldDeliveriesAfterABlock());
    box->HoldDeliveries(false);
    EXPECT_TRUE(device->Stop());
}

// The whole process is stopped for two seconds while a buffer plays, as a machine that swaps may hold it: the box
// acquires on meanwhile, and once the process runs again its samples are taken and the run goes on.
TEST_P(NiHubTest, AProcessStoppedForTwoSecondsWhileABufferPlaysGoesOnWhereTheBoxIs)
{
    SetUpRunnerAndGraph();
    runner->SendBlock({Trial(ModuleType::Plateau, 100.0, {1.0})});
    runner->Command(msg::StartRun);
    ASSERT_TRUE(WaitFor(
        [&] {
            runner->Drain();
            return runner->Count(msg::ModuleStarted) == 1 && box->AoAt(0, box->Now()) == 1.0;
        },
        kHang));
    const std::int64_t before = device->GetSamplesWritten();
    const double stoppedAt = box->Now();
    // A child stops this process and lets it go on; it calls only what is safe after a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const pid_t parent = getppid();
        kill(parent, SIGSTOP);
        const timespec pause{2, 0};
        nanosleep(&pause, nullptr);
        kill(parent, SIGCONT);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_GE(box->Now() - stoppedAt, 2.0) << "the process was not stopped";
    // What the box acquired meanwhile is taken, and more after it.
    ASSERT_TRUE(WaitFor([&] { return device->GetSamplesWritten() >= before + 25000 || RunStopped(); }, kHang));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_FALSE(RunStopped());
    EXPECT_DOUBLE_EQ(box->AoAt(0, box->Now()), 1.0);
    runner->Command(msg::StopRun);
    ASSERT_TRUE(WaitFor([&] { return RunStopped(); }, kHang));
    EXPECT_TRUE(device->Stop());
}

// A profile of short buffered modules restarts acquisition at each one: callbacks that never come are found all
// the same, once their samples have waited a second over the modules' restarts, not left to play on unrecorded.
TEST_P(NiHubTest, CallbacksHeldOverShortBufferedModulesAreFoundAsOverOneLongOne)
{
    SetUpRunnerAndGraph();
    const double from = HoldDeliveriesAfterABlock();
    runner->SendBlock({Trial(ModuleType::Plateau, 0.4, {1.0}), Trial(ModuleType::StimOff, 0.05)}, true);
    runner->Command(msg::StartRun);
    ExpectBehindMessage(from);
    EXPECT_GE(runner->Count(msg::ModuleStarted), 4) << "the modules restarted acquisition";
    box->HoldDeliveries(false);
    EXPECT_TRUE(device->Stop());
}

// A box that, like the real one, cannot close before the UI thread has come back to its event loop.
class BoxWaitingForTheUiThread : public platform::IMessageBoxBackend
{
public:
    BoxWaitingForTheUiThread() : m_previous(platform::SetMessageBoxBackend(this)) {}
    ~BoxWaitingForTheUiThread() override { platform::SetMessageBoxBackend(m_previous); }
    int Show(const std::string& text, UINT, const std::string&) override
    {
        std::unique_lock lock(m_mutex);
        m_text = text;
        m_changed.notify_all();
        m_bUiReached = m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bUiFree; });
        m_bReturned = true;
        m_changed.notify_all();
        return IDOK;
    }
    bool WaitShown()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_text.empty(); });
    }
    // The box has seen the UI thread free (or given up) and returned.
    bool WaitReturned()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReturned; });
    }
    void UiThreadFree()
    {
        std::lock_guard lock(m_mutex);
        m_bUiFree = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_bUiFree = false;
    bool m_bUiReached = false;
    bool m_bReturned = false;
    platform::IMessageBoxBackend* m_previous;
};

// Boxes as the program shows them while the user does not answer: a box that must be answered holds its caller
// until the test lets go; a box shown without waiting is only noted, with the box's time.
class UnansweredBoxes : public platform::IMessageBoxBackend
{
public:
    explicit UnansweredBoxes(std::shared_ptr<nisim::CSimNiBox> box)
        : m_box(std::move(box)), m_previous(platform::SetMessageBoxBackend(this))
    {
    }
    ~UnansweredBoxes() override
    {
        Answer();
        platform::SetMessageBoxBackend(m_previous);
    }
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        Post(text, flags, caption);
        std::unique_lock lock(m_mutex);
        ++m_nWaiting;
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_bAnswered; });
        --m_nWaiting;
        return IDOK;
    }
    void Post(const std::string& text, UINT, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.emplace_back(m_box->Now(), text);
    }
    void Answer()
    {
        std::lock_guard lock(m_mutex);
        m_bAnswered = true;
        m_changed.notify_all();
    }
    std::vector<std::pair<double, std::string>> Shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    int Waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_nWaiting;
    }

private:
    std::shared_ptr<nisim::CSimNiBox> m_box;
    platform::IMessageBoxBackend* m_previous;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<double, std::string>> m_shown;
    int m_nWaiting = 0;
    bool m_bAnswered = false;
};

// A pulse train raises digital line 1, then its buffered pulse is refused by the driver. The lines and the output
// are at rest before the message, and the hub thread, which drives them, does not wait for the user's answer.
TEST_P(NiHubTest, AFailedBufferedWriteRestsEveryOutputBeforeTheMessageThatNobodyWaitsFor)
{
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenRunner());
    STIM_CONFIG_TAG config = RunnerConfig();
    config.toolType = 5;
    config.controlRate = 1000.0;
    runner->Connect(config);
    UnansweredBoxes user(box);
    FailCall(*box, driver.get(), "DAQmxWriteAnalogF64");
    runner->SendBlock({Trial(ModuleType::TTL, 0.0, {1, 1}), Trial(ModuleType::Plateau, 5.0, {3.0})});
    runner->Command(msg::StartRun);
    ASSERT_TRUE(WaitFor([&] {
        runner->Drain();
        return runner->Count(msg::RunStopped) == 1 && !user.Shown().empty();
    })) << "the hub waits for the user";
    EXPECT_EQ(user.Waiting(), 0);
    // Line 1 went high, then every line came back to rest before the message.
    const auto lines = box->DoLog();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const nisim::DoWrite& w) { return w.lines[0] == 1; }));
    const auto shown = user.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second.rfind("NI USB X Error: ", 0), 0u) << shown[0].second;
    EXPECT_NE(shown[0].second.find("The stimulus was stopped; the outputs are at rest."), std::string::npos)
        << shown[0].second;
    EXPECT_LE(lines.back().time, shown[0].first);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(lines.back().lines[k], 0) << k;
    EXPECT_DOUBLE_EQ(box->AoAt(0, shown[0].first), 0.25);
    // The device's message is the only one: the routine adds no module error of its own.
    EXPECT_EQ(runner->Last(msg::ModuleError), nullptr);
    runner->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// An error on the hub thread while the live document closing stops buffered I/O on the UI thread: the box is shown
// without the device lock, so that neither waits for the other.
TEST_P(NiHubTest, AnErrorBoxOfTheHubDoesNotHoldTheDeviceAgainstTheUiThread)
{
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenGraph(1));
    BoxWaitingForTheUiThread errorBox;
    FailCall(*box, driver.get(), "DAQmxStartTask");
    // The input's routine becomes active: the hub starts acquisition, which fails.
    graph->Connect(GraphConfig(1));
    ASSERT_TRUE(errorBox.WaitShown());
    auto stopped = std::async(std::launch::async, [&] {
        device->StopBufferedIO();
        errorBox.UiThreadFree();
    });
    EXPECT_EQ(stopped.wait_for(kHang), std::future_status::ready);
    stopped.get();
    ASSERT_TRUE(errorBox.WaitReturned());
    {
        std::lock_guard lock(errorBox.m_mutex);
        EXPECT_TRUE(errorBox.m_bUiReached);
        EXPECT_NE(errorBox.m_text.find("NI USB X Error: "), std::string::npos) << errorBox.m_text;
    }
    graph->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// A read that fails ends the acquisition it belongs to: one message names the read and the input it stopped, with
// no status box besides, also while the fault stays; the window's Settings start the input again.
TEST_P(NiHubTest, AReadFaultStopsItsAcquisitionAndTheInputInOneMessage)
{
    const std::string read = "DAQmxReadAnalogF64";
    const struct
    {
        const char* name;
        bool stays; // on the stand-in driver only
        std::function<void(NiHubTest&)> make;
        std::string text;
    } cases[] = {
        {"a read fails once", false, [&](NiHubTest& t) { FailCall(*t.box, t.driver.get(), read); }, read},
        {"every read fails", true, [&](NiHubTest& t) { t.driver->FailAlways(read, -88705, DriverText(read)); },
         DriverText(read)},
        {"reads come short", true, [&](NiHubTest& t) { t.driver->ShortCount(read, 1000); },
         "DAQmxReadAnalogF64 handled 499 of 500 samples per channel."},
    };
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenGraph(0));
    for (const auto& c : cases)
    {
        if (c.stays && !driver)
            continue;
        SCOPED_TRACE(c.name);
        boxes.Clear();
        graph->Connect(GraphConfig(0));
        ASSERT_TRUE(WaitFor([&] { return device->GetSamplesWritten() >= 1000 && device->IsInputRunning(); }));
        c.make(*this);
        // The callback thread shows nothing itself: the hub thread does.
        ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1; }));
        // Past the time a silent input is waited for: nothing more comes of it.
        EXPECT_FALSE(WaitFor([&] { return boxes.Count() > 1; }, std::chrono::milliseconds(c.stays ? 1200 : 300)));
        const std::string text = boxes.Texts()[0];
        EXPECT_EQ(text.rfind("NI USB X Error: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_NE(text.find(kInputStopped), std::string::npos) << text;
        EXPECT_FALSE(device->IsInputRunning());
        {
            std::lock_guard lock(g_statusMutex);
            EXPECT_TRUE(statuses.empty()) << statuses.front();
        }
        if (driver)
            driver->Heal(read);
    }
    // The user's try again acquires.
    graph->Connect(GraphConfig(0));
    EXPECT_TRUE(WaitFor([&] { return device->GetSamplesWritten() >= 1000 && device->IsInputRunning(); }));
    EXPECT_EQ(boxes.Count(), 1u);
    graph->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// Whether the box, or this process, stopped the samples, with no output playing, on the test's clock: the whole
// process held up (the clock jumps while nothing of ours runs, the box acquiring meanwhile) and a box silent for
// less than a second do not stop the input; a box silent for longer does, in one message.
class NiSilenceTest : public NiHub<SharedManualClock>
{
public:
    void Pass(double seconds)
    {
        clock->Advance(seconds);
        box->Sync();
    }
    // Time goes on in steps of 10 ms, the box's thread and the hub running, until the condition holds or the time
    // has passed; whether it holds.
    bool PassUntil(double seconds, const std::function<bool()>& condition)
    {
        const double end = clock->Now() + seconds;
        WaitFor([&] {
            if (condition() || clock->Now() >= end)
                return true;
            Pass(0.01);
            return false;
        });
        return condition();
    }
    // The graph's input has passed on nearly all that the box delivered: the holds of the cases before do not
    // add up to more than its ring holds.
    bool GraphCaughtUp()
    {
        for (const auto& block : graph->Drain())
            if (block->GetType() == msg::DataBlock)
                graphSamples += block->GetLength() / 4;
        return graphSamples >= device->GetSamplesWritten() - 5000;
    }
    std::int64_t graphSamples = 0;
};

INSTANTIATE_TEST_SUITE_P(Backends, NiSilenceTest,
                         ::testing::Values(NiBackendKind::SimulatedBox, NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiSilenceTest, OurThreadsHeldUpDoNotStopAnInputWhileABoxThatStopsDeliveringDoes)
{
    const struct
    {
        const char* name;
        bool processHeld; // else the box's sample clock stops while time goes on
        double seconds;
        bool stops;
        int atHubReading = 0; // the process is held up just before the hub's n-th reading of the clock (0: any time)
    } cases[] = {
        {"the process held up for 2 s", true, 2.0, false},
        // Wherever the hub's pass is when the process stops: before it starts, before it looks at acquisition,
        // or later in it.
        {"the process held up for 2 s before the hub's 1st reading of the clock", true, 2.0, false, 1},
        {"the process held up for 2 s before the hub's 2nd reading of the clock", true, 2.0, false, 2},
        {"the process held up for 2 s before the hub's 3rd reading of the clock", true, 2.0, false, 3},
        {"the process held up for 2 s before the hub's 4th reading of the clock", true, 2.0, false, 4},
        {"the box silent for 0.5 s", false, 0.5, false},
        {"the box silent for longer than a second", false, 3.0, true},
    };
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenGraph(1));
    graph->Connect(GraphConfig(1));
    const auto stopped = [&] { return boxes.Count() > 0; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::int64_t before = device->GetSamplesWritten();
        ASSERT_TRUE(PassUntil(1.0, [&] { return device->GetSamplesWritten() >= before + 1000; }));
        ASSERT_TRUE(WaitFor([&] { return GraphCaughtUp(); }));
        const double from = clock->Now();
        if (c.processHeld && c.atHubReading > 0)
        {
            clock->AdvanceAtReading(c.atHubReading, c.seconds);
            ASSERT_TRUE(WaitFor([&] { return clock->Advanced(); }));
        }
        else if (c.processHeld)
            clock->Advance(c.seconds); // neither the box's thread, which hands blocks on, nor the hub runs
        else
        {
            box->StallAcquisition(true);
            PassUntil(c.seconds, stopped);
        }
        if (!c.stops)
        {
            // The hub looks again and again at what it finds.
            EXPECT_FALSE(WaitFor(stopped, std::chrono::milliseconds(300))) << boxes.Texts().front();
            box->StallAcquisition(false);
            const std::int64_t held = device->GetSamplesWritten();
            EXPECT_TRUE(PassUntil(1.0, [&] { return device->GetSamplesWritten() >= held + 1000; }))
                << "the input stopped";
            continue;
        }
        ASSERT_TRUE(stopped());
        EXPECT_GE(clock->Now() - from, 1.0);
        EXPECT_FALSE(WaitFor([&] { return boxes.Count() > 1; }, std::chrono::milliseconds(300)));
        const std::string text = boxes.Texts()[0];
        EXPECT_EQ(text.rfind("NI USB X Error: no samples came from the box for 1", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(std::string(" ms.\n") + kInputStopped)) << text;
        EXPECT_FALSE(device->IsInputRunning());
    }
    std::lock_guard lock(g_statusMutex);
    EXPECT_TRUE(statuses.empty()) << statuses.front();
}

// The driver fails a setup call of acquisition every time, as a box in a bad state does.
class NiHubFaultTest : public NiHubTest
{
};

INSTANTIATE_TEST_SUITE_P(Driver, NiHubFaultTest, ::testing::Values(NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiHubFaultTest, AFaultThatStaysIsToldOnceTheInputStopsAndTheUserTriesAgain)
{
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenGraph(1));
    const STIM_CONFIG_TAG config = GraphConfig(1);
    const std::string call = "DAQmxCfgSampClkTiming";
    driver->FailAlways(call, -88705, DriverText(call));
    const auto attempts = [&] {
        const auto calls = driver->Calls();
        return std::count(calls.begin(), calls.end(), call);
    };
    // Each try of the user's (the window's Settings send its configuration) is one attempt and one message, which
    // says that the input stopped.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        graph->Connect(config);
        ASSERT_TRUE(WaitFor([&] { return boxes.Count() == std::size_t(attempt); }));
        // The hub goes on stepping (it sleeps 0.1 s when idle): no further try, no further box.
        EXPECT_FALSE(WaitFor([&] { return attempts() > attempt || boxes.Count() > std::size_t(attempt); },
                             std::chrono::milliseconds(500)));
        EXPECT_EQ(boxes.Texts().back(), "NI USB X Error: " + DriverText(call) + "\n" + kInputStopped);
        EXPECT_FALSE(device->IsInputRunning());
        std::lock_guard lock(g_statusMutex);
        EXPECT_TRUE(statuses.empty()) << statuses.front();
    }
    // Once the box is well again, the next try acquires.
    driver->Heal(call);
    graph->Connect(config);
    EXPECT_TRUE(WaitFor([&] { return device->GetSamplesWritten() >= 1000; }));
    EXPECT_EQ(boxes.Count(), 2u);
    graph->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// A driver fault while a run plays, on the stand-in driver, with input 1 recorded as in a session: a pulse train
// (its lines raised by the routine) and a generic stimulator's buffered profile. The run ends and every output
// rests before the one message, which says what failed and whether the outputs rest; a stop still reaches the
// routine, and once the fault is gone the next run plays without a restart.
class NiOutputFaultTest : public NiHubTest
{
public:
    static constexpr double kStimoff = 0.25;
    void Inject(const char* call, bool always)
    {
        if (always)
            driver->FailAlways(call, -88705, DriverText(call));
        else
            driver->FailCall(call, 0, -88705, DriverText(call));
    }
    // The user's Stop, while the buffer plays.
    void StopRun() { runner->Command(msg::StopRun); }
    // Runs the block to its end (or its fault), taking the routine's reports; false when it did not end.
    bool RunEnds(int stopsBefore)
    {
        return WaitFor(
            [&] {
                runner->Drain();
                graph->Drain();
                return runner->Count(msg::RunStopped) > stopsBefore;
            },
            kHang);
    }
    using Call = kivex_test::CStandInDriver::Call;
    // The calls the stand-in logged after the first `logged`, from the first one it failed on; none when the fault
    // was not a failed call.
    std::vector<Call> FromTheFailedCall(std::size_t logged) const
    {
        const auto calls = driver->CallLog();
        const auto failed = std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(std::min(logged, calls.size())),
                                         calls.end(), [](const Call& call) { return call.failed; });
        return {failed, calls.end()};
    }
    // The calls the stand-in logged from a box time on.
    std::vector<Call> CallsFrom(double time) const
    {
        std::vector<Call> calls = driver->CallLog();
        std::erase_if(calls, [&](const Call& call) { return BoxTime(call) < time; });
        return calls;
    }
    // The first box time from `time` on at which the output plays the volts, looked at every 0.1 ms until `until`.
    double PlayingFrom(double time, double volts, double until) const
    {
        while (time < until && box->AoAt(0, time) != volts)
            time += 1e-4;
        return time;
    }
    // The box's time of a logged call.
    double BoxTime(const Call& call) const
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return call.time - (std::chrono::duration<double>(now).count() - clock->Now());
    }
    // From the failed call to the message nothing new plays (the next module, a line raised), and no task is
    // timed anew (a buffer, acquisition that waits for its first block) before the lines rest. The outputs rest
    // right after it: the control period is a millisecond, and the bound catches only an order-of-magnitude fault
    // on a loaded machine.
    void ExpectRestRightAfter(double failedAt, const std::vector<Call>& calls, double shownAt, bool outputRests,
                              bool linesRest)
    {
        constexpr double kSample = 1e-4;
        constexpr double kBound = 0.5;
        const double held = box->AoAt(0, failedAt);
        double restedAt = failedAt;
        for (double t = failedAt; t <= shownAt; t += kSample)
        {
            const double volts = box->AoAt(0, t);
            if (volts != held && volts != kStimoff)
            {
                ADD_FAILURE() << volts << " V played " << t - failedAt << " s after the fault";
                break;
            }
            if (volts != kStimoff)
                restedAt = t + kSample;
        }
        for (const nisim::DoWrite& write : box->DoLog())
        {
            const bool low = std::all_of(std::begin(write.lines), std::end(write.lines),
                                         [](std::uint8_t line) { return line == 0; });
            EXPECT_TRUE(write.time <= failedAt || low) << "a line raised " << write.time - failedAt << " s after";
        }
        if (outputRests && kivex_test::kTimeBoundsHold)
        {
            EXPECT_LT(restedAt - failedAt, kBound);
        }
        if (!linesRest)
            return;
        const auto isRest = [](const Call& call) { return call.name == "DAQmxWriteDigitalLines" && !call.failed; };
        const auto rest = std::find_if(calls.begin(), calls.end(), isRest);
        ASSERT_NE(rest, calls.end());
        const auto timed = [](const Call& call) { return call.name == "DAQmxCfgSampClkTiming"; };
        EXPECT_EQ(std::find_if(calls.begin(), rest, timed), rest) << "a task was timed before the lines rested";
        if (kivex_test::kTimeBoundsHold)
        {
            EXPECT_LT(BoxTime(*rest) - failedAt, kBound);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Driver, NiOutputFaultTest, ::testing::Values(NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiOutputFaultTest, TheOutputsRestBeforeOneMessageAndTheNextRunPlaysOnceTheFaultIsGone)
{
    const std::string atRest = "The stimulus was stopped; the outputs are at rest.";
    const std::string outputNotAtRest = "The stimulus output could not be set to rest: check the stimulator.";
    const std::string linesNotAtRest = "The digital lines could not be set to 0: check the stimulator.";
    using Step = std::function<void(NiOutputFaultTest&)>;
    const auto failOnce = [](const char* call) -> Step {
        return [call](NiOutputFaultTest& t) { t.Inject(call, false); };
    };
    const auto failAlways = [](const char* call) -> Step {
        return [call](NiOutputFaultTest& t) { t.Inject(call, true); };
    };
    const auto heal = [](const char* call) -> Step { return [call](NiOutputFaultTest& t) { t.driver->Heal(call); }; };
    const Step nothing = [](NiOutputFaultTest&) {};
    // The TTL's line task starts first, then the plateau's buffer.
    const Step bufferStartFails = [](NiOutputFaultTest& t) {
        t.driver->FailCall("DAQmxStartTask", 1, -88705, DriverText("DAQmxStartTask"));
    };
    const Step userStopFails = [](NiOutputFaultTest& t) {
        t.Inject("DAQmxStopTask", false);
        t.StopRun();
    };
    const Step userStopCannotRest = [](NiOutputFaultTest& t) {
        t.Inject("DAQmxWriteAnalogF64", false);
        t.StopRun();
    };
    const Step linesStayHighAtTheStop = [](NiOutputFaultTest& t) {
        t.Inject("DAQmxWriteDigitalLines", true);
        t.StopRun();
    };
    const Step stall = [](NiOutputFaultTest& t) { t.box->StallAcquisition(true); };
    const Step unstall = [](NiOutputFaultTest& t) { t.box->StallAcquisition(false); };
    struct Fault
    {
        const char* name;
        bool whilePlaying; // made once the plateau plays, else before the run starts
        Step make;
        Step remove;
        const char* failed;
        const std::string& state;
        bool stopsInput = false;    // the fault ends acquisition, and the input window's recording with it
        double lasts = 0.0;         // seconds the fault lasts before it is one, at least
        bool linesLowFirst = false; // the stop lowered the lines before its call failed: they have no rest to come
    };
    const Fault faults[] = {
        {"a line write fails once", false, failOnce("DAQmxWriteDigitalLines"), nothing, "DAQmxWriteDigitalLines",
         atRest},
        {"line writes fail until mended", false, failAlways("DAQmxWriteDigitalLines"), heal("DAQmxWriteDigitalLines"),
         "DAQmxWriteDigitalLines", linesNotAtRest},
        {"the buffer's write fails once", false, failOnce("DAQmxWriteAnalogF64"), nothing, "DAQmxWriteAnalogF64",
         atRest},
        {"analog writes fail until mended", false, failAlways("DAQmxWriteAnalogF64"), heal("DAQmxWriteAnalogF64"),
         "DAQmxWriteAnalogF64", outputNotAtRest},
        {"a line task cannot start", false, failOnce("DAQmxStartTask"), nothing, "DAQmxStartTask", atRest},
        {"the buffer cannot start", false, bufferStartFails, nothing, "DAQmxStartTask", atRest},
        {"tasks cannot start until mended", false, failAlways("DAQmxStartTask"), heal("DAQmxStartTask"),
         "DAQmxStartTask", linesNotAtRest},
        {"the user's stop cannot stop the buffer", true, userStopFails, nothing, "DAQmxStopTask", atRest},
        // Written once more at once: the message need not say that the output does not rest.
        {"the user's stop cannot write the stimulus-off value once", true, userStopCannotRest, nothing,
         "DAQmxWriteAnalogF64", atRest, false, 0.0, true},
        {"the raised line's rest is refused until mended", true, linesStayHighAtTheStop, heal("DAQmxWriteDigitalLines"),
         "DAQmxWriteDigitalLines", linesNotAtRest},
        {"a block cannot be read", true, failOnce("DAQmxReadAnalogF64"), nothing, "DAQmxReadAnalogF64", atRest, true},
        {"every read fails", true, failAlways("DAQmxReadAnalogF64"), heal("DAQmxReadAnalogF64"), "DAQmxReadAnalogF64",
         atRest, true},
        {"reads come short", true, [](NiOutputFaultTest& t) { t.driver->ShortCount("DAQmxReadAnalogF64", 1000); },
         heal("DAQmxReadAnalogF64"), "handled 499 of 500 samples", atRest, true},
        {"acquisition stalls", true, stall, unstall, "no samples came from the box", atRest, true},
        {"acquisition stalls at the buffered start", false, stall, unstall, "no samples came from the box", atRest,
         true},
        {"the driver holds the samples without a callback", true,
         [](NiOutputFaultTest& t) {
             // From a block just taken: the second counts from it.
             const std::int64_t taken = t.device->GetSamplesWritten();
             ASSERT_TRUE(WaitFor([&] { return t.device->GetSamplesWritten() > taken; }, kHang));
             t.driver->HoldCallbacks(true);
         },
         [](NiOutputFaultTest& t) { t.driver->HoldCallbacks(false); }, "did not keep up with the box", atRest, true,
         1.0},
        {"the box is taken away", true, [](NiOutputFaultTest& t) { t.box->SetPresent(false); },
         [](NiOutputFaultTest& t) { t.box->SetPresent(true); }, "not present", outputNotAtRest, true},
    };
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(OpenRunner());
    ASSERT_TRUE(OpenGraph(1));
    UnansweredBoxes user(box);
    for (const int toolType : {5, static_cast<int>(ToolType::GenericStimulator)})
        for (const Fault& f : faults)
        {
            SCOPED_TRACE(std::string(toolType == 5 ? "pulse train, " : "buffered profile, ") + f.name);
            STIM_CONFIG_TAG config = RunnerConfig();
            config.toolType = static_cast<std::int16_t>(toolType);
            config.controlRate = 1000.0;
            runner->Connect(config);
            graph->Connect(GraphConfig(1));
            ASSERT_TRUE(WaitFor([&] { return device->GetSamplesWritten() > 0 && device->IsInputRunning(); }));
            runner->Drain();
            const int stops = runner->Count(msg::RunStopped);
            const int starts = runner->Count(msg::ModuleStarted);
            const std::size_t shown = user.Shown().size();
            const std::size_t logged = driver->CallLog().size();
            std::size_t statusesBefore = 0;
            {
                std::lock_guard lock(g_statusMutex);
                statusesBefore = statuses.size();
            }
            double madeAt = box->Now();
            if (!f.whilePlaying)
                f.make(*this);
            runner->SendBlock({Trial(ModuleType::TTL, 0.0, {1, 1}), Trial(ModuleType::Plateau, 5.0, {3.0})});
            runner->Command(msg::StartRun);
            if (f.whilePlaying)
            {
                ASSERT_TRUE(WaitFor([&] {
                    runner->Drain();
                    // The plateau's acquisition has brought its first block.
                    return runner->Count(msg::ModuleStarted) >= starts + 2 && box->AoAt(0, box->Now()) == 3.0 &&
                           device->GetSamplesWritten() > 0;
                }));
                madeAt = box->Now();
                f.make(*this);
            }
            ASSERT_TRUE(RunEnds(stops));
            ASSERT_TRUE(WaitFor([&] { return user.Shown().size() > shown; }));
            // One message, also while the fault stays; nobody waits for it.
            EXPECT_FALSE(WaitFor([&] { return user.Shown().size() > shown + 1; }, std::chrono::milliseconds(300)));
            EXPECT_EQ(user.Waiting(), 0);
            const auto [shownAt, text] = user.Shown().back();
            EXPECT_NE(text.find(f.failed), std::string::npos) << text;
            EXPECT_NE(text.find(f.state), std::string::npos) << text;
            // The input the fault stopped is told in the same message, not in a status box of its own.
            EXPECT_EQ(text.find(kInputStopped) != std::string::npos, f.stopsInput) << text;
            if (f.stopsInput)
            {
                EXPECT_FALSE(device->IsInputRunning());
            }
            {
                std::lock_guard lock(g_statusMutex);
                EXPECT_EQ(statuses.size(), statusesBefore) << statuses.back();
            }
            EXPECT_EQ(runner->Count(msg::ModuleError), 0) << "a second message";
            // At rest before the message: the stimulus-off value, the lines low, and no pulse after it.
            if (&f.state != &outputNotAtRest)
            {
                EXPECT_DOUBLE_EQ(box->AoAt(0, shownAt), kStimoff);
                EXPECT_DOUBLE_EQ(box->AoAt(0, box->Now()), kStimoff);
            }
            // A fault that is not a failed call begins where it was made, or where the plateau it met began.
            std::vector<Call> calls = FromTheFailedCall(logged);
            EXPECT_EQ(!calls.empty(), std::string(f.failed).starts_with("DAQmx"));
            const double failedAt =
                calls.empty() ? PlayingFrom(madeAt + f.lasts, 3.0, shownAt) : BoxTime(calls.front());
            if (calls.empty())
                calls = CallsFrom(failedAt);
            ExpectRestRightAfter(failedAt, calls, shownAt, &f.state != &outputNotAtRest,
                                 &f.state == &atRest && !f.linesLowFirst);
            if (&f.state == &atRest)
            {
                const auto lines = box->DoLog();
                ASSERT_FALSE(lines.empty());
                EXPECT_LE(lines.back().time, shownAt);
                EXPECT_TRUE(std::all_of(std::begin(lines.back().lines), std::end(lines.back().lines),
                                        [](std::uint8_t line) { return line == 0; }));
            }
            // A stop finds no run and rests the output again; where that meets the fault, it says so once more.
            runner->Command(msg::StopRun);
            EXPECT_FALSE(WaitFor([&] { return user.Shown().size() > shown + 2; }, std::chrono::milliseconds(300)));
            const std::size_t told = user.Shown().size();
            const double mendedAt = box->Now();
            f.remove(*this);
            // A rest the driver refused (the lines' 0, the stimulus-off value) is written again once it takes it,
            // without a further message.
            ASSERT_TRUE(WaitFor([&] {
                const auto lines = box->DoLog();
                return box->AoAt(0, box->Now()) == kStimoff &&
                       (lines.empty() || std::all_of(std::begin(lines.back().lines), std::end(lines.back().lines),
                                                     [](std::uint8_t line) { return line == 0; }));
            }));
            if (kivex_test::kTimeBoundsHold && !box->DoLog().empty())
            {
                EXPECT_LT(box->DoLog().back().time - mendedAt, 0.5);
            }
            // The user tries again, setting the windows up anew as after a fault of the input.
            graph->Connect(GraphConfig(1));
            runner->Connect(config);
            runner->SendBlock({Trial(ModuleType::Plateau, 0.2, {2.0})});
            runner->Command(msg::StartRun);
            ASSERT_TRUE(RunEnds(stops + 1));
            const auto* started = runner->Last(msg::ModuleStarted);
            ASSERT_NE(started, nullptr);
            EXPECT_DOUBLE_EQ(box->AoAt(0, started->time + 0.1), 2.0);
            EXPECT_DOUBLE_EQ(box->AoAt(0, box->Now()), kStimoff);
            EXPECT_EQ(user.Shown().size(), told) << user.Shown().back().second;
        }
    runner->Command(msg::WindowConnected, 0);
    graph->Command(msg::WindowConnected, 0);
    EXPECT_TRUE(device->Stop());
}

// The driver's callback thread delivers a block while the live document closing clears the input task.
class NiClearingTest : public NiRingTest
{
};

INSTANTIATE_TEST_SUITE_P(Driver, NiClearingTest, ::testing::Values(NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiClearingTest, ACallThatMovedFewerSamplesThanAskedIsAFailure)
{
    const struct
    {
        const char* call;
        std::function<double(NiRingTest&)> operation;
        const char* text;
    } cases[] = {
        {"DAQmxWriteAnalogF64",
         [](NiRingTest& t) {
             const std::vector<double> values(200, 1.0);
             return t.WhileTimePasses([&] { return t.device->WriteBufferedOutput(values.data(), 200, false); });
         },
         "NI USB X Error: DAQmxWriteAnalogF64 handled 99 of 100 samples per channel."},
        {"DAQmxWriteAnalogF64", [](NiRingTest& t) { return t.device->SetOutputValue(2.0, true); },
         "NI USB X Error: DAQmxWriteAnalogF64 handled 0 of 1 samples per channel."},
        {"DAQmxWriteDigitalLines",
         [](NiRingTest& t) {
             t.device->SetDigitalLines(1, 1);
             return 0.0;
         },
         "NI USB X Error: DAQmxWriteDigitalLines handled 0 of 1 samples per channel."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        boxes.Clear();
        driver->ShortCount(c.call);
        const double result = c.operation(*this);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        if (std::string(c.call) == "DAQmxWriteAnalogF64")
        {
            EXPECT_EQ(result, -1.0);
            EXPECT_FALSE(device->IsOutputRunning());
        }
        device->StopBufferedIO();
        EXPECT_EQ(box->OpenTaskCount(), 0);
    }
}

TEST_P(NiClearingTest, ACallbackRunningWhileTheTaskIsClearedEndsFirstAndALateOneIsDropped)
{
    ASSERT_GT(WhileTimePasses([this] { return device->StartBufferedInput(); }), 0.0);
    Pass(0.1);
    // The driver's thread is in the program's callback, reading its block, when the task is cleared.
    driver->HoldReads(true);
    driver->FireCallback();
    ASSERT_TRUE(WaitFor([&] { return driver->HeldReads() == 1; }));
    auto stopping = std::async(std::launch::async, [this] { device->StopBufferedIO(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the task was cleared under a running callback";
    driver->HoldReads(false);
    ASSERT_EQ(stopping.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(driver->ClearsDuringCallbacks(), 0);
    const auto calls = driver->Calls();
    const auto lastRead = std::find(calls.rbegin(), calls.rend(), "DAQmxReadAnalogF64");
    const auto lastClear = std::find(calls.rbegin(), calls.rend(), "DAQmxClearTask");
    ASSERT_NE(lastClear, calls.rend());
    EXPECT_LT(lastClear - calls.rbegin(), lastRead - calls.rbegin()) << "the clearing came before the read";
    EXPECT_EQ(box->OpenTaskCount(), 0);
    EXPECT_FALSE(device->IsInputRunning());

    // A late delivery for the cleared task, even after the device is gone, never reaches it.
    const std::size_t before = driver->Calls().size();
    device.reset();
    const unsigned long long done = driver->CallbacksDone();
    driver->FireCallback();
    ASSERT_TRUE(WaitFor([&] { return driver->CallbacksDone() > done; }));
    const auto after = driver->Calls();
    EXPECT_EQ(std::count(after.begin() + static_cast<std::ptrdiff_t>(before), after.end(), "DAQmxReadAnalogF64"), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}
} // namespace
