// Resource numbers of the settings dialogs, the warnings, the rename dialog
// and the job information dialog; shared by the resource script and the code.
// Control ids below 20000 are value fields; the others are localisation keys.
#pragma once

#define IDD_MONITOR_GAMMA 305
#define IDD_PREFERENCES 321
#define IDD_AUTO_MODE 322
#define IDD_PREVIEW_SIZE 323
#define IDD_NEW_FRAME 324
#define IDD_JOB_INFO 344
#define IDD_RENAME 382
#define IDD_RESET_WARNING 390
#define IDD_NO_FRAME_WARNING 392

// Monitor gamma: swatch areas, scroll bars and edits of red, green, blue
// (and the gray swatch); the swatch patterns.
#define IDC_SWATCH_RED 3241
#define IDC_SWATCH_GRAY 3244
#define IDC_GAMMA_SCROLL_RED 3245
#define IDC_GAMMA_EDIT_RED 3248
#define IDB_GAMMA_PATTERN_RED 710
#define IDB_GAMMA_PATTERN_GREEN 711
#define IDB_GAMMA_PATTERN_BLUE 712
#define IDB_GAMMA_PATTERN_WHITE 713

#define IDC_PREVIEW_WIDTH 3330
#define IDC_PREVIEW_HEIGHT 3331
#define IDC_NEW_FRAME_WIDTH 3340
#define IDC_NEW_FRAME_HEIGHT 3341
#define IDC_NEW_FRAME_BYTES 3342

#define IDC_JOB_NAME 3520
#define IDC_JOB_STATUS 3521
#define IDC_JOB_INPUT_OUTPUT 3522
#define IDC_JOB_PARAMETERS 3523
#define IDC_JOB_PARAMETERS2 3524

#define IDC_RENAME_OLD 3610
#define IDC_RENAME_NEW 3611
