// The ids of Tarnwick's dialog and its controls, the ones the program has always given them.
// Plain macros: the Windows resource compiler reads this file too.
#pragma once

#define IDD_TARNWICK_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_FILE_PATH 1000
#define IDC_BTN_OPEN 1001
#define IDC_BTN_UPDATE 1002
#define IDC_FIRMWARE_VERSION 1003
#define IDC_DRIVE_ROOT 1004
#define IDC_GAMEPAD_VERSION 1005
#define IDC_CHECKSUM 1007
#define IDC_RESULT 1009
