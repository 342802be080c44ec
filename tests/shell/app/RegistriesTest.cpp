/*
 * Checks the program's registries against fakes that write each call into a shared log: host
 * devices, device windows, the system log's way to the current document, and the storage shortcuts
 * that lead device threads to a stream. The host-device and window tests compare the whole log, so
 * they fix the order of calls as well as the calls. The later tests work with real threads:
 * entries or elements made on a device thread must reach the document on the UI thread, or the
 * run-data tree under the store's lock. Run data or a document made current is detached again at
 * the test's end, before it leaves scope.
 */
#include "AppFakes.h"

#include "platform/MessageBoxResponder.h"
#include "app_core/KivexApp.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "shell/KivexRunDataHost.h"
#include "shell/RunDataContent.h"
#include "shell/StorageShortcuts.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using kivex_test::AppEnvironment;
using kivex_test::FakeDeviceWindow;
using kivex_test::FakeHostDevice;

namespace
{
// Devices named after their type; the NI box fails its first start.
void InstallDevices(CKivexApp& app, std::vector<std::string>& log)
{
    // Types with no case here, such as 3, yield no device; the internal-error test relies on that
    // gap.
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

// Stands in for the live document and keeps the texts it is given. The UI thread is taken to be
// the one that constructs the object, so it must be created on the test's own thread.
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
        // The time is dropped and the parts are joined, so an entry with an empty folder and the
        // stream "System Log" reads "/System Log:entry 49".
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

// Starting and deleting follow different orders: devices start as NI DAQ, PeakTech, DAP (types 2,
// 4, 1), but are listed and stopped by ascending type (1, 2, 4).
TEST(Registries, HostDevicesStartInOrderWithRetryPrompts)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    platform::MessageBoxResponder boxes;
    std::vector<std::string> log;
    InstallDevices(app, log);
    for (const char* key : {"UseNIDAQ", "UsePeakTech", "UseDap"})
        app.WriteSettingInt("GENERAL", key, 1);
    // The answer must be queued before the start, because the prompt comes up inside
    // StartHostDevices. The first NI start fails, the box is answered Yes, and the second start
    // succeeds: two log lines, one box.
    boxes.Answer(IDYES); // retry the NI box once

    app.StartHostDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"start NI DAQ", "start NI DAQ", "start PeakTech 1885", "start DAP"}));
    ASSERT_EQ(boxes.Count(), 1u);
    // A search that may match only at position 0 tests how the text begins and leaves the rest of
    // the message free.
    EXPECT_EQ(boxes.Texts()[0].rfind("Unable to start the NI DAQ device.", 0), 0u);
    EXPECT_TRUE(app.IsDapRunning());
    EXPECT_EQ(app.GetCommChannelsText(), "==== DAP ===\n  Hub  (In use)\n==== NI DAQ ===\n  Hub  (In use)\n"
                                         "==== PeakTech 1885 ===\n  Hub  (In use)\n");

    log.clear();
    app.DeleteHostDevices();
    EXPECT_EQ(log, (std::vector<std::string>{"stop DAP", "stop NI DAQ", "stop PeakTech 1885"}));
    EXPECT_EQ(app.FindHostDevice(1), nullptr);
}

// Declining the retry leaves one "start NI DAQ" in the log and does not hold up the DAP, which
// starts next.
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
    // The factory has no device of type 3. The error log is checked on both sides of this call, so
    // the entry can come only from here.
    EXPECT_EQ(app.GetHostDevice(3), nullptr);
    EXPECT_TRUE(app.HasErrorLog());
}

// Windows are registered out of order, yet they are saved and closed by ascending id: A (32892), B
// (32893), C (32894). B refuses, so A is already gone, C is never asked, and two windows remain.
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

    // B was refused closing and so not deleted, which keeps this pointer valid for the second
    // attempt.
    b->m_bAgree = true;
    EXPECT_TRUE(app.CloseAllDeviceWindows());
    EXPECT_EQ(app.GetDeviceWindowCount(), 0);

    // This window was never registered and lives on the stack, so CloseReader must turn it down
    // without deleting it.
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
    // Joining before any event is processed works only because AddSystemLogEntry does not wait for
    // the UI thread; otherwise the two would block each other.
    device.join();
    app.AddSystemLogEntry("from the UI thread", 1.0);
    // 50 entries from the device thread and one from here make 51. The UI thread's entry is stored
    // at once and so comes first, although it was added last; the device's entries follow in their
    // own order, ending with 49.
    ASSERT_TRUE(kivex_test::WaitFor([&] { return live.m_texts.size() == 51; }));
    EXPECT_EQ(live.m_texts.front(), "/System Log:from the UI thread");
    EXPECT_EQ(live.m_texts.back(), "/System Log:entry 49");

    app.SetCurrentExperimentDoc(nullptr);
    // With no current document the entry is dropped, so the count stays at 51.
    app.AddSystemLogEntry("nowhere");
    EXPECT_EQ(live.m_texts.size(), 51u);
}

