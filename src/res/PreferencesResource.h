// Resource identifiers and message texts of the preferences sheet and its pages, and of the serial port page.
#pragma once

// Dialogs (pages).
constexpr int IDD_KIVEX_PROPERTIES = 102;
constexpr int IDD_DIGITAL_PROPERTIES = 198;
constexpr int IDD_SERIAL_CONFIG = 259;
constexpr int IDD_DAP_ROUTINES = 325;
constexpr int IDD_MENU_CONFIG = 326;

// General page.
constexpr int IDC_VAS_WIDTH = 1010;
constexpr int IDC_VAS_LEFT = 1011;
constexpr int IDC_VAS_RIGHT = 1012;
constexpr int IDC_VAS_BLANK_SCREEN = 1013;
constexpr int IDC_VAS_SECONDARY_MONITOR = 1014;
constexpr int IDC_INPUT_MOUSE = 1015;
constexpr int IDC_INPUT_JOYSTICK = 1016;
constexpr int IDC_PT_COM1 = 1017; // the PeakTech port buttons follow in port order
constexpr int IDC_OPEN_TEXT = 1021;
constexpr int IDC_ENABLE_AUTOSAVE = 1022;
constexpr int IDC_AUTOSAVE_PERIOD = 1023;
constexpr int IDC_USE_DAP = 1024;
constexpr int IDC_USE_PEAKTECH = 1025;
constexpr int IDC_USE_NIDAQ = 1026;
constexpr int IDC_ZERO_VAS = 1027;
constexpr int IDC_TIMESTAMP_FORMAT0 = 1028; // three buttons, formats 0 to 2
constexpr int IDC_RESTORE_DEFAULTS = 1031;

// Digital inputs page: line n (0 to 7) has the buttons IDC_LINE_MODE0 + 3n + mode (mode 0 to 2).
constexpr int IDC_LINE_MODE0 = 1040;
constexpr int IDC_HF_TRIG_ACTIVE = 1070;
constexpr int IDC_HF_TRIG_LINE = 1071;
constexpr int IDC_HF_TRIG_THRESH = 1072;

// DAP routines and tool menu pages.
constexpr int IDC_USE_DIG_EXPANSION = 1035;
constexpr int IDC_ROUTINE_OPTION = 1036;
constexpr int IDC_DELETE_SELECTION = 1143;
constexpr int IDC_ADD_NEW = 1144;
constexpr int IDC_MOVE_UP = 1145;
constexpr int IDC_MOVE_DOWN = 1146;
constexpr int IDC_ITEM_LIST = 1150;
constexpr int IDC_ROUTINE_TYPE = 1576;
constexpr int IDC_CHANNEL = 1577; // the host-device list on the tool menu page
constexpr int IDC_TOOL_NAME = 1579;
constexpr int IDC_TOOL_TYPE = 1580;

// Serial port page.
constexpr int IDC_SERIAL_PORT = 1406;
constexpr int IDC_SERIAL_BAUD = 1407;
constexpr int IDC_SERIAL_DATA_BITS = 1408;
constexpr int IDC_SERIAL_PARITY = 1410;
constexpr int IDC_SERIAL_STOP_BITS = 1412;

// Messages.
inline constexpr const char* IDS_RESTART_NOTICE = "You will need to restart Kivex for this change to take effect.";
inline constexpr const char* IDS_RESTART_REQUIRED =
    "You must close and restart Kivex for these changes to take effect.";
inline constexpr const char* IDS_RESTORE_DEFAULTS_QUESTION = "Do you wish to reset Kivex to its default values?";
inline constexpr const char* IDS_RESTORE_DEFAULTS_DONE =
    "Kivex will be reset to its default settings the next\ntime it is opened.";
inline constexpr const char* IDS_WIDTH_RANGE = "Please enter an integer between 25 and 100.";
inline constexpr const char* IDS_INPUT_IN_USE = "This input channel is already used in the routine list";
inline constexpr const char* IDS_OUTPUT_IN_USE = "This output channel is already used in the routine list";

// Tool names: one message per rule a name must keep.
inline constexpr const char* IDS_TOOL_NAME_EMPTY = "Please enter a name for the tool.";
inline constexpr const char* IDS_TOOL_NAME_TOO_LONG = "A tool name can have at most 150 characters.";
inline constexpr const char* IDS_TOOL_NAME_FORBIDDEN =
    "A tool name cannot contain any of the characters \\ / : * ? \" ' < > |";
inline constexpr const char* IDS_TOOL_NAME_CHARACTERS =
    "A tool name cannot contain control characters or characters outside the Western European (Windows-1252) "
    "character set.";
inline constexpr const char* IDS_TOOL_NAME_TAKEN = "Another tool already has this name (capitals not counted).";
inline constexpr const char* IDS_TOOL_NAME_NUMBERED =
    "A tool name cannot end in \"_\" and a number: the settings of a discriminator's filter windows are named so.";
inline constexpr const char* IDS_TOOL_NAME_RESERVED =
    "The Tools menu uses this name for its own entries (\"Discriminator <n>\" and \"NI USB Stimulator\").";
