// The progress bar of the progress box, painted into any area: a sunken edge,
// the done part blue with the text white over it, the rest white with the
// text blue. The text is centred in the area, in the device context's font.
#pragma once

#include <owl/gdi.h>

#include <string>

void PaintProgressBar(TDC& dc, const TRect& area, int percent, const std::string& text);
