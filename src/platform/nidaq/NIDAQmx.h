// Our NI-DAQmx: the operations the program calls on a National Instruments USB box, with the vendor
// library's names, constants and conventions (a negative status is an error; the extended error text tells
// what failed). Its only backend is the simulated box of SimNiBox.h.
#pragma once

#include <cstdint>

using int32 = std::int32_t;
using uInt32 = std::uint32_t;
using uInt8 = std::uint8_t;
using bool32 = std::uint32_t;
using float64 = double;
using TaskHandle = void*;

using DAQmxEveryNSamplesEventCallbackPtr = int32 (*)(TaskHandle task, int32 everyNsamplesEventType, uInt32 nSamples,
                                                     void* callbackData);

inline constexpr int32 DAQmx_Val_RSE = 10083;
inline constexpr int32 DAQmx_Val_Volts = 10348;
inline constexpr int32 DAQmx_Val_Rising = 10280;
inline constexpr int32 DAQmx_Val_ContSamps = 10123;
inline constexpr int32 DAQmx_Val_FiniteSamps = 10178;
inline constexpr int32 DAQmx_Val_Acquired_Into_Buffer = 1;
inline constexpr int32 DAQmx_Val_GroupByChannel = 0;
inline constexpr int32 DAQmx_Val_GroupByScanNumber = 1;
inline constexpr int32 DAQmx_Val_ChanForAllLines = 1;
inline constexpr int32 DAQmx_Val_CSeriesModule = 14659;
inline constexpr int32 DAQmx_Val_SCXIModule = 14660;
inline constexpr int32 DAQmx_Val_USBDAQ = 14643;
inline constexpr float64 DAQmx_Val_WaitInfinitely = -1.0;

// Error codes the simulated box returns.
inline constexpr int32 DAQmxErrorInvalidTask = -200088;
inline constexpr int32 DAQmxErrorInvalidChannel = -200170;
inline constexpr int32 DAQmxErrorInjected = -200279;
inline constexpr int32 DAQmxErrorResourceReserved = -50103;
inline constexpr int32 DAQmxErrorNoDevice = -200220;
inline constexpr int32 DAQmxErrorBufferTooSmall = -200229;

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
int32 DAQmxWriteAnalogF64(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,
                          const float64 writeArray[], int32* sampsPerChanWritten, bool32* reserved);
int32 DAQmxWriteDigitalLines(TaskHandle task, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                             bool32 dataLayout, const uInt8 writeArray[], int32* sampsPerChanWritten, bool32* reserved);
int32 DAQmxGetTaskNumDevices(TaskHandle task, uInt32* data);
int32 DAQmxGetNthTaskDevice(TaskHandle task, uInt32 index, char* buffer, int32 bufferSize);
int32 DAQmxGetDevProductCategory(const char* device, int32* data);
// The text of the last error of the calling thread.
int32 DAQmxGetExtendedErrorInfo(char* errorString, uInt32 bufferSize);
