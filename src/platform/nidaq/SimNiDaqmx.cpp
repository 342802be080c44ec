// The simulated box's backend of our NI-DAQmx: each call over the installed simulated box. Each call first asks
// the box whether a test made it fail.
#include "platform/nidaq/SimNiDaqmx.h"

#include "platform/nidaq/SimNiBox.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Text of the last failed call on this thread: Run stores it and SimGetExtendedErrorInfo hands it
// out. A later success does not clear it, so it describes the latest call only right after a
// negative status. A call that fails inside a callback leaves its text on the box's thread and has
// to be asked for there.
thread_local std::string t_lastError;

// The handle is the box's task number cast to a pointer, so it must not be dereferenced. A null
// handle becomes number 0.
std::uintptr_t Id(TaskHandle task) { return reinterpret_cast<std::uintptr_t>(task); }

// Runs the operation unless the box fails the call; keeps the error text of a failure for this thread.
template <typename Operation>
int32 Run(const char* name, Operation operation)
{
    // The shared pointer keeps this box alive until the call returns, even if another one is
    // installed meanwhile.
    const auto box = nisim::InstalledBox();
    std::string error;
    int status = box->Call(name, &error);
    // After a failure made by a test the operation is skipped altogether: the task does not change
    // and the caller's output arguments keep their old values.
    if (status >= 0)
        status = operation(*box, &error);
    // Only negative statuses are errors. Zero and positive ones, which NI-DAQmx uses for warnings,
    // go back to the caller without touching the stored text.
    if (status < 0)
        t_lastError = std::string(name) + ": " + error + " Status Code: " + std::to_string(status);
    return status;
}

