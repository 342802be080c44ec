// DaqmxFunctions: one backend of our NI-DAQmx, as a table of the C functions the program calls. The vendor's
// driver library fills it by name at run time (NiDriverLibrary.h); the simulated box has its own table
// (SimNiDaqmx.h). The prototypes follow the vendor's public C reference; the version functions name the
// driver in the log and the status line.
#pragma once

#include "platform/nidaq/DaqmxTypes.h"

#include <cstdint>

struct DaqmxFunctions
{
    int32 (*GetSysDevNames)(char* data, uInt32 bufferSize) = nullptr;
    int32 (*CreateTask)(const char* taskName, TaskHandle* taskHandle) = nullptr;
    int32 (*CreateAIVoltageChan)(TaskHandle task, const char* physicalChannel, const char* nameToAssign,
                                 int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                                 const char* customScaleName) = nullptr;
    int32 (*CreateAOVoltageChan)(TaskHandle task, const char* physicalChannel, const char* nameToAssign, float64 minVal,
                                 float64 maxVal, int32 units, const char* customScaleName) = nullptr;
    int32 (*CreateDOChan)(TaskHandle task, const char* lines, const char* nameToAssign, int32 lineGrouping) = nullptr;
    int32 (*CfgSampClkTiming)(TaskHandle task, const char* source, float64 rate, int32 activeEdge, int32 sampleMode,
                              std::uint64_t sampsPerChan) = nullptr;
    int32 (*CfgDigEdgeStartTrig)(TaskHandle task, const char* triggerSource, int32 triggerEdge) = nullptr;
    int32 (*RegisterEveryNSamplesEvent)(TaskHandle task, int32 everyNsamplesEventType, uInt32 nSamples, uInt32 options,
                                        DAQmxEveryNSamplesEventCallbackPtr callback, void* callbackData) = nullptr;
    int32 (*StartTask)(TaskHandle task) = nullptr;
    int32 (*StopTask)(TaskHandle task) = nullptr;
    int32 (*ClearTask)(TaskHandle task) = nullptr;
    int32 (*ReadAnalogF64)(TaskHandle task, int32 numSampsPerChan, float64 timeout, bool32 fillMode,
                           float64 readArray[], uInt32 arraySizeInSamps, int32* sampsPerChanRead,
                           bool32* reserved) = nullptr;
    int32 (*GetReadAvailSampPerChan)(TaskHandle task, uInt32* data) = nullptr;
    int32 (*WriteAnalogF64)(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                            bool32 dataLayout, const float64 writeArray[], int32* sampsPerChanWritten,
                            bool32* reserved) = nullptr;
    int32 (*WriteDigitalLines)(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                               bool32 dataLayout, const uInt8 writeArray[], int32* sampsPerChanWritten,
                               bool32* reserved) = nullptr;
    int32 (*GetTaskNumDevices)(TaskHandle task, uInt32* data) = nullptr;
    int32 (*GetNthTaskDevice)(TaskHandle task, uInt32 index, char* buffer, int32 bufferSize) = nullptr;
    int32 (*GetDevProductCategory)(const char* device, int32* data) = nullptr;
    int32 (*GetExtendedErrorInfo)(char* errorString, uInt32 bufferSize) = nullptr;
    int32 (*GetSysNIDAQMajorVersion)(uInt32* data) = nullptr;
    int32 (*GetSysNIDAQMinorVersion)(uInt32* data) = nullptr;
    // Older drivers lack it: null then, and the version has no update number.
    int32 (*GetSysNIDAQUpdateVersion)(uInt32* data) = nullptr;
};
