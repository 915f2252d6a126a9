// Templates and pictures of the enhancement dialog's curves, balance, colour
// adjustment and neutralize pages.
#pragma once

#define IDD_CURVE_PAGE 332
#define IDD_BALANCE_PAGE 333
#define IDD_ADJUST_PAGE 336
#define IDD_NEUTRALIZE_PAGE 337

#define IDB_HUE_HEXAGON 730
#define IDB_HUE_HEXAGON_MASK 731
#define IDB_BALANCE_THUMB 732
#define IDB_LIGHTNESS_THUMB 735
#define IDB_PICKER_GLYPH 515

// The pointer over the pages' active parts.
#define IDC_CURSOR_PAGE_PICK 206
