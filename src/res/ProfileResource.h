// Resource identifiers of the profile runner, the module dialogs and the stimulator windows. A dialog's control
// carries its identifier as objectName.
#pragma once

#include "platform/WinTypes.h"

// Module dialogs: shared controls.
constexpr int IDC_MODULE_SOUND_BROWSE = 1032;
constexpr int IDC_MODULE_SOUND = 1041;
constexpr int IDC_MODULE_DURATION = 1044;
constexpr int IDC_MODULE_VALUE = 1045;
constexpr int IDC_MODULE_VALUE2 = 1046;
constexpr int IDC_MODULE_PROMPT = 1031;
constexpr int IDC_SINE_FREQUENCY = 1039;
constexpr int IDC_SINE_OFFSET = 213;
constexpr int IDC_DRAMP_MEASURE = 1469;
constexpr int IDC_IDLE_LINE = 1256;
constexpr int IDC_TRIGGEROUT_LINE = 1443;
constexpr int IDC_TRIGGEROUT_CHECK0 = 1035; // 1035 .. 1041 for the seven times
constexpr int IDC_TRIGGEROUT_TIME0 = 1468;  // 1468 .. 1474
constexpr int IDC_THRESH_INPUT = 1565;
constexpr int IDC_THRESH_FIRST = 1564;
constexpr int IDC_THRESH_STEP = 1049;
constexpr int IDC_THRESH_PRE_DURATION = 1048;
constexpr int IDC_THRESH_PRE_VALUE = 1050;
constexpr int IDC_THRESH_PULSE_DURATION = 1046;
constexpr int IDC_THRESH_FREQUENCY = 1047;
constexpr int IDC_THRESH_ONSET = 1257;
constexpr int IDC_TTL_LINE0 = 1582; // 1582 .. 1589
constexpr int IDC_COMPRESSOR_STATE = 1453;
constexpr int IDC_FILESTORAGE_STATE = 1570;
constexpr int IDC_ENTERDATA_FORM = 1331;
constexpr int IDC_ENTERDATA_BROWSE = 1332;

// Runner pane (dialog 266).
constexpr int IDD_PROFILE_CHILD = 266;
constexpr int IDC_PROFILE_TEXT = 1451;
constexpr int IDC_RUN_ALL = 1433;
constexpr int IDC_RUN_SELECTION = 1436;
constexpr int IDC_RUN_FROM_CURSOR = 1437;
constexpr int IDC_STOP_SAVE_AS = 1434;
constexpr int IDC_NEXT_LOAD = 1435;
constexpr int IDC_IDLE_SAVE = 1284;
constexpr int IDC_TRIGGER_INPUT = 1256;
constexpr int IDC_TRIGGER_ACTION = 1336;
constexpr int IDC_SYNCHRONIZE = 1047;
constexpr int IDC_RESTART = 1035;
constexpr int IDC_VOLUME = 1275;
constexpr int IDC_TIME_REMAINING = 1159;
constexpr int IDC_TIME_ELAPSED = 1160;
constexpr int IDC_TIME_IDLE = 1452;

// Pulse-train builder (dialog 322).
constexpr int IDD_PULSE_TRAIN_BUILDER = 322;
constexpr int IDC_PTB_SQUARE = 1321;
constexpr int IDC_PTB_RAMP = 1320;
constexpr int IDC_PTB_SINE = 1322;
constexpr int IDC_PTB_DURATION = 1323;
constexpr int IDC_PTB_SLOPE = 1324;
constexpr int IDC_PTB_CONTACT = 1035;
constexpr int IDC_PTB_FORCE = 1575;
constexpr int IDC_PTB_INITIAL = 1572;
constexpr int IDC_PTB_IPI = 1574;
constexpr int IDC_PTB_WIDTH = 1046;
constexpr int IDC_PTB_PPS = 1051;
constexpr int IDC_PTB_STEP = 1573;
constexpr int IDC_PTB_STEPS = 1052;
constexpr int IDC_PTB_REVERSE = 1037;
constexpr int IDC_PTB_REPS = 1053;
constexpr int IDC_PTB_INSERT = 4;
constexpr int IDC_PTB_CLOSE = 1505;

