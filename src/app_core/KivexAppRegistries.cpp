// The application's registries: host devices, device windows, the live experiment document, the system log
// and the queue of fired trigger lines.
#include "app_core/AppInterfaces.h"
#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"

#include <deque>
#include <map>
#include <thread>

namespace
{
// Posted to the registries' own handle when a device thread added a system-log entry.
constexpr UINT WM_KIVEX_SYSTEM_LOG = WM_USER + 301;
// Posted to the main window when fired trigger lines are queued.
constexpr UINT WM_KIVEX_TRIGGERS_FIRED = WM_USER + 34; // 1058

// One row of the start table. StartHostDevices passes the type to GetHostDevice, reads the setting
// as a key of section "GENERAL", and shows the failure text with Yes and No buttons, so the text
// has to end in a question.
struct DeviceStart
{
    int type;
    const char* setting;
    const char* failure;
};

// The order in which the host devices start.
constexpr DeviceStart kDeviceStarts[] = {
    {2, "UseNIDAQ", "Unable to start the NI DAQ device.\nCheck the power and cable connections.\n\nRetry?"},
    {4, "UsePeakTech",
     "Unable to start the Peak Tech device.\nCheck the power and cable connections.\nYou may also need to to "
     "initialize the device using PeakTech's SDP program.\n\nRetry?"},
    {1, "UseDap", "Unable to start the DAP device.\nRetry?"},
};
} // namespace

// The state behind the registry methods, defined here so that the header needs none of these
// types. It is also a message target: its own handle receives the posts that bring log entries
// from device threads to the UI thread.
struct CKivexApp::Registries : platform::IMessageTarget
{
    struct LogEntry
    {
        std::string text;
        double time;
    };
    struct ReaderEntry
    {
        IDeviceWindow* window;
        std::string key;
    };

    // The thread that constructs the application object counts as the UI thread from then on.
    // AddSystemLogEntry relies on this, so the object has to be made on the thread that handles
    // the messages.
    Registries() : uiThread(std::this_thread::get_id()) { handle = platform::RegisterWindow(this); }
    ~Registries() override { platform::UnregisterWindow(handle); }

    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_KIVEX_SYSTEM_LOG)
            StorePendingLogEntries();
        return 0;
    }

    // The queue is swapped out under the lock and stored after it is released, so device threads
    // can go on adding entries while the document works. One call takes all waiting entries; a
    // later message may find none, which does no harm. Without a document the entries are dropped.
    void StorePendingLogEntries()
    {
        std::deque<LogEntry> entries;
        {
            std::lock_guard lock(logMutex);
            entries.swap(pendingLog);
        }
        for (const LogEntry& entry : entries)
            if (document)
                document->AddTextElement("", "System Log", entry.text, entry.time);
    }

    std::thread::id uiThread;
    HWND handle = 0;
    HostDeviceFactory factory;
    // Owns the devices, by type.
    std::map<int, std::unique_ptr<IKivexHostDevice>> hostDevices;
    std::recursive_mutex hostDeviceMutex; // changes of hostDevices, and readers on other threads
    // By command, so in ascending command order when iterated. The windows are not owned through
    // these pointers; CloseReader ends them with Destroy.
    std::map<int, ReaderEntry> readers;
    // Not owned. SetCurrentExperimentDoc(nullptr) has to come before the document is destroyed, or
    // log entries would go to a dead object.
    IExperimentDocument* document = nullptr;
    bool mainFrameClosing = false;
    std::mutex logMutex;
    std::deque<LogEntry> pendingLog;
    // Guards both firings and mainWindow, which other threads use in QueueTriggerFiring.
    mutable std::mutex triggerMutex;
    std::vector<std::pair<double, int>> firings;
    HWND mainWindow = 0;
};

// Making and deleting are functions of this file because Registries is an incomplete type in the
// header, where a plain unique_ptr could not delete it.
CKivexApp::Registries* CKivexApp::MakeRegistries() { return new Registries; }

void CKivexApp::DeleteRegistries(Registries* registries) { delete registries; }

// ---- Host devices -----------------------------------------------------------------------------------------

void CKivexApp::SetHostDeviceFactory(HostDeviceFactory factory) { m_pRegistries->factory = std::move(factory); }

bool CKivexApp::HasHostDeviceFactory() const { return static_cast<bool>(m_pRegistries->factory); }

// The lock covers the lookup only. The returned pointer stays valid until DeleteHostDevices, so
// callers must not keep it beyond that.
IKivexHostDevice* CKivexApp::FindHostDevice(int type) const
{
    // Host-run routines look devices up from their threads while the preferences' OK may add one.
    std::lock_guard lock(m_pRegistries->hostDeviceMutex);
    const auto it = m_pRegistries->hostDevices.find(type);
    return it == m_pRegistries->hostDevices.end() ? nullptr : it->second.get();
}

