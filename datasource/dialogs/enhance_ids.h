// Resources and control ids of the enhancement dialog, its levels page and
// the histogram dialog.
#pragma once

#define IDD_ENHANCE 330
#define IDD_LEVEL_PAGE 331
#define IDD_HISTOGRAM 335
// An empty page for tab positions whose page is not made.
#define IDD_ENHANCE_BLANK_PAGE 3399

// Enhancement dialog.
#define IDC_APPLY_TO_PREVIEW 24910
#define IDC_SAMPLE_AREA_0 3400
#define IDC_SAMPLE_AREA_1 3401
#define IDC_SAMPLE_AREA_2 3402
#define IDC_ENHANCE_TABS 3403
#define IDC_TAB_AREA 3404
#define IDC_TEXT_ORIGINAL 22040
#define IDC_TEXT_SAMPLE_1 22041
#define IDC_TEXT_SAMPLE_2 22042
#define IDC_ZOOM_IN 3223
#define IDC_ZOOM_OUT 3224

// Levels page and histogram dialog.
#define IDC_LEVEL_SHADOW 3410
#define IDC_LEVEL_GAMMA 3411
#define IDC_LEVEL_HIGHLIGHT 3412
#define IDC_HISTOGRAM_AREA 3413
#define IDC_LEVEL_OUT_SHADOW 3414
#define IDC_LEVEL_OUT_HIGHLIGHT 3415
#define IDC_RAMP_BAR_AREA 3423
#define IDC_TEXT_INPUT_LEVELS 22072
#define IDC_TEXT_OUTPUT_LEVELS 22073
#define IDC_CHANNEL_MASTER 22046
#define IDC_CHANNEL_RED 22047
#define IDC_CHANNEL_GREEN 22048
#define IDC_CHANNEL_BLUE 22049
#define IDC_HIST_MEAN 3552
#define IDC_HIST_STDDEV 3553
#define IDC_HIST_MEDIAN 3554
#define IDC_HIST_LEVEL 3555
#define IDC_HIST_PERCENT 3556

// Pictures: tab bitmaps and level markers.
#define IDB_TAB_LEVELS 600
#define IDB_TAB_CURVES 604
#define IDB_TAB_BALANCE 608
#define IDB_TAB_BALANCE_GREY 611
#define IDB_TAB_ADJUST 612
#define IDB_TAB_ADJUST_GREY 615
#define IDB_TAB_NEUTRALIZE 616
#define IDB_TAB_NEUTRALIZE_GREY 619
#define IDB_MARKER_WHITE 733
#define IDB_MARKER_GREY 734
#define IDB_MARKER_BLACK 735
