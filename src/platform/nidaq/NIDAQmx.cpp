// Our NI-DAQmx calls, each passed to the backend chosen at the first call (NiBackend.h). Every-N-samples
// callbacks go through the callback guard, so that a cleared task's callback never runs after the clearing.
#include "platform/nidaq/NIDAQmx.h"

#include "platform/nidaq/CallbackGuard.h"
#include "platform/nidaq/NiBackend.h"

namespace
{
const DaqmxFunctions& Api() { return nidaq::Functions(); }
} // namespace

int32 DAQmxGetSysDevNames(char* data, uInt32 bufferSize) { return Api().GetSysDevNames(data, bufferSize); }

int32 DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle) { return Api().CreateTask(taskName, taskHandle); }

int32 DAQmxCreateAIVoltageChan(TaskHandle task, const char* physicalChannel, const char* nameToAssign,
                               int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                               const char* customScaleName)
{
    return Api().CreateAIVoltageChan(task, physicalChannel, nameToAssign, terminalConfig, minVal, maxVal, units,
                                     customScaleName);
}

int32 DAQmxCreateAOVoltageChan(TaskHandle task, const char* physicalChannel, const char* nameToAssign, float64 minVal,
                               float64 maxVal, int32 units, const char* customScaleName)
{
    return Api().CreateAOVoltageChan(task, physicalChannel, nameToAssign, minVal, maxVal, units, customScaleName);
}

int32 DAQmxCreateDOChan(TaskHandle task, const char* lines, const char* nameToAssign, int32 lineGrouping)
{
    return Api().CreateDOChan(task, lines, nameToAssign, lineGrouping);
}

int32 DAQmxCfgSampClkTiming(TaskHandle task, const char* source, float64 rate, int32 activeEdge, int32 sampleMode,
                            std::uint64_t sampsPerChan)
{
    return Api().CfgSampClkTiming(task, source, rate, activeEdge, sampleMode, sampsPerChan);
}

int32 DAQmxCfgDigEdgeStartTrig(TaskHandle task, const char* triggerSource, int32 triggerEdge)
{
    return Api().CfgDigEdgeStartTrig(task, triggerSource, triggerEdge);
}

int32 DAQmxRegisterEveryNSamplesEvent(TaskHandle task, int32 everyNsamplesEventType, uInt32 nSamples, uInt32 options,
                                      DAQmxEveryNSamplesEventCallbackPtr callback, void* callbackData)
{
    CNiCallbackGuard& guard = CNiCallbackGuard::Instance();
    void* key = guard.Add(task, callback, callbackData);
    const int32 status = Api().RegisterEveryNSamplesEvent(task, everyNsamplesEventType, nSamples, options,
                                                          &CNiCallbackGuard::Trampoline, key);
    if (status < 0)
        guard.Remove(key);
    return status;
}

int32 DAQmxStartTask(TaskHandle task) { return Api().StartTask(task); }

int32 DAQmxStopTask(TaskHandle task) { return Api().StopTask(task); }

int32 DAQmxClearTask(TaskHandle task)
{
    // The task's callbacks end before the driver clears it: none runs on a cleared task.
    CNiCallbackGuard& guard = CNiCallbackGuard::Instance();
    guard.Close(task);
    const int32 status = Api().ClearTask(task);
    guard.Forget(task);
    return status;
}

int32 DAQmxReadAnalogF64(TaskHandle task, int32 numSampsPerChan, float64 timeout, bool32 fillMode, float64 readArray[],
                         uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32* reserved)
{
    return Api().ReadAnalogF64(task, numSampsPerChan, timeout, fillMode, readArray, arraySizeInSamps, sampsPerChanRead,
                               reserved);
}

int32 DAQmxGetReadAvailSampPerChan(TaskHandle task, uInt32* data) { return Api().GetReadAvailSampPerChan(task, data); }

int32 DAQmxWriteAnalogF64(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,
                          const float64 writeArray[], int32* sampsPerChanWritten, bool32* reserved)
{
    return Api().WriteAnalogF64(task, numSampsPerChan, autoStart, timeout, dataLayout, writeArray, sampsPerChanWritten,
                                reserved);
}

int32 DAQmxWriteDigitalLines(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                             bool32 dataLayout, const uInt8 writeArray[], int32* sampsPerChanWritten, bool32* reserved)
{
    return Api().WriteDigitalLines(task, numSampsPerChan, autoStart, timeout, dataLayout, writeArray,
                                   sampsPerChanWritten, reserved);
}

int32 DAQmxGetTaskNumDevices(TaskHandle task, uInt32* data) { return Api().GetTaskNumDevices(task, data); }

int32 DAQmxGetNthTaskDevice(TaskHandle task, uInt32 index, char* buffer, int32 bufferSize)
{
    return Api().GetNthTaskDevice(task, index, buffer, bufferSize);
}

int32 DAQmxGetDevProductCategory(const char* device, int32* data) { return Api().GetDevProductCategory(device, data); }

int32 DAQmxGetExtendedErrorInfo(char* errorString, uInt32 bufferSize)
{
    return Api().GetExtendedErrorInfo(errorString, bufferSize);
}