// Stimulator status window (207) and waveform graph pane (260).
constexpr int IDD_STIM_STATUS = 207;
constexpr int IDD_WAVEFORM_GRAPH = 260;
constexpr int IDC_GRAPH = 212;
constexpr int IDC_GRAPH_SWEEP = 214;
constexpr int IDC_GRAPH_YMIN = 215;
constexpr int IDC_GRAPH_YMAX = 216;
constexpr int IDC_GRAPH_SETTINGS = 1458;
constexpr int IDC_GRAPH_VALUE = 1312;
constexpr int IDC_GRAPH_FILE_STORAGE = 1035;

// Generic stimulator configuration (dialog 275).
constexpr int IDD_GENERIC_STIM_CONFIG = 275;
constexpr int IDC_CFG_OUTPUT_PORT = 1466;
constexpr int IDC_CFG_CONTROL_TYPE = 1472;
constexpr int IDC_CFG_OUTPUT_RANGE = 1467;
constexpr int IDC_CFG_BUFFERED_OUT = 1041;
constexpr int IDC_CFG_CONTROL_RATE = 1454;
constexpr int IDC_CFG_T0 = 1299;
constexpr int IDC_CFG_T1 = 1309;
constexpr int IDC_CFG_T2 = 1310;
constexpr int IDC_CFG_T3 = 1311;
constexpr int IDC_CFG_STIMOFF = 1317;
constexpr int IDC_CFG_AUTO_STIMOFF = 1035;
constexpr int IDC_CFG_MIN_VOLTS = 1315;
constexpr int IDC_CFG_MAX_VOLTS = 1316;
constexpr int IDC_CFG_ERROR_TOLERANCE = 1457;
constexpr int IDC_CFG_ACTIVE_LINE = 1468;
constexpr int IDC_CFG_ACTIVE_MODE = 1471;
constexpr int IDC_CFG_PID_REF = 1469;
constexpr int IDC_CFG_P = 1314;
constexpr int IDC_CFG_I = 1313;
constexpr int IDC_CFG_D = 1312;
constexpr int IDC_CFG_ANALOG_INPUT = 1470;
constexpr int IDC_CFG_SAMPLE_RATE = 1455;
constexpr int IDC_CFG_BUFFERED_IN = 1036;
constexpr int IDC_CFG_AVERAGE = 1456;
constexpr int IDC_CFG_V0 = 1300;
constexpr int IDC_CFG_V1 = 1320;
constexpr int IDC_CFG_V2 = 1321;
constexpr int IDC_CFG_V3 = 1322;
constexpr int IDC_CFG_LOAD = 1463;
constexpr int IDC_CFG_SAVE = 1460;
constexpr int IDC_CFG_SAVE_AS = 1462;

// Named settings (dialogs 280 and 281).
constexpr int IDD_SETTINGS_CHILD = 280;
constexpr int IDD_SETTINGS_NAME = 281;
constexpr int IDC_SETTINGS_LIST = 1470;
constexpr int IDC_SETTINGS_SAVE = 1471;
constexpr int IDC_SETTINGS_SAVE_AS = 1464;
constexpr int IDC_SETTINGS_DELETE = 1143;
constexpr int IDC_SETTINGS_NAME_PROMPT = 1031;
constexpr int IDC_SETTINGS_NAME_EDIT = 1159;

// Window messages of the runner and the stimulator windows.
constexpr UINT WM_PROFILE_CHANGED = WM_USER + 19;       // 1043
constexpr UINT WM_MESSAGE_BOX_CLOSED = WM_USER + 22;    // 1046
constexpr UINT WM_SELECT_PROFILE_LINE = WM_USER + 25;   // 1049
constexpr UINT WM_PROFILE_NEXT = WM_USER + 26;          // 1050
constexpr UINT WM_PROFILE_STOP = WM_USER + 27;          // 1051
constexpr UINT WM_SETTINGS_SAVE_AS = WM_USER + 28;      // 1052
constexpr UINT WM_SETTINGS_OPEN = WM_USER + 29;         // 1053
constexpr UINT WM_SETTINGS_DELETE = WM_USER + 30;       // 1054
constexpr UINT WM_SETTINGS_SAVE = WM_USER + 31;         // 1055
constexpr UINT WM_CHILD_CLOSING = WM_USER + 32;         // 1056
constexpr UINT WM_PAUSE_CHANGED = WM_USER + 52;         // 1076
constexpr UINT WM_FILE_STORAGE_SWITCHED = WM_USER + 58; // 1082
constexpr UINT WM_PROFILE_SELECTION = WM_USER + 76;     // 1100
