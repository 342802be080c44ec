// Which backend our NI-DAQmx uses, chosen from the environment at the first call, and the guard between the
// driver's callback threads and the clearing of a task.
#include "platform/nidaq/NiBackend.h"
#include "StandInDriver.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/nidaq/CallbackGuard.h"
#include "platform/nidaq/NIDAQmx.h"
#include "platform/nidaq/SimNiBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{
using kivex_test::CStandInDriver;
using kivex_test::ScopedEnv;

std::string ChooseNow()
{
    nidaq::ForgetBackend();
    char names[256] = {};
    DAQmxGetSysDevNames(names, sizeof names);
    return names;
}

TEST(NiBackendChoice, TheDriverWhenItLoadsAndListsADeviceElseTheSimulatedBox)
{
    const std::string standIn = CStandInDriver::Path();
    const struct
    {
        std::string simulate; // empty: unset
        std::string library;
        bool withBox;
        bool simulated;
        const char* text;
        const char* detail;  // part of the detail
        const char* message; // part of the message box, none when empty
    } cases[] = {
        {"", standIn, true, false, "NI-DAQmx 24.5.0", "devices: Dev1", ""},
        {"dap", standIn, true, false, "NI-DAQmx 24.5.0", standIn.c_str(), ""},
        {"ni", standIn, true, true, "Simulated NI box", "KIVEX_SIMULATE", ""},
        {"DAP, All", standIn, true, true, "Simulated NI box", "KIVEX_SIMULATE", ""},
        {"", standIn, false, true, "Simulated NI box", "lists no NI device", ""},
        {"", "/nonexistent/libnidaqmx.so", true, true, "Simulated NI box", "/nonexistent/libnidaqmx.so", ""},
        {"", CStandInDriver::IncompletePath(), true, true, "Simulated NI box", "DAQmxCfgDigEdgeStartTrig",
         "lacks the function DAQmxCfgDigEdgeStartTrig"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.simulate + " / " + c.library);
        platform::MessageBoxResponder boxes;
        ScopedEnv simulate("KIVEX_SIMULATE", c.simulate);
        ScopedEnv library("KIVEX_NIDAQMX_LIBRARY", c.library);
        CStandInDriver driver(c.withBox, false);
        const std::string devices = ChooseNow();
        const nidaq::BackendInfo backend = nidaq::Backend();
        EXPECT_EQ(backend.simulated, c.simulated);
        EXPECT_EQ(backend.text, c.text);
        EXPECT_NE(backend.detail.find(c.detail), std::string::npos) << backend.detail;
        // The choice is made once: every call goes to the backend chosen.
        const auto calls = driver.Calls();
        const auto listed = std::count(calls.begin(), calls.end(), "DAQmxGetSysDevNames");
        if (c.simulated)
        {
            EXPECT_LE(listed, 1);
        }
        else
        {
            EXPECT_EQ(devices, "Dev1");
            EXPECT_EQ(listed, 2);
        }
        if (*c.message)
        {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_NE(boxes.Texts()[0].find(c.message), std::string::npos) << boxes.Texts()[0];
        }
        else
            EXPECT_EQ(boxes.Count(), 0u);
    }
    nidaq::ForgetBackend();
}

// ---- The callback guard ------------------------------------------------------------------------------------

struct Blocker
{
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
};

int32 BlockingCallback(TaskHandle, int32, uInt32, void* data)
{
    auto* blocker = static_cast<Blocker*>(data);
    ++blocker->calls;
    blocker->inside = true;
    while (!blocker->release)
        std::this_thread::yield();
    blocker->finished = true;
    return 0;
}

TEST(NiCallbackGuard, ClosingWaitsForARunningCallbackAndDropsLateOnes)
{
    CNiCallbackGuard guard;
    TaskHandle task = reinterpret_cast<TaskHandle>(0x10);
    Blocker blocker;
    void* key = guard.Add(task, &BlockingCallback, &blocker);
    // The guard's trampoline finds its guard through Instance(); this one is called directly.
    std::thread driver([&] { guard.Deliver(task, DAQmx_Val_Acquired_Into_Buffer, 500, key); });
    while (!blocker.inside)
        std::this_thread::yield();
    auto closing = std::async(std::launch::async, [&] { guard.Close(task); });
    // It cannot return while the callback runs.
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    blocker.release = true;
    closing.get();
    EXPECT_TRUE(blocker.finished);
    driver.join();
    // A delivery after the closing, before or after the driver cleared the task, never reaches the program.
    guard.Deliver(task, DAQmx_Val_Acquired_Into_Buffer, 500, key);
    guard.Forget(task);
    guard.Deliver(task, DAQmx_Val_Acquired_Into_Buffer, 500, key);
    EXPECT_EQ(blocker.calls, 1);
}

