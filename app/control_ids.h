// Control ids of the main window's children and its panels.
#pragma once

// Children of the main window.
constexpr int IDC_FILE_TOOLBAR = 212;
constexpr int IDC_PLAYER_TOOLBAR = 213;
constexpr int IDC_SEQUENCE_TOOLBAR = 214;
constexpr int IDC_STATUS_BAR = 40009;

// StatePanel.
constexpr int IDC_MODE_LINE = 1034;
constexpr int IDC_RECORDING_INDICATOR = 1043;
constexpr int IDC_STATE_LINE = 1033;
constexpr int IDC_IMAGE_PAUSE_KEY = 1053;
constexpr int IDC_RECORDING_PAUSE_KEY = 1054;

// SliderPanel.
constexpr int IDC_FRAME_RATE_SLIDER = 1004;
constexpr int IDC_POSITION_SLIDER = 1003;
// Stepping and Stop write this number together with the slider position, so the two agree.
constexpr int IDC_FRAME_RATE_LABEL = 1018;
// Stop puts this number back to 0.
constexpr int IDC_POSITION_LABEL = 1017;

// RatePanel.
constexpr int IDC_OUTPUT_RATE_CAPTION = 1019;
constexpr int IDC_OUTPUT_RATE_LABEL = 1020;
constexpr int IDC_SKIPPED_CAPTION = 1022;
constexpr int IDC_SKIPPED_LABEL = 1016;

// ListPanel.
constexpr int IDC_SEQUENCE_LIST = 1001;

// Templates.
constexpr int IDD_STATE_PANEL = 101;
constexpr int IDD_SLIDER_PANEL = 161;
constexpr int IDD_LIST_PANEL = 162;
constexpr int IDD_RATE_PANEL = 163;
constexpr int IDD_ABOUT = 121;

// Resources.
constexpr int IDI_APPLICATION_ICON = 145;
// startEditor() stores the same number as a literal 167 in cursorResourceId, so a change here has
// to be made there too.
constexpr int IDC_DEFAULT_POINTER = 167;
constexpr int IDB_FILE_TOOLBAR = 105;
constexpr int IDB_PLAYER_TOOLBAR = 106;
constexpr int IDB_SEQUENCE_TOOLBAR = 10145;
constexpr int IDB_RECORDING_INDICATOR = 151;
// The number is part of a resource path: the About box loads :/bitmaps/153.png, so a new value
// needs a picture of that name.
constexpr int IDB_ABOUT_PICTURE = 153;
