// Resource identifiers of the application shell's dialogs, controls and commands. A dialog's control carries
// its identifier as objectName (platform/qt/Controls.h), so code and tests find controls by these numbers.
#pragma once

// Dialogs.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_PROGRESS = 199;
constexpr int IDD_MODELESS_MESSAGE = 201;

// Controls. IDOK (1) and IDCANCEL (2) are the dialogs' standard buttons.
constexpr int IDC_PROGRESS_BAR = 1000;
constexpr int IDC_STATUS_TEXT = 1252;
constexpr int IDC_ABOUT_INSTALL_DATE = 1354;
constexpr int IDC_ABOUT_VERSION = 1355;
constexpr int IDC_ABOUT_DAP_STATUS = 1356;
constexpr int IDC_ABOUT_EXE_PATH = 1357;
constexpr int IDC_ABOUT_SUPPORT = 1358;
constexpr int IDC_ABOUT_DETAILS = 1435;
constexpr int IDC_ABOUT_CLEAR_ERRORS = 1549;
constexpr int IDC_ABOUT_VIEW_ERRORS = 1550;

// Commands.
constexpr int ID_APP_ABOUT = 57664;
