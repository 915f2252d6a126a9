// For the curves page's pictures: how many of a sample of the graph's columns
// show the curve (black within a pixel of its value).
#pragma once

#include "dlgcurve.h"

#include <cstdint>

// pixelAt(x, y) gives the picture's 0xRRGGBB at a page client point.
template <class PixelAt>
int CurveColumnsDrawn(UDlgCurve& page, int channel, PixelAt pixelAt, int& columns)
{
    const TRect g = page.GraphRect();
    const int width = g.Width(), s = (width - 2) / 4;
    const ULookupTable& table = page.DisplayTable(channel);
    int onCurve = 0;
    columns = 0;
    for (int i = 4; i < width - 4; i += 9) {
        if (i % s == 0)
            continue;  // grid lines
        const int level = table.At(int(double(i) * 255 / (width - 1) + 0.5));
        const int y = g.bottom - 1 - int(double(level) * (width - 1) / 255 + 0.5);
        ++columns;
        for (int dy = -1; dy <= 1; ++dy) {
            if (pixelAt(g.left + i, y + dy) == 0) {
                ++onCurve;
                break;
            }
        }
    }
    return onCurve;
}
