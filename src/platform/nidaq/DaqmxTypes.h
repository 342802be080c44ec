// The types and constants of our NI-DAQmx, with the vendor's names and values (from its public C reference).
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
inline constexpr int32 DAQmx_Val_USBDAQ = 14646;
inline constexpr float64 DAQmx_Val_WaitInfinitely = -1.0;

// Error codes the simulated box returns.
inline constexpr int32 DAQmxErrorInvalidAttributeValue = -200077;
inline constexpr int32 DAQmxErrorInvalidTask = -200088;
inline constexpr int32 DAQmxErrorPhysicalChanDoesNotExist = -200170;
inline constexpr int32 DAQmxErrorInvalidDeviceID = -200220;
inline constexpr int32 DAQmxErrorReadBufferTooSmall = -200229;
inline constexpr int32 DAQmxErrorSamplesNoLongerAvailable = -200279;
inline constexpr int32 DAQmxErrorOutputBufSizeTooSmallToStartGen = -200609;
inline constexpr int32 DAQmxErrorPALResourceReserved = -50103;
inline constexpr int32 DAQmxErrorDevAbsentOrUnavailable = -88705;