// Cuts the text to fit and always ends it with a zero: "Dev1" into 4 bytes gives "Dev".
void CopyText(const std::string& text, char* buffer, std::size_t size)
{
    // The zero size must be caught here, since size - 1 below is unsigned and would wrap to a huge
    // length.
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Building a std::string from a null pointer is undefined, so null is turned into an empty text
// before it reaches the box.
std::string Text(const char* text) { return text ? text : ""; }

int32 SimGetSysDevNames(char* data, uInt32 bufferSize)
{
    return Run("DAQmxGetSysDevNames", [&](nisim::CSimNiBox& box, std::string*) {
        CopyText(box.DeviceNames(), data, bufferSize);
        return 0;
    });
}

int32 SimCreateTask(const char*, TaskHandle* taskHandle)
{
    return Run("DAQmxCreateTask", [&](nisim::CSimNiBox& box, std::string* error) {
        // Stays 0 unless the box sets it, and the handle is written on failure too, so a creation
        // that set no number yields a null handle.
        std::uintptr_t id = 0;
        const int status = box.CreateTask(&id, error);
        *taskHandle = reinterpret_cast<TaskHandle>(id);
        return status;
    });
}

// The channel name, terminal configuration, voltage range and units are ignored; only the physical
// channel reaches the box.
int32 SimCreateAIVoltageChan(TaskHandle task, const char* physicalChannel, const char*, int32, float64, float64, int32,
                             const char*)
{
    return Run("DAQmxCreateAIVoltageChan", [&](nisim::CSimNiBox& box, std::string* error) {
        return box.AddAiChannel(Id(task), Text(physicalChannel), error);
    });
}

int32 SimCreateAOVoltageChan(TaskHandle task, const char* physicalChannel, const char*, float64, float64, int32,
                             const char*)
{
    return Run("DAQmxCreateAOVoltageChan", [&](nisim::CSimNiBox& box, std::string* error) {
        return box.AddAoChannels(Id(task), Text(physicalChannel), error);
    });
}

int32 SimCreateDOChan(TaskHandle task, const char* lines, const char*, int32)
{
    return Run("DAQmxCreateDOChan", [&](nisim::CSimNiBox& box, std::string* error) {
        return box.AddDoChannel(Id(task), Text(lines), error);
    });
}

int32 SimCfgSampClkTiming(TaskHandle task, const char*, float64 rate, int32, int32 sampleMode,
                          std::uint64_t sampsPerChan)
{
    return Run("DAQmxCfgSampClkTiming", [&](nisim::CSimNiBox& box, std::string* error) {
        // Any mode other than DAQmx_Val_ContSamps counts as finite. The clock source and active
        // edge are ignored.
        return box.ConfigureClock(Id(task), rate, sampleMode == DAQmx_Val_ContSamps, sampsPerChan, error);
    });
}

int32 SimCfgDigEdgeStartTrig(TaskHandle task, const char* triggerSource, int32)
{
    return Run("DAQmxCfgDigEdgeStartTrig", [&](nisim::CSimNiBox& box, std::string* error) {
        return box.ConfigureStartTrigger(Id(task), Text(triggerSource), error);
    });
}

int32 SimRegisterEveryNSamplesEvent(TaskHandle task, int32, uInt32 nSamples, uInt32,
                                    DAQmxEveryNSamplesEventCallbackPtr callback, void* callbackData)
{
    return Run("DAQmxRegisterEveryNSamplesEvent", [&](nisim::CSimNiBox& box, std::string* error) {
        // The callback is passed on without a cast, so its signature must stay the same as
        // CSimNiBox::Callback.
        return box.RegisterCallback(Id(task), nSamples, callback, callbackData, error);
    });
}

int32 SimStartTask(TaskHandle task)
{
    return Run("DAQmxStartTask", [&](nisim::CSimNiBox& box, std::string* error) { return box.Start(Id(task), error); });
}

int32 SimStopTask(TaskHandle task)
{
    return Run("DAQmxStopTask", [&](nisim::CSimNiBox& box, std::string* error) { return box.Stop(Id(task), error); });
}

int32 SimClearTask(TaskHandle task)
{
    return Run("DAQmxClearTask", [&](nisim::CSimNiBox& box, std::string* error) { return box.Clear(Id(task), error); });
}

int32 SimReadAnalogF64(TaskHandle task, int32 numSampsPerChan, float64, bool32 fillMode, float64 readArray[],
                       uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32*)
{
    return Run("DAQmxReadAnalogF64", [&](nisim::CSimNiBox& box, std::string* error) {
        // With two channels and 3 samples each, grouping by scan number gives a0 b0 a1 b1 a2 b2,
        // otherwise a0 a1 a2 b0 b1 b2. The array size counts the values of both channels together,
        // here 6. The timeout is not used.
        const int status = box.ReadAnalog(Id(task), numSampsPerChan, fillMode == DAQmx_Val_GroupByScanNumber, readArray,
                                          arraySizeInSamps, error);
        // The count pointer is optional. A read is reported as all or nothing: the requested
        // number on success, 0 on failure.
        if (sampsPerChanRead)
            *sampsPerChanRead = status < 0 ? 0 : numSampsPerChan;
        return status;
    });
}

int32 SimGetReadAvailSampPerChan(TaskHandle task, uInt32* data)
{
    return Run("DAQmxGetReadAvailSampPerChan",
               [&](nisim::CSimNiBox& box, std::string* error) { return box.AvailableSamples(Id(task), data, error); });
}

int32 SimWriteAnalogF64(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64, bool32 dataLayout,
                        const float64 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    return Run("DAQmxWriteAnalogF64", [&](nisim::CSimNiBox& box, std::string* error) {
        const int status = box.WriteAnalog(Id(task), numSampsPerChan, autoStart != 0,
                                           dataLayout == DAQmx_Val_GroupByScanNumber, writeArray, error);
        if (sampsPerChanWritten)
            *sampsPerChanWritten = status < 0 ? 0 : numSampsPerChan;
        return status;
    });
}

int32 SimWriteDigitalLines(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64, bool32,
                           const uInt8 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    return Run("DAQmxWriteDigitalLines", [&](nisim::CSimNiBox& box, std::string* error) {
        // The box takes one set of line states and no sample count; the count is only reported
        // back below.
        const int status = box.WriteDigital(Id(task), writeArray, autoStart != 0, error);
        if (sampsPerChanWritten)
            *sampsPerChanWritten = status < 0 ? 0 : numSampsPerChan;
        return status;
    });
}

int32 SimGetTaskNumDevices(TaskHandle task, uInt32* data)
{
    return Run("DAQmxGetTaskNumDevices", [&](nisim::CSimNiBox& box, std::string* error) {
        std::string device;
        const int status = box.TaskDevice(Id(task), &device, error);
        *data = device.empty() ? 0 : 1;
        return status;
    });
}

int32 SimGetNthTaskDevice(TaskHandle task, uInt32 index, char* buffer, int32 bufferSize)
{
    return Run("DAQmxGetNthTaskDevice", [&](nisim::CSimNiBox& box, std::string* error) {
        std::string device;
        int status = box.TaskDevice(Id(task), &device, error);
        // Device indexes start at 1 and a task has at most one device, so 0 and 2 are both
        // refused. Testing the status first keeps the box's own error text when the lookup itself
        // failed.
        if (status >= 0 && (index != 1 || device.empty()))
        {
            *error = "Device index is out of range.";
            status = DAQmxErrorInvalidAttributeValue;
        }
        // A failure empties the caller's buffer. A negative size is raised to 0 before the cast,
        // which would otherwise turn -1 into an enormous size.
        CopyText(status < 0 ? std::string() : device, buffer, static_cast<std::size_t>(std::max(bufferSize, 0)));
        return status;
    });
}

int32 SimGetDevProductCategory(const char* device, int32* data)
{
    return Run("DAQmxGetDevProductCategory", [&](nisim::CSimNiBox& box, std::string* error) {
        // Also false for the box's own name while it is unplugged, so that case gives the same
        // error as an unknown device.
        if (!box.IsThisDevice(Text(device)))
        {
            *error = "Device identifier is invalid: " + Text(device);
            return DAQmxErrorInvalidDeviceID;
        }
        *data = DAQmx_Val_USBDAQ;
        return 0;
    });
}

int32 SimGetExtendedErrorInfo(char* errorString, uInt32 bufferSize)
{
    // Does not go through Run, so a test cannot make it fail and asking for the text does not
    // replace it.
    CopyText(t_lastError, errorString, bufferSize);
    return 0;
}
} // namespace

