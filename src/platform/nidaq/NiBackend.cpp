#include "platform/nidaq/NiBackend.h"

#include "platform/MessageBox.h"
#include "platform/nidaq/NiDriverLibrary.h"
#include "platform/nidaq/SimNiDaqmx.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace nidaq
{
namespace
{
constexpr const char* kSimulatedText = "Simulated NI box";

std::mutex g_mutex;
std::atomic<const DaqmxFunctions*> g_functions{nullptr};
BackendInfo g_info;
// Every library loaded stays: a thread may still call through a table it read before a test chose again.
std::vector<std::unique_ptr<CNiDriverLibrary>> g_libraries;

void Log(const BackendInfo& info)
{
    std::fprintf(stderr, "Kivex: NI box: %s (%s)\n", info.text.c_str(), info.detail.c_str());
}

void SetSimulatedLocked(const std::string& why)
{
    g_info = {true, kSimulatedText, why};
    g_functions = &nisim::SimulatedFunctions();
}

void SetDriverLocked(std::unique_ptr<CNiDriverLibrary> library, const std::string& devices)
{
    const std::string version = library->GetVersion();
    g_info = {false, "NI-DAQmx " + (version.empty() ? std::string("(version unknown)") : version),
              library->GetPath() + (devices.empty() ? std::string() : ", devices: " + devices)};
    g_functions = &library->Functions();
    g_libraries.push_back(std::move(library));
}

std::string DeviceNames(const DaqmxFunctions& functions)
{
    char names[256] = {};
    if (functions.GetSysDevNames(names, sizeof names) < 0)
        return {};
    return names;
}

std::vector<std::string> Candidates()
{
    if (const char* path = std::getenv("KIVEX_NIDAQMX_LIBRARY"); path && *path)
        return {path};
    return {"libnidaqmx.so", "libnidaqmx.so.1"};
}

// Returns what the user must be told: a driver that lacks a function.
std::string ChooseLocked()
{
    if (SimulationRequested("ni"))
    {
        SetSimulatedLocked("KIVEX_SIMULATE");
        return {};
    }
    std::string why;
    bool incomplete = false;
    std::unique_ptr<CNiDriverLibrary> library = CNiDriverLibrary::Load(Candidates(), &why, &incomplete);
    if (!library)
    {
        SetSimulatedLocked(why);
        return incomplete ? why + "\nKivex uses the simulated NI box." : std::string();
    }
    const std::string devices = DeviceNames(library->Functions());
    if (devices.empty())
        SetSimulatedLocked(library->GetPath() + " lists no NI device");
    else
        SetDriverLocked(std::move(library), devices);
    return {};
}

// Chooses on the first call; the lock is taken only then and when a test chooses.
const DaqmxFunctions& Chosen()
{
    if (const DaqmxFunctions* functions = g_functions.load())
        return *functions;
    std::string warning;
    {
        std::lock_guard lock(g_mutex);
        if (!g_functions.load())
        {
            warning = ChooseLocked();
            Log(g_info);
        }
    }
    // Outside the lock: the box may run the UI thread's event loop, and other threads may call in meanwhile.
    if (!warning.empty())
        KivexMessageBox(warning, MB_OK | MB_ICONWARNING);
    return *g_functions.load();
}
} // namespace

BackendInfo Backend()
{
    Chosen();
    std::lock_guard lock(g_mutex);
    return g_info;
}

const DaqmxFunctions& Functions() { return Chosen(); }

bool SimulationRequested(const std::string& device)
{
    const char* value = std::getenv("KIVEX_SIMULATE");
    if (!value)
        return false;
    std::string text = value;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : ' '; });
    std::istringstream words(text);
    for (std::string word; words >> word;)
        if (word == device || word == "all")
            return true;
    return false;
}

bool UseDriverLibrary(const std::string& path, std::string* why)
{
    bool incomplete = false;
    std::unique_ptr<CNiDriverLibrary> library = CNiDriverLibrary::Load({path}, why, &incomplete);
    if (!library)
        return false;
    std::lock_guard lock(g_mutex);
    const std::string devices = DeviceNames(library->Functions());
    SetDriverLocked(std::move(library), devices);
    return true;
}

void UseSimulatedBox(const std::string& why)
{
    std::lock_guard lock(g_mutex);
    SetSimulatedLocked(why);
}

void ForgetBackend()
{
    std::lock_guard lock(g_mutex);
    g_functions = nullptr;
}
} // namespace nidaq
