// Resource identifiers of the run-data tree view and its dialogs: commands, dialogs and their controls. A
// dialog's control carries its identifier as objectName, so code and tests find controls by these numbers.
#pragma once

#include "platform/WinTypes.h"

// Tree commands.
constexpr int ID_IMPORT_WAVEFORMS_CSV = 32795;
constexpr int ID_NODE_PROPERTIES = 32860;
constexpr int ID_NODE_RENAME = 32863;
constexpr int ID_NODE_SORT = 32864;
constexpr int ID_NEW_FOLDER = 32865;
constexpr int ID_NODE_DELETE = 32870;
constexpr int ID_NODE_DUPLICATE = 32944;
constexpr int ID_NODE_BROWSE = 32954;
constexpr int ID_COPY_TO_EXCEL = 32970;
// Copy jobs of a substream's waveforms with their two flags (0 0, 0 1, 1 0, 1 1); in no menu.
constexpr int ID_COPY_WAVEFORMS_FIRST = 32876;
constexpr int ID_COPY_WAVEFORMS_LAST = 32879;
constexpr int ID_NEW_TEXT_STREAM = 33023;
constexpr int ID_NEW_WAVEFORM_STREAM = 33024;
constexpr int ID_CROSS_CORRELATION = 32968;
constexpr int ID_WINDOW_DISCRIMINATION = 32967;
constexpr int ID_FH_CLASSIFICATION = 32974;
constexpr int ID_MANUAL_CLASSIFICATION = 32977;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;

// Context menus.
constexpr int IDR_ROOT_FOLDER_MENU = 167;
constexpr int IDR_FOLDER_MENU = 168;
constexpr int IDR_WAVEFORM_STREAM_MENU = 291;
constexpr int IDR_TEXT_STREAM_MENU = 292;

// Dialogs.
constexpr int IDD_ELEMENT_INFO = 141;
constexpr int IDD_COPY_PROGRESS = 235;
constexpr int IDD_SELECT_MOVE_ACTION = 248;
constexpr int IDD_SELECT_STREAMS = 292;
constexpr int IDD_ROOT_PROPERTIES = 301;
constexpr int IDD_SAVE_SUBSET = 316;
constexpr int IDD_PASTE_TARGET = 318;

// Controls.
constexpr int IDC_ELEMENT_INFO_TEXT = 1019;
constexpr int IDC_COMBINE_STREAMS = 1081;
constexpr int IDC_LIMITED_TIME_RANGE = 1108;
constexpr int IDC_PROPERTIES_VERSION = 1355;
constexpr int IDC_COPY_PROGRESS = 1357;
constexpr int IDC_PASTE_TARGET_LIST = 1381;
constexpr int IDC_INSERT_STREAM = 1395;
constexpr int IDC_STREAM_TREE = 1491;
constexpr int IDC_SUBSET_END = 1512;
constexpr int IDC_SUBSET_START = 1514;
constexpr int IDC_ALL_STREAMS = 1515;
constexpr int IDC_PROPERTIES_CREATED = 1516;
constexpr int IDC_PROPERTIES_PATH = 1517;
constexpr int IDC_PROPERTIES_RUN_LOG = 1518;
constexpr int IDC_SUBSET_SELECT = 1555;
constexpr int IDC_ALL_EVENTS = 1556;
constexpr int IDC_SELECTED_STREAMS = 1557;

// Window messages of the tree view.
constexpr UINT WM_TREE_SHOW_NODE = WM_USER + 71; // 1095: wParam a node, made visible
