// Resource numbers of the dialogs' templates, controls and cursors; shared by
// the resource script and the code.
#pragma once

#define IDD_SCAN_STATUS 304
#define IDD_SCANNER_ERROR 310
#define IDD_SCAN_TIME 383

#define IDC_STATUS_AREA 3230
#define IDC_ERROR_MESSAGE 3290
#define IDC_ERROR_SOLUTION 3291
#define IDC_TIME_STATUS 3620
#define IDC_TIME_WARMUP 3621
#define IDC_TIME_CALIBRATE 3622
#define IDC_TIME_READ 3623
#define IDC_TIME_PARK 3624
#define IDC_TIME_TOTAL 3625
#define IDC_TIME_ELAPSED 3626

#define IDC_CURSOR_BUSY0 220
#define IDC_CURSOR_BUSY1 221
#define IDC_CURSOR_BUSY2 222
#define IDC_CURSOR_BUSY3 223
#define IDC_CURSOR_BUSY4 224
#define IDC_CURSOR_BUSY5 225
