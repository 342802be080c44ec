// Resource identifiers of the pulse-train stimulator window and its definitions dialog.
#pragma once

// Dialogs.
constexpr int IDD_PULSE_TRAIN_STIM = 339;
constexpr int IDD_PULSE_TRAIN_DEFS = 340;

// The stimulator window.
constexpr int IDC_PT_GRAPH = 212;
constexpr int IDC_PT_HISTORY_REPORT = 1483;
constexpr int IDC_PT_YMAX = 221;
constexpr int IDC_PT_YMIN = 216;
constexpr int IDC_PT_SWEEP = 214;
constexpr int IDC_PT_SHOWN_DEF = 231;
constexpr int IDC_PT_SHOW_ALL = 1035;
constexpr int IDC_PT_HISTORY_LENGTH = 218;
constexpr int IDC_PT_CLEAR_HISTORY = 1614;
constexpr int IDC_PT_VOLUME = 1275;
constexpr int IDC_PT_ONE_SHOT = 1609;
constexpr int IDC_PT_PROGRESS_MODE = 1321;
constexpr int IDC_PT_STOP = 1584;
constexpr int IDC_PT_PROGRESS = 1593;
constexpr int IDC_PT_DEF_SETTINGS = 1459;
constexpr int IDC_PT_MEASURE = 1310;
constexpr int IDC_PT_MANUAL_ZERO = 1615;
constexpr int IDC_PT_LATENCY_PERCENT = 219;
constexpr int IDC_PT_CONTINUOUS = 1043;
constexpr int IDC_PT_IO_SETTINGS = 1458;
constexpr int ID_PT_STOP_COMMAND = 1265;
// The fourteen definition buttons, in definition order.
constexpr int kPulseTrainButtonIds[14] = {1585, 1586, 1587, 1588, 1590, 1591, 1592,
                                          1594, 1595, 1596, 1597, 1598, 1599, 1600};

// The definitions dialog.
constexpr int IDC_PTD_SELECTOR = 222;
constexpr int IDC_PTD_TOTDUR = 229;
constexpr int IDC_PTD_LABEL = 1151;
constexpr int IDC_PTD_ITERATIONS = 233;
constexpr int IDC_PTD_NEXT = 227;
constexpr int IDC_PTD_CP_LIST = 1445;
constexpr int IDC_PTD_CP_START = 1607;
constexpr int IDC_PTD_CP_NUM = 234;
constexpr int IDC_PTD_CP_AMP = 225;
constexpr int IDC_PTD_CP_WIDTH = 226;
constexpr int IDC_PTD_CP_FREQ = 232;
constexpr int IDC_PTD_MP_LIST = 1446;
constexpr int IDC_PTD_TRIGGER_LIST = 1448;
constexpr int IDC_PTD_MP_NUM = 241;
constexpr int IDC_PTD_MP_AMP = 223;
constexpr int IDC_PTD_MP_WIDTH = 224;
constexpr int IDC_PTD_MP_FREQ = 239;
constexpr int IDC_PTD_DIGOUT1 = 1039;
constexpr int IDC_PTD_DIGOUT2 = 1040;
constexpr int IDC_PTD_DIGOUT3 = 1041;
constexpr int IDC_PTD_TRACK_SOURCE = 1447;
constexpr int IDC_PTD_MAX_STIM = 1614;
constexpr int IDC_PTD_TRACK_PERCENT = 218;
constexpr int IDC_PTD_TRACK_DELTA = 1613;
constexpr int IDC_PTD_LOAD = 1463;
constexpr int IDC_PTD_SAVE = 1460;
constexpr int IDC_PTD_SAVE_AS = 1462;
constexpr int IDC_PTD_DEFAULTS = 1283;