IKivexHostDevice* CKivexApp::GetHostDevice(int type)
{
    if (IKivexHostDevice* device = FindHostDevice(type))
        return device;
    if (type != 1 && type != 2 && type != 4)
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    // Without a factory, or when it returns null, nothing is stored, so the next call tries again.
    // A device that was made belongs to the map from the reset below.
    IKivexHostDevice* device = m_pRegistries->factory ? m_pRegistries->factory(type) : nullptr;
    if (device)
    {
        std::lock_guard lock(m_pRegistries->hostDeviceMutex);
        m_pRegistries->hostDevices[type].reset(device);
    }
    return device;
}

bool CKivexApp::IsHostDeviceRunning(int type) const
{
    const IKivexHostDevice* device = FindHostDevice(type);
    return device && device->IsRunning();
}

void CKivexApp::DeleteHostDevices()
{
    // All devices are stopped before one is destroyed, and without the lock: a device thread may
    // still need it in FindHostDevice or BroadcastToHostDevices before it can end.
    for (auto& [type, device] : m_pRegistries->hostDevices)
        device->Stop();
    std::lock_guard lock(m_pRegistries->hostDeviceMutex);
    m_pRegistries->hostDevices.clear();
}

void CKivexApp::BroadcastToHostDevices(int line, double time)
{
    // Fired from worker threads too: the registry is only read here, under the lock that guards its changes.
    std::lock_guard lock(m_pRegistries->hostDeviceMutex);
    for (auto& [type, device] : m_pRegistries->hostDevices)
        device->SendSoftTrigger(line, time);
}

std::string CKivexApp::GetCommChannelsText() const
{
    std::string text;
    for (const auto& [type, device] : m_pRegistries->hostDevices)
    {
        text += "==== " + device->GetDeviceName() + " ===\n";
        for (const std::string& channel : device->GetChannelTexts())
            text += "  " + channel + "\n";
    }
    return text;
}

void CKivexApp::StartHostDevices()
{
    for (const DeviceStart& start : kDeviceStarts)
    {
        // The setting is read again on every pass: the user may switch the device off meanwhile.
        while (GetSettingInt("GENERAL", start.setting, 0) != 0)
        {
            // A null device counts as a failed start and leads to the same prompt. Answering No
            // leaves the setting on, so the next call of StartHostDevices tries this device again.
            IKivexHostDevice* device = GetHostDevice(start.type);
            // A device that already runs is left alone: this also runs after the preferences' OK.
            if (device && (device->IsRunning() || device->Start()))
                break;
            if (KivexMessageBox(start.failure, MB_YESNO) != IDYES)
                break;
        }
    }
}

// ---- Device windows ---------------------------------------------------------------------------------------

void CKivexApp::RegisterDeviceWindow(int command, IDeviceWindow* window)
{
    // Registering a command again replaces its entry and clears the key, so SetDeviceWindowKey has
    // to come after this call.
    m_pRegistries->readers[command] = {window, std::string()};
}

int CKivexApp::GetDeviceWindowCount() const { return static_cast<int>(m_pRegistries->readers.size()); }

IDeviceWindow* CKivexApp::FindDeviceWindow(int command) const
{
    const auto it = m_pRegistries->readers.find(command);
    return it == m_pRegistries->readers.end() ? nullptr : it->second.window;
}

int CKivexApp::FindDeviceWindowByKey(const std::string& toolKey) const
{
    for (const auto& [command, entry] : m_pRegistries->readers)
        if (entry.key == toolKey)
            return command;
    return 0;
}

void CKivexApp::SetDeviceWindowKey(int command, const std::string& toolKey)
{
    const auto it = m_pRegistries->readers.find(command);
    if (it != m_pRegistries->readers.end())
        it->second.key = toolKey;
}

void CKivexApp::ShowDeviceWindow(int command)
{
    if (IDeviceWindow* window = FindDeviceWindow(command))
        window->ShowAndFocus();
}

bool CKivexApp::CloseReader(IDeviceWindow* window, int how)
{
    auto& readers = m_pRegistries->readers;
    for (auto it = readers.begin(); it != readers.end(); ++it)
    {
        if (it->second.window != window)
            continue;
        // Asked while the window is still registered, so a refusal changes nothing. Shutdown must
        // not remove this entry itself, since the iterator is used again below.
        if (!window->Shutdown(how))
            return false;
        // Erased before Destroy, so that nothing run by the destruction can still find the window
        // here.
        readers.erase(it);
        window->Destroy();
        return true;
    }
    KVX_INTERNAL_ERROR();
    return false;
}