namespace nisim
{
const DaqmxFunctions& SimulatedFunctions()
{
    // Built once, on the first call, which C++ makes safe between threads; the reference stays
    // valid until the program exits. A new Sim function is reached through this table only once it
    // is assigned here.
    static const DaqmxFunctions functions = [] {
        DaqmxFunctions f;
        f.GetSysDevNames = SimGetSysDevNames;
        f.CreateTask = SimCreateTask;
        f.CreateAIVoltageChan = SimCreateAIVoltageChan;
        f.CreateAOVoltageChan = SimCreateAOVoltageChan;
        f.CreateDOChan = SimCreateDOChan;
        f.CfgSampClkTiming = SimCfgSampClkTiming;
        f.CfgDigEdgeStartTrig = SimCfgDigEdgeStartTrig;
        f.RegisterEveryNSamplesEvent = SimRegisterEveryNSamplesEvent;
        f.StartTask = SimStartTask;
        f.StopTask = SimStopTask;
        f.ClearTask = SimClearTask;
        f.ReadAnalogF64 = SimReadAnalogF64;
        f.GetReadAvailSampPerChan = SimGetReadAvailSampPerChan;
        f.WriteAnalogF64 = SimWriteAnalogF64;
        f.WriteDigitalLines = SimWriteDigitalLines;
        f.GetTaskNumDevices = SimGetTaskNumDevices;
        f.GetNthTaskDevice = SimGetNthTaskDevice;
        f.GetDevProductCategory = SimGetDevProductCategory;
        f.GetExtendedErrorInfo = SimGetExtendedErrorInfo;
        return f;
    }();
    return functions;
}
} // namespace nisim
