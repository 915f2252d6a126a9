// Resource numbers of the preview pane; shared by the resource script and
// the code.
#pragma once

// The unit button between the rulers: normal, pressed, hover.
#define IDB_UNIT_NORMAL 705
#define IDB_UNIT_PRESSED 706
#define IDB_UNIT_HOVER 707

// The pickers' droppers, the turning arrows and the four-way move arrow.
#define IDC_CURSOR_HIGHLIGHT 204
#define IDC_CURSOR_SHADOW 205
#define IDC_CURSOR_ROTATE 210
#define IDC_CURSOR_MOVE 211
