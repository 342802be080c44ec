// Resource identifiers of the discriminator window, its display and its filter windows. Each control carries
// its identifier as objectName.
#pragma once

#include "platform/WinTypes.h"

constexpr int IDD_DISCRIMINATOR = 200;
constexpr int IDD_DISCRIM_FILTER = 202;
constexpr int IDD_DISCRIM_CHILD = 276;
constexpr int IDD_DISCRIM_COPY_PROGRESS = 231;

// The discriminator window.
constexpr int IDC_DISCRIM_TRIGGER = 1256;
constexpr int IDC_FILTER_SWITCH_1 = 1257; // 1258, 1259 for filters 2 and 3
constexpr int IDC_MANUAL_TRIGGER = 1260;
constexpr int IDC_DISCRIM_CLEAR = 1261;

// The display.
constexpr int IDC_DISPLAY_GRAPH = 212;
constexpr int IDC_OFFSET = 213;
constexpr int IDC_SWEEP = 214;
constexpr int IDC_YMIN = 215;
constexpr int IDC_YMAX = 216;
constexpr int IDC_HISTORY = 218;
constexpr int IDC_OFFSET_BACK = 219;
constexpr int IDC_OFFSET_FORWARD = 220;
constexpr int IDC_STORAGE_ON = 1035;
constexpr int IDC_REF_SPIKE_1 = 1253;     // 1254, 1255
constexpr int IDC_WINDOW_SWITCH_1 = 1256; // 1257, 1258
constexpr int IDC_COUNT_TEXT = 1261;
constexpr int IDC_COUNT_RESET = 1262;
constexpr int IDC_CURSORS_SWITCH = 1263;
constexpr int IDC_CLEAR = 1265;
constexpr int IDC_SHOW_AVE = 1267;
constexpr int IDC_VOLUME = 1275;
constexpr int IDC_TRIGGER_OUT = 1443;
constexpr int IDC_READOUT = 1461;
constexpr int IDC_REF_MODE_1 = 1487;
constexpr int IDC_REF_MODE_2 = 1488;
constexpr int IDC_REF_MODE_3 = 1490;
constexpr int IDC_LATENCY_LINE = 1576;
constexpr int IDC_LATENCY_MIN = 1577;
constexpr int IDC_LATENCY_MAX = 1578;
constexpr int IDC_COLOR = 1583;
constexpr int IDC_SPIKE_TIME = 1592;

// Context menu commands of the display's graph.
constexpr int ID_COPY_IN_ROWS = 32842;
constexpr int ID_COPY_IN_COLUMNS = 32815;

// Messages from a display to its parent.
constexpr UINT WM_DISCRIM_CURSOR_MOVED = WM_USER + 24; // 1048
constexpr UINT WM_DISCRIM_STORAGE = WM_USER + 58;      // 1082
constexpr UINT WM_DISCRIM_COLOR = WM_USER + 87;        // 1111
