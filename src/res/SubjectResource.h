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
