// Resource identifiers of the device layer's windows: the DAP console and the trigger-line lists.
#pragma once

// Dialogs.
constexpr int IDD_DAP_INTERFACE = 196;

// Controls of the DAP console.
constexpr int IDC_DAP_COMMAND = 1159;
constexpr int IDC_DAP_OUTPUT = 1245;
constexpr int IDC_DAP_SEND = 1246;
constexpr int IDC_DAP_CLEAR = 1247;
