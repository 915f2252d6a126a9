// Resource numbers of the image views; shared by the resource script and
// the code.
#pragma once

// The rulers' own texture.
#define IDB_RULER_TEXTURE 881

// Cursors of the zoom and hand tools.
#define IDC_CURSOR_ZOOM_OUT 201
#define IDC_CURSOR_ZOOM_IN 202
#define IDC_CURSOR_HAND_OPEN 230
#define IDC_CURSOR_HAND_CLOSED 231