struct SelfClearing
{
    CNiCallbackGuard* guard = nullptr;
    bool cleared = false;
};

int32 ClearingCallback(TaskHandle task, int32, uInt32, void* data)
{
    auto* self = static_cast<SelfClearing*>(data);
    self->guard->Close(task);
    self->guard->Forget(task);
    self->cleared = true;
    return 0;
}

TEST(NiCallbackGuard, ACallbackThatClearsItsOwnTaskDoesNotWaitForItself)
{
    CNiCallbackGuard guard;
    TaskHandle task = reinterpret_cast<TaskHandle>(0x20);
    SelfClearing self{&guard};
    void* key = guard.Add(task, &ClearingCallback, &self);
    auto delivery =
        std::async(std::launch::async, [&] { return guard.Deliver(task, DAQmx_Val_Acquired_Into_Buffer, 500, key); });
    ASSERT_EQ(delivery.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(self.cleared);
}
// The simulated box answers with the vendor's numbers, as the program and a reader of its messages see them
// through the driver's calls: each error the box makes, and the product category of a USB box.
TEST(NiSimulatedCodes, TheBoxAnswersWithTheVendorsNumbers)
{
    auto clock = std::make_shared<dapsim::ManualClock>();
    nisim::SimNiOptions options;
    options.clock = clock;
    nisim::InstallBox(std::make_shared<nisim::CSimNiBox>(options));
    const CStandInDriver driver;
    int32 category = 0;
    EXPECT_EQ(DAQmxGetDevProductCategory("Dev1", &category), 0);
    EXPECT_EQ(category, 14646);                                        // DAQmx_Val_USBDAQ
    EXPECT_EQ(DAQmxGetDevProductCategory("Dev9", &category), -200220); // invalid device identifier
    TaskHandle input = nullptr;
    TaskHandle output = nullptr;
    ASSERT_EQ(DAQmxCreateTask("", &input), 0);
    ASSERT_EQ(DAQmxCreateTask("", &output), 0);
    EXPECT_EQ(DAQmxCreateAIVoltageChan(input, "/Dev1/ai7", "", DAQmx_Val_RSE, -10.0, 10.0, DAQmx_Val_Volts, nullptr),
              -200170); // physical channel does not exist
    ASSERT_EQ(DAQmxCreateAIVoltageChan(input, "/Dev1/ai0", "", DAQmx_Val_RSE, -10.0, 10.0, DAQmx_Val_Volts, nullptr),
              0);
    ASSERT_EQ(DAQmxCfgSampClkTiming(input, nullptr, 10000.0, DAQmx_Val_Rising, DAQmx_Val_ContSamps, 10000), 0);
    double block[500] = {};
    int32 read = -1;
    EXPECT_EQ(DAQmxReadAnalogF64(input, 500, -1.0, DAQmx_Val_GroupByChannel, block, 500, &read, nullptr),
              -200279); // samples no longer available
    EXPECT_EQ(read, 0);
    ASSERT_EQ(DAQmxCreateAOVoltageChan(output, "/Dev1/ao0:1", "", -10.0, 10.0, DAQmx_Val_Volts, nullptr), 0);
    ASSERT_EQ(DAQmxCfgSampClkTiming(output, "", 10000.0, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 1), 0);
    const double scan[2] = {1.0, 1.0};
    int32 written = -1;
    EXPECT_EQ(DAQmxWriteAnalogF64(output, 1, 0, -1.0, DAQmx_Val_GroupByScanNumber, scan, &written, nullptr),
              -200609); // a timed output's buffer below two samples per channel
    EXPECT_EQ(written, 0);
    DAQmxClearTask(input);
    DAQmxClearTask(output);
    EXPECT_EQ(DAQmxStartTask(input), -200088); // invalid task
    nisim::InstallBox(nullptr);
}
} // namespace
