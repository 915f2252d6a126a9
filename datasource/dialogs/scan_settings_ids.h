// Resource numbers of the scan-setting dialogs' templates and controls;
// shared by the resource script and the code.
#pragma once

#define IDD_SCANNER_INFO 312
#define IDD_LENS_CONTROL 320
#define IDD_LAMP 325
#define IDD_FLIP_ROTATE 326
#define IDD_CUSTOM_DESCREEN 340
#define IDD_CUSTOM_RESOLUTION 341
#define IDD_CUSTOM_USM 342
#define IDD_COLOR_MODE 343
#define IDD_NUMERIC_FRAME 371
#define IDD_FOCUS 381

// Focus
#define IDC_FOCUS_GROUP 24801
#define IDC_FOCUS_ON 24921
#define IDC_FOCUS_OFF 24922

// Lens
#define IDC_LENS_GROUP 22201
#define IDC_LENS_AUTO 22202
#define IDC_LENS_HIGH 22203
#define IDC_LENS_LOW 22204

// Lamp
#define IDC_LAMP_AUTO 22281
#define IDC_LAMP_SCROLL 3350
#define IDC_LAMP_EDIT 3351
#define IDC_LAMP_MIN 3352
#define IDC_LAMP_MAX 3353

// Scanner information: labels 22241-22248 and 25000, values 3300-3308.
#define IDC_INFO_LABEL_FIRST 22241
#define IDC_INFO_SERIAL_LABEL 25000
#define IDC_INFO_VALUE_FIRST 3300
#define IDC_INFO_SERIAL 3308

// Custom descreen
#define IDC_DSCN_RANGE 3450
#define IDC_DSCN_EDIT1 3451
#define IDC_DSCN_RADIO1 22162
// Custom resolution
#define IDC_CUSDPI_RANGE 3460
#define IDC_CUSDPI_EDIT1 3461
#define IDC_CUSDPI_RADIO1 22172
// Custom unsharp masking
#define IDC_USM_HIGH 22182
#define IDC_USM_CUSTOM 22185
#define IDC_USM_SCROLL 3470
#define IDC_USM_EDIT 3471
#define IDC_USM_PERCENT 3472
// Special scan mode
#define IDC_MODE_COLOR_GROUP 22250
#define IDC_MODE_FIRST 22251
#define IDC_MODE_GRAY_GROUP 22258
#define IDC_MODE_LINEART_GROUP 22259

// Numeric frame
#define IDC_NUM_X 3580
#define IDC_NUM_Y 3581
#define IDC_NUM_ANGLE 3582
#define IDC_NUM_WIDTH 3583
#define IDC_NUM_HEIGHT 3584
#define IDC_NUM_CIRCLE 3585
#define IDC_NUM_UNIT_FIRST 3586
#define IDC_NUM_LOCK_PLACE 3013
#define IDC_NUM_LOCK 3573
#define IDC_NUM_POSITION_GROUP 24528
#define IDC_NUM_SIZE_GROUP 24529
#define IDC_NUM_ROTATION_GROUP 22119

// Rotation and flip: cell placeholders 3360-3367, labels 22291-22298.
#define IDC_CELL_FIRST 3360
#define IDC_CELL_LABEL_FIRST 22291

// Pictures: the aspect lock on and off, the frame without a preview.
#define IDB_LOCK_ON 874
#define IDB_LOCK_OFF 875
#define IDB_NO_PREVIEW 876
