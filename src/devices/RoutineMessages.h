// The catalogue of routine message types, routine kinds and the window messages of the device layer, by name.
// Message numbers are part of the record format that travels between windows and routines (and on the DAP
// board's pipes), so they never change.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace routine_msg
{
// Host to routine.
inline constexpr std::uint16_t DigitalLineSettings = 6; // routine 0; payload 8 x int16 line modes
inline constexpr std::uint16_t DiscrimConfig = 7;       // payload DISCRIM_CONFIG_TAG
inline constexpr std::uint16_t ManualTrigger = 11;
inline constexpr std::uint16_t StimConfig = 14;  // payload STIM_CONFIG_TAG
inline constexpr std::uint16_t TrialRecord = 25; // payload TRIAL_TAG; +16 repeat, +24 replace
inline constexpr std::uint16_t StartRun = 28;
inline constexpr std::uint16_t NextModule = 29;
inline constexpr std::uint16_t Pause = 35;
inline constexpr std::uint16_t Resume = 36;
inline constexpr std::uint16_t SuspendAcquisition = 42; // hub; +16 1 suspend, 0 resume
inline constexpr std::uint16_t RoutineDescription = 45; // payload CDAPRoutineInfo
inline constexpr std::uint16_t TriggerAction = 51;      // +16 line, +24 action
inline constexpr std::uint16_t StopRun = 52;
inline constexpr std::uint16_t StimulusOff = 53;
inline constexpr std::uint16_t OpenClose = 60; // +16 1 open, 0 close, +20 the request's number
// The slot of message 60 that numbers the request; the routine's confirmation (61, 62) is a copy of the request's
// header and so names the request it answers.
inline constexpr int kHandshakeNumberSlot = 20;
inline constexpr std::uint16_t HighFreqTrigger = 64;  // routine 0; +16 active, +24 line, +32 threshold
inline constexpr std::uint16_t HubStart = 67;         // hub; +16 number of routines
inline constexpr std::uint16_t FireBoardTrigger = 70; // hub; +16 line
inline constexpr std::uint16_t StopRunAlt = 72;
inline constexpr std::uint16_t WindowConnected = 73; // +16 1 connected, 0 disconnected
inline constexpr std::uint16_t DontRepeatBlock = 81;

// Routine to host.
inline constexpr std::uint16_t SpikePiece = 8; // +8 start, +16 period, +32 detection offset, +48 mask
inline constexpr std::uint16_t SpikeLastPiece = 9;
inline constexpr std::uint16_t DataBlock = 19; // +8 first sample, +16 rate, +24 discontinuous
inline constexpr std::uint16_t ModuleStarted = 27;
inline constexpr std::uint16_t PauseBegan = 37;
inline constexpr std::uint16_t PauseEnded = 38;
inline constexpr std::uint16_t TooMuchData = 57; // +16 routine number
inline constexpr std::uint16_t SecondCursorLevel = 58;
inline constexpr std::uint16_t OpenConfirmed = 61;
inline constexpr std::uint16_t CloseConfirmed = 62;
inline constexpr std::uint16_t RunStopped = 63;
inline constexpr std::uint16_t ThresholdChanged = 65;
inline constexpr std::uint16_t ModuleError = 66; // payload the text, no terminating zero

// Both directions.
inline constexpr std::uint16_t SoftTrigger = 69; // +8 time, +16 line
inline constexpr std::uint16_t TimeRequest = 71; // reply: +16 board time
inline constexpr std::uint16_t CommCheck = 79;
} // namespace routine_msg

// Routine ids on the DAP board: 0 is the digital I/O routine; the hub's table holds twenty routines and id 20
// addresses the hub itself.
inline constexpr std::uint16_t kDigitalIoRoutineId = 0;
inline constexpr std::uint16_t kHubRoutineId = 20;
// No record carries more payload than this.
inline constexpr int kMaxPayloadLength = 10000;

enum class RoutineKind : int
{
    AnalogInput = 1,
    Control = 2,
    Discriminator = 3,
    Hub = 4,
    DigitalIo = 5,
};

// "Analog Input Routine", ...; empty for a kind outside the list.
std::string GetRoutineKindName(RoutineKind kind);

// Window messages of the device layer.
inline constexpr UINT WM_TRIGGER_LINE_CHANGED = WM_USER + 12; // 1036, trigger-line control to its parent
inline constexpr UINT WM_TRIGGER_FIRED = WM_USER + 13;        // 1037, wParam = line
inline constexpr UINT WM_DISPLAY_CHANGED = WM_USER + 0x14;    // 1044
inline constexpr UINT WM_RESEND_CONFIG = WM_USER + 0x15;      // 1045
inline constexpr UINT WM_TRIGGER_RESET = WM_USER + 33;        // 1057, wParam = line
inline constexpr UINT WM_ROUTINE_DATA = WM_USER + 34;         // 1058, records wait / trigger firings wait
inline constexpr UINT WM_UPDATE_TITLE = WM_USER + 0x46;       // 1094
inline constexpr UINT WM_LIVE_DOC_NEW = WM_USER + 0x53;       // 1107
inline constexpr UINT WM_LIVE_DOC_CLOSING = WM_USER + 0x54;   // 1108
inline constexpr UINT WM_CONFIGURE_STIM = WM_USER + 0x59;     // 1113
