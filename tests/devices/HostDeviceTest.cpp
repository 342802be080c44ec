#include "devices/HostDeviceAdapter.h"
#include "devices/KivexHostDevice.h"
#include "devices/SoftTrigger.h"

#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace
{
using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

// A host device whose thread function the test controls.
class TestDevice : public CKivexHostDevice
{
public:
    TestDevice()
    {
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, true, false));
        AddChannelInfo(CHostDeviceIOChannelInfo(0, true, false, false));
    }
    HostDeviceType GetDeviceType() const override { return HostDeviceType::PeakTech; }
    std::string GetDeviceName() const override { return "Test device"; }
    bool Start() override
    {
        ++m_starts;
        return StartThread([stuck = m_stuck](CDeviceThread::Control& control) {
            control.ReportRunning();
            while (!control.stopRequest || *stuck)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            control.running = false;
        });
    }
    bool Stop() override { return StopThread(); }

    std::shared_ptr<std::atomic<bool>> m_stuck = std::make_shared<std::atomic<bool>>(false);
    int m_starts = 0;
};

TEST(DeviceThreadTest, StartsOnceAndStopsCleanly)
{
    AppEnvironment env;
    TestDevice device;
    ASSERT_TRUE(device.Start());
    EXPECT_TRUE(device.IsRunning());
    EXPECT_TRUE(device.Start()); // a second start starts no second thread
    ASSERT_TRUE(device.Stop());
    EXPECT_FALSE(device.IsRunning());
    ASSERT_TRUE(device.Start());
    EXPECT_TRUE(device.IsRunning());
}

// A thread that reports running only after Start gave up on it (its device's error box was answered late) is
// told to end; neither Stop nor a new Start waits for it.
TEST(DeviceThreadTest, ThreadThatStartsLateIsReportedAndToldToEnd)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CDeviceThread thread;
    std::atomic<bool> release{false};
    std::atomic<CDeviceThread::Control*> late{nullptr};
    EXPECT_FALSE(thread.Start([&](CDeviceThread::Control& control) {
        late = &control;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.ReportRunning();
        while (!control.stopRequest)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.running = false;
    }));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Warning: Thread for device failed to start"});
    EXPECT_FALSE(thread.IsRunning());

    auto stop = std::async(std::launch::async, [&] { return thread.Stop(); });
    const bool stoppedAtOnce = stop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(stoppedAtOnce);
    release = true;
    // The thread reports now: it must end by itself.
    EXPECT_TRUE(WaitFor([&] { return late.load()->ended.load(); }));
    if (!stoppedAtOnce)
        late.load()->stopRequest = true; // lets the hung Stop go, so that the test ends
    EXPECT_TRUE(stop.get());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST(DeviceThreadTest, ChannelsOutliveADeviceWhoseThreadFailedToStop)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    auto device = std::make_unique<TestDevice>();
    device->AddRoutineChannel(RoutineKind::Control);
    ASSERT_TRUE(device->Start());
    std::weak_ptr<CRoutineCommChannel> channel = device->GetRoutineChannels()[0];
    auto stuck = device->m_stuck;
    *stuck = true;
    EXPECT_FALSE(device->Stop());
    device.reset(); // the thread still runs and may still use the channel
    EXPECT_FALSE(channel.expired());
    EXPECT_EQ(boxes.Texts()[0], "Warning: Thread for device failed to exit");
    *stuck = false;
    EXPECT_TRUE(WaitFor([&] { return channel.expired(); }));
}

TEST(HostDeviceTest, FindersSkipBusyAndUnboundChannelsAndSayWhatIsMissing)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestDevice device;
    const CHostDeviceIOChannelInfo input(0, true, true, false);
    CRoutineCommChannel* unbound = device.AddRoutineChannel(RoutineKind::AnalogInput);
    CRoutineCommChannel* busy = device.AddRoutineChannel(RoutineKind::AnalogInput, input);
    CRoutineCommChannel* free = device.AddRoutineChannel(RoutineKind::AnalogInput, input);
    busy->SetStatus(ChannelStatus::Opening);

    EXPECT_EQ(device.FindRoutineChannelByKind(RoutineKind::AnalogInput), unbound);
    EXPECT_EQ(device.FindRoutineChannelByName(RoutineKind::AnalogInput, "Analog Input 1"), free);
    EXPECT_EQ(boxes.Count(), 0u);

    free->SetStatus(ChannelStatus::InUse);
    EXPECT_EQ(device.FindRoutineChannel(RoutineKind::AnalogInput, input), nullptr);
    EXPECT_EQ(device.FindRoutineChannelByName(RoutineKind::Control, "No such channel"), nullptr);
    EXPECT_EQ(device.FindRoutineChannelByKind(RoutineKind::Control), nullptr);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Unable to find available instance of Analog Input Routine for Analog Input 1",
                                        "Unable to find available instance of Control Routine"}));
    EXPECT_TRUE(device.GetChannelByName("Analog Output 1") == CHostDeviceIOChannelInfo(0, true, false, false));
}

