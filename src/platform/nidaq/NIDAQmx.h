// Our NI-DAQmx: the operations the program calls on a National Instruments USB box, with the vendor
// library's names, constants and conventions (a negative status is an error; the extended error text tells
// what failed). Behind them is the vendor's driver library or the simulated box of SimNiBox.h (NiBackend.h).
#pragma once

#include "platform/nidaq/DaqmxTypes.h"

int32 DAQmxGetSysDevNames(char* data, uInt32 bufferSize);
int32 DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle);
int32 DAQmxCreateAIVoltageChan(TaskHandle task, const char* physicalChannel, const char* nameToAssign,
                               int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                               const char* customScaleName);
int32 DAQmxCreateAOVoltageChan(TaskHandle task, const char* physicalChannel, const char* nameToAssign, float64 minVal,
                               float64 maxVal, int32 units, const char* customScaleName);
int32 DAQmxCreateDOChan(TaskHandle task, const char* lines, const char* nameToAssign, int32 lineGrouping);
int32 DAQmxCfgSampClkTiming(TaskHandle task, const char* source, float64 rate, int32 activeEdge, int32 sampleMode,
                            std::uint64_t sampsPerChan);
int32 DAQmxCfgDigEdgeStartTrig(TaskHandle task, const char* triggerSource, int32 triggerEdge);
int32 DAQmxRegisterEveryNSamplesEvent(TaskHandle task, int32 everyNsamplesEventType, uInt32 nSamples, uInt32 options,
                                      DAQmxEveryNSamplesEventCallbackPtr callback, void* callbackData);
int32 DAQmxStartTask(TaskHandle task);
int32 DAQmxStopTask(TaskHandle task);
int32 DAQmxClearTask(TaskHandle task);
int32 DAQmxReadAnalogF64(TaskHandle task, int32 numSampsPerChan, float64 timeout, bool32 fillMode, float64 readArray[],
                         uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32* reserved);
// Samples per channel acquired and not yet read.
int32 DAQmxGetReadAvailSampPerChan(TaskHandle task, uInt32* data);
int32 DAQmxWriteAnalogF64(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,
                          const float64 writeArray[], int32* sampsPerChanWritten, bool32* reserved);
int32 DAQmxWriteDigitalLines(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                             bool32 dataLayout, const uInt8 writeArray[], int32* sampsPerChanWritten, bool32* reserved);
int32 DAQmxGetTaskNumDevices(TaskHandle task, uInt32* data);
int32 DAQmxGetNthTaskDevice(TaskHandle task, uInt32 index, char* buffer, int32 bufferSize);
int32 DAQmxGetDevProductCategory(const char* device, int32* data);
// The text of the last error of the calling thread.
int32 DAQmxGetExtendedErrorInfo(char* errorString, uInt32 bufferSize);
