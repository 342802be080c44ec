// Window messages and commands between a stream browser dialog and its child windows.
#pragma once

#include "platform/WinTypes.h"

constexpr UINT WM_BROWSER_TOOL_CLOSED = WM_USER + 32; // 1056: lParam the tool window that closes itself
constexpr UINT WM_BROWSER_FOCUS_COMBO = WM_USER + 38; // 1062: take the focus from the strip chart's combo
constexpr UINT WM_BROWSER_SET_CURSOR = WM_USER + 68;  // 1092: wParam anchor flag, lParam the cursor
constexpr UINT WM_BROWSER_CAPTION = WM_USER + 70;     // 1094: update the caption
constexpr UINT WM_BROWSER_DIGIT = WM_USER + 74;       // 1098: wParam a digit 1 to 9
constexpr UINT WM_BROWSER_MOUSE_MODE = WM_USER + 75;  // 1099: wParam 1 selection, 0 zoom
constexpr UINT WM_BROWSER_SELECT = WM_USER + 76;      // 1100: wParam add flag, lParam a cursor list or null
constexpr UINT WM_BROWSER_CLICK = WM_USER + 77;       // 1101: wParam 1 Shift, 2 Ctrl; lParam cursor or null
constexpr UINT WM_BROWSER_AUTOSCROLL = WM_USER + 79;  // 1103: wParam 1 on, 0 off
constexpr UINT WM_BROWSER_TOOL_LIST = WM_USER + 82;   // 1106: a tool window's substream list changed
constexpr UINT WM_BROWSER_SHOW_NODE = WM_USER + 88;   // 1112: lParam a node ID to display
constexpr UINT WM_BROWSER_DROP = WM_USER + 91;        // 1115: wParam 1 move, 0 copy; lParam a cursor list
constexpr UINT WM_WATERFALL_REPLOT = WM_USER + 62;    // 1086 (posted): wParam non-zero interruptible

// Commands of the browser windows' context menus.
constexpr int ID_BROWSER_COPY = 57634;
constexpr int ID_BROWSER_CUT = 57635;
constexpr int ID_BROWSER_PASTE = 57637;
constexpr int ID_BROWSER_UNDO = 57643;
constexpr int ID_BROWSER_REDO = 57644;
constexpr int ID_PASTE_INTO_NEW_STREAM = 33070;
constexpr int ID_SET_PLOT_PROPERTIES = 32952;
constexpr int ID_ADD_REMOVE_STREAMS = 32953;
constexpr int ID_COPY_EXPORT = 32970;
constexpr int ID_BROWSER_MANUAL_CLASSIFICATION = 32977;
constexpr int ID_SAVE_TO_FILE = 33018;
constexpr int ID_COPY_MOVE_SHORTCUTS = 33020;
constexpr int ID_PLAY_SELECTION = 33076;
constexpr int ID_CREATE_LATENCY_TRACKS = 33095;
