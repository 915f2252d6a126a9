// Helpers shared by the enhancement dialog's pages.
#pragma once

#include "enhance_page.h"

#include <owl/controls.h>

#include <cstdint>

// Helpers shared by the pages.
namespace enhance_page {

// A child control's area in the dialog's client pixels.
TRect ControlRect(HWND dialog, int id);
// The pointer of the pages' active parts (cursor resource 206 of the
// application's module).
HCURSOR PickCursor();
// The edit's text, at most 9 characters, as an integer: leading digits with
// an optional sign; anything else reads as 0.
int32_t ReadNumber(const TEdit& edit);
// Writes "%d" into the edit (its update handler runs).
void WriteNumber(TEdit& edit, int32_t value);
void WriteNumber(TStatic& text, int32_t value);

} // namespace enhance_page

namespace enhance_page {
// A packed DIB resource of the application's module (any bit depth); null
// when there is none.
const BITMAPINFO* FindPackedDib(int id);
// Its pixel bytes, after the header and colour table.
const uint8_t* DibBits(const BITMAPINFO* dib);
} // namespace enhance_page

// UpdateSamples(0) on the running enhancement dialog, when there is one.
void NotifyEnhanceDialog();
