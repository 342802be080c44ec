#include "AppFakes.h"

#include "platform/MessageBoxResponder.h"
#include "app_core/KivexApp.h"

#include <gtest/gtest.h>
#include <thread>

using kivex_test::AppEnvironment;
using kivex_test::FakeDeviceWindow;
using kivex_test::FakeHostDevice;

namespace
{
// Devices named after their type; the NI box fails its first start.
void InstallDevices(CKivexApp& app, std::vector<std::string>& log)
{
    app.SetHostDeviceFactory([&log](int type) -> IKivexHostDevice* {
        switch (type)
        {
        case 1: return new FakeHostDevice("DAP", &log);
        case 2: return new FakeHostDevice("NI DAQ", &log, 1);
        case 4: return new FakeHostDevice("PeakTech 1885", &log);
        default: return nullptr;
        }
    });
}

class RecordingDocument : public IExperimentDocument
{
public:
    bool IsLive() const override { return true; }
    std::string GetTitle() const override { return "live"; }
    double GetTimeOrigin() const override { return 0.0; }
    void AddTextElement(const std::string& folder, const std::string& stream, const std::string& text,
                        double time) override
    {
        // The run-data tree is the UI thread's alone.
        EXPECT_EQ(std::this_thread::get_id(), m_uiThread);
        m_texts.push_back(folder + "/" + stream + ":" + text);
    }
    void OnAutosaveTimer() override {}
    long long ComputeStorageSize() const override { return 0; }
    int GetSizeWarningStep() const override { return 50; }
    void CountSizeWarning() override {}
    std::string GetFileSizeText() const override { return ""; }

    std::thread::id m_uiThread = std::this_thread::get_id();
    std::vector<std::string> m_texts;
};
} // namespace

TEST(Registries, HostDevicesStartInOrderWithRetryPrompts)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    platform::MessageBoxResponder boxes;
    std::vector<std::string> log;
    InstallDevices(app, log);
    for (const char* key : {"UseNIDAQ", "UsePeakTech", "UseDap"})
        app.WriteSettingInt("GENERAL", key, 1);
    boxes.Answer(IDYES); // retry the NI box once

    app.StartHostDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"start NI DAQ", "start NI DAQ", "start PeakTech 1885", "start DAP"}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Unable to start the NI DAQ device.", 0), 0u);
    EXPECT_TRUE(app.IsDapRunning());
    EXPECT_EQ(app.GetCommChannelsText(), "==== DAP ===\n  Hub  (In use)\n==== NI DAQ ===\n  Hub  (In use)\n"
                                         "==== PeakTech 1885 ===\n  Hub  (In use)\n");

    log.clear();
    app.DeleteHostDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"stop DAP", "stop NI DAQ", "stop PeakTech 1885"}));
    EXPECT_EQ(app.FindHostDevice(1), nullptr);
}

TEST(Registries, NoAnswerToARetryMovesOnAndAnUnknownTypeIsAnInternalError)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    platform::MessageBoxResponder boxes;
    std::vector<std::string> log;
    InstallDevices(app, log);
    app.WriteSettingInt("GENERAL", "UseNIDAQ", 1);
    app.WriteSettingInt("GENERAL", "UseDap", 1);
    boxes.Answer(IDNO);
    app.StartHostDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"start NI DAQ", "start DAP"}));
    EXPECT_NE(app.FindHostDevice(2), nullptr); // registered, not running
    EXPECT_FALSE(app.IsHostDeviceRunning(2));

    EXPECT_FALSE(app.HasErrorLog());
    EXPECT_EQ(app.GetHostDevice(3), nullptr);
    EXPECT_TRUE(app.HasErrorLog());
}

TEST(Registries, ClosingDeviceWindowsStopsAtOneThatRefuses)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    std::vector<std::string> log;
    auto* a = new FakeDeviceWindow("A", &log);
    auto* b = new FakeDeviceWindow("B", &log);
    auto* c = new FakeDeviceWindow("C", &log);
    b->m_bAgree = false;
    app.RegisterDeviceWindow(32894, c);
    app.RegisterDeviceWindow(32892, a);
    app.RegisterDeviceWindow(32893, b);

    app.SaveReaders();
    EXPECT_EQ(app.GetSavedReaderNames(), (std::vector<std::string>{"A", "B", "C"}));

    EXPECT_FALSE(app.CloseAllDeviceWindows());
    EXPECT_EQ(log, (std::vector<std::string>{"shutdown A", "deleted A", "shutdown B"}));
    EXPECT_EQ(app.GetDeviceWindowCount(), 2);

    b->m_bAgree = true;
    EXPECT_TRUE(app.CloseAllDeviceWindows());
    EXPECT_EQ(app.GetDeviceWindowCount(), 0);

    FakeDeviceWindow stray("stray", &log);
    EXPECT_FALSE(app.CloseReader(&stray, 1));
    EXPECT_TRUE(app.HasErrorLog());
}

TEST(Registries, SystemLogEntriesFromADeviceThreadReachTheDocumentOnTheUiThread)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    RecordingDocument live;
    app.SetCurrentExperimentDoc(&live);
    std::thread device([&app] {
        for (int i = 0; i < 50; ++i)
            app.AddSystemLogEntry("entry " + std::to_string(i));
    });
    device.join();
    app.AddSystemLogEntry("from the UI thread", 1.0);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return live.m_texts.size() == 51; }));
    EXPECT_EQ(live.m_texts.front(), "/System Log:from the UI thread");
    EXPECT_EQ(live.m_texts.back(), "/System Log:entry 49");

    app.SetCurrentExperimentDoc(nullptr);
    app.AddSystemLogEntry("nowhere");
    EXPECT_EQ(live.m_texts.size(), 51u);
}
