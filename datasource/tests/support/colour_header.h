// For tests: the raw header of an 8-bit colour (or gray) image in 1/1200 inch.
#pragma once

#include "image/image.h"

inline RawImageHeader EightBitHeader(int32_t mode, int pixels, int lines, int dpi)
{
    RawImageHeader header = MakeRawImageHeader();
    header.mode = mode;
    header.bitsPerSample = 8;
    header.originUnits = 1200;
    header.bytesPerLine = mode == kRawModeColor ? pixels * 3 : pixels;
    header.lines = lines;
    header.xResolution = dpi;
    header.yResolution = dpi;
    return header;
}

inline RawImageHeader ColourHeader(int pixels, int lines, int dpi)
{
    return EightBitHeader(kRawModeColor, pixels, lines, dpi);
}