TEST(HostDeviceTest, SoftTriggerReachesEveryChannelAndListingShowsThem)
{
    auto owned = std::make_unique<TestDevice>();
    TestDevice& device = *owned;
    device.AddRoutineChannel(RoutineKind::Control)->SetStatus(ChannelStatus::InUse);
    device.AddRoutineChannel(RoutineKind::AnalogInput, CHostDeviceIOChannelInfo(0, true, true, false));
    device.SendSoftTrigger(3, 12.5);
    for (const auto& channel : device.GetRoutineChannels())
    {
        auto record = channel->GetRoutineMessage();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetType(), routine_msg::SoftTrigger);
        EXPECT_EQ(record->Header().time, 12.5);
        EXPECT_EQ(record->Header().GetInt(16), 3);
    }
    const CHostDeviceAdapter adapter(std::move(owned));
    EXPECT_EQ(
        adapter.GetChannelTexts(),
        (std::vector<std::string>{"Control Routine  (In use)", "Analog Input Routine(Analog Input 1)  (Available)"}));
}

// A window that listens to trigger lines.
class TriggerWindow : public platform::IMessageTarget
{
public:
    TriggerWindow() : m_hWnd(platform::RegisterWindow(this)) {}
    ~TriggerWindow() override { platform::UnregisterWindow(m_hWnd); }
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        m_messages.emplace_back(message, static_cast<int>(wParam));
        return 0;
    }
    HWND m_hWnd;
    std::vector<std::pair<UINT, int>> m_messages;
};

TEST(SoftTriggerTest, FiringsQueueForListenersAndWakeThemOnce)
{
    AppEnvironment env;
    TestDeviceServices services;
    CSoftTrigger& line = services.m_lines[2];
    TriggerWindow window;
    CEvent event;
    const int windowId = line.AddWindowListener(window.m_hWnd);
    const int eventId = line.AddEventListener(&event);
    line.Fire(1.0);
    line.Fire(2.0);
    std::thread([&] { line.Fire(3.0); }).join();
    platform::PumpMessages();
    EXPECT_EQ(window.m_messages, (std::vector<std::pair<UINT, int>>{{WM_TRIGGER_FIRED, 2}}));
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(line.GetNextTime(windowId), 1.0);
    EXPECT_EQ(line.FindTimeAfter(eventId, 2.0, false), 3.0);
    EXPECT_EQ(line.FindTimeAfter(eventId, 2.0, true), 2.0);
    EXPECT_EQ(line.FindTimeAfter(eventId, 3.0, false), -1.0);
    ASSERT_EQ(services.Fired().size(), 3u);
    EXPECT_EQ(services.Fired()[2].m_dTime, 3.0);
    EXPECT_EQ(services.Fired()[2].m_nLine, 2);

    line.ClearPending(windowId);
    EXPECT_EQ(line.GetNextTime(windowId), -1.0);
    line.Fire(4.0); // an emptied list wakes its window again
    platform::PumpMessages();
    EXPECT_EQ(window.m_messages.size(), 2u);
}

TEST(SoftTriggerTest, IdsAreNeverReusedAndUnknownIdsAreInternalErrors)
{
    AppEnvironment env;
    CSoftTrigger line;
    CEvent event;
    line.AddEventListener(&event);
    const int second = line.AddEventListener(&event);
    line.RemoveListener(second);
    EXPECT_GT(line.AddEventListener(&event), second);
    EXPECT_FALSE(env.App().HasErrorLog());
    EXPECT_EQ(line.GetNextTime(second), -1.0);
    EXPECT_TRUE(env.App().HasErrorLog());
}

TEST(SoftTriggerTest, ResetEmptiesAndTellsEveryListener)
{
    AppEnvironment env;
    CSoftTrigger line;
    line.SetLineIndex(5);
    TriggerWindow window;
    CEvent event;
    const int id = line.AddWindowListener(window.m_hWnd);
    line.AddEventListener(&event);
    line.Fire(1.0);
    platform::PumpMessages();
    event.Reset();
    line.Reset();
    EXPECT_EQ(window.m_messages.back(), (std::pair<UINT, int>{WM_TRIGGER_RESET, 5}));
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(line.GetNextTime(id), -1.0);
}

TEST(SoftTriggerTest, FiringNowTakesTheExperimentTime)
{
    AppEnvironment env;
    TestDeviceServices services;
    const double before = env.App().GetExperimentTime();
    services.m_lines[0].Fire(-1.0);
    ASSERT_EQ(services.Fired().size(), 1u);
    EXPECT_GE(services.Fired()[0].m_dTime, before);
}
} // namespace