// Two shortcuts may name one stream (a tool's shortcut is named after its place in the Tools menu, which changes
// when the tool moves; the stream keeps its name). The stream deleted while both store into it, both forget it:
// what either stores afterwards goes into the stream made anew. Deleted under the store's lock (as the browser
// deletes a track) while the storing threads hold their shortcuts' locks and wait for the store's, the deletion
// waits for none of them: no lock times out.
TEST(Registries, EveryShortcutOfADeletedStreamForgetsIt)
{
    for (const bool underStoreLock : {false, true})
    {
        SCOPED_TRACE(underStoreLock ? "deleted under the store's lock" : "deleted after the store's lock");
        AppEnvironment env;
        platform::MessageBoxResponder boxes;
        CKivexRunDataHost host;
        CV7RunData runData("Root Folder");
        CV7RunData::SetLive(&runData);
        CStorageShortcutRegistry& registry = StorageShortcuts();
        // Same folder and stream under two names gives two separate shortcuts, each with its own
        // lock and its own link to the stream.
        CStorageShortcut* shortcuts[] = {registry.GetStorageShortcut("Unit 1/", "Spikes", 2, "Tool 3 Spikes"),
                                         registry.GetStorageShortcut("Unit 1/", "Spikes", 2, "Tool 4 Spikes")};
        std::atomic<bool> deleted{false};
        std::atomic<bool> stop{false};
        // Counted per shortcut: each must have stored after the deletion before both are checked.
        std::atomic<int> storedAfter[2] = {0, 0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                CStorageShortcut* shortcut = shortcuts[i];
                const std::vector<float> samples(333, 0.5f);
                // Runs until told to stop, but for at least 20 rounds.
                for (int k = 0; !stop || k < 20; ++k)
                {
                    // Begun after the deletion was over, the store must find the stream again.
                    const bool after = deleted;
                    auto spike = std::make_unique<CWaveformElement>();
                    spike->SetTimebase(k * 0.01, 5e-5, 0.0, 0.0, 1);
                    spike->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
                    shortcut->ClearCurrentElement();
                    if (shortcut->AddElement(std::move(spike), 0) != 0 && after)
                        ++storedAfter[i];
                    std::this_thread::yield();
                }
            });
        // The cast gives null both when the node is missing and when it is no substream. The
        // pointer outlives the lock, which holds up because only this thread deletes the stream.
        const auto stream = [&]() -> CV7Substream* {
            const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
            return dynamic_cast<CV7Substream*>(runData.GetRootFolder().FindNode("Root Folder/Unit 1/Spikes"));
        };
        // Waits until the stream is in busy use, so that the deletion falls among running stores.
        ASSERT_TRUE(kivex_test::WaitFor([&] {
            const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
            CV7Substream* s =
                dynamic_cast<CV7Substream*>(runData.GetRootFolder().FindNode("Root Folder/Unit 1/Spikes"));
            return s && s->GetElementCount() > 50;
        }));
        CV7Substream* spikes = stream();
        {
            const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
            // Extraction takes the node out of the tree and leaves its deletion to this test,
            // either further down under the same lock or after the lock is released.
            ASSERT_EQ(spikes->GetParent()->ExtractChild(spikes, 1), 0);
            if (underStoreLock)
            {
                // Each storing thread comes to hold its shortcut's lock while it waits for the store's.
                const auto held = [](CStorageShortcut* shortcut) {
                    // Only tries the lock: storing threads take the shortcut's lock first and then
                    // the store's, so blocking here with the store held would be a deadlock. A
                    // lock that is obtained is given back on return.
                    const std::unique_lock lock(shortcut->GetMutex(), std::try_to_lock);
                    return !lock.owns_lock();
                };
                ASSERT_TRUE(kivex_test::WaitFor([&] { return held(shortcuts[0]) && held(shortcuts[1]); }));
                delete spikes;
            }
        }
        if (!underStoreLock)
            delete spikes;
        // Set only once the deletion is complete in both variants, so a store that sees it true
        // surely began afterwards.
        deleted = true;
        ASSERT_TRUE(kivex_test::WaitFor([&] { return storedAfter[0] > 50 && storedAfter[1] > 50; }));
        stop = true;
        for (std::thread& t : threads)
            t.join();
        // Comparing the texts instead of a count prints the message itself when a box did appear.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>());
        CV7Substream* again = stream();
        ASSERT_NE(again, nullptr);
        // Both must have found the one new stream, not each a stream of its own.
        for (CStorageShortcut* shortcut : shortcuts)
            EXPECT_EQ(shortcut->GetSubstream(false), again) << shortcut->GetName();
        {
            const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
            // At least, not exactly: stores made into the new stream before the flag was set are
            // in it but were not counted.
            EXPECT_GE(again->GetElementCount(), storedAfter[0] + storedAfter[1]);
        }
        // The run data ends with this pass while the registry is shared with other tests, so both
        // links are cut here.
        CV7RunData::SetLive(nullptr);
        registry.ResetStorageShortcuts();
    }
}

// Whether the live document holds anything (asked before its replacement) is read under the store's lock while a
// device thread stores.
TEST(Registries, ALiveDocumentTellsWhetherItHoldsElementsUnderTheStoreLock)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKivexRunDataHost host;
    CRunDataContent content("Root Folder");
    content.MakeLive(true);
    EXPECT_FALSE(content.HasElements());
    // The thread is joined at once, so nothing really runs in parallel; a read without the lock
    // shows up in the counter instead.
    std::thread([] {
        CStorageShortcut* shortcut = StorageShortcuts().GetStorageShortcut("Unit 2/", "Marks", 3, "Marks of unit 2");
        shortcut->AddElement(std::make_unique<CTextElement>(1.0, "mark"), 0);
    }).join();
    // Taken after the store, so that only reads made by HasElements can change the difference.
    const int unlocked = CV7Stream::UnlockedReads();
    EXPECT_TRUE(content.HasElements());
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    content.MakeLive(false);
    StorageShortcuts().ResetStorageShortcuts();
}
