// Resource identifiers of the subject's windows: the rating window and its Yes/No panel, the blank screen and
// its action dialog, the form designer and the form dialog.
#pragma once

constexpr int IDD_RATE = 152;
constexpr int IDC_RATE_SLIDER_FIRST = 1133; // five sliders, 1133 to 1137
constexpr int IDD_YES_NO = 287;
constexpr int IDC_YES = 1156;
constexpr int IDC_NO = 1157;
constexpr int IDD_BLANK_SCREEN = 160;
constexpr int IDD_SELECT_PROFILE_ACTION = 279;
constexpr int IDC_STOP_PROFILE = 1434;
constexpr int IDC_NEXT_MODULE = 1435;

constexpr int IDD_FRM_VIEW = 164;
constexpr int IDD_DATA_FORM = 165;
constexpr int IDS_FRM_DOCUMENT = 157;
constexpr int IDC_FRM_DEFAULT_TEXT = 1170;
constexpr int IDC_FRM_DEFAULT_NUMBER = 1171;
constexpr int IDC_FRM_COLOR = 1172;
constexpr int IDC_FRM_TYPE_NUMERIC = 1166;
constexpr int IDC_FRM_TYPE_TEXT = 1167;
constexpr int IDC_FRM_ADD_ABOVE = 1168;
constexpr int IDC_FRM_ITEMS = 1169;
constexpr int IDC_FRM_LABEL = 1151;
constexpr int IDC_FRM_ADD_BELOW = 1147;
constexpr int IDC_FRM_DELETE = 1143;
constexpr int IDC_FRM_PREVIEW = 1145;
constexpr int IDC_FRM_TYPE_GROUP = 1146;

// The rating-scale editor (dialog 277).
constexpr int IDD_VAS_SELECT = 277;
constexpr int IDC_VAS_MARKS = 1150;
constexpr int IDC_VAS_LABEL = 1151;
constexpr int IDC_VAS_RATING = 1138;
constexpr int IDC_VAS_RIGHT = 1139;
constexpr int IDC_VAS_LEFT = 1140;
constexpr int IDC_VAS_DELETE_MARK = 1143;
constexpr int IDC_VAS_ADD_MARK = 1144;
constexpr int IDC_VAS_PREVIEW = 1145;
constexpr int IDC_VAS_SIDE_GROUP = 1146;
constexpr int IDC_VAS_SORT = 1147;
constexpr int IDC_VAS_THERMOMETER_COLOR = 1479;
constexpr int IDC_VAS_BACKGROUND_COLOR = 1480;
constexpr int IDC_VAS_TEXT_COLOR = 1481;

// The rating modules' dialogs (143 for ButtonSample and MultiButtonSample, 150 for AutoSample).
constexpr int IDC_VAS_SCALE = 1029;
constexpr int IDC_VAS_SELECT_EDIT = 1030;
constexpr int IDC_VAS_STREAM = 1043;
constexpr int IDC_VAS_COLOR_BUTTON = 1057;
constexpr int IDC_VAS_TRACE_COLOR = 1172;
constexpr int IDC_AUTO_USE_TRIGGERING = 1035;
constexpr int IDC_AUTO_PERIOD = 1045;
constexpr int IDC_AUTO_THRESHOLD = 1046;
constexpr int IDC_AUTO_MAX_TRIGGERS = 1047;
constexpr int IDC_AUTO_LINE = 1443;
constexpr int IDC_AUTO_RISING = 1449;
