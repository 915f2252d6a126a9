// For tests: the raw header of an 8-bit colour image in 1/1200 inch.
#pragma once

#include "image/image.h"

inline RawImageHeader ColourHeader(int pixels, int lines, int dpi)
{
    RawImageHeader header = MakeRawImageHeader();
    header.mode = kRawModeColor;
    header.bitsPerSample = 8;
    header.originUnits = 1200;
    header.bytesPerLine = pixels * 3;
    header.lines = lines;
    header.xResolution = dpi;
    header.yResolution = dpi;
    return header;
}
