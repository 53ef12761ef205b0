// Resource names and ids of update: dialog templates, controls, pictures,
// texts. Language-relative indexes (SKIN_*, IDS_*) go through GetLangResId.
#pragma once

// Dialog templates.
#define IDD_UPDATE_DIALOG 102
#define IDD_PROMPT 111

// Icon.
#define IDI_MAIN 110

// Controls.
#define IDC_PROMPT_TEXT 114
#define IDC_GUIDE_TEXT 115
#define IDC_VERSION_TEXT 116
#define IDC_PROGRESS 119
#define IDC_BACKGROUND 120
#define IDC_BTN_UPDATE 123
#define IDC_BTN_OK 124
#define IDC_BTN_MINIMIZE 125
#define IDC_BTN_CLOSE 126
#define IDC_BTN_CANCEL 127
#define IDC_INSERT_TEXT 135
#define IDC_STATE_PIC 136
#define IDC_STATE_PIC2 137
#define IDC_VERSION_PIC 138
#define IDC_VERSION_PIC2 139

// Language-neutral pictures.
#define IDB_PROGRESS_TILE 129
#define IDB_MIN_NORMAL 130
#define IDB_MIN_HOVER 131
#define IDB_CLOSE_NORMAL 132
#define IDB_CLOSE_HOVER 133
#define IDB_PROMPT_BACK 134

// Language sets of pictures and texts: 3000 + n (Chinese), 4000 + n (English),
// 5000 + n (Japanese).
#define LANG_BASE_CHINESE 3000
#define LANG_BASE_ENGLISH 4000
#define LANG_BASE_JAPANESE 5000

// Pictures, by language-relative index.
#define SKIN_BACKGROUND 0
#define SKIN_STATE_CONNECTED 1
#define SKIN_STATE_INSERT 2
#define SKIN_VERSION_ACTIVE 3
#define SKIN_VERSION_IDLE 4
#define SKIN_UPDATE_NORMAL 5
#define SKIN_UPDATE_DISABLED 6
#define SKIN_UPDATE_HOVER 7
#define SKIN_OK_NORMAL 10
#define SKIN_OK_HOVER 12
#define SKIN_CANCEL_NORMAL 13
#define SKIN_CANCEL_HOVER 15

// Texts, by language-relative index.
#define IDS_PAIRED_OK 8
#define IDS_OK 9
#define IDS_GUIDE 16
#define IDS_OPEN_FILE_ERROR 17
#define IDS_BTADDR_FAILED 18
#define IDS_UPDATE_TO_LATEST 19
#define IDS_PAIRED_OK2 21
#define IDS_BTADDR_FORMAT 22
#define IDS_APP_TITLE 23
#define IDS_FILE_TYPE 24
#define IDS_NEW_VERSION 25
#define IDS_UPDATE_SUCCESS 26
#define IDS_UPDATE_FAILED 27
#define IDS_UPDATE_FAILED_BOOT 28
#define IDS_CONFIRM_ABORT 29
#define IDS_NOTE 30
#define IDS_NEW_VERSION_BETA 31
#define IDS_ALREADY_LATEST 32

// Skin colours as red, green, blue.
#define SKIN_COLOR_BACK_RGB 180, 32, 45
#define SKIN_COLOR_PANEL_RGB 141, 22, 30
#define SKIN_COLOR_DIM_RGB 195, 77, 87
#define SKIN_COLOR_AMBER_RGB 215, 152, 27
