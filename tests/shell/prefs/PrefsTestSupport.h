// Fixtures of the preferences tests: a private settings store with a message-box responder, and a host device
// whose start the test controls.
#pragma once

#include "TestSupport.h"
#include "devices/DapRoutineParams.h"
#include "platform/MessageBoxResponder.h"
#include "app_core/AppInterfaces.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kivex_test
{

class PrefsTest : public ::testing::Test
{
protected:
    CKivexApp& App() { return m_env.App(); }
    // The settings store's bytes as they are now on disk.
    std::string StoreBytes() { return ReadFile(App().GetRegistry().GetFile().string()); }
    int Int(const char* section, const std::string& key, int def = -99)
    {
        return App().GetSettingInt(section, key, def);
    }

    AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
};

// A host device that starts as told, and remembers the DAP routine list stored when it started.
class FakeDevice : public IKivexHostDevice
{
public:
    bool Start() override
    {
        ++m_starts;
        LoadDAPRoutineConfigs(m_routinesAtStart);
        m_running = m_startWorks;
        return m_startWorks;
    }
    void Stop() override { m_running = false; }
    bool IsRunning() const override { return m_running; }
    std::string GetDeviceName() const override { return "fake"; }
    void StopBufferedIO() override {}
    std::vector<std::string> GetChannelTexts() const override { return {}; }
    std::string GetSerialDevice() const override { return m_serialDevice; }

    bool m_startWorks = true;
    bool m_running = false;
    int m_starts = 0;
    std::string m_serialDevice;
    std::vector<CDapRoutineParams> m_routinesAtStart;
};

// Hands the app fake devices by type (1 DAP, 2 NI, 4 PeakTech); the app owns them once asked for.
class FakeDevices
{
public:
    explicit FakeDevices(CKivexApp& app)
    {
        for (int type : {1, 2, 4})
            m_devices[type] = new FakeDevice;
        app.SetHostDeviceFactory([this](int type) -> IKivexHostDevice* {
            auto it = m_devices.find(type);
            if (it == m_devices.end())
                return nullptr;
            m_given[type] = true;
            return it->second;
        });
    }
    ~FakeDevices()
    {
        for (auto& [type, device] : m_devices)
            if (!m_given[type])
                delete device;
    }
    FakeDevice& operator[](int type) { return *m_devices.at(type); }
    // Makes the app hold the device, running.
    void Run(CKivexApp& app, int type)
    {
        app.GetHostDevice(type);
        m_devices.at(type)->m_running = true;
    }

private:
    std::map<int, FakeDevice*> m_devices;
    std::map<int, bool> m_given;
};

} // namespace kivex_test