// Windows closed before a refusal stay closed: if the second of three refuses, the first is gone
// and two remain registered.
bool CKivexApp::CloseAllDeviceWindows()
{
    // A window that refuses ends the close instead of being asked again and again.
    while (!m_pRegistries->readers.empty())
        if (!CloseReader(m_pRegistries->readers.begin()->second.window, 1))
            return false;
    return true;
}

void CKivexApp::SendToReaders(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copied first: a window may close itself in its handler.
    std::vector<HWND> handles;
    for (const auto& [command, entry] : m_pRegistries->readers)
        handles.push_back(entry.window->GetHandle());
    for (HWND handle : handles)
        platform::SendMessage(handle, message, wParam, lParam);
}

void CKivexApp::SaveReaders()
{
    // Has to run before the windows are closed, otherwise the count is 0. The count also bounds
    // the reading: after five windows and then two, old names in Rdr_3 to Rdr_5 remain stored but
    // are not read.
    WriteSettingInt("GENERAL", "NumReaders", GetDeviceWindowCount());
    int n = 1;
    for (const auto& [command, entry] : m_pRegistries->readers)
        WriteSettingString("GENERAL", platform::FormatC("Rdr_%d", n++), entry.window->GetToolName());
}

std::vector<std::string> CKivexApp::GetSavedReaderNames()
{
    std::vector<std::string> names;
    const int count = GetSettingCount("GENERAL", "NumReaders", kMaxTools);
    // Numbered from 1, as SaveReaders writes them. A name that is not stored is added as an empty
    // string, so the list always has count elements.
    for (int i = 1; i <= count; ++i)
        names.push_back(GetSettingString("GENERAL", platform::FormatC("Rdr_%d", i), ""));
    return names;
}

// ---- Live document, system log, main frame ----------------------------------------------------------------

void CKivexApp::SetCurrentExperimentDoc(IExperimentDocument* document)
{
    m_pRegistries->document = document;
    // The origin is copied at this moment, so that threads can compute experiment time without
    // touching the document. If the document's origin changes later, it must be set again.
    if (document)
        SetTimeOrigin(document->GetTimeOrigin());
    else
        ClearTimeOrigin();
}

IExperimentDocument* CKivexApp::GetCurrentExperimentDoc() const { return m_pRegistries->document; }

void CKivexApp::AddSystemLogEntry(const std::string& text, double time)
{
    // Stamped on the calling thread before any queueing, so the wait for the UI thread does not
    // shift the time.
    if (time < 0.0)
        time = GetExperimentTime();
    Registries& reg = *m_pRegistries;
    if (std::this_thread::get_id() == reg.uiThread)
    {
        if (reg.document)
            reg.document->AddTextElement("", "System Log", text, time);
        return;
    }
    // From a device thread the entry travels to the UI thread, which alone touches the run-data tree.
    {
        std::lock_guard lock(reg.logMutex);
        reg.pendingLog.push_back({text, time});
    }
    // Posted after the entry is in the queue, so that the handler is sure to find it.
    platform::PostMessage(reg.handle, WM_KIVEX_SYSTEM_LOG);
}

bool CKivexApp::IsMainFrameClosing() const { return m_pRegistries->mainFrameClosing; }

void CKivexApp::SetMainFrameClosing(bool closing) { m_pRegistries->mainFrameClosing = closing; }

void CKivexApp::QueueTriggerFiring(double time, int line)
{
    HWND window;
    {
        std::lock_guard lock(m_pRegistries->triggerMutex);
        m_pRegistries->firings.emplace_back(time, line);
        window = m_pRegistries->mainWindow;
    }
    // One message goes out per firing, after the lock is released. The firing stays queued until
    // TakeTriggerFirings fetches it.
    platform::PostMessage(window, WM_KIVEX_TRIGGERS_FIRED);
}

std::vector<std::pair<double, int>> CKivexApp::TakeTriggerFirings()
{
    std::lock_guard lock(m_pRegistries->triggerMutex);
    // Hands over the whole queue and leaves it empty: after two quick firings the first message
    // may fetch both and the second none, so the receiver must accept an empty list.
    return std::exchange(m_pRegistries->firings, {});
}

void CKivexApp::SetMainWindowHandle(HWND window)
{
    std::lock_guard lock(m_pRegistries->triggerMutex);
    m_pRegistries->mainWindow = window;
}

HWND CKivexApp::GetMainWindowHandle() const
{
    std::lock_guard lock(m_pRegistries->triggerMutex);
    return m_pRegistries->mainWindow;
}
