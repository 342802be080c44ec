// Trigger firings reach the host devices whose routines run on the computer: a line fired through the program's
// own trigger lines is queued as 69 on the routines of every running host device.
#include "devices/HostDeviceAdapter.h"
#include "devices/VDAP.h"
#include "shell/KivexDeviceServices.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class RunningDevice : public CKivexHostDevice
{
public:
    explicit RunningDevice(HostDeviceType type) : m_type(type)
    {
        AddRoutineChannel(RoutineKind::AnalogInput);
        AddRoutineChannel(RoutineKind::Control);
    }
    HostDeviceType GetDeviceType() const override { return m_type; }
    std::string GetDeviceName() const override { return "Running"; }
    bool Stop() override { return true; }
    bool IsRunning() const override { return running; }
    bool running = true;

private:
    HostDeviceType m_type;
};

TEST(HostRoutinesWiringTest, FiringsAreBroadcastToRunningHostRunDevices)
{
    kivex_test::AppEnvironment env;
    CKivexDeviceServices lines;
    std::map<int, RunningDevice*> devices;
    env.App().SetHostDeviceFactory([&devices](int type) -> IKivexHostDevice* {
        auto device = std::make_unique<RunningDevice>(static_cast<HostDeviceType>(type));
        devices[type] = device.get();
        return new CHostDeviceAdapter(std::move(device));
    });
    env.App().GetHostDevice(2);
    env.App().GetHostDevice(4);
    devices[4]->running = false;
    lines.GetSoftTrigger(3)->Fire(1.5);
    for (const auto& channel : devices[2]->GetRoutineChannels())
    {
        const std::unique_ptr<CMessagePair> record = channel->GetRoutineMessage();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetType(), routine_msg::SoftTrigger);
        EXPECT_EQ(record->Header().GetInt(16), 3);
        EXPECT_DOUBLE_EQ(record->Header().time, 1.5);
    }
    for (const auto& channel : devices[4]->GetRoutineChannels())
        EXPECT_FALSE(channel->HasRoutineMessages());
    env.App().DeleteHostDevices();
}
} // namespace
