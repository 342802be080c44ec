#include "platform/nidaq/NiDriverLibrary.h"

#include "platform/Text.h"

#include <dlfcn.h>

namespace
{
template <typename Function>
bool BindOne(void* handle, const char* name, Function*& slot, std::string* missing)
{
    slot = reinterpret_cast<Function*>(dlsym(handle, name));
    if (!slot && missing->empty())
        *missing = name;
    return slot != nullptr;
}
} // namespace

std::unique_ptr<CNiDriverLibrary> CNiDriverLibrary::Load(const std::vector<std::string>& candidates, std::string* why,
                                                         bool* incomplete)
{
    *incomplete = false;
    std::string tried;
    for (const std::string& candidate : candidates)
    {
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            const char* error = dlerror();
            tried += (tried.empty() ? "" : "; ") + std::string(error ? error : candidate);
            continue;
        }
        std::unique_ptr<CNiDriverLibrary> library(new CNiDriverLibrary(handle, candidate));
        std::string missing;
        if (library->Bind(&missing))
            return library;
        *why = "The NI-DAQmx library " + candidate + " lacks the function " + missing + ".";
        *incomplete = true;
        dlclose(handle);
        return nullptr;
    }
    *why = "No NI-DAQmx library could be opened (" + tried + ").";
    return nullptr;
}

bool CNiDriverLibrary::Bind(std::string* missing)
{
    DaqmxFunctions& f = m_functions;
    void* h = m_handle;
    // Every function is looked up, so that the first missing one is the one named.
    bool ok = BindOne(h, "DAQmxGetSysDevNames", f.GetSysDevNames, missing);
    ok &= BindOne(h, "DAQmxCreateTask", f.CreateTask, missing);
    ok &= BindOne(h, "DAQmxCreateAIVoltageChan", f.CreateAIVoltageChan, missing);
    ok &= BindOne(h, "DAQmxCreateAOVoltageChan", f.CreateAOVoltageChan, missing);
    ok &= BindOne(h, "DAQmxCreateDOChan", f.CreateDOChan, missing);
    ok &= BindOne(h, "DAQmxCfgSampClkTiming", f.CfgSampClkTiming, missing);
    ok &= BindOne(h, "DAQmxCfgDigEdgeStartTrig", f.CfgDigEdgeStartTrig, missing);
    ok &= BindOne(h, "DAQmxRegisterEveryNSamplesEvent", f.RegisterEveryNSamplesEvent, missing);
    ok &= BindOne(h, "DAQmxStartTask", f.StartTask, missing);
    ok &= BindOne(h, "DAQmxStopTask", f.StopTask, missing);
    ok &= BindOne(h, "DAQmxClearTask", f.ClearTask, missing);
    ok &= BindOne(h, "DAQmxReadAnalogF64", f.ReadAnalogF64, missing);
    ok &= BindOne(h, "DAQmxGetReadAvailSampPerChan", f.GetReadAvailSampPerChan, missing);
    ok &= BindOne(h, "DAQmxWriteAnalogF64", f.WriteAnalogF64, missing);
    ok &= BindOne(h, "DAQmxWriteDigitalLines", f.WriteDigitalLines, missing);
    ok &= BindOne(h, "DAQmxGetTaskNumDevices", f.GetTaskNumDevices, missing);
    ok &= BindOne(h, "DAQmxGetNthTaskDevice", f.GetNthTaskDevice, missing);
    ok &= BindOne(h, "DAQmxGetDevProductCategory", f.GetDevProductCategory, missing);
    ok &= BindOne(h, "DAQmxGetExtendedErrorInfo", f.GetExtendedErrorInfo, missing);
    ok &= BindOne(h, "DAQmxGetSysNIDAQMajorVersion", f.GetSysNIDAQMajorVersion, missing);
    ok &= BindOne(h, "DAQmxGetSysNIDAQMinorVersion", f.GetSysNIDAQMinorVersion, missing);
    f.GetSysNIDAQUpdateVersion =
        reinterpret_cast<decltype(f.GetSysNIDAQUpdateVersion)>(dlsym(h, "DAQmxGetSysNIDAQUpdateVersion"));
    return ok;
}

std::string CNiDriverLibrary::GetVersion() const
{
    uInt32 major = 0;
    uInt32 minor = 0;
    if (m_functions.GetSysNIDAQMajorVersion(&major) < 0 || m_functions.GetSysNIDAQMinorVersion(&minor) < 0)
        return {};
    uInt32 update = 0;
    if (!m_functions.GetSysNIDAQUpdateVersion || m_functions.GetSysNIDAQUpdateVersion(&update) < 0)
        return platform::FormatC("%u.%u", major, minor);
    return platform::FormatC("%u.%u.%u", major, minor, update);
}
